#include "resolveresumeobj.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "common/fileutil.h"
#include "common/inifile.h"
#include "common/regex.h"
#include "common/settings.h"
#include "common/swsystem.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

// A failure of the pattern engine: a rule that does not compile or runs away.
struct TPatternError {
    std::string message;
};

std::string LowerPattern(const std::string& pattern) {
    return LowerAscii(pattern);
}

const char* kKindNames[12] = {"基本信息", "期望工作",   "教育经历", "工作经历", "项目经历", "培训经历",
                              "语言水平", "计算机水平", "社会实践", "社会关系", "专业技能", "证书"};

std::string RulePath(const std::string& file) {
    return TSWSystem::GetAppPath() + "xml/" + file;
}

std::string Text(const TRecordSet& set, const char* column) {
    return TSWSystem::GetFieldValue(&set, column).AsString();
}
int32_t Int(const TRecordSet& set, const char* column) {
    return static_cast<int32_t>(TSWSystem::GetFieldValue(&set, column).AsInteger());
}

} // namespace

// The rules' patterns compiled, shared by every analysis of the process: compiling one
// for the JIT costs more than most searches, and an analyser is made for each file. A
// compiled pattern is only read while matching, so threads share it; each analysis has its
// own match context and JIT stack.
class TCompiledPatterns {
public:
    static TCompiledPatterns& Instance() {
        static TCompiledPatterns* patterns = new TCompiledPatterns; // used until the process ends
        return *patterns;
    }
    std::shared_ptr<const pcre2_code> Find(const std::string& pattern) {
        std::lock_guard lock(FMutex);
        const auto it = FCodes.find(pattern);
        return it == FCodes.end() ? nullptr : it->second;
    }
    void Keep(const std::string& pattern, std::shared_ptr<const pcre2_code> code) {
        std::lock_guard lock(FMutex);
        // Edited rules leave their old patterns behind: past a bound, start afresh. An
        // analysis under way keeps the codes it holds.
        if (FCodes.size() >= kMaxPatterns)
            FCodes.clear();
        FCodes.emplace(pattern, std::move(code));
    }

private:
    static constexpr size_t kMaxPatterns = 8192;
    std::mutex FMutex;
    std::map<std::string, std::shared_ptr<const pcre2_code>> FCodes;
};

// PCRE2 in UTF mode with newline "any", every search with NOTEMPTY; patterns
// are compiled once per process, for the JIT where it is available.
//
// One budget covers the whole analysis. PCRE2's match limit counts afresh at every
// start position, so a rule that fails slowly at each of many positions would never
// reach it; a callout at the start of every attempt watches the analysis's deadline.
class TAnalyResume::TEngine {
public:
    explicit TEngine(const TAnalysisBudget& budget) : FBudget(budget) {
        FCompile.reset(pcre2_compile_context_create(nullptr));
        pcre2_set_newline(FCompile.get(), PCRE2_NEWLINE_ANY);
        FMatch.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(FMatch.get(), FBudget.matchLimit);
        pcre2_set_depth_limit(FMatch.get(), 100000);
        pcre2_set_callout(FMatch.get(), &TEngine::OnAttempt, this);
        FJitStack.reset(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr));
        if (FJitStack)
            pcre2_jit_stack_assign(FMatch.get(), nullptr, FJitStack.get());
    }
    TEngine(const TEngine&) = delete; // it owns the PCRE2 contexts and the JIT stack
    TEngine& operator=(const TEngine&) = delete;

    // Starts the budget of one analysis.
    void Start() {
        FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FBudget.timeLimitMs);
        FAttempts = 0;
    }

    // The first match from offset; false without one. ovector holds the groups.
    bool Search(const std::string& pattern, const std::string& subject, size_t offset,
                std::vector<std::string>* groups, size_t* start = nullptr, size_t* end = nullptr) {
        if (std::chrono::steady_clock::now() > FDeadline)
            throw TPatternError{LimitMessage(pattern)};
        const pcre2_code* code = Compile(pattern);
        TRegexMatch match;
        const int rc = RegexSearch(code, subject, offset, PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, FMatch.get(),
                                   &match, groups != nullptr);
        if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
            if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_CALLOUT ||
                rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
                throw TPatternError{LimitMessage(pattern)};
            throw TPatternError{"简历解析规则执行失败（" + RegexErrorText(rc) + "），规则：" + pattern};
        }
        const bool found = rc >= 0;
        if (found) {
            if (start)
                *start = match.start;
            if (end)
                *end = match.end;
            if (groups)
                *groups = std::move(match.groups);
        }
        return found;
    }

    std::vector<std::string> Split(const std::string& pattern, const std::string& subject) {
        std::vector<std::string> pieces;
        size_t from = 0, start = 0, end = 0;
        while (from <= subject.size() && Search(pattern, subject, from, nullptr, &start, &end)) {
            pieces.push_back(subject.substr(from, start - from));
            from = end;
        }
        pieces.push_back(from <= subject.size() ? subject.substr(from) : std::string());
        return pieces;
    }

