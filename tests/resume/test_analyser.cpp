// The analyser on rule files of the tests' own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/fileutil.h"
#include "common/swsystem.h"
#include "common/textcodec.h"
#include "resume/resolveresumeobj.h"
#include "support/tablefile.h"
#include "support/tempdir.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Index rows. codeExp is the pattern tried against the prepared resume text, title becomes
// resumeName(), and fileName names the rule set whose "<set>_组.xml" and "<set>_项.xml" tables are
// loaded next.
const TColumns kIndex = {{"codeExp", TFieldType::ftWideString},
                         {"title", TFieldType::ftWideString},
                         {"fileName", TFieldType::ftWideString}};
// Group rows. id is what items' groupId refers to. type 0 feeds the base info; in
// SectionsSplitIntoRows, 2, 6 and 3 feed education, language and work. sectionExp cuts the section
// out, groupExp splits it into pieces, and itemStartGroup counts how many leading pieces are
// dropped.
const TColumns kGroups = {{"resumeId", TFieldType::ftInteger},      {"id", TFieldType::ftInteger},
                          {"name", TFieldType::ftWideString},       {"type", TFieldType::ftInteger},
                          {"sectionExp", TFieldType::ftWideString}, {"groupExp", TFieldType::ftWideString},
                          {"itemStartGroup", TFieldType::ftInteger}};
// Item rows. regExp runs on each piece and valueTag picks what is kept: 1 keeps the first capture,
// -1 and 0 keep the whole match, and a group the pattern lacks (5 against two groups in
// SectionsSplitIntoRows) gives an empty value.
const TColumns kItems = {{"groupId", TFieldType::ftInteger},
                         {"fieldName", TFieldType::ftWideString},
                         {"regExp", TFieldType::ftWideString},
                         {"valueTag", TFieldType::ftInteger}};

class AnalyserTest : public ::testing::Test {
protected:
    // Rule tables are looked up under the application path. Pointing that path at the temporary
    // directory makes each test see only the tables it writes, and the placeholder gives xml/ a
    // file before any table goes there.
    void SetUp() override {
        TSWSystem::SetAppPath(dir.Path());
        dir.Write("xml/.keep", "");
    }
    // Resetting the path keeps later tests from resolving rules in a directory that is removed
    // along with dir.
    void TearDown() override { TSWSystem::SetAppPath(""); }
    // Writes the three rule tables. The default set "t" matches index rows whose fileName is "t".
    // An ASSERT_TRUE failing inside this void helper returns only from the helper, so the calling
    // test goes on with the failure recorded.
    void Rules(const TRows& index, const TRows& groups, const TRows& items, const std::string& set = "t") {
        ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, index));
        ASSERT_TRUE(WriteTable(dir.File("xml/" + set + "_组.xml"), kGroups, groups));
        ASSERT_TRUE(WriteTable(dir.File("xml/" + set + "_项.xml"), kItems, items));
    }
    // The result of StartAnalyResume is left in ok rather than asserted, so a test can inspect
    // GetLastError itself.
    TAnalyResume& Analyse(const std::string& text) {
        dir.Write("resume.html", text);
        EXPECT_TRUE(analyser.SetResumeFile(dir.File("resume.html")));
        ok = analyser.StartAnalyResume();
        return analyser;
    }
    // Flattens a row into "field=value" strings in the row's own order, so duplicate field names
    // and empty values stay visible in comparisons.
    static std::vector<std::string> Fields(const TResumeItemRecord& row) {
        std::vector<std::string> out;
        for (const auto& v : row.fields)
            out.push_back(v.field + "=" + v.value);
        return out;
    }

    TTempDir dir;
    TAnalyResume analyser;
    bool ok = false;
};

} // namespace

TEST(ResumeText, PreparationLowersAsciiAndJoinsLines) {
    // Traced: "AB&NBSP;c" lowers to "ab&nbsp;c" and the entity is then dropped, giving "abc". Each
    // of \r\n, \r and \n is then removed, giving "abcline2xy".
    EXPECT_EQ(TAnalyResume::PrepareText("AB&NBSP;c\r\nLine2\rX\ny"), "abcline2xy");
    EXPECT_EQ(TAnalyResume::PrepareText("Ä\xEF\xBC\xA1Z"), "Ä\xEF\xBC\xA1z")
        << "only ASCII capitals are lowered";
    // The break is taken out, but an "&nbsp;" that only forms across it is not removed afterwards.
    EXPECT_EQ(TAnalyResume::PrepareText("&nb\nsp;x"), "&nbsp;x") << "an entity cut by a line break stays";
}

