// The import ledger on its own: what it finds, what it forgets, and the key of a request.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "excelimport/importledger.h"
#include "support/tempdir.h"

using namespace talvex;
using namespace talvex::test;

TEST(ImportLedger, FindsStoredAndUnansweredRowsOfItsScopeOnly) {
    TTempDir dir;
    TImportLedger ledger;
    ASSERT_TRUE(ledger.Open(dir.File("ledger.db"), 365)) << ledger.GetLastError();
    const TLedgerScope scope{"http://hr", "demo", 1};
    const int64_t stored = ledger.BeginSend(scope, "k-stored", "a.xlsx", 1, "run1", "run1.log");
    ASSERT_GE(stored, 0);
    ASSERT_TRUE(ledger.Finish(stored, TLedgerState::Stored));
    const int64_t refused = ledger.BeginSend(scope, "k-refused", "a.xlsx", 2, "run1", "run1.log");
    ASSERT_TRUE(ledger.Finish(refused, TLedgerState::Refused, "工号不存在"));
    ledger.BeginSend(scope, "k-killed", "a.xlsx", 3, "run1", "run1.log"); // the program died with it out
    const int64_t unanswered = ledger.BeginSend(scope, "k-unknown", "a.xlsx", 4, "run1", "run1.log");
    ASSERT_TRUE(ledger.Finish(unanswered, TLedgerState::Unknown));
    const int64_t forgotten = ledger.BeginSend(scope, "k-forgotten", "a.xlsx", 5, "run1", "run1.log");
    ASSERT_TRUE(ledger.Forget(forgotten));

    const struct {
        const char* name;
        TLedgerScope scope;
        const char* key;
        const char* exceptRun;
        bool found;
        TLedgerState state;
    } cases[] = {
        {"stored", scope, "k-stored", "", true, TLedgerState::Stored},
        {"refused rows may go again", scope, "k-refused", "", false, {}},
        {"left sending reads as unknown", scope, "k-killed", "", true, TLedgerState::Unknown},
        {"no answer", scope, "k-unknown", "", true, TLedgerState::Unknown},
        {"never left", scope, "k-forgotten", "", false, {}},
        {"another service", {"http://other", "demo", 1}, "k-stored", "", false, {}},
        {"another account", {"http://hr", "li", 1}, "k-stored", "", false, {}},
        {"another kind", {"http://hr", "demo", 2}, "k-stored", "", false, {}},
        {"the run's own rows", scope, "k-stored", "run1", false, {}},
    };
    for (const auto& c : cases) {
        TLedgerMatch match;
        EXPECT_EQ(ledger.Find(c.scope, c.key, match, c.exceptRun), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(match.state, c.state) << c.name;
            EXPECT_EQ(match.runLog, "run1.log") << c.name;
        }
    }
    TLedgerMatch match;
    ASSERT_TRUE(ledger.Find(scope, "k-stored", match));
    EXPECT_EQ(LedgerMatchText(match), "此行已于" + match.time + "导入（运行记录 run1.log）");
    EXPECT_EQ(match.time.size(), 16u) << match.time;
    ASSERT_TRUE(ledger.Find(scope, "k-unknown", match));
    EXPECT_EQ(LedgerMatchText(match), "上次发送后服务端未答复，可能已导入，请在服务端核对");
}

TEST(ImportLedger, OldEntriesArePrunedAtOpenAndAnUnwritableLedgerSaysWhy) {
    TTempDir dir;
    const std::string path = dir.File("ledger.db");
    {
        TImportLedger ledger;
        ASSERT_TRUE(ledger.Open(path, 365));
        ledger.Finish(ledger.BeginSend({"s", "a", 1}, "old", "f", 1, "r", ""), TLedgerState::Stored);
        ledger.Finish(ledger.BeginSend({"s", "a", 1}, "new", "f", 2, "r", ""), TLedgerState::Stored);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE sent SET at = at - 400 * 86400 WHERE key = 'old'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    TImportLedger ledger;
    ASSERT_TRUE(ledger.Open(path, 365));
    TLedgerMatch match;
    EXPECT_FALSE(ledger.Find({"s", "a", 1}, "old", match)) << "older than a year";
    EXPECT_TRUE(ledger.Find({"s", "a", 1}, "new", match));

    std::filesystem::create_directory(dir.File("taken"));
    TImportLedger blocked;
    EXPECT_FALSE(blocked.Open(dir.File("taken"), 365));
    EXPECT_EQ(blocked.GetLastError().rfind("无法打开导入记录 " + dir.File("taken"), 0), 0u)
        << blocked.GetLastError();
    EXPECT_EQ(blocked.BeginSend({"s", "a", 1}, "k", "f", 1, "r", ""), -1);
}

TEST(ImportLedger, ARequestsKeyIsItsArgumentsWhateverTheOrderAndTheAddress) {
    const std::string key = LedgerKey("http://a:1", "http://a:1/Service.nd?b=2&a=1&act=x", "");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(LedgerKey("http://b:2", "http://b:2/Service.nd?act=x&a=1&b=2", ""), key);
    EXPECT_EQ(LedgerKey("http://a:1", "http://a:1/Service.nd?act=x&a=1", "b=2"), key)
        << "the body counts as the query";
    EXPECT_NE(LedgerKey("http://a:1", "http://a:1/Service.nd?act=x&a=1&b=3", ""), key);
    EXPECT_NE(LedgerKey("http://a:1", "http://a:1/Other.nd?act=x&a=1&b=2", ""), key);
    // Repeated names (salary items) keep their order among themselves.
    EXPECT_NE(LedgerKey("s", "s/x?act=p", "&n=1&v=5&n=2&v=6"),
              LedgerKey("s", "s/x?act=p", "&n=1&v=6&n=2&v=5"));
}
