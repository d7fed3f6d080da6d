#include "xlsupload.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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

std::string T(const TRecordSet& set, const char* column) { return TSWSystem::GetFieldValue(&set, column).AsString(); }
double N(const TRecordSet& set, const char* column) { return TSWSystem::GetFieldValue(&set, column).AsFloat(); }
TDateTime D(const TRecordSet& set, const char* column) {
    return TSWSystem::GetFieldValue(&set, column).AsDateTime();
}

constexpr const char* kStopped = "未导入：导入已停止";

std::string Line(const char* prefix, int row, const std::string& rest) {
    return std::string(prefix) + std::to_string(row) + "】行" + rest;
}

} // namespace

TClerk ReadClerkRecord(const TRecordSet& s) {
    TClerk c;
    c.id = N(s, "id");
    c.jobNo = T(s, "jobNo");
    c.name = T(s, "name");
    c.birthday = D(s, "birthday");
    c.sex = T(s, "sex");
    c.married = T(s, "married");
    c.hasChild = T(s, "hasChild");
    c.blood = T(s, "blood");
    c.politics = T(s, "politics");
    c.degree = T(s, "degree");
    c.school = T(s, "school");
    c.specialty = T(s, "specialty");
    c.birthPlace = T(s, "birthPlace");
    c.nation = T(s, "nation");
    c.country = T(s, "country");
    c.archivePlace = T(s, "archivePlace");
    c.idType = T(s, "idType");
    c.idNo = T(s, "idNo");
    c.insurance = T(s, "insurance");
    c.insuranceNo = T(s, "insuranceNo");
    c.homeTel = T(s, "homeTel");
    c.mobile = T(s, "mobile");
    c.postcode = T(s, "postcode");
    c.inhabit = T(s, "inhabit");
    c.im = T(s, "im");
    c.email = T(s, "email");
    c.officeTel = T(s, "officeTel");
    c.startWorkDate = D(s, "startWorkDate");
    c.joinDate = D(s, "joinDate");
    c.regularDate = D(s, "regularDate");
    c.orgId = T(s, "orgId");
    c.posId = T(s, "duty");
    c.orgName = T(s, "orgName");
    c.labour = T(s, "labour");
    c.workPlace = T(s, "workPlace");
    c.posName = T(s, "posName");
    c.rank = T(s, "rank");
    c.checkWork = T(s, "checkWork");
    c.linkMan = T(s, "linkMan");
    c.linkTel = T(s, "linkTel");
    c.remark = T(s, "remark");
    c.status = T(s, "status");
    return c;
}

TCheckIn ReadCheckInRecord(const TRecordSet& s) {
    return {T(s, "attDate"), T(s, "attLocation"), T(s, "name"),    T(s, "jobNo"),
            T(s, "attComments"), T(s, "orgName"), T(s, "attTime"), T(s, "attStatus")};
}

TPayment ReadPaymentRecord(const TRecordSet& s) {
    TPayment p;
    p.employeesCode = T(s, "jobNo");
    p.employeesName = T(s, "name");
    p.orgName = T(s, "orgName");
    p.esPos = T(s, "esPos");
    p.esMonth = T(s, "esMonth");
    p.esRealWage = T(s, "esRealWage");
    p.esBasicTotal = T(s, "esBasicTotal");
    p.esSubsidyTotal = T(s, "esSubsidyTotal");
    p.floatWageTotal = T(s, "floatWageTotal");
    p.deductionTotal = T(s, "deductionTotal");
    p.otherTotal = T(s, "otherTotal");
    p.esShouldWage = T(s, "esShouldWage");
    p.esComments = T(s, "esComments");
    return p;
}

TTrain ReadTrainRecord(const TRecordSet& s) {
    TTrain t;
    t.employeesCode = T(s, "jobNo");
    t.employeesName = T(s, "name");
    t.orgName = T(s, "orgName");
    t.orgId = N(s, "orgId");
    t.thTimeOfPeriod = T(s, "thTimeOfPeriod");
    t.thComments = T(s, "thComments");
    t.thNameOfTrainingOrg = T(s, "thNameOfTrainingOrg");
    t.thAwarded = T(s, "thAwarded");
    t.thTrainingPlace = T(s, "thTrainingPlace");
    t.thStartDate = T(s, "thStartDate");
    t.thEndDate = T(s, "thEndDate");
    t.thCourse = T(s, "thCourse");
    return t;
}