TEST(ResumeText, TheFiveHundredCharacterRule) {
    TTempDir dir;
    // Every call writes the same file name, so each sample overwrites the one before.
    auto decode = [&](const std::string& bytes) {
        dir.Write("r.html", bytes);
        std::string text;
        EXPECT_TRUE(TAnalyResume::DecodeResumeFile(dir.File("r.html"), text));
        return text;
    };
    // Each "中" is one character of three UTF-8 bytes, so the strings are 1500 and 1497 bytes long.
    // Because 499 characters are still re-read, the threshold counts characters, not bytes.
    std::string long500, short499;
    for (int i = 0; i < 500; ++i)
        long500 += "中";
    for (int i = 0; i < 499; ++i)
        short499 += "中";
    // EXPECT_TRUE on a comparison prints no operands on failure, which keeps kilobyte-long strings
    // out of the log.
    EXPECT_TRUE(decode("  " + long500 + "\n") == "  " + long500 + "\n")
        << "500 characters: taken as UTF-8, untrimmed";
    // GbkToUtf8 applied to the UTF-8 bytes is what re-reading valid UTF-8 as GBK yields, so the
    // expectation is that garbled text, not the original.
    EXPECT_TRUE(decode(short499) == GbkToUtf8(short499))
        << "499 characters: read again in the ANSI code page";
    EXPECT_EQ(decode("\xEF\xBB\xBF简历"), "简历") << "unless a mark says UTF-8";
    EXPECT_EQ(decode(std::string("\xFF\xFE\x80\x7B\x86\x53", 6)), "简历") << "or UTF-16";
    EXPECT_EQ(decode(Utf8ToGbk("简历 姓名：张三")), "简历 姓名：张三") << "GBK is read as GBK";
    EXPECT_EQ(decode(std::string("ab\0cd", 5)), "ab") << "the text ends at its first NUL";
    TAnalyResume analyser;
    // A file that cannot be opened already fails at SetResumeFile, which leaves a message for
    // GetLastError.
    EXPECT_FALSE(analyser.SetResumeFile(dir.File("missing.html")));
    EXPECT_FALSE(analyser.GetLastError().empty());
}

TEST_F(AnalyserTest, TheFirstMatchingIndexRowChoosesTheRuleSet) {
    // Row order decides. Row one's empty pattern is skipped, and row two's class="cv" matches the
    // lowered page before row three's "<html" is tried. So the title is 甲, the "t" tables are
    // used, and "name:(\w+)" yields "zhang" because matching runs on lowered text.
    Rules({{"", "空", "nothing"}, {"class=\"cv\"", "甲", "t"}, {"<html", "乙", "other"}},
          {{0, 1, "基本", 0, "<body.*</body>", "", 0}}, {{1, "name", "name:(\\w+)", 1}});
    Analyse("<HTML><BODY class=\"CV\">Name:Zhang</BODY></HTML>");
    ASSERT_TRUE(ok) << analyser.GetLastError();
    EXPECT_EQ(analyser.resumeName(), "甲");
    ASSERT_EQ(analyser.baseInfo().recordCount, 1);
    EXPECT_EQ(Fields(analyser.baseInfo().rows[0]), (std::vector<std::string>{"name=zhang"}));
}

// Each case begins with the index removed and a fresh analyser, so one case's state cannot leak
// into the next.
TEST_F(AnalyserTest, IndexFailures) {
    struct {
        const char* name;
        std::function<void()> prepare;
        const char* error;
    } cases[] = {
        {"missing", [&] {}, "系统找不到简历解析索引主文件，不可执行导入！"},
        {"broken", [&] { dir.Write("xml/index.xml", "<xml>"); }, "简历解析索引主文件被破坏，不可执行导入！"},
        {"empty", [&] { ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {})); }, ""},
        {"only an empty pattern",
         [&] {
             ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {{"", "x", "t"}}));
         },
         "当前简历未能找到匹配的解析配置文件！"},
        {"no name",
         [&] {
             ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {{"html", "x", ""}}));
         },
         "当前简历未能找到匹配的解析配置文件！"},
        {"no group file",
         [&] {
             ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {{"html", "x", "zz"}}));
         },
         "系统找不到简历解析 zz_组.xml 文件！"},
        {"a pattern that does not compile",
         [&] {
             ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {{"(html", "x", "t"}}));
         },
         "简历解析规则有误"},
        {"a runaway pattern",
         [&] {
             // "(a+)+$" meets forty 'a' followed by "!", so it backtracks through exponentially
             // many splits before failing; only the match budget ends it.
             ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {{"(a+)+$", "x", "t"}}));
         },
         "简历解析规则匹配次数超出限制"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove returns false rather than throwing when the file is already absent, as it is for
        // the first case.
        std::filesystem::remove(dir.File("xml/index.xml"));
        c.prepare();
        TAnalyResume fresh;
        // The page supplies "html" for the plain patterns and the run of 'a' for the runaway one.
        dir.Write("r.html", "<html>" + std::string(40, 'a') + "!</html>");
        ASSERT_TRUE(fresh.SetResumeFile(dir.File("r.html")));
        EXPECT_FALSE(fresh.StartAnalyResume()) << c.name;
        // rfind(prefix, 0) == 0 checks that the error starts with the expected text. An empty
        // expected text therefore accepts any message, and longer messages may carry the rule
        // after the prefix.
        EXPECT_EQ(fresh.GetLastError().rfind(c.error, 0), 0u) << c.name << ": " << fresh.GetLastError();
    }
}

