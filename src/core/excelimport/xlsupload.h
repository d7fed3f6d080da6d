#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/datatypes.h"
#include "common/recordmap.h"
#include "excelimport/importledger.h"

namespace talvex {

class TClerkObj;
class TDataSync;
class TRecordSet;
class TResolveClerkObj;
class TRunLog;

// What became of one row of the run, for a report that scripts read.
struct TRowOutcome {
    int row = 0;       // the row's place in the view when the run began, from 1
    std::string state; // "stored", "failed", "unknown" (sent, no answer), "skipped", "unsent"
    std::string message;
};

struct TUploadOutcome {
    bool noRows = false;      // nothing to upload: the page says "没有记录可导入！"
    std::string abortMessage; // the run could not start (the salary structure did not come); nothing was sent
    int processed = 0;
    int ok = 0;
    int failed = 0;                  // refused, not convertible, or sent without an answer
    int unknown = 0;                 // of the failed: sent, but no answer came; they may have gone in
    int skipped = 0;                 // found in the ledger as stored or unconfirmed, and not sent again
    int skippedUnconfirmed = 0;      // of the skipped: sent before without an answer
    int unsent = 0;                  // left unsent by a stop, or by the service going away
    bool stopped = false;            // the run ended before its last row: the clerk's stop or the service
    std::string serviceGone;         // why the run ended on the service, when it did
    std::vector<std::string> report; // header, empty line, one line per row, empty line, summary
    std::string summary; // "导入完成：成功%d,失败%d！", or "导入已终止：…" for a run that ended early
    std::vector<std::string> leftReasons; // why each row still in view did not go in, in view order
    std::vector<TRowOutcome> rows;        // every row of the run, in row order
    std::string logFile;                  // the run log, when it was written
    std::string logError;                 // why it was not
};

// The texts of rows that did not go in, as the report, the grid and the failed rows carry them.
extern const char* const kRowStopped;     // "未导入：导入已停止"
extern const char* const kRowPaused;      // "未导入：服务端无响应，导入已暂停"
extern const char* const kRowUnconfirmed; // "未确认：服务端未答复，可能已导入"
// What the clerk is told while a run waits for another one to end.
extern const char* const kWaitingForRun; // "另一个导入正在进行，待其结束后开始发送..."

// Rows of the view that the ledger knows: stored before, or sent before without an answer.
struct TSentBefore {
    std::map<int, TLedgerMatch> byRow; // by place in the view
    int stored = 0, unknown = 0;
    std::string error; // the lookup could not be made (the salary structure, the ledger)
};

// How many uploads a run keeps in flight: [web] uploadConcurrency, 4 unless set; 1 sends one at a time.
int UploadConcurrency();

// One run of the upload page over the workbook rows in view: each row is
// converted into the kind's record set, read into the kind's record and
// uploaded; uploaded rows leave the workbook set, failed ones stay.
//
// Up to `concurrency` uploads are in flight at once, each on a worker with a
// client of its own (the session cookies are shared by every client). What
// the caller sees does not change: report lines, row deletion, counts and
// progress come in row order, on the calling thread. Rows of one job number
// are never in flight together. One converted row more waits for a free worker
// (without a wait callback: up to eight, or as many as the workers), so that the
// next request leaves as soon as one ends. A stop is asked before each row is converted: it hands nothing new
// to the workers, drops the waiting rows no worker has taken, and reports the rows already sent. With a
// ledger, one run sends at a time (see TImportLedger).
class TXlsUploadRun {
public:
    using TProgress = std::function<void(int done, int total)>; // after every row
    using TStop = std::function<bool()>;                        // asked before every row is converted
    using TWait = std::function<void()>;                        // called while waiting for replies

    // Called when the service stops answering, or the session is gone and signing in again
    // failed (sessionLost), once the rows in flight are back: true goes on from the first
    // unsent row (the caller has waited until the service answers, or signed in), false ends
    // the run with the rest unsent. Without it the run ends there.
    using TServiceGone = std::function<bool(const std::string& message, bool sessionLost)>;
    // Called once when the run has to wait for another one (the program's or
    // talvex-import's) to end before it may send; the stop is asked meanwhile.
    using TWaitingForRun = std::function<void()>;

    TXlsUploadRun(TResolveClerkObj& reader, TClerkObj& clerks, TDataSync& client, int concurrency = 1);
    void SetWait(TWait wait) { FWait = std::move(wait); }
    // Every report line also goes to the log as it is made (not owned; may be null).
    void SetLog(TRunLog* log) { FLog = log; }
    // The import ledger (not owned; may be null): each row is written to it before it leaves
    // and after its reply. A row the ledger knows as stored, or as sent without an answer,
    // is skipped unless resendKnown.
    void SetLedger(TImportLedger* ledger, const TLedgerScope& scope, bool resendKnown);
    void SetOnServiceGone(TServiceGone handler) { FServiceGone = std::move(handler); }
    void SetOnWaitingForRun(TWaitingForRun handler) { FWaitingForRun = std::move(handler); }
    TUploadOutcome Run(TClerkXlsType kind, const TProgress& progress = {}, const TStop& stop = {});

    // Converts every row in view as Run would and looks its request up in the ledger.
    // Nothing is sent; the current row stays where it was.
    TSentBefore FindSentBefore(TClerkXlsType kind, const TRowProgress& progress = {});

private:
    // Makes the upload of the converted record in the kind's set on a client whose requests
    // are caught before they leave: what it catches is the row's request, built once.
    void Prepare(TClerkXlsType kind, const TRecordSet& set, TDataSync& capture) const;
    bool LoadSalaryColumns(TClerkXlsType kind, std::string& error);

    TResolveClerkObj& FReader;
    TClerkObj& FClerks;
    TDataSync& FClient;
    int FConcurrency;
    TRunLog* FLog = nullptr;
    TWait FWait;
    TServiceGone FServiceGone;
    TWaitingForRun FWaitingForRun;
    TImportLedger* FLedger = nullptr;
    TLedgerScope FScope;
    bool FResendKnown = false;
    TSalaryColumns FSalaryColumns; // downloaded once a payment run
};

// Which template column fills which member of each kind's record (the shipped-templates
// test reads these too).
extern const TColumnMap<TClerk> kClerkColumns[42];
extern const TColumnMap<TCheckIn> kCheckInColumns[8];
extern const TColumnMap<TPayment> kPaymentColumns[11];
extern const TColumnMap<TTrain> kTrainColumns[12];
extern const TColumnMap<TEvaluation> kEvaluationColumns[11];
extern const TColumnMap<TReward> kRewardColumns[9];

// The records of the upload, read from a kind's record set by those tables.
TClerk ReadClerkRecord(const TRecordSet& set);
TCheckIn ReadCheckInRecord(const TRecordSet& set);
TPayment ReadPaymentRecord(const TRecordSet& set);
TTrain ReadTrainRecord(const TRecordSet& set);
TEvaluation ReadEvaluationRecord(const TRecordSet& set);
TReward ReadRewardRecord(const TRecordSet& set);

} // namespace talvex
