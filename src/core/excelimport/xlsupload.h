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
    int processed = 0;
    int ok = 0;
    int failed = 0;
    std::vector<std::string> report; // header, empty line, one line per row, empty line, summary
    std::string summary;             // "导入完成：成功%d,失败%d！"
};

// One run of the upload page over the workbook rows in view: each row is
// converted into the kind's record set, read into the kind's record and
// uploaded; uploaded rows leave the workbook set, failed ones stay.
class TXlsUploadRun {
public:
    using TProgress = std::function<void(int done, int total)>; // after every row
    using TStop = std::function<bool()>;                        // asked before every row

    TXlsUploadRun(TResolveClerkObj& reader, TClerkObj& clerks, TDataSync& client);
    // Every report line also goes to the log as it is made (not owned; may be null).
    void SetLog(TRunLog* log) { FLog = log; }
    TUploadOutcome Run(TClerkXlsType kind, const TProgress& progress = {}, const TStop& stop = {});

private:
    bool UploadRow(TClerkXlsType kind, TRecordSet& set);

    TResolveClerkObj& FReader;
    TClerkObj& FClerks;
    TDataSync& FClient;
    TRunLog* FLog = nullptr;
};

// The records of the upload, read from a kind's record set.
TClerk ReadClerkRecord(const TRecordSet& set);
TCheckIn ReadCheckInRecord(const TRecordSet& set);
TPayment ReadPaymentRecord(const TRecordSet& set);
TTrain ReadTrainRecord(const TRecordSet& set);
TEvaluation ReadEvaluationRecord(const TRecordSet& set);
TReward ReadRewardRecord(const TRecordSet& set);

} // namespace talvex