private:
    static std::string LimitMessage(const std::string& pattern) {
        return "简历解析规则匹配次数超出限制，规则：" + pattern;
    }

    static int OnAttempt(pcre2_callout_block*, void* self) {
        auto* engine = static_cast<TEngine*>(self);
        // The clock is read every few hundred attempts; an attempt itself is bounded by the match limit.
        if ((++engine->FAttempts & 255) == 0 && std::chrono::steady_clock::now() > engine->FDeadline)
            return PCRE2_ERROR_CALLOUT;
        return 0;
    }

    TPcreCode CompileText(const std::string& pattern, int& error, PCRE2_SIZE& offset) {
        return TPcreCode(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       PCRE2_UTF, &error, &offset, FCompile.get()));
    }

    const pcre2_code* Compile(const std::string& pattern) {
        const auto it = FCodes.find(pattern);
        if (it != FCodes.end())
            return it->second.get();
        if (auto shared = TCompiledPatterns::Instance().Find(pattern))
            return (FCodes[pattern] = std::move(shared)).get();
        if (pattern.empty())
            throw TPatternError{"简历解析规则为空"};
        int error = 0;
        PCRE2_SIZE offset = 0;
        // The rule as written decides whether it compiles and where it is wrong.
        TPcreCode code = CompileText(pattern, error, offset);
        if (!code)
            throw TPatternError{"简历解析规则有误（" + RegexErrorText(error) + "，位置 " +
                                std::to_string(offset) + "），规则：" + pattern};
        // What runs carries a callout in front of every attempt. A leading (*...) setting
        // must stay first, so such a rule runs as written, under the match limit alone.
        if (pattern.rfind("(*", 0) != 0)
            if (TPcreCode watched = CompileText("(?C1)(?:" + pattern + ")", error, offset))
                code = std::move(watched);
        pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE); // without the JIT the interpreter runs it
        std::shared_ptr<const pcre2_code> shared(
            code.release(), [](const pcre2_code* c) { pcre2_code_free(const_cast<pcre2_code*>(c)); });
        TCompiledPatterns::Instance().Keep(pattern, shared);
        return (FCodes[pattern] = std::move(shared)).get();
    }

    TAnalysisBudget FBudget;
    TPcreCompileContext FCompile;
    TPcreMatchContext FMatch;
    TPcreJitStack FJitStack;
    std::map<std::string, std::shared_ptr<const pcre2_code>> FCodes; // those this analyser has used
    std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
    uint64_t FAttempts = 0;
};

TAnalysisBudget TAnalysisBudget::FromConfig() {
    TAnalysisBudget budget;
    const TIniFile ini(TSettings::FileName());
    const int limit = ini.ReadInteger("resume", "matchLimit", static_cast<int>(budget.matchLimit));
    const int ms = ini.ReadInteger("resume", "timeLimitMs", static_cast<int>(budget.timeLimitMs));
    if (limit > 0)
        budget.matchLimit = static_cast<uint32_t>(limit);
    if (ms > 0)
        budget.timeLimitMs = ms;
    return budget;
}

TAnalyResume::TAnalyResume(const TAnalysisBudget& budget) : FEngine(std::make_unique<TEngine>(budget)) {}
TAnalyResume::~TAnalyResume() = default;

bool TAnalyResume::DecodeResumeFile(const std::string& path, std::string& text) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    text = DecodeHtmlPage(bytes);
    return true;
}