TEST_F(AnalyserTest, SectionsSplitIntoRows) {
    // The education section "<edu>…</edu>" is split at its three "<li>" into four pieces, and
    // itemStartGroup 1 drops the first, leaving three rows. Group four has no items and yields no
    // rows.
    Rules({{"cv", "t", "t"}},
          {{0, 1, "教育", 2, "<edu>.*?</edu>", "<li>", 1},
           {0, 2, "语言", 6, "<lan>.*?</lan>", "<p>", 1},
           {0, 3, "工作", 3, "<work>.*?</work>", "", 0},
           {0, 4, "未知", 12, "<edu>", "", 0}},
          {{1, "school", "<li>(.*?)<", 1},
           {1, "school", "s:(\\w+)", 1},
           {1, "degree", "d:(\\w+)", 1},
           {1, "whole", "s:\\w+", -1},
           {1, "zero", "d:\\w+", 0},
           {1, "far", "(d):(\\w+)", 5},
           {3, "company", "c:(\\w+)", 1}});
    Analyse("cv<edu><li>s:one d:bs<li>s:two<li>s:three d:ms</edu><lan>none here</lan><work>c:acme</work>");
    ASSERT_TRUE(ok) << analyser.GetLastError();
    const TResumeItemRecords& edu = analyser.education();
    ASSERT_EQ(edu.recordCount, 3) << "4 pieces, the first skipped";
    EXPECT_EQ(Fields(edu.rows[0]), (std::vector<std::string>{"school=", "school=one", "degree=bs",
                                                             "whole=s:one", "zero=d:bs", "far="}));
    EXPECT_EQ(Fields(edu.rows[1]),
              (std::vector<std::string>{"school=", "school=two", "degree=", "whole=s:two", "zero=", "far="}))
        << "a pattern that finds nothing still gives the field";
    EXPECT_EQ(analyser.language().recordCount, 0) << "no delimiter and one piece skipped: no row";
    // With no delimiter and itemStartGroup 0, the whole section becomes the single row.
    ASSERT_EQ(analyser.workRec().recordCount, 1) << "no delimiter: the whole section";
    EXPECT_EQ(Fields(analyser.workRec().rows[0]), (std::vector<std::string>{"company=acme"}));
    EXPECT_EQ(analyser.certificate().recordCount, 0);
}

TEST_F(AnalyserTest, BaseGroupsShareOneRow) {
    // Groups one and two are both type 0, so their fields land in the one base row in group order,
    // and "name" appears twice in it.
    Rules({{"cv", "t", "t"}},
          {{0, 1, "一", 0, "<a>.*?</a>", "", 0},
           {0, 2, "二", 0, "<b>.*?</b>", "", 0},
           {0, 3, "丢失", 0, "<none>", "", 0}},
          {{1, "name", "n=(\\w+)", 1}, {1, "mobile", "m=(\\d+)", 1}, {2, "name", "x=(\\w+)", 1}});
    Analyse("cv<a>n=li</a><b>x=wang</b>");
    ASSERT_TRUE(ok);
    ASSERT_EQ(analyser.baseInfo().recordCount, 1);
    EXPECT_EQ(Fields(analyser.baseInfo().rows[0]),
              (std::vector<std::string>{"name=li", "mobile=", "name=wang"}));
    std::vector<std::string> trace;
    analyser.TraceAnalyResume(trace);
    ASSERT_EQ(trace.size(), 15u);
    EXPECT_EQ(trace[0], "基本信息" + std::string(54, '-'));
    EXPECT_EQ(trace[1], "<name>li");
    EXPECT_EQ(trace[2], "<mobile>");
    EXPECT_EQ(trace[4], "期望工作" + std::string(54, '-'));
    EXPECT_EQ(trace[10], "社会关系" + std::string(54, '-'))
        << "relations before practice and computer skills";
    EXPECT_EQ(trace[14], "证书" + std::string(58, '-'));
}

