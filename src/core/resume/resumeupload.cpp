/*
 * Maps the resume record sets onto the service's record types and sends them, after uploading any
 * photo and attachment files. SaveResumeToService uploads the photo, then the attachment, writes
 * the returned URLs into the base row's imageUrl and sourceFile columns, and only then calls
 * UploadResumeRecord, which reads those columns back through kResumeColumns. The four column
 * tables pair template column names with record members, marking date columns with kAsDate.
 * ApplyResumeCodes separately turns the display texts of coded columns into code ids from the
 * dictionary's code table.
 */
#include "resumeupload.h"

#include "common/datatypes.h"
#include "common/swsystem.h"
#include "dictionary/swdictobj.h"
#include "protocol/datasync.h"
#include "resume/resumeobj.h"

namespace talvex {

namespace {

// A column's current value as text.
std::string T(const TRecordSet* set, const char* column) {
    return TSWSystem::GetFieldValue(set, column).AsString();
}

// Each detail set's rows in view, from first to last.
template <typename TRow> std::vector<TRow> Rows(TRecordSet* set, std::span<const TColumnMap<TRow>> columns) {
    // A null or inactive set yields an empty list.
    std::vector<TRow> rows;
    if (!set || !set->Active())
        return rows;
    // Walks the rows the set's filter lets through, so a detail set gives only the current base
    // row's rows; the cursor is left at the end.
    for (set->First(); !set->Eof(); set->Next())
        rows.push_back(ReadRecordColumns<TRow>(*set, columns));
    return rows;
}

} // namespace

// Some columns map to members of other names: "sex" to gender, "inhabit" to currentAddr,
// "selfEvaluation" to resumeComment and "sourceFile" to resumeUrl; each array's size must match
// its extern declaration.
const TColumnMap<TResume> kResumeColumns[18] = {
    {"guid", &TResume::guid},
    {"resumeId", &TResume::resumeId},
    {"syncId", &TResume::syncId},
    {"name", &TResume::name},
    {"sex", &TResume::gender},
    {"birthday", &TResume::dateOfBirth, kAsDate},
    {"serviceYear", &TResume::serviceYear},
    {"inhabit", &TResume::currentAddr},
    {"mobile", &TResume::mobile},
    {"email", &TResume::email},
    {"degree", &TResume::degree},
    {"major", &TResume::major},
    {"graduatedFrom", &TResume::graduatedFrom},
    {"lastCompany", &TResume::lastCompany},
    {"lastPosition", &TResume::lastPosition},
    {"imageUrl", &TResume::imageUrl},
    {"selfEvaluation", &TResume::resumeComment},
    {"sourceFile", &TResume::resumeUrl},
};

// The detail tables carry no resumeId; the rows are tied to the resume by being sent in the same
// request as its base record.
const TColumnMap<TResumeEdu> kResumeEduColumns[9] = {
    {"guid", &TResumeEdu::guid},
    {"syncId", &TResumeEdu::syncId},
    {"fromTime", &TResumeEdu::eduStartDate, kAsDate},
    {"endTime", &TResumeEdu::eduEndDate, kAsDate},
    {"school", &TResumeEdu::school},
    {"specialty", &TResumeEdu::eduMajor},
    {"degree", &TResumeEdu::eduDegree},
    {"remark", &TResumeEdu::eduNote},
    {"recordState", &TResumeEdu::recordState},
};

const TColumnMap<TResumeWork> kResumeWorkColumns[8] = {
    {"guid", &TResumeWork::guid},
    {"syncId", &TResumeWork::syncId},
    {"company", &TResumeWork::workPlace},
    {"fromTime", &TResumeWork::workStartDate, kAsDate},
    {"endTime", &TResumeWork::workEndDate, kAsDate},
    {"duty", &TResumeWork::workPosition},
    {"workDesc", &TResumeWork::workDesc},
    {"recordState", &TResumeWork::recordState},
};

const TColumnMap<TResumeLan> kResumeLanColumns[6] = {
    {"guid", &TResumeLan::guid},        {"syncId", &TResumeLan::syncId},
    {"language", &TResumeLan::lanType}, {"degree", &TResumeLan::proficiency},
    {"remark", &TResumeLan::lanNote},   {"recordState", &TResumeLan::recordState},
};

void ApplyResumeCodes(TRecordSet& base) {
    TSWDictObj dict;
    TCodeTable codes;
    // When the code table cannot be loaded the base row is left unchanged.
    if (!dict.LoadCodeMapTable(codes))
        return;
    for (const char* column : {"sex", "degree", "serviceYear"}) {
        // The display text comes from the column named with "Name" appended, so "degree" is coded
        // from "degreeName".
        const std::string text = T(&base, (std::string(column) + "Name").c_str());
        for (const TCodeMap& map : codes.maps)
            if (map.fieldName == column && map.value == text) {
                TSWSystem::SetFieldValue(&base, column, TVariant(int64_t{map.codeId}));
                break;
            }
    }
}

bool UploadResumeRecord(TDataSync& client, TResumeObj& resume, std::string& reason) {
    TResume r;
    // Without a base set the resume record keeps its defaults.
    if (const TRecordSet* base = resume.baseData())
        ReadRecordColumns<TResume>(*base, kResumeColumns, r);
    TResumeEdus edus;
    SetListItems(edus.count, edus.datas, Rows<TResumeEdu>(resume.educationData(), kResumeEduColumns));
    TResumeWorks works;
    SetListItems(works.count, works.datas, Rows<TResumeWork>(resume.workData(), kResumeWorkColumns));
    TResumeLans lans;
    SetListItems(lans.count, lans.datas, Rows<TResumeLan>(resume.languageData(), kResumeLanColumns));
    // The base record and its three lists go in a single request.
    if (client.UploadResume(r, edus, works, lans))
        return true;
    reason = client.GetLastError();
    return false;
}

TResumeSaveResult SaveResumeToService(TDataSync& client, TResumeObj& resume, const std::string& photoPath,
                                      const std::string& attachPath) {
    TResumeSaveResult result;
    TRecordSet* base = resume.baseData();
    std::string imageUrl;
    // An empty path skips the upload, yet the empty URL is still written below, replacing any
    // earlier imageUrl.
    if (!photoPath.empty() && !client.UploadFile(photoPath, imageUrl)) {
        result.message = "简历个人照片上传失败，原因如下：" + client.GetLastError() + "！";
        // A failed file upload returns with closeEditor still false and nothing sent for the
        // resume.
        return result;
    }
    TSWSystem::SetFieldValue(base, "imageUrl", imageUrl);
    std::string sourceUrl;
    if (!attachPath.empty() && !client.UploadFile(attachPath, sourceUrl)) {
        result.message = "简历附件上传失败，原因如下：" + client.GetLastError() + "！";
        return result;
    }
    TSWSystem::SetFieldValue(base, "sourceFile", sourceUrl);
    std::string reason;
    // Set before the resume request so the editor closes whether it succeeds or fails.
    result.closeEditor = true;
    result.saved = UploadResumeRecord(client, resume, reason);
    result.message = result.saved ? "简历添加成功！" : "上传简历失败！" + reason;
    return result;
}

} // namespace talvex
