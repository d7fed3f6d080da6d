#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/datatypes.h"

namespace talvex {

class TClerkObj;
class TDataSync;
class TRecordSet;
class TResolveClerkObj;
class TRunLog;

struct TUploadOutcome {
    bool noRows = false; // nothing to upload: the page says "没有记录可导入！"
    std::string abortMessage; // the run could not start (the salary structure did not come); nothing was sent
    int processed = 0;
    int ok = 0;
    int failed = 0;
    std::vector<std::string> report; // header, empty line, one line per row, empty line, summary
    std::string summary;             // "导入完成：成功%d,失败%d！"
    std::vector<std::string> leftReasons; // why each row still in view did not go in, in view order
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
// are never in flight together. One converted row more waits for a free worker,
// so that the next request leaves as soon as one ends. A stop is asked before
// each row is converted: it hands nothing new to the workers, drops the waiting
// row no worker has taken, and reports the rows already sent.
class TXlsUploadRun {
public:
    using TProgress = std::function<void(int done, int total)>; // after every row
    using TStop = std::function<bool()>;                        // asked before every row is converted
    using TWait = std::function<void()>;                        // called while waiting for replies

    TXlsUploadRun(TResolveClerkObj& reader, TClerkObj& clerks, TDataSync& client, int concurrency = 1);
    void SetWait(TWait wait) { FWait = std::move(wait); }
    // Every report line also goes to the log as it is made (not owned; may be null).
    void SetLog(TRunLog* log) { FLog = log; }
    TUploadOutcome Run(TClerkXlsType kind, const TProgress& progress = {}, const TStop& stop = {});

private:
    // The upload of one converted row, ready to run on any client.
    using TUpload = std::function<bool(TDataSync& client)>;
    TUpload MakeUpload(TClerkXlsType kind, const TRecordSet& set) const;

    TResolveClerkObj& FReader;
    TClerkObj& FClerks;
    TDataSync& FClient;
    int FConcurrency;
    TRunLog* FLog = nullptr;
    TWait FWait;
    TSalaryColumns FSalaryColumns; // downloaded once a payment run
};

// The records of the upload, read from a kind's record set.
TClerk ReadClerkRecord(const TRecordSet& set);
TCheckIn ReadCheckInRecord(const TRecordSet& set);
TPayment ReadPaymentRecord(const TRecordSet& set);
TTrain ReadTrainRecord(const TRecordSet& set);
TEvaluation ReadEvaluationRecord(const TRecordSet& set);
TReward ReadRewardRecord(const TRecordSet& set);

} // namespace talvex