std::string TAnalyResume::PrepareText(const std::string& decoded) {
    // Lower case, line by line: "&nbsp;" goes from each line, then the lines are joined.
    std::string result;
    result.reserve(decoded.size());
    std::string line;
    const char* const begin = decoded.data();
    const char* const end = begin + decoded.size();
    // The next line feed and the next carriage return, each found by memchr once.
    const auto next = [end](const char* from, char c) {
        const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
        return at ? static_cast<const char*>(at) : end;
    };
    const char* lf = next(begin, '\n');
    const char* cr = next(begin, '\r');
    for (const char* p = begin;;) {
        if (lf < p)
            lf = next(p, '\n');
        if (cr < p)
            cr = next(p, '\r');
        const char* stop = std::min(lf, cr);
        const std::string_view original(p, static_cast<size_t>(stop - p));
        if (original.find('&') == std::string_view::npos) {
            // Most lines hold no entity: they go straight in.
            const size_t at = result.size();
            result.append(original);
            LowerAsciiInPlace(result.data() + at, original.size());
        } else {
            line.assign(original);
            LowerAsciiInPlace(line.data(), line.size());
            for (size_t at; (at = line.find("&nbsp;")) != std::string::npos;)
                line.erase(at, 6);
            result += line;
        }
        if (stop == end)
            break;
        p = stop + 1;
    }
    return result;
}

bool TAnalyResume::SetResumeFile(const std::string& path) {
    FText = "\r\n"; // no text: the rules still see the line end they always end with
    std::string error;
    if (!ReadResumeDocument(path, FDocument, error)) {
        SetLastErr(error);
        return false;
    }
    FText = PrepareText(FDocument.text);
    FText += "\r\n";
    FDocument.text = std::string(); // the prepared text is what is kept
    return true;
}

void TAnalyResume::ClearItemRecords(TResumeItemRecords& records) {
    for (TResumeItemRecord& row : records.rows) {
        row.fields.clear();
        row.fieldCount = 0;
    }
    records.rows.clear();
    records.recordCount = 0;
}

void TAnalyResume::FreeAnalyResult() {
    for (TResumeItemRecords& records : FResults)
        ClearItemRecords(records);
}

bool TAnalyResume::ChooseRuleSet(std::string& ruleSet) {
    const std::string path = RulePath("index.xml");
    if (!FileExists(path)) {
        SetLastErr("系统找不到简历解析索引主文件，不可执行导入！");
        return false;
    }
    auto index = TSWSystem::BuildDataStruct(path);
    if (!index) {
        SetLastErr("简历解析索引主文件被破坏，不可执行导入！");
        return false;
    }
    if (index->RecordCount() == 0) {
        SetLastErr("");
        return false;
    }
    const std::string& subject = FText;
    for (index->First(); !index->Eof(); index->Next()) {
        const std::string pattern = LowerPattern(Text(*index, "codeExp"));
        if (pattern.empty())
            continue;
        if (FEngine->Search(pattern, subject, 0, nullptr)) {
            FResumeName = Text(*index, "title");
            ruleSet = Text(*index, "fileName");
            if (ruleSet.empty())
                break;
            return true;
        }
    }
    SetLastErr("当前简历未能找到匹配的解析配置文件！");
    return false;
}

bool TAnalyResume::LoadGroups(const std::string& ruleSet, TResumeItemGroups& groups) {
    const std::string path = RulePath(ruleSet + "_组.xml");
    if (!FileExists(path)) {
        SetLastErr("系统找不到简历解析 " + ruleSet + "_组.xml 文件！");
        return false;
    }
    auto set = TSWSystem::BuildDataStruct(path);
    if (!set) {
        SetLastErr("简历解析组策略文件被破坏，不可执行导入！");
        return false;
    }
    if (set->RecordCount() == 0) {
        SetLastErr("");
        return false;
    }
    for (set->First(); !set->Eof(); set->Next())
        groups.items.push_back({Int(*set, "resumeId"), Int(*set, "id"), Text(*set, "name"), Int(*set, "type"),
                                Text(*set, "sectionExp"), LowerPattern(Text(*set, "groupExp")),
                                Int(*set, "itemStartGroup")});
    groups.count = static_cast<int32_t>(groups.items.size());
    return true;
}