TEST_F(AnalyserTest, AMissingItemFileSkipsOnlyItsGroups) {
    // The index and group tables exist but "t_项.xml" does not. Analysis still reports success
    // while GetLastError keeps the missing-file message, and the groups of both types stay empty.
    ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"), kIndex, {{"cv", "t", "t"}}));
    ASSERT_TRUE(WriteTable(dir.File("xml/t_组.xml"), kGroups,
                           {{0, 1, "一", 12, "cv", "", 0}, {0, 2, "二", 2, "cv", "", 0}}));
    Analyse("cv");
    EXPECT_TRUE(ok);
    EXPECT_EQ(analyser.GetLastError(), "系统找不到简历解析 t_项.xml 文件！");
    EXPECT_EQ(analyser.education().recordCount, 0);
    // After FreeAnalyResult the result records report zero rows.
    analyser.FreeAnalyResult();
    EXPECT_EQ(analyser.baseInfo().recordCount, 0);
}

TEST_F(AnalyserTest, ARunawayRuleEndsWithinTheBudget) {
    // Fails slowly at every start position: PCRE2's own limit, counted per position, never trips.
    Rules({{"resume", "自编", "t"}}, {{0, 1, "基本", 0, "<p>.*?</p>", "", 0}}, {{1, "x", "(a+)+b", 0}});
    // The text is "resume" to match the index, then 400 runs of eighteen 'a' each followed by a
    // space, with "b" only at the very end. So "(a+)+b" fails after exponential backtracking at
    // each of the 7,200 starting 'a'.
    std::string text = "resume<p>";
    for (int i = 0; i < 400; ++i)
        text += std::string(18, 'a') + " ";
    text += "b</p>";
    dir.Write("resume.html", text);
    // The budget is matchLimit 20,000,000 and timeLimitMs 300. The error names the rule after its
    // fixed prefix, and rows gathered before the stop are dropped.
    TAnalyResume bounded(TAnalysisBudget{20'000'000, 300});
    ASSERT_TRUE(bounded.SetResumeFile(dir.File("resume.html")));
    EXPECT_FALSE(bounded.StartAnalyResume());
    EXPECT_EQ(bounded.GetLastError(), "简历解析规则匹配次数超出限制，规则：(a+)+b");
    EXPECT_TRUE(bounded.baseInfo().rows.empty()) << "nothing half-analysed is left";
}

TEST_F(AnalyserTest, TheBudgetComesFromTheSettings) {
    // With no system.webconfig in the application path, the defaults are 50,000,000 matches and
    // 3,000 ms. Once a [resume] section is written, the next FromConfig call reads its values, so
    // the settings are read on every call.
    const TAnalysisBudget defaults = TAnalysisBudget::FromConfig();
    EXPECT_EQ(defaults.matchLimit, 50'000'000u);
    EXPECT_EQ(defaults.timeLimitMs, 3000);
    dir.Write("system.webconfig", "[resume]\nmatchLimit=1000\ntimeLimitMs=250\n");
    const TAnalysisBudget set = TAnalysisBudget::FromConfig();
    EXPECT_EQ(set.matchLimit, 1000u);
    EXPECT_EQ(set.timeLimitMs, 250);
}

