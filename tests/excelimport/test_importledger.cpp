// The import ledger on its own: what it finds, what it forgets, and the key of a request.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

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

    // A dead run's journal that cannot be read is not taken for none, which the next run would
    // empty: this process's own memory reads as a file that fails with EIO at its start.
    std::filesystem::create_symlink("/proc/self/mem", path + ".sending");
    TImportLedger unreadable;
    EXPECT_FALSE(unreadable.Open(path, 365));
    EXPECT_EQ(unreadable.GetLastError(), "无法打开导入记录 " + path + "：无法读取导入记录的日志 " + path +
                                             ".sending：" + std::strerror(EIO));
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".sending"));
}

namespace {

// What the ledger should say of a request's key.
struct TExpectedEntry {
    const char* key;
    bool found;
    TLedgerState state;
};

// One number out of the ledger's database, as it is on disk.
int Count(const std::string& path, const std::string& where) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM sent WHERE " + where).c_str(), -1, &stmt, nullptr);
    const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

} // namespace

TEST(ImportLedger, ARunThatDiedLeavesAJournalTheNextOpenFoldsOnceHoweverOftenItIsRead) {
    TTempDir dir;
    const std::string path = dir.File("ledger.db");
    const TLedgerScope scope{"http://hr", "demo", 1};
    // A program that has the ledger open before the run and goes on after it.
    TImportLedger before;
    ASSERT_TRUE(before.Open(path, 365));
    // A run in a process that dies without a word: no end of run, no destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TImportLedger ledger;
        if (!ledger.Open(path, 365) || !ledger.BeginRun())
            ::_exit(1);
        ledger.Finish(ledger.BeginSend(scope, "k-stored", "a.xlsx", 1, "run1", "run1.log"),
                      TLedgerState::Stored);
        ledger.Finish(ledger.BeginSend(scope, "k-refused", "a.xlsx", 2, "run1", "run1.log"),
                      TLedgerState::Refused, "工号不存在");
        ledger.Forget(ledger.BeginSend(scope, "k-forgotten", "a.xlsx", 3, "run1", "run1.log"));
        const int64_t last = ledger.BeginSend(scope, "k-out", "a.xlsx", 4, "run1", "run1.log");
        // A lane marks its request as it leaves; the program is killed before the reply.
        TLedgerMark mark = ledger.PrepareSend(scope, "k-lane", "a.xlsx", 5, "run1", "run1.log");
        std::string error;
        if (last < 0 || !ledger.Mark(mark, error) || !ledger.Commit())
            ::_exit(2);
        // A row taken back before its lane took it: never marked, never in the ledger.
        ledger.PrepareSend(scope, "k-waiting", "a.xlsx", 6, "run1", "run1.log");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string journal = path + ".sending";
    ASSERT_TRUE(std::filesystem::exists(journal));
    std::filesystem::copy_file(journal, dir.File("journal.copy"));
    // A crash may also cut the last record short.
    std::ofstream(journal, std::ios::app | std::ios::binary) << std::string("\x09"
                                                                            "B\x07",
                                                                            3);
    // The program that had it open writes an entry outside a run: the dead run's journal goes
    // in first, so the entry's id is not one the run gave out.
    ASSERT_GE(before.BeginSend(scope, "k-after", "b.xlsx", 1, "run2", ""), 0) << before.GetLastError();
    ASSERT_TRUE(before.Commit()) << before.GetLastError();

    const TExpectedEntry cases[] = {
        {"k-stored", true, TLedgerState::Stored},
        {"k-refused", false, {}},
        {"k-forgotten", false, {}},
        {"k-out", true, TLedgerState::Unknown},
        {"k-lane", true, TLedgerState::Unknown},
        {"k-waiting", false, {}},
        {"k-after", true, TLedgerState::Unknown},
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "folded" : "the same journal folded again");
        TImportLedger ledger;
        ASSERT_TRUE(ledger.Open(path, 365)) << ledger.GetLastError();
        EXPECT_FALSE(std::filesystem::exists(journal));
        for (const auto& c : cases) {
            TLedgerMatch match;
            EXPECT_EQ(ledger.Find(scope, c.key, match), c.found) << c.key;
            if (c.found) {
                EXPECT_EQ(match.state, c.state) << c.key;
                const bool after = c.key == std::string("k-after");
                EXPECT_EQ(match.runLog, after ? "" : "run1.log") << c.key;
                EXPECT_EQ(match.file, after ? "b.xlsx" : "a.xlsx") << c.key;
            }
        }
        EXPECT_EQ(Count(path, "key <> 'k-after'"), 4) << "stored, refused, out and the lane's, each once";
        EXPECT_EQ(Count(path, "message = '工号不存在'"), 1);
        // As if the program had died again between a fold and the journal's removal.
        std::filesystem::copy_file(dir.File("journal.copy"), journal);
    }
}

