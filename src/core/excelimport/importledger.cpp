#include "importledger.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/fileutil.h"
#include "common/varint.h"
#include "common/inifile.h"
#include "common/settings.h"
#include "common/swsystem.h"

namespace talvex {

namespace {

constexpr int kDefaultKeepDays = 365;
// A run folds its journal into the database at least this often, so that a check made
// elsewhere meanwhile sees what it sent, and the journal stays small.
constexpr auto kFoldEvery = std::chrono::seconds(1);
constexpr size_t kFoldBytes = 256 * 1024;
// How often a run waiting for another one asks whether it is to stop.
constexpr auto kLockPoll = std::chrono::milliseconds(50);

// Journal records: each is its length and then one of these, with its fields.
enum : char {
    kRecordScope = 'S',  // service, account, kind, file, run, runLog of the entries that follow
    kRecordSend = 'B',   // id, row, at, key: an entry about to leave
    kRecordFinish = 'F', // id, state, message
    kRecordForget = 'X', // id
};

void PutNumber(std::string& out, uint64_t value) {
    uint8_t bytes[10];
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(WriteVarint(bytes, value) - bytes));
}

void PutText(std::string& out, std::string_view text) {
    PutNumber(out, text.size());
    out.append(text);
}

// Reads records back. The journal is the ledger's own file, but a crash may have cut its
// last record short: everything is bounded, and reading stops at the first bad record.
class TRecordReader {
public:
    explicit TRecordReader(std::string_view data) : FData(data) {}
    bool Number(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && !FData.empty(); shift += 7) {
            const auto b = static_cast<uint8_t>(FData.front());
            FData.remove_prefix(1);
            value |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool Number(int64_t& value) {
        uint64_t v = 0;
        const bool ok = Number(v) && v <= static_cast<uint64_t>(INT64_MAX);
        value = static_cast<int64_t>(v);
        return ok;
    }
    bool Text(std::string_view& text) {
        uint64_t size = 0;
        if (!Number(size) || size > FData.size())
            return false;
        text = FData.substr(0, size);
        FData.remove_prefix(size);
        return true;
    }

private:
    std::string_view FData;
};

// An entry as the journal describes it, and what a batch does with it.
struct TJournalEntry {
    int64_t id = 0, row = 0, at = 0, kind = 0;
    std::string_view key, service, account, file, run, runLog, message;
    TLedgerState state = TLedgerState::Sending;
    bool inserted = false; // its send record is in this batch
    bool forgotten = false;
};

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
    // Not copied: the text has to outlive the step, and Reset or Once lets go of it.
    TStatement& Bind(int index, std::string_view text) {
        // An empty view may have no data: bound as it is, it would be NULL, not "".
        sqlite3_bind_text(FStmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
        return *this;
    }
    TStatement& Bind(int index, int64_t value) {
        sqlite3_bind_int64(FStmt, index, value);
        return *this;
    }
    int Step() { return sqlite3_step(FStmt); }
    // A statement that returns no rows: stepped, then let go of its values.
    int Once() {
        const int step = sqlite3_step(FStmt);
        Reset();
        return step;
    }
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
               // Rarely more than one row: picked here, without a sort for every lookup. (An IN list
               // of states cost a temporary table at each lookup.)
               "SELECT state, at, runLog, file, row, id FROM sent"
               " WHERE key = ? AND service = ? AND account = ? AND kind = ? AND run IS NOT ?"
               " AND state <> 'refused'"),
          insert(db, "INSERT INTO sent (service, account, kind, key, file, row, run, runLog, at, state)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'sending')"),
          update(db, "UPDATE sent SET state = ?, message = ? WHERE id = ?"),
          drop(db, "DELETE FROM sent WHERE id = ?"),
          // A fold may apply a journal again (a crash between the fold and the journal's
          // removal): an entry that is there already takes the outcome the journal ends with,
          // but not "sending" over an outcome that reached the database without the journal.
          fold(db, "INSERT INTO sent (id, service, account, kind, key, file, row, run, runLog, at, state,"
                   " message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                   " ON CONFLICT (id) DO UPDATE SET"
                   " state = CASE excluded.state WHEN 'sending' THEN state ELSE excluded.state END,"
                   " message = CASE excluded.state WHEN 'sending' THEN message ELSE excluded.message END"),
          lastId(db, "SELECT COALESCE(MAX(id), 0) FROM sent") {}
    bool Ok() const {
        return find.Ok() && insert.Ok() && update.Ok() && drop.Ok() && fold.Ok() && lastId.Ok();
    }