TEvaluation ReadEvaluationRecord(const TRecordSet& s) {
    return {T(s, "asmType"), T(s, "asmDep"), T(s, "asmBy"), T(s, "name"),        T(s, "jobNo"),  T(s, "asmResult"),
            T(s, "asmFrom"), T(s, "asmTo"),  T(s, "asmComments"), T(s, "orgName"), T(s, "posName")};
}

TReward ReadRewardRecord(const TRecordSet& s) {
    return {T(s, "jobNo"),  T(s, "name"),  T(s, "posName"),    T(s, "orgName"), T(s, "erType"),
            T(s, "erDep"),  T(s, "erDate"), T(s, "erComments"), T(s, "erEvent")};
}

int UploadConcurrency() {
    const int n = TIniFile(TSettings::FileName()).ReadInteger("web", "uploadConcurrency", 4);
    return std::clamp(n, 1, 32);
}

namespace {

// Workers that each run uploads on a client of their own; results come back by row.
class TUploadWorkers {
public:
    using TUpload = std::function<bool(TDataSync& client)>;
    struct TDone {
        int row;
        bool ok;
        std::string error;
    };

    TUploadWorkers(int count, const std::string& url, const std::string& dicUrl) {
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
        for (std::thread& t : FThreads)
            t.join();
    }

    void Submit(int row, TUpload upload) {
        {
            std::lock_guard lock(FMutex);
            FJobs.push_back({row, std::move(upload)});
        }
        FWake.notify_one();
    }