class ShippedRulesTest : public AnalyserTest {
protected:
    // Copies the shipped rule tables into the temporary xml folder; overwrite_existing lets files
    // already present be replaced.
    void SetUp() override {
        AnalyserTest::SetUp();
        std::filesystem::copy(std::string(TALVEX_APPDATA) + "/xml", dir.Path() + "xml",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    // Analysed under the default budget, which a quadratic rule would exhaust on these pages.
    bool Run(const std::string& text, TAnalyResume& analyser) {
        // Each call rewrites page.html, so one test can run several pages.
        dir.Write("page.html", text);
        EXPECT_TRUE(analyser.SetResumeFile(dir.File("page.html")));
        return analyser.StartAnalyResume();
    }
};

// The compiled rules are shared by every analysis of the process, so analyses on several
// threads at once (the batch window beside the editor) read each page as one alone does.
TEST_F(ShippedRulesTest, AnalysesOnSeveralThreadsAgreeWithOneAlone) {
    std::vector<std::string> pages;
    for (const char* sample : {"table.html", "div.html", "table-gbk.html"})
        pages.push_back(std::string(TALVEX_RESUME_DATA) + "/" + sample);
    // Each analysis builds its own TAnalyResume, so the threads contend only for what analysers
    // share across instances. A failure becomes a one-line listing and is compared like any other.
    const auto trace = [](const std::string& page) {
        TAnalyResume analyser;
        std::vector<std::string> info;
        if (analyser.SetResumeFile(page) && analyser.StartAnalyResume())
            analyser.TraceAnalyResume(info);
        else
            info.push_back("failed: " + analyser.GetLastError());
        return info;
    };
    std::vector<std::vector<std::string>> alone;
    for (const std::string& page : pages)
        alone.push_back(trace(page));
    // The first sample must list more than twelve lines, so the test cannot pass by every analysis
    // failing in the same way.
    ASSERT_GT(alone[0].size(), 12u) << "the sample is read";
    // There is one result list per thread. Each thread appends only to its own list, reached
    // through a pointer, so no lock is needed.
    std::vector<std::vector<std::vector<std::string>>> seen(4);
    {
        // std::jthread joins when it is destroyed, so leaving this block waits for all four
        // threads before any result is read.
        std::vector<std::jthread> threads;
        for (auto& mine : seen)
            threads.emplace_back([&, mine = &mine] {
                for (int round = 0; round < 3; ++round)
                    for (const std::string& page : pages)
                        mine->push_back(trace(page));
            });
    }
    for (size_t t = 0; t < seen.size(); ++t) {
        ASSERT_EQ(seen[t].size(), 3 * pages.size());
        for (size_t i = 0; i < seen[t].size(); ++i)
            EXPECT_EQ(seen[t][i], alone[i % pages.size()]) << "thread " << t << ", analysis " << i;
    }
}

TEST_F(ShippedRulesTest, CraftedPagesDoNotScanQuadratically) {
    struct {
        const char* name;
        std::string head, repeated;
    } cases[] = {
        {"base tables without an end", "<table id=\"qwResumeMain\">", "<table id=\"qwBaseInfo\" >x"},
        {"education tables without an end", "<table id=\"qwResumeMain\">", "<table id=\"qwEducation\">x"},
        {"tags that never close", "<table id=\"qwResumeMain\">", "<table <tr "},
        {"sections without an end", "<div class=\"mm-resume-wrap\">", "<div class=\"mm-section mm-edu\">x"},
        {"headings without an end", "<meta name=\"generator\" content=\"lanxin writer\">", "<h2>教育背景x"},
    };
    for (const auto& c : cases) {
        // The repeated fragment opens tables, tags or sections that never close, and it is
        // appended until the page passes 750,000 bytes.
        std::string page = c.head;
        while (page.size() < 750'000)
            page += c.repeated;
        TAnalyResume analyser(TAnalysisBudget{50'000'000, 3000});
        EXPECT_TRUE(Run(page, analyser)) << c.name << ": " << analyser.GetLastError();
    }
}

TEST_F(ShippedRulesTest, APageWithAnInlinedPhotoIsRead) {
    std::string page;
    ASSERT_TRUE(ReadWholeFile(std::string(TALVEX_TEST_DATA) + "/resumes/table.html", page));
    // The photo row goes right after the '>' that ends the qwBaseInfo tag, inside that table. 6 <<
    // 20 makes 6,291,456 'Q' characters of inline data.
    const size_t at = page.find("id=\"qwBaseInfo\"");
    ASSERT_NE(at, std::string::npos);
    const size_t tagEnd = page.find('>', at);
    page.insert(tagEnd + 1,
                "<tr><td><img src=\"data:image/jpeg;base64," + std::string(6 << 20, 'Q') + "\"></td></tr>");
    TAnalyResume analyser(TAnalysisBudget::FromConfig());
    ASSERT_TRUE(Run(page, analyser)) << analyser.GetLastError();
    ASSERT_EQ(analyser.baseInfo().rows.size(), 1u);
    // The first base field must still hold the expected name, so the huge row does not shift what
    // the base rules find.
    EXPECT_EQ(analyser.baseInfo().rows[0].fields.at(0).value, "林晓峰");
}