TEST(ImportLedger, OneRunAtATimeAndTheNextSeesWhatTheLastSent) {
    TTempDir dir;
    const std::string path = dir.File("ledger.db");
    const TLedgerScope scope{"http://hr", "demo", 1};
    TImportLedger first, second;
    ASSERT_TRUE(first.Open(path, 365));
    ASSERT_TRUE(first.BeginRun()) << first.GetLastError();
    const int64_t id = first.BeginSend(scope, "k", "a.xlsx", 1, "run1", "");
    ASSERT_GE(id, 0) << first.GetLastError();
    ASSERT_TRUE(first.Finish(id, TLedgerState::Stored));
    ASSERT_TRUE(first.Commit());

    // Another program opens the ledger meanwhile: the live run's journal is left alone.
    ASSERT_TRUE(second.Open(path, 365)) << second.GetLastError();
    EXPECT_TRUE(std::filesystem::exists(path + ".sending"));
    int asked = 0;
    EXPECT_FALSE(second.BeginRun([&] { return ++asked == 3; })) << "it waits, asking whether to stop";
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(second.GetLastError(), "等待另一个导入结束时已停止");
    // Nor may it write an entry outside a run: the database would give it an id the run gives out too.
    EXPECT_EQ(second.BeginSend(scope, "k-outside", "c.xlsx", 1, "run3", ""), -1);
    EXPECT_EQ(second.GetLastError(), "另一个导入正在进行");

    ASSERT_TRUE(first.EndRun()) << first.GetLastError();
    EXPECT_FALSE(std::filesystem::exists(path + ".sending"));
    ASSERT_TRUE(second.BeginRun([] { return true; })) << second.GetLastError();
    TLedgerMatch match;
    EXPECT_TRUE(second.Find(scope, "k", match));
    EXPECT_EQ(match.state, TLedgerState::Stored);
    EXPECT_FALSE(second.Find(scope, "k", match, "run1")) << "a run's own entries are not looked at";
    // Its entries get ids of their own, after the first run's.
    const int64_t next = second.BeginSend(scope, "k2", "b.xlsx", 1, "run2", "");
    EXPECT_GT(next, id);
    EXPECT_TRUE(second.EndRun());
    EXPECT_EQ(Count(path, "run = 'run2' AND state = 'sending'"), 1);

    // An entry written outside a run keeps runs out until it is committed.
    ASSERT_GE(first.BeginSend(scope, "k3", "c.xlsx", 1, "run3", ""), 0) << first.GetLastError();
    EXPECT_FALSE(second.BeginRun([] { return true; }));
    ASSERT_TRUE(first.Commit());
    EXPECT_TRUE(second.BeginRun([] { return true; })) << second.GetLastError();
    EXPECT_TRUE(second.EndRun());
}

TEST(ImportLedger, AnEntryTheJournalCannotTakeIsTheOnlyOneLost) {
    TTempDir dir;
    const std::string path = dir.File("ledger.db");
    const TLedgerScope scope{"http://hr", "demo", 1};
    TImportLedger ledger;
    ASSERT_TRUE(ledger.Open(path, 365));
    ASSERT_TRUE(ledger.BeginRun()) << ledger.GetLastError();
    std::string error;
    const auto markOnFullDisk = [&](const char* key, int row) {
        // Room for a few bytes of the entry: the journal is cut back to its last whole record.
        const TFileSizeLimit full(std::filesystem::file_size(path + ".sending") + 3);
        EXPECT_FALSE(ledger.Mark(ledger.PrepareSend(scope, key, "a.xlsx", row, "run1", ""), error)) << key;
        EXPECT_EQ(error.rfind("写入导入记录失败：", 0), 0u) << error;
    };
    // The run's first entry, which carries the scope, fails; the next must carry it again.
    markOnFullDisk("k-first-try", 1);
    const TLedgerMark stored = ledger.PrepareSend(scope, "k-stored", "a.xlsx", 2, "run1", "");
    ASSERT_TRUE(ledger.Mark(stored, error)) << error;
    std::filesystem::copy_file(path + ".sending", dir.File("early.journal")); // its entry, not its outcome
    ASSERT_TRUE(ledger.Finish(stored.id, TLedgerState::Stored));
    // The outcome noted before a failed entry still goes with the next write.
    markOnFullDisk("k-refused-entry", 3);
    const TLedgerMark out = ledger.PrepareSend(scope, "k-out", "a.xlsx", 4, "run1", "");
    ASSERT_TRUE(ledger.Mark(out, error)) << error;
    ASSERT_TRUE(ledger.EndRun()) << ledger.GetLastError();

    const TExpectedEntry cases[] = {
        {"k-first-try", false, {}},
        {"k-stored", true, TLedgerState::Stored},
        {"k-refused-entry", false, {}},
        {"k-out", true, TLedgerState::Unknown},
    };
    for (const auto& c : cases) {
        TLedgerMatch match;
        EXPECT_EQ(ledger.Find(scope, c.key, match), c.found) << c.key;
        if (c.found) {
            EXPECT_EQ(match.state, c.state) << c.key;
        }
    }
    // Outcomes may reach the database without the journal: a journal applied again (the
    // program died before removing it) does not take a stored row back to sent.
    std::filesystem::copy_file(dir.File("early.journal"), path + ".sending");
    TImportLedger again;
    ASSERT_TRUE(again.Open(path, 365)) << again.GetLastError();
    TLedgerMatch match;
    ASSERT_TRUE(again.Find(scope, "k-stored", match));
    EXPECT_EQ(match.state, TLedgerState::Stored);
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