bool TAnalyResume::LoadItems(const std::string& ruleSet, int32_t groupId, TResumeItemExps& items) {
    const std::string path = RulePath(ruleSet + "_项.xml");
    if (!FileExists(path)) {
        SetLastErr("系统找不到简历解析 " + ruleSet + "_项.xml 文件！");
        return false;
    }
    auto set = TSWSystem::BuildDataStruct(path);
    if (!set) {
        SetLastErr("简历解析项策略文件被破坏，不可执行导入！");
        return false;
    }
    if (set->RecordCount() == 0) {
        SetLastErr("");
        return false;
    }
    if (!set->SetFilter("groupId=" + std::to_string(groupId)) || !set->SetFiltered(true)) {
        SetLastErr("简历解析项策略文件被破坏，不可执行导入！");
        return false;
    }
    for (set->First(); !set->Eof(); set->Next())
        items.items.push_back({Text(*set, "fieldName"), Text(*set, "regExp"), Int(*set, "valueTag")});
    items.count = static_cast<int32_t>(items.items.size());
    return true;
}

std::string TAnalyResume::MatchItem(const std::string& piece, const TResumeItemExp& item) {
    std::vector<std::string> groups;
    if (!FEngine->Search(LowerPattern(item.regExp), piece, 0, &groups))
        return {};
    const size_t tag = item.valueTag < 0 ? 0 : static_cast<size_t>(item.valueTag);
    return Trim(tag < groups.size() ? groups[tag] : std::string());
}

void TAnalyResume::SplitGroup(const std::string& section, const TResumeItemGroup& group,
                              const TResumeItemExps& items, TResumeItemRecords& records) {
    const std::vector<std::string> pieces =
        group.groupExp.empty() ? std::vector<std::string>{section} : FEngine->Split(group.groupExp, section);
    const size_t first = static_cast<size_t>(std::max(0, group.itemStartGroup));
    const size_t used = pieces.size() > first ? pieces.size() - first : 0;
    const auto fill = [&](TResumeItemRecord& row, const std::string& piece) {
        for (const TResumeItemExp& item : items.items)
            row.fields.push_back({item.name, MatchItem(piece, item)});
        row.fieldCount = static_cast<int32_t>(row.fields.size());
    };
    if (group.nType == 0) {
        // Base information is one row; the fields of every used piece go into it.
        if (records.rows.empty())
            records.rows.resize(1);
        records.recordCount = 1;
        for (size_t k = 0; k < used; ++k)
            fill(records.rows[0], pieces[first + k]);
        return;
    }
    // Further groups of a kind add their rows after the rows already there.
    for (size_t k = 0; k < used; ++k) {
        TResumeItemRecord row;
        fill(row, pieces[first + k]);
        records.rows.push_back(std::move(row));
    }
    records.recordCount = static_cast<int32_t>(records.rows.size());
}

bool TAnalyResume::StartAnalyResume() {
    FreeAnalyResult();
    FEngine->Start();
    try {
        std::string ruleSet;
        if (!ChooseRuleSet(ruleSet))
            return false;
        TResumeItemGroups groups;
        if (!LoadGroups(ruleSet, groups))
            return false;
        const std::string& subject = FText;
        for (const TResumeItemGroup& group : groups.items) {
            std::vector<std::string> match;
            if (!FEngine->Search(LowerPattern(group.sectionExp), subject, 0, &match))
                continue;
            if (group.nType < 0 || group.nType > 11)
                continue;
            TResumeItemExps items;
            if (!LoadItems(ruleSet, group.groupId, items))
                continue;
            SplitGroup(match[0], group, items, FResults[group.nType]);
        }
        return true;
    } catch (const TPatternError& e) {
        FreeAnalyResult();
        SetLastErr(e.message);
        return false;
    }
}

void TAnalyResume::TraceAnalyResume(std::vector<std::string>& info) const {
    info.clear();
    static const int order[12] = {0, 1, 2, 3, 4, 5, 6, 9, 8, 7, 10, 11};
    for (const int kind : order) {
        info.push_back(std::string(kKindNames[kind]) + std::string(kind == 11 ? 58 : 54, '-'));
        for (const TResumeItemRecord& row : FResults[kind].rows)
            for (const TResumeItemValue& v : row.fields)
                info.push_back("<" + v.field + ">" + v.value);
    }
}

} // namespace talvex
