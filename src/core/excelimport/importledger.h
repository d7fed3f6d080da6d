#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace talvex {

// What became of one request the program sent. A `sending` entry that was never
// finished (the program was killed with the request out) reads as unknown.
enum class TLedgerState { Sending, Stored, Refused, Unknown };

// Whose entries are looked at: one service, one account, one kind of record.
struct TLedgerScope {
    std::string service;
    std::string account;
    int kind = 0;
};

// An earlier send of the same request.
struct TLedgerMatch {
    TLedgerState state = TLedgerState::Unknown; // Stored, or Unknown (no answer came)
    std::string time;                           // local time, "2026-12-13 10:22"
    std::string runLog;                         // that run's log file, may be empty
    std::string file;                           // the file the row came from
    int row = 0;                                // its row number in that run's report
};

// A run's entry for one request, made ready on the run's thread and written to the
// journal by whichever thread sends the request, just before it leaves.
struct TLedgerMark {
    int64_t id = -1;
    std::string scope;  // the scope record the entry goes under
    std::string record; // the entry's own record
};

// The import ledger: every row the program sends, in an SQLite database of the
// user's data folder, written before the request leaves and after its reply, so a
// second run of the same rows knows what went in. WAL mode: what was written
// survives the program being killed.
//
// An upload run writes its entries to a journal beside the database instead, one write
// a row, and folds them into the database in batches: a commit a row cost the run more
// than its requests. What write() took survives the program being killed as a commit
// does. One run sends at a time, across processes (the ledger's run lock), so no other
// run can look up a row whose entry is still in the journal; a journal left by a run
// that died is folded by the next one to take the lock, or at the next Open.
class TImportLedger {
public:
    TImportLedger();
    ~TImportLedger();
    TImportLedger(const TImportLedger&) = delete;
    TImportLedger& operator=(const TImportLedger&) = delete;

    // <data folder>/ledger.db
    static std::string DefaultPath();
    // Opens the ledger, creating it, and drops entries older than keepDays
    // ([excel] ledgerKeepDays, 365 unless set). False with the reason.
    bool Open(const std::string& path = DefaultPath());
    bool Open(const std::string& path, int keepDays);
    bool IsOpen() const { return FDb != nullptr; }
    const std::string& GetLastError() const { return FLastError; }

    // The earlier outcome of this request, if it was stored or sent without an answer.
    // Entries of the run named exceptRun are not looked at: a run does not skip a row
    // because another row of its own was the same.
    bool Find(const TLedgerScope& scope, const std::string& key, TLedgerMatch& match,
              const std::string& exceptRun = {});
    // The last Find could not read the ledger (its false says nothing); the reason is the last error.
    bool LookupFailed() const { return FLookupFailed; }
    // The entries below are written in one transaction until Commit (during a run: to the
    // journal in one write), so that a run pays one commit a row: the outcome of the last
    // reply goes with the next row's entry. Commit before a request leaves; what is not
    // committed when the program dies is lost, and a row whose outcome was lost reads as
    // unknown.
    // An entry for a request about to leave; its id, or -1 with the reason. Outside a run
    // it holds the run lock until the commit, and fails while another run sends.
    int64_t BeginSend(const TLedgerScope& scope, const std::string& key, const std::string& file, int row,
                      const std::string& run, const std::string& runLog);
    bool Finish(int64_t id, TLedgerState state, const std::string& message = {});
    // The request never left (a stop).
    bool Forget(int64_t id);
    // Makes what was written since the last commit last; false with the reason.
    bool Commit();
    // Many lookups with no writes between them (a check of every row) in one read
    // transaction, ended by EndReading; nothing is done when a write transaction is open.
    void BeginReading();
    void EndReading();

    // Takes the run lock, folding a journal a dead run left, and sends the entries written
    // from now on to the run's journal. While another run holds the lock it waits, asking
    // stop every so often; false with the reason when stopped or when the journal cannot be
    // made (then nothing may be sent).
    bool BeginRun(const std::function<bool()>& stop = {});
    // Folds the journal into the database and lets the next run in. False with the reason
    // when the fold failed: the journal stays and is folded by the next run or Open.
    bool EndRun();
    bool InRun() const { return FJournalFd >= 0; }
    // During a run: the entry BeginSend would write, for Mark to write later. A row that
    // never reaches Mark (taken back before it left) needs no Forget.
    TLedgerMark PrepareSend(const TLedgerScope& scope, const std::string& key, const std::string& file,
                            int row, const std::string& run, const std::string& runLog);
    // Writes the entry to the journal, with the outcomes noted since the last write; safe
    // from any thread. False with the reason: then the request must not leave.
    bool Mark(const TLedgerMark& mark, std::string& error);
    // During a run, on the run's thread: folds the journal when a fold is due.
    void FoldIfDue();

    // A fresh name for one run's entries.
    static std::string NewRunId();

private:
    bool Exec(const char* sql);
    bool Fail(const char* what);
    void Close();
    bool InTransaction();
    bool TakeRunLock(bool wait, const std::function<bool()>& stop);
    void DropRunLock();
    // Applies journal records to the database in one transaction; false with the reason.
    // whole: every record must read (this run's own); else reading stops at the first one that
    // does not, as a dead run's journal may end in a record cut short.
    bool Apply(const std::string& records, bool whole);
    // Folds the journal on disk (a dead run's) and removes it; the run lock is held.
    bool Recover();
    // Folds what the run wrote since the last fold and empties the journal.
    bool Fold();
    // Writes FPending and then entry, all or nothing; FJournalMutex is held. When it fails,
    // FPending stays for the next write and the entry is dropped.
    bool WriteJournal(std::string_view entry, std::string& error);
    bool CommitDb();
    std::string JournalPath() const;

    // The statements of every row, prepared once: a run writes two entries a row.
    struct TStatements;
    sqlite3* FDb = nullptr;
    std::unique_ptr<TStatements> FStatements;
    bool FOpenTransaction = false;
    bool FOpenRead = false;
    std::string FLastError;
    std::string FPath;
    int FLockFd = -1, FJournalFd = -1;
    std::mutex FJournalMutex;  // the journal and the records below, which the lanes write too
    std::string FPending;      // records of the run not yet written to its journal
    std::string FUnfolded;     // records in the journal, not yet in the database
    std::string FScopeWritten; // the scope record the journal's entries go under
    size_t FJournalSize = 0;
    int64_t FNextId = 0; // the run gives its entries their ids: it is the only one writing
    std::chrono::steady_clock::time_point FLastFold; // the last fold tried
    bool FFoldFailed = false;
    bool FJournalBroken = false; // it may end in a record cut short: nothing more may go
    bool FLookupFailed = false;
    bool FWriteLock = false; // the run lock, held for entries written outside a run until they commit
};

// The key of a request in the ledger: its arguments (query and form body) in a fixed
// order, the service address left out, as a SHA-256 digest in hexadecimal.
std::string LedgerKey(const std::string& site, const std::string& url, const std::string& body);

// What a row already in the ledger is marked with ("此行已于2026-12-13 10:22导入（运行记录 …）").
std::string LedgerMatchText(const TLedgerMatch& match);

} // namespace talvex
