#pragma once

#include <memory>
#include <string>

#include "common/recordset.h"
#include "resume/resumedecode.h"

namespace talvex {

class TAnalyResume;
struct TResumeItemRecords;

// One imported resume as four record sets: the base record (left in insertion
// for the editor) and its education, language and work-history rows, which
// the base row's resumeId filters.
class TResumeObj {
public:
    TResumeObj();
    ~TResumeObj();

    bool BuildDataStruct();
    bool AnalyResume(const std::string& fileName);
    // The portrait found in the analysed file (a .docx or single-file page), to be proposed
    // as the photo; null when it holds none.
    const TResumeImage* ProposedPhoto() const { return FPhoto.bytes.empty() ? nullptr : &FPhoto; }
    // What the last analysed file was read as ("docx", ...; empty when unread), and its rule set's title.
    const std::string& Format() const { return FFormat; }
    const std::string& ResumeName() const { return FResumeName; }
    const std::string& GetLastError() const { return FlastError; }

    TRecordSet* baseData() const { return FBaseData.get(); }
    TRecordSet* educationData() const { return FEducationData.get(); }
    TRecordSet* languageData() const { return FLanguageData.get(); }
    TRecordSet* workData() const { return FWorkData.get(); }

private:
    void FilterDetails();
    void FillBase(const TResumeItemRecords& info);
    void FillDetail(TRecordSet& set, const TResumeItemRecords& rows);
    static void SetResumeFilter(TRecordSet& set, int64_t resumeId);
    static void StoreConverted(TRecordSet& set, const std::string& column, const std::string& text);

    std::string FlastError;
    TResumeImage FPhoto;
    std::string FFormat, FResumeName;
    std::unique_ptr<TRecordSet> FBaseData, FEducationData, FLanguageData, FWorkData;
};

} // namespace talvex
