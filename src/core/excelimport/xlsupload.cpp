#include "xlsupload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "common/inifile.h"
#include "common/settings.h"
#include "common/swsystem.h"
#include "common/textcodec.h"
#include "excelimport/clerkobj.h"
#include "excelimport/resolveclerkobj.h"
#include "excelimport/runlog.h"
#include "protocol/datasync.h"

namespace talvex {

namespace {

std::string T(const TRecordSet& set, const char* column) {
    return TSWSystem::GetFieldValue(&set, column).AsString();
}

std::string Line(const char* prefix, int row, const std::string& rest) {
    return std::string(prefix) + std::to_string(row) + "】行" + rest;
}

} // namespace

const char* const kRowStopped = "未导入：导入已停止";
const char* const kWaitingForRun = "另一个导入正在进行，待其结束后开始发送...";
const char* const kRowPaused = "未导入：服务端无响应，导入已暂停";
const char* const kRowUnconfirmed = "未确认：服务端未答复，可能已导入";

const TColumnMap<TClerk> kClerkColumns[42] = {
    {"id", &TClerk::id},
    {"jobNo", &TClerk::jobNo},
    {"name", &TClerk::name},
    {"birthday", &TClerk::birthday, kAsDate},
    {"sex", &TClerk::sex},
    {"married", &TClerk::married},
    {"hasChild", &TClerk::hasChild},
    {"blood", &TClerk::blood},
    {"politics", &TClerk::politics},
    {"degree", &TClerk::degree},
    {"school", &TClerk::school},
    {"specialty", &TClerk::specialty},
    {"birthPlace", &TClerk::birthPlace},
    {"nation", &TClerk::nation},
    {"country", &TClerk::country},
    {"archivePlace", &TClerk::archivePlace},
    {"idType", &TClerk::idType},
    {"idNo", &TClerk::idNo},
    {"insurance", &TClerk::insurance},
    {"insuranceNo", &TClerk::insuranceNo},
    {"homeTel", &TClerk::homeTel},
    {"mobile", &TClerk::mobile},
    {"postcode", &TClerk::postcode},
    {"inhabit", &TClerk::inhabit},
    {"im", &TClerk::im},
    {"email", &TClerk::email},
    {"officeTel", &TClerk::officeTel},
    {"startWorkDate", &TClerk::startWorkDate, kAsDate},
    {"joinDate", &TClerk::joinDate, kAsDate},
    {"regularDate", &TClerk::regularDate, kAsDate},
    {"orgId", &TClerk::orgId},
    {"duty", &TClerk::posId},
    {"orgName", &TClerk::orgName},
    {"labour", &TClerk::labour},
    {"workPlace", &TClerk::workPlace},
    {"posName", &TClerk::posName},
    {"rank", &TClerk::rank},
    {"checkWork", &TClerk::checkWork},
    {"linkMan", &TClerk::linkMan},
    {"linkTel", &TClerk::linkTel},
    {"remark", &TClerk::remark},
    {"status", &TClerk::status},
};

const TColumnMap<TCheckIn> kCheckInColumns[8] = {
    {"attDate", &TCheckIn::attDate},         {"attLocation", &TCheckIn::attLocation},
    {"name", &TCheckIn::employeesName},      {"jobNo", &TCheckIn::employeesCode},
    {"attComments", &TCheckIn::attComments}, {"orgName", &TCheckIn::orgName},
    {"attTime", &TCheckIn::attTime},         {"attStatus", &TCheckIn::attStatus},
};

// The payment sheet has no department or position: those members stay empty.
const TColumnMap<TPayment> kPaymentColumns[11] = {
    {"jobNo", &TPayment::employeesCode},
    {"name", &TPayment::employeesName},
    {"esMonth", &TPayment::esMonth},
    {"esRealWage", &TPayment::esRealWage},
    {"esBasicTotal", &TPayment::esBasicTotal},
    {"esSubsidyTotal", &TPayment::esSubsidyTotal},
    {"floatWageTotal", &TPayment::floatWageTotal},
    {"deductionTotal", &TPayment::deductionTotal},
    {"otherTotal", &TPayment::otherTotal},
    {"esShouldWage", &TPayment::esShouldWage},
    {"esComments", &TPayment::esComments},
};

const TColumnMap<TTrain> kTrainColumns[12] = {
    {"jobNo", &TTrain::employeesCode},
    {"name", &TTrain::employeesName},
    {"orgName", &TTrain::orgName},
    {"orgId", &TTrain::orgId},
    {"thTimeOfPeriod", &TTrain::thTimeOfPeriod},
    {"thComments", &TTrain::thComments},
    {"thNameOfTrainingOrg", &TTrain::thNameOfTrainingOrg},
    {"thAwarded", &TTrain::thAwarded},
    {"thTrainingPlace", &TTrain::thTrainingPlace},
    {"thStartDate", &TTrain::thStartDate},
    {"thEndDate", &TTrain::thEndDate},
    {"thCourse", &TTrain::thCourse},
};

const TColumnMap<TEvaluation> kEvaluationColumns[11] = {
    {"asmType", &TEvaluation::asmType},
    {"asmDep", &TEvaluation::asmDep},
    {"asmBy", &TEvaluation::asmBy},
    {"name", &TEvaluation::employeesName},
    {"jobNo", &TEvaluation::employeesCode},
    {"asmResult", &TEvaluation::asmResult},
    {"asmFrom", &TEvaluation::asmFrom},
    {"asmTo", &TEvaluation::asmTo},
    {"asmComments", &TEvaluation::asmComments},
    {"orgName", &TEvaluation::orgName},
    {"posName", &TEvaluation::posName},
};

const TColumnMap<TReward> kRewardColumns[9] = {
    {"jobNo", &TReward::employeesCode}, {"name", &TReward::employeesName},    {"posName", &TReward::posName},
    {"orgName", &TReward::orgName},     {"erType", &TReward::erType},         {"erDep", &TReward::erDep},
    {"erDate", &TReward::erDate},       {"erComments", &TReward::erComments}, {"erEvent", &TReward::erEvent},
};

TClerk ReadClerkRecord(const TRecordSet& s) {
    return ReadRecordColumns<TClerk>(s, kClerkColumns);
}
TCheckIn ReadCheckInRecord(const TRecordSet& s) {
    return ReadRecordColumns<TCheckIn>(s, kCheckInColumns);
}
TPayment ReadPaymentRecord(const TRecordSet& s) {
    return ReadRecordColumns<TPayment>(s, kPaymentColumns);
}
TTrain ReadTrainRecord(const TRecordSet& s) {
    return ReadRecordColumns<TTrain>(s, kTrainColumns);
}
TEvaluation ReadEvaluationRecord(const TRecordSet& s) {
    return ReadRecordColumns<TEvaluation>(s, kEvaluationColumns);
}
TReward ReadRewardRecord(const TRecordSet& s) {
    return ReadRecordColumns<TReward>(s, kRewardColumns);
}

int UploadConcurrency() {
    const int n = TIniFile(TSettings::FileName()).ReadInteger("web", "uploadConcurrency", 4);
    return std::clamp(n, 1, 32);
}

namespace {

// A row's request as its upload builds it.
struct TUploadRequest {
    std::string url, body;
};

// Workers that each send requests on a client of their own; results come back by row.
class TUploadWorkers {
public:
    struct TJob {
        int row = 0;
        TUploadRequest request;
        TLedgerMark mark;
    };
    struct TDone {
        int row = 0;
        bool ok = false;
        std::string error;
        TDataSync::TFailure failure = TDataSync::TFailure::None;
        std::string transportError;
        std::string ledgerError; // the entry could not be written: the request did not leave
        TUploadRequest request;  // given back, for a row that may go again
    };

