#include "importledger.h"

#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "common/inifile.h"
#include "common/settings.h"
#include "common/swsystem.h"

namespace talvex {

namespace {

constexpr int kDefaultKeepDays = 365;

const char* StateName(TLedgerState state) {
    switch (state) {
    case TLedgerState::Sending:
        return "sending";
    case TLedgerState::Stored:
        return "stored";
    case TLedgerState::Refused:
        return "refused";
    case TLedgerState::Unknown:
        break;
    }
    return "unknown";
}

// One prepared statement, reset for each use.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr);
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return FStmt != nullptr; }
    // Ready for new values.
    TStatement& Reset() {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
        return *this;
    }
    TStatement& Bind(int index, const std::string& text) {
        sqlite3_bind_text(FStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TStatement& Bind(int index, int64_t value) {
        sqlite3_bind_int64(FStmt, index, value);
        return *this;
    }
    int Step() { return sqlite3_step(FStmt); }
    std::string Text(int column) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        return t ? t : "";
    }
    int64_t Int(int column) const { return sqlite3_column_int64(FStmt, column); }

private:
    sqlite3_stmt* FStmt = nullptr;
};

std::string LocalTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

} // namespace

struct TImportLedger::TStatements {
    explicit TStatements(sqlite3* db)
        : find(db,
               "SELECT state, at, runLog, file, row FROM sent WHERE key = ? AND service = ? AND account = ?"
               " AND kind = ? AND run IS NOT ? AND state IN ('stored', 'sending', 'unknown')"
               " ORDER BY state = 'stored' DESC, id DESC LIMIT 1"),
          insert(db, "INSERT INTO sent (service, account, kind, key, file, row, run, runLog, at, state)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'sending')"),
          update(db, "UPDATE sent SET state = ?, message = ? WHERE id = ?"),
          drop(db, "DELETE FROM sent WHERE id = ?") {}
    bool Ok() const { return find.Ok() && insert.Ok() && update.Ok() && drop.Ok(); }

    TStatement find, insert, update, drop;
};

TImportLedger::TImportLedger() = default;

TImportLedger::~TImportLedger() {
    Close();
}

void TImportLedger::Close() {
    EndReading();
    if (FDb)
        Commit();
    FStatements.reset(); // before the connection they belong to
    if (FDb)
        sqlite3_close(FDb);
    FDb = nullptr;
}

std::string TImportLedger::DefaultPath() {
    return TSWSystem::GetDataPath() + "ledger.db";
}

bool TImportLedger::Open(const std::string& path) {
    const int keepDays =
        TIniFile(TSettings::FileName()).ReadInteger("excel", "ledgerKeepDays", kDefaultKeepDays);
    return Open(path, keepDays);
}

bool TImportLedger::Fail(const char* what) {
    FLastError = std::string(what) + "：" + (FDb ? sqlite3_errmsg(FDb) : "数据库未打开");
    return false;
}

bool TImportLedger::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    FLastError = message ? message : "SQLite error";
    sqlite3_free(message);
    return false;
}

