#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

// The import ledger: every row the program sends, in an SQLite database of the
// user's data folder, written before the request leaves and after its reply, so a
// second run of the same rows knows what went in. WAL mode: what was written
// survives the program being killed.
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
    // The entries below are written in one transaction until Commit, so that a run pays one
    // commit a row: the outcome of the last reply goes with the next row's entry. Commit
    // before a request leaves; what is not committed when the program dies is lost, and a
    // row whose outcome was lost reads as unknown.
    // An entry for a request about to leave; its id, or -1 with the reason.
    int64_t BeginSend(const TLedgerScope& scope, const std::string& key, const std::string& file, int row,
                      const std::string& run, const std::string& runLog);
    bool Finish(int64_t id, TLedgerState state, const std::string& message = {});
    // The request never left (a stop).
    bool Forget(int64_t id);
    // Makes what was written since the last commit last; false with the reason.
    bool Commit();
    // Opens the transaction the next entries go in now, so that the lookups before them read
    // in it instead of taking the ledger's locks each on their own.
    bool BeginWriting() { return InTransaction(); }
    // Many lookups with no writes between them (a check of every row) in one read
    // transaction, ended by EndReading; nothing is done when a write transaction is open.
    void BeginReading();
    void EndReading();

    // A fresh name for one run's entries.
    static std::string NewRunId();

private:
    bool Exec(const char* sql);
    bool Fail(const char* what);
    void Close();
    bool InTransaction();

    // The statements of every row, prepared once: a run writes two entries a row.
    struct TStatements;
    sqlite3* FDb = nullptr;
    std::unique_ptr<TStatements> FStatements;
    bool FOpenTransaction = false;
    bool FOpenRead = false;
    std::string FLastError;
};

// The key of a request in the ledger: its arguments (query and form body) in a fixed
// order, the service address left out, as a SHA-256 digest in hexadecimal.
std::string LedgerKey(const std::string& site, const std::string& url, const std::string& body);

// What a row already in the ledger is marked with ("此行已于2026-12-13 10:22导入（运行记录 …）").
std::string LedgerMatchText(const TLedgerMatch& match);

} // namespace talvex