    // Each upload's ledger entry is written by its lane just before the request leaves, so
    // that a row still waiting for a lane when the program dies is not taken for sent.
    // waiting: how many uploads may wait for a lane. With one, the run's thread is woken at
    // every reply; with more, once half of them are gone.
    TUploadWorkers(int count, int waiting, const std::string& url, const std::string& dicUrl,
                   TImportLedger* ledger)
        : FLedger(ledger), FLowWater(waiting > 1 ? static_cast<size_t>(waiting / 2) : SIZE_MAX) {
        for (int i = 0; i < count; ++i)
            FThreads.emplace_back([this, url, dicUrl] { Work(url, dicUrl); });
    }
    ~TUploadWorkers() {
        {
            std::lock_guard lock(FMutex);
            FClosing = true;
            FJobs.clear(); // a run that ends sends nothing more
        }
        FWake.notify_all();
    }

    void Submit(TJob job) {
        {
            std::lock_guard lock(FMutex);
            FJobs.push_back(std::move(job));
        }
        FWake.notify_one();
    }

    // Drops the uploads that wait for a busy worker, last first, and gives them back;
    // one that an idle worker is about to take is as good as sent and stays.
    std::vector<TJob> CancelWaiting() {
        std::lock_guard lock(FMutex);
        std::vector<TJob> jobs;
        const size_t idle = FThreads.size() - FBusy;
        while (FJobs.size() > idle) {
            jobs.push_back(std::move(FJobs.back()));
            FJobs.pop_back();
        }
        return jobs;
    }

