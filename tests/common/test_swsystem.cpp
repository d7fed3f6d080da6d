/*
 * Tests TSWSystem helpers and WriteFileReplacing. SWSystemTest installs a recording notifier and a
 * fixed clock, builds a four-field set with one posted row, and resets both hooks in TearDown so
 * later tests keep no stub. The notifier stores each message text and checks it is informational
 * with no caption, so tests can tell which calls report errors. Other tests cover the app path,
 * GUID format, loading data structures from files, finding dates in free text, and replacing files
 * while keeping their mode.
 */
#include <gtest/gtest.h>

#include <regex>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "common/notifier.h"
#include "common/fileutil.h"
#include "common/swsystem.h"
#include "support/tempdir.h"
#include "support/testdate.h"

using namespace talvex;
using talvex::test::Date;
using talvex::test::TTempDir;

namespace {

// Stores the text of every message, failing the test if one is not Information or carries a
// caption.
struct TRecordingNotifier : TNotifier {
    std::vector<std::string> messages;
    void ShowMessage(const std::string& text, TMessageIcon icon, const std::string& caption) override {
        EXPECT_EQ(icon, TMessageIcon::Information);
        EXPECT_EQ(caption, "");
        messages.push_back(text);
    }
};

class SWSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetNotifier(&notifier);
        SetClock([] { return 46000.25; }); // 2025-12-09 06:00
        ASSERT_TRUE(rs.AddField("id", TFieldType::ftInteger));
        ASSERT_TRUE(rs.AddField("name", TFieldType::ftWideString, 20));
        ASSERT_TRUE(rs.AddField("born", TFieldType::ftDateTime));
        ASSERT_TRUE(rs.AddField("amount", TFieldType::ftFloat));
        ASSERT_TRUE(rs.CreateDataSet());
        ASSERT_TRUE(rs.Append());
        ASSERT_TRUE(rs.SetValue("id", 1));
        ASSERT_TRUE(rs.Post());
    }
    void TearDown() override {
        SetNotifier(nullptr);
        SetClock(nullptr);
    }

    TRecordingNotifier notifier;
    TRecordSet rs;
};

} // namespace

// SetAppPath appends the missing slash, and an empty path brings back the program's own path; the
// last call puts the global path back for other tests.
TEST(SWSystem, AppPathEndsWithASeparatorAndCanBePointedElsewhere) {
    const std::string own = TSWSystem::GetAppPath();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), '/');
    TSWSystem::SetAppPath("/tmp/somewhere");
    EXPECT_EQ(TSWSystem::GetAppPath(), "/tmp/somewhere/");
    TSWSystem::SetAppPath("");
    EXPECT_EQ(TSWSystem::GetAppPath(), own);
}

// 38 characters: braces, four hyphens and 32 upper-case hex digits in groups of 8-4-4-4-12; 100
// calls must give 100 distinct values.
TEST(SWSystem, GuidsAreRegistryFormAndUnique) {
    const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string g = TSWSystem::GetGUID();
        EXPECT_EQ(g.size(), 38u);
        EXPECT_TRUE(std::regex_match(g, form)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// A missing file gives an empty inactive set, while a corrupt one gives nullptr. The good file is
// saved with its row still pending, which the save posts, so it loads active with batch optimistic
// locking and one record.
TEST(SWSystem, BuildDataStructTellsMissingFromCorrupt) {
    TTempDir dir;
    auto missing = TSWSystem::BuildDataStruct(dir.File("none.xml"));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->Active());
    EXPECT_EQ(missing->FieldCount(), 0);

    dir.Write("corrupt.xml", "<xml><broken");
    EXPECT_EQ(TSWSystem::BuildDataStruct(dir.File("corrupt.xml")), nullptr);

    TRecordSet rs;
    ASSERT_TRUE(rs.AddField("id", TFieldType::ftInteger));
    ASSERT_TRUE(rs.CreateDataSet());
    ASSERT_TRUE(rs.Append());
    ASSERT_TRUE(rs.SetValue("id", 1));
    ASSERT_TRUE(rs.SaveToFile(dir.File("good.xml")));
    auto good = TSWSystem::BuildDataStruct(dir.File("good.xml"));
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->Active());
    EXPECT_EQ(good->LockType(), TLockType::ltBatchOptimistic);
    EXPECT_EQ(good->RecordCount(), 1);
}

// "ID" reaches the id field, so names match without regard to case; a null value, an unknown
// field, a null pointer and a closed set each read as empty.
TEST_F(SWSystemTest, GetFieldValueReadsEmptyForNullMissingAndClosed) {
    EXPECT_EQ(TSWSystem::GetFieldValue(&rs, "ID").AsInteger(), 1);
    EXPECT_TRUE(TSWSystem::GetFieldValue(&rs, "name").IsEmpty()) << "null reads as empty";
    EXPECT_TRUE(TSWSystem::GetFieldValue(&rs, "missing").IsEmpty());
    EXPECT_TRUE(TSWSystem::GetFieldValue(nullptr, "id").IsEmpty());
    TRecordSet closed;
    EXPECT_TRUE(TSWSystem::GetFieldValue(&closed, "id").IsEmpty());
}

