#include "resumeupload.h"

#include "common/datatypes.h"
#include "common/swsystem.h"
#include "dictionary/swdictobj.h"
#include "protocol/datasync.h"
#include "resume/resumeobj.h"

namespace talvex {

namespace {

std::string T(const TRecordSet* set, const char* column) { return TSWSystem::GetFieldValue(set, column).AsString(); }
int32_t I(const TRecordSet* set, const char* column) {
    return static_cast<int32_t>(TSWSystem::GetFieldValue(set, column).AsInteger());
}
TDateTime D(const TRecordSet* set, const char* column) {
    return TSWSystem::GetFieldValue(set, column).AsDateTime();
}

// Each detail set's rows in view, from first to last.
template <typename TRow, typename TRead> std::vector<TRow> Rows(TRecordSet* set, TRead read) {
    std::vector<TRow> rows;
    if (!set || !set->Active())
        return rows;
    for (set->First(); !set->Eof(); set->Next())
        rows.push_back(read(set));
    return rows;
}

} // namespace

void ApplyResumeCodes(TRecordSet& base) {
    TSWDictObj dict;
    TCodeTable codes;
    if (!dict.LoadCodeMapTable(codes))
        return;
    for (const char* column : {"sex", "degree", "serviceYear"}) {
        const std::string text = T(&base, (std::string(column) + "Name").c_str());
        for (const TCodeMap& map : codes.maps)
            if (map.fieldName == column && map.value == text) {
                TSWSystem::SetFieldValue(&base, column, TVariant(int64_t{map.codeId}));
                break;
            }
    }
}

bool UploadResumeRecord(TDataSync& client, TResumeObj& resume, std::string& reason) {
    const TRecordSet* b = resume.baseData();
    TResume r;
    r.guid = T(b, "guid");
    r.resumeId = I(b, "resumeId");
    r.syncId = I(b, "syncId");
    r.name = T(b, "name");
    r.gender = I(b, "sex");
    r.dateOfBirth = D(b, "birthday");
    r.serviceYear = I(b, "serviceYear");
    r.currentAddr = T(b, "inhabit");
    r.mobile = T(b, "mobile");
    r.email = T(b, "email");
    r.degree = I(b, "degree");
    r.major = T(b, "major");
    r.graduatedFrom = T(b, "graduatedFrom");
    r.lastCompany = T(b, "lastCompany");
    r.lastPosition = T(b, "lastPosition");
    r.imageUrl = T(b, "imageUrl");
    r.resumeComment = T(b, "selfEvaluation");
    r.resumeUrl = T(b, "sourceFile");

    TResumeEdus edus;
    SetListItems(edus.count, edus.datas, Rows<TResumeEdu>(resume.educationData(), [](const TRecordSet* s) {
                     TResumeEdu e;
                     e.guid = T(s, "guid");
                     e.syncId = I(s, "syncId");
                     e.eduStartDate = D(s, "fromTime");
                     e.eduEndDate = D(s, "endTime");
                     e.school = T(s, "school");
                     e.eduMajor = T(s, "specialty");
                     e.eduDegree = T(s, "degree");
                     e.eduNote = T(s, "remark");
                     e.recordState = static_cast<int16_t>(I(s, "recordState"));
                     return e;
                 }));
    TResumeWorks works;
    SetListItems(works.count, works.datas, Rows<TResumeWork>(resume.workData(), [](const TRecordSet* s) {
                     TResumeWork w;
                     w.guid = T(s, "guid");
                     w.syncId = I(s, "syncId");
                     w.workPlace = T(s, "company");
                     w.workStartDate = D(s, "fromTime");
                     w.workEndDate = D(s, "endTime");
                     w.workPosition = T(s, "duty");
                     w.workDesc = T(s, "workDesc");
                     w.recordState = static_cast<int16_t>(I(s, "recordState"));
                     return w;
                 }));
    TResumeLans lans;
    SetListItems(lans.count, lans.datas, Rows<TResumeLan>(resume.languageData(), [](const TRecordSet* s) {
                     TResumeLan l;
                     l.guid = T(s, "guid");
                     l.syncId = I(s, "syncId");
                     l.lanType = T(s, "language");
                     l.proficiency = T(s, "degree");
                     l.lanNote = T(s, "remark");
                     l.recordState = static_cast<int16_t>(I(s, "recordState"));
                     return l;
                 }));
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
    if (!photoPath.empty() && !client.UploadFile(photoPath, imageUrl)) {
        result.message = "简历个人照片上传失败，原因如下：" + client.GetLastError() + "！";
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
    result.closeEditor = true;
    result.saved = UploadResumeRecord(client, resume, reason);
    result.message = result.saved ? "简历添加成功！" : "上传简历失败！" + reason;
    return result;
}

} // namespace talvex