    // Results finished since the last call; waits up to the given time for one when there is none.
    std::vector<TDone> Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(FMutex);
        if (FDone.empty())
            FFinished.wait_for(lock, wait, [this] { return !FDone.empty(); });
        std::vector<TDone> out;
        out.swap(FDone);
        return out;
    }

private:
    void Work(const std::string& url, const std::string& dicUrl) {
        TDataSync client(nullptr, url, dicUrl);
        std::unique_lock lock(FMutex);
        for (;;) {
            // The next job is taken in the same hold of the lock that hands back the last
            // result: once a row's result is seen, the row queued behind it is on its way.
            FWake.wait(lock, [this] { return FClosing || !FJobs.empty(); });
            if (FJobs.empty())
                return;
            TJob job = std::move(FJobs.front());
            FJobs.pop_front();
            ++FBusy;
            lock.unlock();
            TDone done = Send(job, client);
            lock.lock();
            --FBusy;
            FDone.push_back(std::move(done));
            if (FJobs.size() <= FLowWater)
                FFinished.notify_one();
        }
    }

    TDone Send(TJob& job, TDataSync& client) {
        TDone done;
        done.row = job.row;
        bool leaving = false;
        try {
            if (FLedger && job.mark.id >= 0 && !FLedger->Mark(job.mark, done.ledgerError)) {
                done.failure = TDataSync::TFailure::NotSent; // and it does not leave
            } else {
                leaving = true;
                done.ok = client.SendPrepared(job.request.url, job.request.body);
                if (!done.ok) {
                    done.error = client.GetLastError();
                    done.failure = client.LastFailure();
                    done.transportError = client.LastTransportError();
                }
            }
        } catch (const std::exception& e) {
            if (leaving) {
                done.error = "服务端无响应当前服务请求！";
                done.failure = TDataSync::TFailure::NoAnswer;
                done.transportError = e.what();
            } else {
                // Whether its entry was written is not known: it does not leave, and nothing after it.
                done.failure = TDataSync::TFailure::NotSent;
                done.ledgerError = std::string("写入导入记录失败：") + e.what();
            }
        }
        done.request = std::move(job.request);
        return done;
    }

    TImportLedger* FLedger = nullptr;
    size_t FLowWater = 0;
    std::mutex FMutex;
    std::condition_variable FWake, FFinished;
    std::deque<TJob> FJobs;
    std::vector<TDone> FDone;
    size_t FBusy = 0; // workers running an upload
    bool FClosing = false;
    std::vector<std::jthread> FThreads; // last: joined before the queue they wait on goes
};

// A client that sends nothing: it keeps each request's address and body instead.
void MakeCapture(TDataSync& capture, std::string& url, std::string& body) {
    capture.SetBeforeSend([&url, &body](const std::string& u, const std::string& b) {
        url = u;
        body = b;
        return std::string("captured");
    });
}

} // namespace

TXlsUploadRun::TXlsUploadRun(TResolveClerkObj& reader, TClerkObj& clerks, TDataSync& client, int concurrency)
    : FReader(reader), FClerks(clerks), FClient(client), FConcurrency(std::max(1, concurrency)) {}

void TXlsUploadRun::SetLedger(TImportLedger* ledger, const TLedgerScope& scope, bool resendKnown) {
    FLedger = ledger;
    FScope = scope;
    FResendKnown = resendKnown;
}

