#pragma once

#include <memory>
#include <string>

#include "common/recordset.h"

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
    std::unique_ptr<TRecordSet> FBaseData, FEducationData, FLanguageData, FWorkData;
};

} // namespace talvex