    // Drops the uploads that wait for a busy worker, last first, and gives their rows;
    // one that an idle worker is about to take is as good as sent and stays.
    std::vector<int> CancelWaiting() {
        std::lock_guard lock(FMutex);
        std::vector<int> rows;
        const size_t idle = FThreads.size() - FBusy;
        while (FJobs.size() > idle) {
            rows.push_back(FJobs.back().first);
            FJobs.pop_back();
        }
        return rows;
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
            std::pair<int, TUpload> job = std::move(FJobs.front());
            FJobs.pop_front();
            ++FBusy;
            lock.unlock();
            TDone done{job.first, false, {}};
            try {
                done.ok = job.second(client);
                if (!done.ok)
                    done.error = client.GetLastError();
            } catch (const std::exception&) {
                done.error = "服务端无响应当前服务请求！";
            }
            lock.lock();
            --FBusy;
            FDone.push_back(std::move(done));
            FFinished.notify_one();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake, FFinished;
    std::deque<std::pair<int, TUpload>> FJobs;
    std::vector<TDone> FDone;
    std::vector<std::thread> FThreads;
    size_t FBusy = 0; // workers running an upload
    bool FClosing = false;
};

} // namespace

TXlsUploadRun::TXlsUploadRun(TResolveClerkObj& reader, TClerkObj& clerks, TDataSync& client, int concurrency)
    : FReader(reader), FClerks(clerks), FClient(client), FConcurrency(std::max(1, concurrency)) {}

TXlsUploadRun::TUpload TXlsUploadRun::MakeUpload(TClerkXlsType kind, const TRecordSet& set) const {
    switch (kind) {
    case xlsBase:
        return [record = ReadClerkRecord(set)](TDataSync& c) { return c.UploadClerk(record); };
    case xlsCheckIn:
        return [record = ReadCheckInRecord(set)](TDataSync& c) { return c.UploadClerkCheckIn(record); };
    case xlsPayment: {
        TPayment payment = ReadPaymentRecord(set);
        payment.esSalaryColumns = FSalaryColumns;
        for (TSalaryColumn& column : payment.esSalaryColumns.SalaryColumns)
            column.value = T(set, column.eciId.c_str());
        return [record = std::move(payment)](TDataSync& c) { return c.UploadClerkPayment(record); };
    }
    case xlsTrain:
        return [record = ReadTrainRecord(set)](TDataSync& c) { return c.UploadClerkTrain(record); };
    case xlsEvaluate:
        return [record = ReadEvaluationRecord(set)](TDataSync& c) { return c.UploadClerkEvaluation(record); };
    case xlsReward:
        return [record = ReadRewardRecord(set)](TDataSync& c) { return c.UploadClerkReward(record); };
    }
    return [](TDataSync&) { return false; };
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
    std::snprintf(header, sizeof header, base ? "共有%d员工待导入，导入明细如下:" : "共有%d记录待导入，导入情况如下:",
                  total);
    const auto add = [&](std::string line) {
        if (FLog)
            FLog->Append(line);
        out.report.push_back(std::move(line));
    };
    const auto finish = [&] {
        // The rows left unsent (by a stop, or by a run that could not start) stay in view after the failed ones.
        while (static_cast<int>(out.leftReasons.size()) < rows.RecordCount())
            out.leftReasons.push_back(out.abortMessage.empty() ? kStopped : out.abortMessage);
        char summary[128];
        std::snprintf(summary, sizeof summary, "导入完成：成功%d,失败%d！", out.ok, out.failed);
        out.summary = summary;
        add("");
        add(out.summary);
        return out;
    };
    if (FLog)
        FLog->Append("源文件:" + FReader.ClerkExcelFile());
    add(header);
    add("");
    // One salary structure for the whole run; without it no payment may go out with an empty item list.
    if (kind == xlsPayment) {
        FSalaryColumns = TSalaryColumns{};
        if (!FClient.DownloadCompanySalaryStruct(FSalaryColumns)) {
            out.abortMessage = "下载公司薪酬结构失败，薪酬记录未导入：" + FClient.GetLastError();
            add("×" + out.abortMessage);
            return finish();
        }
    }

    // A row's way through the run, kept in row order until its line is written.
    struct TPending {
        int row = 0;           // its place in the view when the run started
        bool done = false, ok = false;
        std::string line;      // the report line once done
        std::string key;       // the job number while in flight
        std::string name;      // for the base-data success line
        std::string reason;    // why it failed
        bool unsent = false;   // converted, then dropped by a stop before a worker took it
    };
    std::deque<TPending> pending;
    std::set<std::string> keysInFlight;
    const int lanes = FConcurrency;
    // One converted row more than the lanes waits for them, so a lane that frees sends
    // the next row at once instead of waiting for this thread to convert it.
    const int queued = lanes + 1;
    TUploadWorkers workers(lanes, FClient.WebSite(), FClient.DicSite());
    int nextRow = 0, deleted = 0, inFlight = 0;
    bool stopped = false;
    const auto settle = [&](TPending& p, bool ok, const std::string& error) {
        p.done = true;
        p.ok = ok;
        p.reason = error;
        const int i = p.row + 1;
        p.line = ok ? (base ? Line("导入第【", i, "成功！员工：【" + p.name + "】") : Line("导入第【", i, "成功！"))
                    : Line("×导入第【", i, "错误：" + error);
    };
    // Report lines, deletions and counts go strictly in row order.
    const auto applyFinished = [&] {
        bool any = false;
        while (!pending.empty() && pending.front().done) {
            TPending& p = pending.front();
            if (p.unsent) {
                out.leftReasons.push_back(kStopped);
                pending.pop_front();
                any = true;
                continue;
            }
            add(p.line);
            if (p.ok) {
                rows.MoveTo(p.row - deleted);
                rows.Delete();
                ++deleted;
                ++out.ok;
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
        if (stopped || !stop || !stop())
            return stopped;
        stopped = true;
        for (const int row : workers.CancelWaiting())
            for (TPending& p : pending)
                if (p.row == row) {
                    p.done = p.unsent = true;
                    keysInFlight.erase(p.key);
                    --inFlight;
                    break;
                }
        return true;
    };
    for (;;) {
        // What came back is shown first, so that a stop seen there hands nothing more on.
        if (applyFinished() && progress)
            askStop();
        applyFinished(); // rows a stop dropped
        // Send what may go: the next rows in order, while lanes are free.
        while (nextRow < total && inFlight < queued && !stopped) {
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
            keysInFlight.insert(key);
            ++inFlight;
            workers.Submit(p.row, MakeUpload(kind, *set));
            pending.push_back(std::move(p));
        }
        if (pending.empty() && (nextRow >= total || stopped || inFlight == 0))
            break;
        for (const TUploadWorkers::TDone& done : workers.Take(std::chrono::milliseconds(20))) {
            for (TPending& p : pending)
                if (p.row == done.row) {
                    settle(p, done.ok, done.error);
                    keysInFlight.erase(p.key);
                    break;
                }
            --inFlight;
        }
        if (FWait) {
            FWait();
            askStop();
        }
    }
    return finish();
}

} // namespace talvex
