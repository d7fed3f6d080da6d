/*
 * Holds one imported resume in four record sets built from template files, fills them from the
 * analyser's output and keeps the three detail sets filtered to the base row's resumeId. The
 * constructor loads the templates and hooks the base set's scroll to FilterDetails; the destructor
 * removes that hook. AnalyResume runs only when all four sets are active: it reads the file, keeps
 * its format, rule-set name and portrait, appends one base row and then the non-empty detail rows
 * tagged with that row's resumeId. Each value is converted to its column's field type on the way
 * in.
 */
#include "resumeobj.h"

#include "common/swsystem.h"
#include "common/textcodec.h"
#include "dictionary/swdictobj.h"
#include "resume/resolveresumeobj.h"

namespace talvex {

TResumeObj::TResumeObj() {
    BuildDataStruct();
}

TResumeObj::~TResumeObj() {
    // The scroll hook captures this, so it is dropped before the record sets are destroyed and
    // cannot call FilterDetails on an object being torn down.
    if (FBaseData)
        FBaseData->SetAfterScroll(nullptr);
}

bool TResumeObj::BuildDataStruct() {
    // A missing or inactive template is replaced by an empty set, so later dereferences never meet
    // null; when several fail, the last file's message is the one kept.
    const auto load = [&](const char* file, std::unique_ptr<TRecordSet>& set) {
        set = TSWSystem::BuildDataStruct(TSWDictObj::TemplatePath(file));
        if (!set || !set->Active()) {
            FlastError = std::string("系统异常，丢失 ") + file + " 配置文件！";
            set = std::make_unique<TRecordSet>();
            return false;
        }
        return true;
    };
    bool ok = load("resumebase.xml", FBaseData);
    // The hook is installed before the detail sets exist, which is why FilterDetails returns early
    // while any of them is still null.
    FBaseData->SetAfterScroll([this](TRecordSet&) { FilterDetails(); });
    // load is called before "&& ok", so every template is still tried after an earlier one failed.
    ok = load("resumeeducation.xml", FEducationData) && ok;
    ok = load("resumelanguage.xml", FLanguageData) && ok;
    ok = load("resumework.xml", FWorkData) && ok;
    return ok;
}

// An inactive set is left as it is; resumeId 3 gives the filter "resumeId=3".
void TResumeObj::SetResumeFilter(TRecordSet& set, int64_t resumeId) {
    if (!set.Active())
        return;
    set.SetFiltered(false);
    set.SetFilter("resumeId=" + std::to_string(resumeId));
    set.SetFiltered(true);
}

void TResumeObj::FilterDetails() {
    if (!FEducationData || !FLanguageData || !FWorkData)
        return;
    // Reads the current base row, so the details follow whichever base row the cursor is on.
    const int64_t resumeId = TSWSystem::GetFieldValue(FBaseData.get(), "resumeId").AsInteger();
    SetResumeFilter(*FEducationData, resumeId);
    SetResumeFilter(*FLanguageData, resumeId);
    SetResumeFilter(*FWorkData, resumeId);
}

void TResumeObj::StoreConverted(TRecordSet& set, const std::string& column, const std::string& text) {
    const int index = set.FieldIndex(column);
    if (index < 0)
        return;
    const TFieldType type = set.Field(index).type;
    TVariant value;
    if (IsIntegerField(type)) {
        int64_t n = 0;
        // Text that does not parse after trimming, such as "abc", stores 0 rather than null; the
        // same holds for floats.
        value = TVariant(TryParseInteger(Trim(text), n) ? n : int64_t{0});
    } else if (IsFloatField(type)) {
        double d = 0;
        value = TVariant(TryParseFloat(Trim(text), d) ? d : 0.0);
    } else if (IsDateTimeField(type)) {
        // An unreadable date, such as an end date of "至今" (still going on), stays empty.
        const TDateTime date = TSWSystem::ValidateDateTime(text, 0);
        value = date == 0 ? TVariant::Null() : TVariant::FromDateTime(date);
    } else {
        value = TVariant(text);
    }
    TSWSystem::SetFieldValue(&set, column, value);
}

void TResumeObj::FillBase(const TResumeItemRecords& info) {
    TRecordSet& base = *FBaseData;
    // The new row's resumeId is the row count before appending, so the first resume gets 0 and the
    // second 1.
    const int before = base.RecordCount();
    base.Append(); // FilterDetails runs and shows the rows of resume 0
    TSWSystem::SetFieldValue(&base, "resumeId", TVariant(int64_t{before}));
    TSWSystem::SetFieldValue(&base, "guid", TSWSystem::GetGUID());
    // Unless the analyser gave exactly one base record, the row keeps only resumeId and guid; it
    // is never posted here.
    if (info.rows.size() != 1)
        return;
    for (const TResumeItemValue& v : info.rows.front().fields)
        if (base.HasField(v.field))
            StoreConverted(base, v.field, v.value);
}

void TResumeObj::FillDetail(TRecordSet& set, const TResumeItemRecords& rows) {
    // Taken from the base row FillBase just appended, so FillBase must run first.
    const TVariant resumeId = TSWSystem::GetFieldValue(FBaseData.get(), "resumeId");
    for (const TResumeItemRecord& row : rows.rows) {
        // A row whose values are all empty, or which has no fields, is skipped.
        bool empty = true;
        for (const TResumeItemValue& v : row.fields)
            empty = empty && v.value.empty();
        if (empty)
            continue;
        set.Append();
        TSWSystem::SetFieldValue(&set, "resumeId", resumeId);
        for (const TResumeItemValue& v : row.fields)
            if (set.HasField(v.field))
                StoreConverted(set, v.field, v.value);
        set.Post();
    }
}

bool TResumeObj::AnalyResume(const std::string& fileName) {
    if (!FBaseData->Active() || !FEducationData->Active() || !FLanguageData->Active() || !FWorkData->Active())
        return false; // the missing template is named in the last error
    TAnalyResume analyser;
    // Cleared first so a failed read leaves no format, name or photo from the previous file.
    FFormat.clear();
    FResumeName.clear();
    FPhoto = TResumeImage();
    if (!analyser.SetResumeFile(fileName)) {
        FlastError = analyser.GetLastError();
        return false;
    }
    // Set before the analysis step, so it survives a failure of StartAnalyResume.
    FFormat = analyser.Document().format;
    if (!analyser.StartAnalyResume()) {
        FlastError = analyser.GetLastError();
        return false;
    }
    FResumeName = analyser.resumeName();
    // Copied because the analyser, and the document holding the image, goes away on return.
    FPhoto = analyser.Document().Portrait() ? *analyser.Document().Portrait() : TResumeImage();
    FillBase(analyser.baseInfo());
    FillDetail(*FEducationData, analyser.education());
    FillDetail(*FLanguageData, analyser.language());
    FillDetail(*FWorkData, analyser.workRec());
    return true;
}

} // namespace talvex