void TXlsUploadRun::Prepare(TClerkXlsType kind, const TRecordSet& set, TDataSync& capture) const {
    switch (kind) {
    case xlsBase:
        capture.UploadClerk(ReadClerkRecord(set));
        break;
    case xlsCheckIn:
        capture.UploadClerkCheckIn(ReadCheckInRecord(set));
        break;
    case xlsPayment: {
        TPayment payment = ReadPaymentRecord(set);
        payment.esSalaryColumns = FSalaryColumns;
        for (TSalaryColumn& column : payment.esSalaryColumns.SalaryColumns)
            column.value = T(set, column.eciId.c_str());
        capture.UploadClerkPayment(payment);
        break;
    }
    case xlsTrain:
        capture.UploadClerkTrain(ReadTrainRecord(set));
        break;
    case xlsEvaluate:
        capture.UploadClerkEvaluation(ReadEvaluationRecord(set));
        break;
    case xlsReward:
        capture.UploadClerkReward(ReadRewardRecord(set));
        break;
    }
}

bool TXlsUploadRun::LoadSalaryColumns(TClerkXlsType kind, std::string& error) {
    if (kind != xlsPayment)
        return true;
    FSalaryColumns = TSalaryColumns{};
    if (FClient.DownloadCompanySalaryStruct(FSalaryColumns))
        return true;
    error = "下载公司薪酬结构失败，薪酬记录未导入：" + FClient.GetLastError();
    return false;
}

TSentBefore TXlsUploadRun::FindSentBefore(TClerkXlsType kind, const TRowProgress& progress) {
    TSentBefore out;
    TRecordSet& rows = FReader.XlsData();
    TRecordSet* set = FClerks.SetOfKind(kind);
    if (!FLedger || !rows.Active() || rows.RecordCount() == 0 || !set)
        return out;
    if (!LoadSalaryColumns(kind, out.error))
        return out;
    const int current = rows.RecNo();
    TDataSync capture(nullptr, FClient.WebSite(), FClient.DicSite());
    std::string url, body;
    MakeCapture(capture, url, body);
    const bool base = kind == xlsBase;
    FLedger->BeginReading();
    for (int r = 0; r < rows.RecordCount(); ++r) {
        if (progress && r % kRowProgressStep == 0)
            progress(r, rows.RecordCount());
        if (!rows.MoveTo(r) || !(base ? FReader.ImportOneClerk(*set) : FReader.ImportOneExtend(*set)))
            continue;
        url.clear();
        body.clear();
        Prepare(kind, *set, capture);
        TLedgerMatch match;
        if (!FLedger->Find(FScope, LedgerKey(FClient.WebSite(), url, body), match)) {
            if (FLedger->LookupFailed() && out.error.empty())
                out.error = FLedger->GetLastError(); // the ledger's own error, not an older one
            continue;
        }
        ++(match.state == TLedgerState::Stored ? out.stored : out.unknown);
        out.byRow.emplace(r, std::move(match));
    }
    FLedger->EndReading();
    if (current >= 0)
        rows.MoveTo(current);
    return out;
}

