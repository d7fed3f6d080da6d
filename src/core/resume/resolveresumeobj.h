#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/recordset.h"
#include "resume/resumedecode.h"

namespace talvex {

struct TResumeItemGroup {
    int32_t resumeId = 0;
    int32_t groupId = 0;
    std::string name;
    int32_t nType = 0;
    std::string sectionExp;
    std::string groupExp; // lowered
    int32_t itemStartGroup = 0;
};
struct TResumeItemGroups {
    int32_t count = 0;
    std::vector<TResumeItemGroup> items;
};

struct TResumeItemExp {
    std::string name;
    std::string regExp;
    int32_t valueTag = 0;
};
struct TResumeItemExps {
    int32_t count = 0;
    std::vector<TResumeItemExp> items;
};

struct TResumeItemValue {
    std::string field;
    std::string value;
};
struct TResumeItemRecord {
    int32_t fieldCount = 0;
    std::vector<TResumeItemValue> fields;
};
struct TResumeItemRecords {
    int32_t recordCount = 0;
    std::vector<TResumeItemRecord> rows;
};

// What one analysis may spend: every attempt of a rule at one position is bounded by
// matchLimit steps, and the whole analysis by timeLimitMs. Spent, the analysis ends
// with the match-limit message. [resume] matchLimit and timeLimitMs in system.webconfig.
struct TAnalysisBudget {
    uint32_t matchLimit = 50'000'000;
    long timeLimitMs = 3000;

    static TAnalysisBudget FromConfig();
};

// Turns one saved resume into sections of rows of field/value pairs, by the
// rule files in <appdir>/xml: an index that recognises the layout and names a
// rule set, its groups (sections and how to cut them into rows) and its items
// (the fields and their patterns).
class TAnalyResume {
public:
    explicit TAnalyResume(const TAnalysisBudget& budget = TAnalysisBudget::FromConfig());
    ~TAnalyResume();

    // Loads the file, whatever form it came in (a saved page, a single-file page, Word,
    // PDF, plain text), and prepares its text; false with the reason when it cannot be read.
    bool SetResumeFile(const std::string& path);
    // What the file was read as, and the pictures it holds.
    const TResumeDocument& Document() const { return FDocument; }
    bool StartAnalyResume();
    void TraceAnalyResume(std::vector<std::string>& info) const;
    void FreeAnalyResult();
    const std::string& GetLastError() const { return FLastErr; }
    const std::string& resumeName() const { return FResumeName; }

    const TResumeItemRecords& baseInfo() const { return FResults[0]; }
    const TResumeItemRecords& expectWork() const { return FResults[1]; }
    const TResumeItemRecords& education() const { return FResults[2]; }
    const TResumeItemRecords& workRec() const { return FResults[3]; }
    const TResumeItemRecords& projRec() const { return FResults[4]; }
    const TResumeItemRecords& train() const { return FResults[5]; }
    const TResumeItemRecords& language() const { return FResults[6]; }
    const TResumeItemRecords& computer() const { return FResults[7]; }
    const TResumeItemRecords& practice() const { return FResults[8]; }
    const TResumeItemRecords& relation() const { return FResults[9]; }
    const TResumeItemRecords& speciaty() const { return FResults[10]; }
    const TResumeItemRecords& certificate() const { return FResults[11]; }

    // Prepares a text as the analyser sees it: ASCII lowered, "&nbsp;" and line breaks gone.
    static std::string PrepareText(const std::string& decoded);
    // The text of a resume file: UTF-8 when it is and has 500 characters or more, else by its mark or GBK.
    static bool DecodeResumeFile(const std::string& path, std::string& text);

private:
    class TEngine;

    bool ChooseRuleSet(std::string& ruleSet);
    bool LoadGroups(const std::string& ruleSet, TResumeItemGroups& groups);
    bool LoadItems(const std::string& ruleSet, int32_t groupId, TResumeItemExps& items);
    void SplitGroup(const std::string& section, const TResumeItemGroup& group, const TResumeItemExps& items,
                    TResumeItemRecords& records);
    std::string MatchItem(const std::string& piece, const TResumeItemExp& item);
    static void ClearItemRecords(TResumeItemRecords& records);
    void SetLastErr(std::string text) { FLastErr = std::move(text); }

    std::string FText = "\r\n"; // the prepared text, with the "\r\n" every rule is matched against at its end
    TResumeDocument FDocument;
    std::string FResumeName;
    std::string FLastErr;
    TResumeItemRecords FResults[12];
    std::unique_ptr<TEngine> FEngine;
};

} // namespace talvex