    TStatement find, insert, update, drop, fold, lastId;
};

TImportLedger::TImportLedger() = default;

TImportLedger::~TImportLedger() {
    Close();
}

void TImportLedger::Close() {
    EndRun();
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
    FPath = path;
    // A run that died left its journal: fold it now, unless a run is going on elsewhere.
    if (TakeRunLock(false, {})) {
        const bool recovered = Recover();
        DropRunLock();
        if (!recovered) {
            FLastError = "无法打开导入记录 " + path + "：" + FLastError;
            Close();
            return false;
        }
    }
    FLastError.clear();
    return true;
}

bool TImportLedger::TakeRunLock(bool wait, const std::function<bool()>& stop) {
    if (FLockFd < 0)
        FLockFd = ::open((FPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FLockFd < 0) {
        FLastError = "无法打开导入记录的锁文件 " + FPath + ".lock：" + std::strerror(errno);
        return false;
    }
    for (;;) {
        if (::flock(FLockFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            FLastError = "无法锁定导入记录 " + FPath + ".lock：" + std::strerror(errno);
            break;
        }
        if (!wait) {
            FLastError = "另一个导入正在进行";
            break;
        }
        if (stop && stop()) {
            FLastError = "等待另一个导入结束时已停止";
            break;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    DropRunLock();
    return false;
}

void TImportLedger::DropRunLock() {
    if (FLockFd >= 0)
        ::close(FLockFd); // releases the lock
    FLockFd = -1;
}

bool TImportLedger::Apply(const std::string& records, bool whole) {
    // The records first, with an entry's outcome folded into its send: one statement an entry.
    std::vector<TJournalEntry> entries;
    std::unordered_map<int64_t, size_t> byId;
    TJournalEntry scope;
    bool haveScope = false; // an entry without its scope is as bad a record as a cut one
    TRecordReader in(records);
    std::string_view record;
    while (in.Text(record) && !record.empty()) {
        TRecordReader r(record.substr(1));
        bool ok = true;
        switch (record.front()) {
        case kRecordScope:
            ok = r.Text(scope.service) && r.Text(scope.account) && r.Number(scope.kind) &&
                 r.Text(scope.file) && r.Text(scope.run) && r.Text(scope.runLog);
            haveScope = ok;
            break;
        case kRecordSend: {
            TJournalEntry e = scope;
            ok = haveScope && r.Number(e.id) && r.Number(e.row) && r.Number(e.at) && r.Text(e.key);
            if (ok) {
                e.inserted = true;
                byId[e.id] = entries.size();
                entries.push_back(e);
            }
            break;
        }
        case kRecordFinish:
        case kRecordForget: {
            TJournalEntry e;
            int64_t state = 0;
            ok = r.Number(e.id) &&
                 (record.front() == kRecordForget || (r.Number(state) && state <= 3 && r.Text(e.message)));
            if (!ok)
                break;
            e.state = static_cast<TLedgerState>(state);
            e.forgotten = record.front() == kRecordForget;
            const auto at = byId.find(e.id);
            if (at != byId.end()) {
                TJournalEntry& sent = entries[at->second];
                sent.forgotten = e.forgotten;
                sent.state = e.state;
                sent.message = e.message;
            } else {
                entries.push_back(e); // an entry an earlier fold wrote
            }
            break;
        }
        default:
            ok = false;
        }
        if (!ok) {
            // A crash may cut the last record of a dead run's journal short; a record of this
            // run's that cannot be read would leave the entries after it out unseen.
            if (whole) {
                FJournalBroken = true;
                FLastError = "写入导入记录失败：日志已损坏";
                return false;
            }
            break;
        }
    }
    if (entries.empty())
        return true;
    if (!InTransaction())
        return Fail("写入导入记录失败");
    for (const TJournalEntry& e : entries) {
        int step = SQLITE_DONE;
        if (e.forgotten) {
            // Never left; an earlier fold, or an earlier try at this one, may have written it.
            step = FStatements->drop.Reset().Bind(1, e.id).Once();
        } else if (e.inserted) {
            TStatement& fold = FStatements->fold.Reset();
            fold.Bind(1, e.id)
                .Bind(2, e.service)
                .Bind(3, e.account)
                .Bind(4, e.kind)
                .Bind(5, e.key)
                .Bind(6, e.file);
            fold.Bind(7, e.row).Bind(8, e.run).Bind(9, e.runLog).Bind(10, e.at);
            step = fold.Bind(11, StateName(e.state)).Bind(12, e.message).Once();
        } else {
            step = FStatements->update.Reset()
                       .Bind(1, StateName(e.state))
                       .Bind(2, e.message)
                       .Bind(3, e.id)
                       .Once();
        }
        if (step != SQLITE_DONE) {
            Fail("写入导入记录失败");
            FOpenTransaction = false;
            Exec("ROLLBACK");
            return false;
        }
    }
    return CommitDb();
}

std::string TImportLedger::JournalPath() const {
    return FPath + ".sending";
}

bool TImportLedger::Recover() {
    // A journal that cannot be read is not taken for none: the run that emptied it would
    // lose the dead run's entries.
    const auto unreadable = [this] {
        FLastError = "无法读取导入记录的日志 " + JournalPath() + "：" + std::strerror(errno);
        return false;
    };
    struct stat st {};
    if (::stat(JournalPath().c_str(), &st) != 0)
        return errno == ENOENT || unreadable(); // none: the last run ended well
    if (!S_ISREG(st.st_mode))
        return true; // not a file a run writes: it holds no entries
    std::string records;
    if (!ReadWholeFile(JournalPath(), records))
        return unreadable();
    if (!Apply(records, false))
        return false;
    // Gone before any new run gives out ids again: applied twice, it could undo their entries.
    if (::unlink(JournalPath().c_str()) != 0 && ::truncate(JournalPath().c_str(), 0) != 0) {
        FLastError = "无法清理导入记录的日志 " + JournalPath() + "：" + std::strerror(errno);
        return false;
    }
    return true;
}

bool TImportLedger::BeginRun(const std::function<bool()>& stop) {
    if (!FDb) {
        FLastError = "导入记录未打开";
        return false;
    }
    if (InRun())
        return true;
    EndReading();
    if (!Commit() || !TakeRunLock(true, stop))
        return false;
    TStatement& last = FStatements->lastId.Reset();
    const bool ready = Recover() && last.Step() == SQLITE_ROW;
    FNextId = last.Int(0) + 1;
    last.Reset();
    if (!ready) {
        if (FLastError.empty())
            Fail("读取导入记录失败");
        DropRunLock();
        return false;
    }
    FJournalFd = ::open(JournalPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (FJournalFd < 0) {
        FLastError = "无法写入导入记录的日志 " + JournalPath() + "：" + std::strerror(errno);
        DropRunLock();
        return false;
    }
    FPending.clear();
    FUnfolded.clear();
    FScopeWritten.clear();
    FJournalSize = 0;
    FFoldFailed = false;
    FJournalBroken = false;
    FLastFold = std::chrono::steady_clock::now();
    return true;
}

bool TImportLedger::WriteJournal(std::string_view entry, std::string& error) {
    if (FJournalBroken) {
        error = "写入导入记录失败：日志已损坏";
        FUnfolded += FPending; // the outcomes go to the database at the next fold
        FPending.clear();
        return false;
    }
    const size_t outcomes = FPending.size();
    FPending += entry;
    size_t done = 0;
    while (done < FPending.size()) {
        const ssize_t n = ::write(FJournalFd, FPending.data() + done, FPending.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            error = std::string("写入导入记录失败：") + (n == 0 ? "无法写入" : std::strerror(errno));
            FPending.resize(outcomes); // the entry does not go, nor does its request
            FScopeWritten.clear();     // the next entry says its scope again
            // A record cut short would hide every one after it from a recovery: the journal
            // takes no more, and the outcomes go to the database at the next fold instead.
            if (done > 0 && ::ftruncate(FJournalFd, static_cast<off_t>(FJournalSize)) != 0) {
                error += "（日志已损坏）";
                FJournalBroken = true;
                FUnfolded += FPending;
                FPending.clear();
            }
            return false;
        }
    }
    FJournalSize += done;
    FUnfolded += FPending;
    FPending.clear();
    return true;
}

bool TImportLedger::Fold() {
    // The lanes wait meanwhile: a record written during the fold would be lost to the ftruncate.
    std::lock_guard lock(FJournalMutex);
    FLastFold = std::chrono::steady_clock::now();
    FFoldFailed = !Apply(FUnfolded, true);
    if (FFoldFailed)
        return false; // still in the journal: the next fold tries again
    FUnfolded.clear();
    FScopeWritten.clear(); // the records folded next start without the scope written before
    // Left as it was, the journal is applied again next time, which changes nothing.
    if (::ftruncate(FJournalFd, 0) == 0)
        FJournalSize = 0;
    return true;
}

bool TImportLedger::EndRun() {
    if (!InRun())
        return true;
    EndReading();
    bool ok = false;
    {
        // Outcomes the journal could not take still go to the database.
        std::lock_guard lock(FJournalMutex);
        std::string unwritten;
        if (!WriteJournal({}, unwritten)) {
            FUnfolded += FPending;
            FPending.clear();
        }
    }
    ok = Fold();
    {
        std::lock_guard lock(FJournalMutex);
        ::close(FJournalFd);
        FJournalFd = -1;
    }
    if (ok && ::unlink(JournalPath().c_str()) != 0) {
        FLastError = "无法清理导入记录的日志 " + JournalPath() + "：" + std::strerror(errno);
        ok = false;
    }
    DropRunLock();
    return ok;
}

bool TImportLedger::Find(const TLedgerScope& scope, const std::string& key, TLedgerMatch& match,
                         const std::string& exceptRun) {
    FLookupFailed = true;
    if (!FDb) {
        FLastError = "导入记录未打开";
        return false;
    }
    if (InRun())
        BeginReading(); // until the next fold: no other run writes meanwhile
    // A stored entry wins over any other; else the latest one that got no answer.
    TStatement& find = FStatements->find.Reset();
    find.Bind(1, key)
        .Bind(2, scope.service)
        .Bind(3, scope.account)
        .Bind(4, int64_t{scope.kind})
        .Bind(5, exceptRun);
    bool found = false, stored = false;
    int64_t bestId = 0;
    int step = SQLITE_ROW;
    while ((step = find.Step()) == SQLITE_ROW) {
        const bool isStored = find.Text(0) == "stored";
        const int64_t id = find.Int(5);
        if (found && (stored > isStored || (stored == isStored && id < bestId)))
            continue;
        found = true;
        stored = isStored;
        bestId = id;
        match.state = isStored ? TLedgerState::Stored : TLedgerState::Unknown;
        match.time = LocalTime(find.Int(1));
        match.runLog = find.Text(2);
        match.file = find.Text(3);
        match.row = static_cast<int>(find.Int(4));
    }
    find.Reset(); // a statement left on a row would hold its read transaction open
    if (step != SQLITE_DONE)
        return Fail("读取导入记录失败");
    FLookupFailed = false;
    return found;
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
    if (!InRun())
        return CommitDb();
    {
        std::lock_guard lock(FJournalMutex);
        if (!WriteJournal({}, FLastError))
            return false;
    }
    FoldIfDue();
    return true;
}

void TImportLedger::FoldIfDue() {
    if (!InRun())
        return;
    {
        std::lock_guard lock(FJournalMutex);
        // After a failed fold (the database busy beyond its time-out) the next waits its turn,
        // or every row would wait for the time-out.
        const bool full = FUnfolded.size() >= kFoldBytes && !FFoldFailed;
        if (!full && std::chrono::steady_clock::now() - FLastFold < kFoldEvery)
            return;
    }
    Fold(); // if it fails, the entries wait in the journal for the next fold
}

TLedgerMark TImportLedger::PrepareSend(const TLedgerScope& scope, const std::string& key,
                                       const std::string& file, int row, const std::string& run,
                                       const std::string& runLog) {
    TLedgerMark mark;
    if (!InRun())
        return mark;
    mark.scope.assign(1, kRecordScope);
    PutText(mark.scope, scope.service);
    PutText(mark.scope, scope.account);
    PutNumber(mark.scope, static_cast<uint64_t>(std::max(scope.kind, 0)));
    PutText(mark.scope, file);
    PutText(mark.scope, run);
    PutText(mark.scope, runLog);
    mark.id = FNextId++;
    std::string record(1, kRecordSend);
    PutNumber(record, static_cast<uint64_t>(mark.id));
    PutNumber(record, static_cast<uint64_t>(std::max(row, 0)));
    PutNumber(record, static_cast<uint64_t>(std::time(nullptr)));
    PutText(record, key);
    PutText(mark.record, record);
    return mark;
}

bool TImportLedger::Mark(const TLedgerMark& mark, std::string& error) {
    std::lock_guard lock(FJournalMutex);
    if (FJournalFd < 0) {
        error = "导入记录未打开";
        return false;
    }
    const bool newScope = mark.scope != FScopeWritten;
    std::string entry;
    if (newScope)
        PutText(entry, mark.scope);
    entry += mark.record;
    if (!WriteJournal(entry, error))
        return false;
    if (newScope)
        FScopeWritten = mark.scope;
    return true;
}

bool TImportLedger::CommitDb() {
    bool committed = true;
    if (FOpenTransaction) {
        FOpenTransaction = false;
        committed = Exec("COMMIT");
        if (!committed) {
            FLastError = "写入导入记录失败：" + FLastError;
            Exec("ROLLBACK");
        }
    }
    if (FWriteLock) {
        FWriteLock = false;
        DropRunLock();
    }
    return committed;
}

int64_t TImportLedger::BeginSend(const TLedgerScope& scope, const std::string& key, const std::string& file,
                                 int row, const std::string& run, const std::string& runLog) {
    if (!FDb) {
        FLastError = "导入记录未打开";
        return -1;
    }
    if (InRun()) {
        const TLedgerMark mark = PrepareSend(scope, key, file, row, run, runLog);
        return Mark(mark, FLastError) ? mark.id : -1;
    }
    // The database gives the id: no run may be giving out ids meanwhile, until the commit,
    // and a dead run's journal goes in first, with the ids it gave out.
    const bool tookLock = FLockFd < 0;
    if (tookLock) {
        if (!TakeRunLock(false, {}))
            return -1;
        if (!Recover()) {
            DropRunLock();
            return -1;
        }
        FWriteLock = true;
    }
    const auto fail = [&] {
        Fail("写入导入记录失败");
        const std::string reason = FLastError;
        if (tookLock)
            CommitDb(); // what was written before goes in, and the lock is let go
        FLastError = reason;
        return int64_t{-1};
    };
    if (!InTransaction())
        return fail();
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
    if (insert.Once() != SQLITE_DONE)
        return fail();
    return sqlite3_last_insert_rowid(FDb);
}

bool TImportLedger::Finish(int64_t id, TLedgerState state, const std::string& message) {
    if (InRun()) {
        std::string record(1, kRecordFinish);
        PutNumber(record, static_cast<uint64_t>(id));
        PutNumber(record, static_cast<uint64_t>(state));
        PutText(record, message);
        std::lock_guard lock(FJournalMutex);
        PutText(FPending, record);
        return true;
    }
    if (!FDb || !InTransaction())
        return false;
    TStatement& update = FStatements->update.Reset();
    update.Bind(1, StateName(state)).Bind(2, message).Bind(3, id);
    return update.Once() == SQLITE_DONE || Fail("写入导入记录失败");
}

bool TImportLedger::Forget(int64_t id) {
    if (InRun()) {
        std::string record(1, kRecordForget);
        PutNumber(record, static_cast<uint64_t>(id));
        std::lock_guard lock(FJournalMutex);
        PutText(FPending, record);
        return true;
    }
    if (!FDb || !InTransaction())
        return false;
    TStatement& drop = FStatements->drop.Reset();
    drop.Bind(1, id);
    return drop.Once() == SQLITE_DONE || Fail("写入导入记录失败");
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
    // Every argument with the length of its name, which the sort compares by.
    struct TArg {
        std::string_view text;
        size_t nameSize;
    };
    std::vector<TArg> args;
    args.reserve(32);
    const auto split = [&](std::string_view text) {
        while (!text.empty()) {
            const size_t amp = text.find('&');
            if (amp != 0) {
                const std::string_view arg = text.substr(0, amp);
                args.push_back({arg, std::min(arg.find('='), arg.size())});
            }
            if (amp == std::string_view::npos)
                break;
            text.remove_prefix(amp + 1);
        }
    };
    if (question != std::string_view::npos)
        split(rest.substr(question + 1));
    split(body);
    // Repeated names (a payment's salary items) keep their order among themselves.
    std::stable_sort(args.begin(), args.end(), [](const TArg& a, const TArg& b) {
        return a.text.substr(0, a.nameSize) < b.text.substr(0, b.nameSize);
    });
    std::string normal;
    normal.reserve(rest.size() + body.size() + 2);
    normal.append(path);
    for (const TArg& arg : args) {
        normal += '&';
        normal.append(arg.text);
    }
    // Fetched once, with a context kept for the thread: looked up by name and allocated at
    // each call, they cost more than the digest itself.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                       &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const EVP_MD* md = sha256 ? sha256 : EVP_sha256();
    if (!context || !EVP_DigestInit_ex(context.get(), md, nullptr) ||
        !EVP_DigestUpdate(context.get(), normal.data(), normal.size()) ||
        !EVP_DigestFinal_ex(context.get(), digest, &size))
        EVP_Digest(normal.data(), normal.size(), digest, &size, md, nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0xF];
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