bool TImportLedger::Open(const std::string& path, int keepDays) {
    Close();
    FLastError.clear();
    if (sqlite3_open_v2(path.c_str(), &FDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        Fail(("无法打开导入记录 " + path).c_str());
        sqlite3_close(FDb);
        FDb = nullptr;
        return false;
    }
    sqlite3_busy_timeout(FDb, 5000); // the program and talvex-import may write at once
    // NORMAL: a commit is in the WAL before the call returns, so a killed program loses nothing.
    const bool ready =
        Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=NORMAL") &&
        Exec("CREATE TABLE IF NOT EXISTS sent (id INTEGER PRIMARY KEY, service TEXT NOT NULL,"
             " account TEXT NOT NULL, kind INTEGER NOT NULL, key TEXT NOT NULL, file TEXT, row INTEGER,"
             " run TEXT, runLog TEXT, at INTEGER NOT NULL, state TEXT NOT NULL, message TEXT)") &&
        // One index: every index is written again at each commit, a row's cost.
        Exec("CREATE INDEX IF NOT EXISTS sent_by_key ON sent (key)");
    if (!ready) {
        FLastError = "无法打开导入记录 " + path + "：" + FLastError;
        sqlite3_close(FDb);
        FDb = nullptr;
        return false;
    }
    if (keepDays > 0) {
        // Entries come in time order, so the old ones are those before the first recent one.
        TStatement prune(
            FDb, "DELETE FROM sent WHERE id < (SELECT COALESCE(MIN(id), 1 << 62) FROM sent WHERE at >= ?)");
        if (prune.Ok())
            prune.Bind(1, static_cast<int64_t>(std::time(nullptr)) - int64_t{keepDays} * 86400).Step();
    }
    FStatements = std::make_unique<TStatements>(FDb);
    if (!FStatements->Ok()) {
        Fail(("无法打开导入记录 " + path).c_str());
        Close();
        return false;
    }
    return true;
}

bool TImportLedger::Find(const TLedgerScope& scope, const std::string& key, TLedgerMatch& match,
                         const std::string& exceptRun) {
    if (!FDb)
        return false;
    // A stored entry wins over any other; else the latest one that got no answer.
    TStatement& find = FStatements->find.Reset();
    find.Bind(1, key)
        .Bind(2, scope.service)
        .Bind(3, scope.account)
        .Bind(4, int64_t{scope.kind})
        .Bind(5, exceptRun);
    const int step = find.Step();
    if (step != SQLITE_ROW) {
        find.Reset();
        return step == SQLITE_DONE ? false : Fail("读取导入记录失败");
    }
    match.state = find.Text(0) == "stored" ? TLedgerState::Stored : TLedgerState::Unknown;
    match.time = LocalTime(find.Int(1));
    match.runLog = find.Text(2);
    match.file = find.Text(3);
    match.row = static_cast<int>(find.Int(4));
    find.Reset(); // a statement left on a row would hold its read transaction open
    return true;
}

bool TImportLedger::InTransaction() {
    if (FOpenRead)
        EndReading();
    if (!FOpenTransaction)
        FOpenTransaction = Exec("BEGIN IMMEDIATE");
    return FOpenTransaction;
}

void TImportLedger::BeginReading() {
    if (FDb && !FOpenTransaction && !FOpenRead)
        FOpenRead = Exec("BEGIN");
}

void TImportLedger::EndReading() {
    if (FOpenRead) {
        FOpenRead = false;
        Exec("COMMIT");
    }
}

bool TImportLedger::Commit() {
    if (!FOpenTransaction)
        return true;
    FOpenTransaction = false;
    if (Exec("COMMIT"))
        return true;
    FLastError = "写入导入记录失败：" + FLastError;
    Exec("ROLLBACK");
    return false;
}

int64_t TImportLedger::BeginSend(const TLedgerScope& scope, const std::string& key, const std::string& file,
                                 int row, const std::string& run, const std::string& runLog) {
    if (!FDb) {
        FLastError = "导入记录未打开";
        return -1;
    }
    if (!InTransaction())
        return Fail("写入导入记录失败"), -1;
    TStatement& insert = FStatements->insert.Reset();
    insert.Bind(1, scope.service)
        .Bind(2, scope.account)
        .Bind(3, int64_t{scope.kind})
        .Bind(4, key)
        .Bind(5, file);
    insert.Bind(6, int64_t{row})
        .Bind(7, run)
        .Bind(8, runLog)
        .Bind(9, static_cast<int64_t>(std::time(nullptr)));
    if (insert.Step() != SQLITE_DONE)
        return Fail("写入导入记录失败"), -1;
    return sqlite3_last_insert_rowid(FDb);
}

bool TImportLedger::Finish(int64_t id, TLedgerState state, const std::string& message) {
    if (!FDb || !InTransaction())
        return false;
    TStatement& update = FStatements->update.Reset();
    update.Bind(1, std::string(StateName(state))).Bind(2, message).Bind(3, id);
    return update.Step() == SQLITE_DONE || Fail("写入导入记录失败");
}

bool TImportLedger::Forget(int64_t id) {
    if (!FDb || !InTransaction())
        return false;
    TStatement& drop = FStatements->drop.Reset();
    drop.Bind(1, id);
    return drop.Step() == SQLITE_DONE || Fail("写入导入记录失败");
}

std::string TImportLedger::NewRunId() {
    const std::string guid = TSWSystem::GetGUID();
    return guid.empty() ? std::to_string(std::time(nullptr)) + "-" + std::to_string(::getpid()) : guid;
}

std::string LedgerKey(const std::string& site, const std::string& url, const std::string& body) {
    std::string_view rest(url);
    if (rest.starts_with(site))
        rest.remove_prefix(site.size());
    const size_t question = rest.find('?');
    const std::string_view path = rest.substr(0, question);
    std::vector<std::string_view> args;
    const auto split = [&](std::string_view text) {
        while (!text.empty()) {
            const size_t amp = text.find('&');
            if (amp != 0)
                args.push_back(text.substr(0, amp));
            if (amp == std::string_view::npos)
                break;
            text.remove_prefix(amp + 1);
        }
    };
    if (question != std::string_view::npos)
        split(rest.substr(question + 1));
    split(body);
    // Repeated names (a payment's salary items) keep their order among themselves.
    std::stable_sort(args.begin(), args.end(), [](std::string_view a, std::string_view b) {
        return a.substr(0, a.find('=')) < b.substr(0, b.find('='));
    });
    std::string normal(path);
    for (const std::string_view arg : args) {
        normal += '&';
        normal += arg;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(normal.data(), normal.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

std::string LedgerMatchText(const TLedgerMatch& match) {
    if (match.state != TLedgerState::Stored)
        return "上次发送后服务端未答复，可能已导入，请在服务端核对";
    return "此行已于" + match.time + "导入" +
           (match.runLog.empty() ? "" : "（运行记录 " + match.runLog + "）");
}

} // namespace talvex