TUploadOutcome TXlsUploadRun::Run(TClerkXlsType kind, const TProgress& progress, const TStop& stop) {
    TUploadOutcome out;
    TRecordSet& rows = FReader.XlsData();
    TRecordSet* set = FClerks.SetOfKind(kind);
    if (!rows.Active() || rows.RecordCount() == 0 || !set) {
        out.noRows = true;
        return out;
    }
    const bool base = kind == xlsBase;
    const int total = rows.RecordCount();
    char header[128];
    std::snprintf(header, sizeof header,
                  base ? "共有%d员工待导入，导入明细如下:" : "共有%d记录待导入，导入情况如下:", total);
    const auto add = [&](std::string line) {
        if (FLog)
            FLog->Append(line);
        out.report.push_back(std::move(line));
    };
    // Why nothing more is sent: a stop, the service gone, a ledger that cannot be written.
    std::string haltReason;
    const auto finish = [&] {
        // The rows left unsent (by a stop, or by a run that could not start) stay in view after the failed
        // ones.
        while (static_cast<int>(out.leftReasons.size()) < rows.RecordCount()) {
            out.leftReasons.push_back(!out.abortMessage.empty() ? out.abortMessage
                                      : haltReason.empty()      ? kRowStopped
                                                                : haltReason);
            if (out.abortMessage.empty())
                ++out.unsent;
            const int row = out.rows.empty() ? 1 : out.rows.back().row + 1;
            out.rows.push_back({row, "unsent", out.leftReasons.back()});
        }
        out.stopped = out.abortMessage.empty() && !haltReason.empty();
        char summary[192];
        if (out.stopped)
            std::snprintf(summary, sizeof summary, "导入已终止：成功%d，失败%d，未导入%d", out.ok, out.failed,
                          out.unsent);
        else if (out.skipped > 0)
            std::snprintf(summary, sizeof summary, "导入完成：成功%d,失败%d,跳过%d！", out.ok, out.failed,
                          out.skipped);
        else
            std::snprintf(summary, sizeof summary, "导入完成：成功%d,失败%d！", out.ok, out.failed);
        out.summary = summary;
        if (out.stopped && out.skipped > 0)
            out.summary += "，跳过" + std::to_string(out.skipped);
        add("");
        add(out.summary);
        return out;
    };
    if (FLog)
        FLog->Append("源文件:" + FReader.ClerkExcelFile());
    add(header);
    add("");
    // One salary structure for the whole run; without it no payment may go out with an empty item list.
    if (!LoadSalaryColumns(kind, out.abortMessage)) {
        add("×" + out.abortMessage);
        return finish();
    }

    // A row's way through the run, kept in row order until its line is written.
    struct TPending {
        int row = 0; // its place in the view when the run started
        bool done = false, ok = false;
        std::string line;         // the report line once done
        std::string key;          // the job number while in flight
        std::string name;         // for the base-data success line
        std::string reason;       // why it failed
        bool unsent = false;      // converted, then never sent (a stop, the service gone)
        bool skipped = false;     // the ledger knows it
        bool unconfirmed = false; // ... as sent without an answer
        bool held = false;        // to go again once the service answers
        TUploadRequest request;   // kept while it may have to go again
        std::string requestKey;
        int64_t ledgerId = -1;
    };
    std::deque<TPending> pending;
    std::set<std::string> keysInFlight;
    const int lanes = FConcurrency;
    // Converted rows wait for the lanes, so that a lane that frees sends the next row at once.
    // A caller that waits with FWait (the wizard) sees every reply as it comes, its stop
    // counted from there: one row waits. A run without one (talvex-import) lets more wait
    // and converts them a few at a time: a wake-up a row cost it more than converting the row.
    const int waiting = FWait ? 1 : std::max(lanes, 8);
    const int queued = lanes + waiting;
    TUploadWorkers workers(lanes, waiting, FClient.WebSite(), FClient.DicSite(), FLedger);
    TDataSync capture(nullptr, FClient.WebSite(), FClient.DicSite());
    std::string capturedUrl, capturedBody;
    MakeCapture(capture, capturedUrl, capturedBody);
    const std::string runId = FLedger ? TImportLedger::NewRunId() : std::string();
    const std::string logName = FLog ? FLog->FileName() : std::string();
    int nextRow = 0, deleted = 0, inFlight = 0;
    // One run sends at a time, the program's or talvex-import's: another one is waited for.
    bool toldWaiting = false;
    if (FLedger && !FLedger->BeginRun([&] {
            if (!toldWaiting && FWaitingForRun)
                FWaitingForRun();
            toldWaiting = true;
            if (FWait)
                FWait();
            return stop && stop();
        }))
        haltReason =
            stop && stop() ? kRowStopped : "未导入：导入记录无法写入（" + FLedger->GetLastError() + "）";
    std::string pauseMessage; // the service stopped answering: nothing new goes until the caller says so
    bool pauseForSession = false;

    const auto findPending = [&](int row) -> TPending* {
        for (TPending& p : pending)
            if (p.row == row)
                return &p;
        return nullptr;
    };
    const auto ledgerForget = [&](TPending& p) {
        if (FLedger && p.ledgerId >= 0)
            FLedger->Forget(p.ledgerId);
        p.ledgerId = -1;
    };
    const auto ledgerFinish = [&](TPending& p, TLedgerState state, const std::string& message) {
        if (FLedger && p.ledgerId >= 0)
            FLedger->Finish(p.ledgerId, state, message);
    };
    // Hands a converted row to the workers; its lane writes its ledger entry, with the outcomes
    // noted since, just before the request leaves.
    const auto send = [&](TPending& p) {
        TLedgerMark mark;
        if (FLedger) {
            mark = FLedger->PrepareSend(FScope, p.requestKey, FReader.ClerkExcelFile(), p.row + 1, runId,
                                        logName);
            p.ledgerId = mark.id;
        }
        keysInFlight.insert(p.key);
        ++inFlight;
        workers.Submit({p.row, std::move(p.request), std::move(mark)});
    };
    // Takes back the rows that wait for a busy lane: they stay unsent, or go again later.
    const auto takeBackWaiting = [&](bool again, const char* reason) {
        for (TUploadWorkers::TJob& job : workers.CancelWaiting())
            if (TPending* p = findPending(job.row)) {
                p->request = std::move(job.request);
                p->ledgerId = -1; // its entry was never written
                keysInFlight.erase(p->key);
                --inFlight;
                if (again) {
                    p->held = true;
                } else {
                    p->done = p->unsent = true;
                    p->reason = reason;
                }
            }
    };
    // Rows held for the service that will not go now.
    const auto dropHeld = [&](const char* reason) {
        for (TPending& p : pending)
            if (p.held) {
                p.held = false;
                p.done = p.unsent = true;
                p.reason = reason;
            }
    };
    const auto settle = [&](TPending& p, bool ok, const std::string& error) {
        p.done = true;
        p.ok = ok;
        p.reason = error;
        p.request = {};
        const int i = p.row + 1;
        p.line = ok ? (base ? Line("导入第【", i, "成功！员工：【" + p.name + "】")
                            : Line("导入第【", i, "成功！"))
                    : Line("×导入第【", i, "错误：" + error);
    };
    // Report lines, deletions and counts go strictly in row order.
    const auto applyFinished = [&] {
        bool any = false;
        while (!pending.empty() && pending.front().done) {
            TPending& p = pending.front();
            if (p.unsent) {
                out.leftReasons.push_back(p.reason);
                out.rows.push_back({p.row + 1, "unsent", p.reason});
                ++out.unsent;
                pending.pop_front();
                any = true;
                continue;
            }
            add(p.line);
            out.rows.push_back({p.row + 1,
                                p.ok                          ? "stored"
                                : p.skipped                   ? "skipped"
                                : p.reason == kRowUnconfirmed ? "unknown"
                                                              : "failed",
                                p.ok ? std::string() : p.reason});
            if (p.ok) {
                rows.MoveTo(p.row - deleted);
                rows.Delete();
                ++deleted;
                ++out.ok;
            } else if (p.skipped) {
                ++out.skipped;
                if (p.unconfirmed) {
                    ++out.skippedUnconfirmed;
                    out.leftReasons.push_back(p.reason); // the clerk has to look at the service first
                } else {
                    rows.MoveTo(p.row - deleted); // already in: it leaves the view as a row that goes in does
                    rows.Delete();
                    ++deleted;
                }
            } else {
                ++out.failed;
                out.leftReasons.push_back(p.reason);
            }
            ++out.processed;
            pending.pop_front();
            any = true;
            if (progress)
                progress(out.processed, total);
        }
        return any;
    };
    // Asked before each row is converted and whenever the caller may have seen a stop
    // (after its progress and wait calls): from then on nothing new goes, and a row
    // waiting for a busy lane is dropped.
    const auto askStop = [&] {
        if (!haltReason.empty())
            return true;
        if (!stop || !stop())
            return false;
        haltReason = kRowStopped;
        takeBackWaiting(false, kRowStopped);
        dropHeld(kRowStopped);
        return true;
    };
    // The first row that met no service: nothing new goes, and the rows waiting go back.
    const auto pause = [&](const TUploadWorkers::TDone& done) {
        if (!pauseMessage.empty())
            return;
        pauseForSession = done.failure == TDataSync::TFailure::SessionLost;
        pauseMessage = pauseForSession
                           ? "登录已失效，重新登录未成功（" + done.error + "）"
                           : "服务端无响应（地址 " + FClient.WebSite() + "：" +
                                 (done.transportError.empty() ? done.error : done.transportError) + "）";
        takeBackWaiting(true, kRowPaused);
    };
    for (;;) {
        // What came back is shown first, so that a stop seen there hands nothing more on.
        if (applyFinished() && progress)
            askStop();
        applyFinished(); // rows a stop dropped
        // Once the rows in flight are back, the caller says whether to wait for the service.
        if (!pauseMessage.empty() && inFlight == 0 && haltReason.empty()) {
            if (FLedger)
                FLedger->Commit(); // the outcomes so far, before the clerk is asked
            if (FServiceGone && FServiceGone(pauseMessage, pauseForSession) && !askStop()) {
                pauseMessage.clear();
                for (TPending& p : pending)
                    if (p.held) {
                        p.held = false;
                        send(p);
                    }
            } else if (haltReason.empty()) {
                out.serviceGone = pauseMessage;
                haltReason = kRowPaused;
                dropHeld(kRowPaused);
            } else {
                dropHeld(haltReason.c_str());
            }
            applyFinished();
        }
        // Send what may go: the next rows in order, while lanes are free.
        while (nextRow < total && inFlight < queued && haltReason.empty() && pauseMessage.empty()) {
            if (!rows.MoveTo(nextRow - deleted))
                break;
            const std::string key = FReader.MatchedCell("jobNo");
            // A row whose job number is in flight waits, and so do the rows after it.
            if (!key.empty() && keysInFlight.count(key))
                break;
            if (askStop())
                break;
            TPending p;
            p.row = nextRow++;
            p.name = FReader.MatchedCell("name");
            const bool converted = base ? FReader.ImportOneClerk(*set) : FReader.ImportOneExtend(*set);
            if (!converted) {
                p.done = true;
                p.reason = FReader.GetLastError();
                p.line = Line(base ? "×解析第【" : "×导入第【", p.row + 1, "错误：" + p.reason);
                pending.push_back(std::move(p));
                applyFinished();
                continue;
            }
            p.key = key;
            Prepare(kind, *set, capture);
            p.request = {std::move(capturedUrl), std::move(capturedBody)};
            capturedUrl.clear(); // moved from: left valid but unspecified
            capturedBody.clear();
            if (FLedger) {
                p.requestKey = LedgerKey(FClient.WebSite(), p.request.url, p.request.body);
                TLedgerMatch match;
                if (!FResendKnown && FLedger->Find(FScope, p.requestKey, match, runId)) {
                    p.done = p.skipped = true;
                    p.unconfirmed = match.state != TLedgerState::Stored;
                    p.request = {};
                    p.reason = LedgerMatchText(match);
                    p.line = Line("跳过第【", p.row + 1, "：" + p.reason);
                    pending.push_back(std::move(p));
                    applyFinished();
                    continue;
                }
                if (!FResendKnown && FLedger->LookupFailed()) {
                    // Whether it went in before cannot be told: it does not go, nor does any row after it.
                    haltReason = "未导入：导入记录无法读取（" + FLedger->GetLastError() + "）";
                    takeBackWaiting(false, haltReason.c_str());
                    dropHeld(haltReason.c_str());
                    p.done = p.unsent = true;
                    p.reason = haltReason;
                    pending.push_back(std::move(p));
                    applyFinished();
                    break;
                }
            }
            pending.push_back(std::move(p));
            send(pending.back());
        }
        if (pending.empty() && (nextRow >= total || !haltReason.empty() || inFlight == 0))
            break;
        for (TUploadWorkers::TDone& done : workers.Take(std::chrono::milliseconds(20))) {
            --inFlight;
            TPending* p = findPending(done.row);
            if (!p)
                continue;
            keysInFlight.erase(p->key);
            using F = TDataSync::TFailure;
            if (!done.ledgerError.empty()) {
                // Not sent: without its entry a second run could not know it went in. An entry
                // that did reach the journal is taken back.
                ledgerForget(*p);
                if (haltReason.empty()) {
                    haltReason = "未导入：导入记录无法写入（" + done.ledgerError + "）";
                    takeBackWaiting(false, haltReason.c_str());
                    dropHeld(haltReason.c_str());
                }
                p->done = p->unsent = true;
                p->reason = haltReason;
            } else if (done.ok) {
                ledgerFinish(*p, TLedgerState::Stored, {});
                settle(*p, true, {});
            } else if (done.failure == F::NoAnswer) {
                // It may have gone in: it is neither sent again nor taken for refused.
                ledgerFinish(*p, TLedgerState::Unknown, done.error);
                settle(*p, false, kRowUnconfirmed);
                ++out.unknown;
                pause(done);
            } else if (done.failure == F::SessionLost || done.failure == F::NotSent) {
                // Refused for the session, or it never left: it did not go in, and waits to go again.
                ledgerForget(*p);
                p->request = std::move(done.request);
                p->held = true;
                pause(done);
                if (!haltReason.empty())
                    dropHeld(haltReason.c_str());
            } else {
                ledgerFinish(*p, TLedgerState::Refused, done.error);
                settle(*p, false, done.error);
            }
        }
        if (FLedger)
            FLedger->FoldIfDue();
        if (FWait) {
            FWait();
            askStop();
        }
    }
    if (FLedger && !FLedger->EndRun())
        add("×导入记录无法写入：" + FLedger->GetLastError());
    return finish();
}

} // namespace talvex