// Writing through a read-only mark succeeds, moves the browsing set into edit and clears the mark
// for good; on a set already inserting, the state stays dsInsert, and neither write sends a
// message.
TEST_F(SWSystemTest, SetFieldValueEditsThroughReadOnlyMarks) {
    ASSERT_TRUE(rs.SetFieldReadOnly("name", true));
    EXPECT_TRUE(TSWSystem::SetFieldValue(&rs, "name", "张三"));
    EXPECT_EQ(rs.State(), TDataSetState::dsEdit);
    EXPECT_FALSE(rs.Field(1).readOnly) << "the mark is cleared for good";
    ASSERT_TRUE(rs.Post());
    EXPECT_EQ(TSWSystem::GetFieldValue(&rs, "name").AsString(), "张三");

    ASSERT_TRUE(rs.Append());
    EXPECT_TRUE(TSWSystem::SetFieldValue(&rs, "id", 2));
    EXPECT_EQ(rs.State(), TDataSetState::dsInsert) << "an inserting set stays inserting";
    EXPECT_TRUE(notifier.messages.empty());
}

// An unknown field or a closed set fails silently, while text that cannot become an integer fails
// with one message naming the field and the value.
TEST_F(SWSystemTest, SetFieldValueFailures) {
    EXPECT_FALSE(TSWSystem::SetFieldValue(&rs, "missing", 1));
    TRecordSet closed;
    EXPECT_FALSE(TSWSystem::SetFieldValue(&closed, "id", 1));
    EXPECT_TRUE(notifier.messages.empty()) << "a missing field is no error worth a message";

    EXPECT_FALSE(TSWSystem::SetFieldValue(&rs, "id", "abc"));
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0], "fieldname:id,fieldvalue:abc");
}

// Each case writes one text into src and clones it into a fresh row of rs. Numeric fields get -1
// for text that is not a number of their kind, texts are trimmed, dates with /, . or - are
// normalised, impossible dates are refused and leave the field null, and empty text gives a null
// date.
TEST_F(SWSystemTest, CloneFieldValueConvertsToTheDestinationKind) {
    TRecordSet src;
    ASSERT_TRUE(src.AddField("cell", TFieldType::ftWideString, 50));
    ASSERT_TRUE(src.CreateDataSet());
    struct {
        const char* cell;
        const char* dst;
        const char* stored; // as text; "<null>" for null; nullptr: refused, nothing written
    } cases[] = {
        {"abc", "id", "-1"},
        {" 42 ", "id", "42"},
        {"4.5", "id", "-1"},
        {"", "id", "-1"},
        {"3.25", "amount", "3.25"},
        {"x", "amount", "-1"},
        {"2012/5/3", "born", "2012-05-03"},
        {"2012.05.03", "born", "2012-05-03"},
        {"2012-5-3 8:30:00", "born", "2012-05-03 08:30:00"},
        {"not a date", "born", nullptr},
        {"1999-02-30", "born", nullptr},
        {"2012-13-01", "born", nullptr},
        {"", "born", "<null>"},
        {"  张三  ", "name", "张三"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell << " into " << c.dst);
        src.EmptyDataSet();
        ASSERT_TRUE(src.Append());
        ASSERT_TRUE(src.SetValue("cell", c.cell));
        ASSERT_TRUE(src.Post());
        rs.EmptyDataSet();
        ASSERT_TRUE(rs.Append());
        // The clone must return true exactly when the case expects a stored value.
        EXPECT_EQ(TSWSystem::CloneFieldValue(&src, &rs, "cell", c.dst), c.stored != nullptr) << c.cell;
        const TVariant v = rs.GetValue(c.dst);
        EXPECT_EQ(v.IsNull() ? std::string("<null>") : v.AsString(), c.stored ? c.stored : "<null>")
            << c.cell << " -> " << c.dst;
    }
    EXPECT_TRUE(TSWSystem::CloneFieldValue(&src, &rs, "cell", "missing"))
        << "the write's result is not looked at";
    EXPECT_TRUE(notifier.messages.empty());
}

TEST(SWSystem, ValidateDateTimeFindsTheFirstDate) {
    const TDateTime fallback = Date(2000, 1, 1);
    struct {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"2012年5月3日", Date(2012, 5, 3)},
        {"2012年5月", Date(2012, 5, 1)},
        {"2012 . 5 . 3", Date(2012, 5, 3)},
        {"2012.05.03", Date(2012, 5, 3)},
        {"出生 2012/5/3", Date(2012, 5, 3)},
        {"2012\\5\\3", Date(2012, 5, 3)},
        {"入职2012-5-3，离职2013-1-1", Date(2012, 5, 3)},
        {"2012-13-45", fallback},
        {"abc", fallback},
        {"", fallback},
        {"2012", fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSWSystem::ValidateDateTime(c.text, fallback), c.expected) << c.text;
}

// A new file gets the mode asked for; replacing an existing one writes the new content whole,
// keeps its mode (0640 here, not 0600) and leaves no temporary file; a missing directory fails
// with an error that names the path.
TEST(FileUtil, ReplacingWritesWholeFilesAndKeepsTheirMode) {
    TTempDir dir;
    std::string error;
    const std::string path = dir.File("settings.ini");
    ASSERT_TRUE(WriteFileReplacing(path, "first", 0600, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file gets the mode asked for";

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileReplacing(path, "second, longer", 0600, error)) << error;
    EXPECT_EQ(dir.Read("settings.ini"), "second, longer");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"settings.ini"})) << "no temporary file is left behind";

    EXPECT_FALSE(WriteFileReplacing(dir.File("missing/settings.ini"), "x", 0600, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}
