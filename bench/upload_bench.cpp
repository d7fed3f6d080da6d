// The upload run as the wizard drives it, headless: read an attendance workbook,
// match its columns, upload every row. Each measurement runs against a fresh
// talvex-service, beside a bare libcurl loop sending the same requests one at a
// time over one kept-alive connection: the most one-at-a-time uploads can do.
// At 0 ms and at 30 ms of reply delay (--delay-ms, an office link), one at a
// time and at the default concurrency. At 0 ms the rounds (3 unless given) each
// time the bare loop before and after the runs, a run as the wizard makes it (with a wait
// callback) and the program's client alone; the client's CPU a row of the runs over the bare
// loop's is printed against its goal. 0 rows skips a delay.
// Run: cmake --build build --target benchmarks && build/bench/upload_bench [rows at 0 ms] [rows at 30 ms]
// [rounds at 0 ms]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <curl/curl.h>
#include <xlsxwriter.h>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "excelimport/clerkobj.h"
#include "excelimport/importledger.h"
#include "excelimport/matchproposal.h"
#include "excelimport/resolveclerkobj.h"
#include "excelimport/xlsupload.h"
#include "protocol/datasync.h"
#include "protocol/requestparams.h"
#include "support/serviceprocess.h"

using namespace talvex;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultConcurrency = 4;

struct TPerson {
    std::string code, name;
};

struct TBench {
    std::string dir;
    std::vector<TPerson> people;
};

// CPU seconds used so far by the service and by this process: where a row's time goes.
double ServiceCpu(const test::TServiceProcess& service) {
    FILE* f = std::fopen(("/proc/" + std::to_string(service.Pid()) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    const char* p = std::strrchr(buffer, ')'); // the command name may hold blanks
    unsigned long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
double OwnCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
// This process's CPU in user space and in the kernel: the kernel's share is the network's,
// about the same for every client; what a client adds in user space is its own.
struct TUserSystem {
    double user = 0, system = 0;
};
TUserSystem OwnUserSystem() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(r.ru_utime), seconds(r.ru_stime)};
}
struct TCpuSpan {
    const test::TServiceProcess& service;
    double service0 = ServiceCpu(service), own0 = OwnCpu();
    TUserSystem split0 = OwnUserSystem();
    // Prints both; the client's microseconds a row.
    double Print(int rows) const {
        const double client = (OwnCpu() - own0) * 1e6 / rows;
        const TUserSystem split = OwnUserSystem();
        std::printf("        CPU per row: service %.0f us, client %.0f us (user %.0f, kernel %.0f)\n",
                    (ServiceCpu(service) - service0) * 1e6 / rows, client,
                    (split.user - split0.user) * 1e6 / rows, (split.system - split0.system) * 1e6 / rows);
        return client;
    }
};

// One measurement: its pace, and the client's CPU a row.
struct TMeasure {
    double rowsPerSecond = 0;
    double clientCpu = 0;
};

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

TCheckIn Row(const TPerson& p, int i) {
    return TCheckIn{"2024-05-06", "总部",  p.name, p.code, "第" + std::to_string(i) + "行",
                    "",           "09:00", "正常"};
}

std::string CheckInUrl(const std::string& site, const TCheckIn& c) {
    return TQuery(site, "/Service.nd")
        .Text("attDate", c.attDate)
        .Text("attLocation", c.attLocation)
        .Text("employeeName", c.employeesName)
        .Text("employeeCode", c.employeesCode)
        .Text("attComments", c.attComments)
        .Text("orgName", c.orgName)
        .Text("attTime", c.attTime)
        .Text("attStatus", c.attStatus)
        .Act("insertAttendance")
        .Url();
}

std::unique_ptr<test::TServiceProcess> Service(const TBench& bench, int delayMs, const std::string& name) {
    static int started = 0; // every measurement starts from a fresh store
    auto service = std::make_unique<test::TServiceProcess>(
        bench.dir + "/" + name + "-" + std::to_string(++started),
        std::vector<std::string>{"--delay-ms", std::to_string(delayMs)});
    if (!service->Running()) {
        std::fprintf(stderr, "the service did not start: %s\n", service->Output().c_str());
        std::exit(1);
    }
    return service;
}

bool SignIn(TDataSync& client) {
    TWebUser user;
    return client.UserLogin("demo", MD5Hex("talvex123"), 0, user);
}

// The bare loop.
TMeasure Bare(const TBench& bench, int delayMs, int rows) {
    auto service = Service(bench, delayMs, "bare-" + std::to_string(delayMs));
    const std::string site = service->Url();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const std::string login = site + "/Service.nd?act=login&userName=demo&password=" + MD5Hex("talvex123");
    curl_easy_setopt(curl, CURLOPT_URL, login.c_str());
    curl_easy_perform(curl);
    const TCpuSpan cpu{*service};
    const auto start = TClock::now();
    for (int i = 0; i < rows; ++i) {
        const std::string url =
            CheckInUrl(site, Row(bench.people[static_cast<size_t>(i) % bench.people.size()], i));
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        if (curl_easy_perform(curl) != CURLE_OK) {
            std::fprintf(stderr, "bare request %d failed\n", i);
            std::exit(1);
        }
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const double clientCpu = cpu.Print(rows);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return {rows / seconds, clientCpu};
}

// The program's client alone sending the same rows: the transport's share of the gap.
TMeasure ClientLoop(const TBench& bench, int delayMs, int rows) {
    auto service = Service(bench, delayMs, "client-" + std::to_string(delayMs));
    TDataSync client(nullptr, service->Url(), service->Url());
    SignIn(client);
    const TCpuSpan cpu{*service};
    const auto start = TClock::now();
    for (int i = 0; i < rows; ++i)
        client.UploadClerkCheckIn(Row(bench.people[static_cast<size_t>(i) % bench.people.size()], i));
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const double clientCpu = cpu.Print(rows);
    return {rows / seconds, clientCpu};
}

std::string Workbook(const TBench& bench, int rows) {
    const std::string path = bench.dir + "/attendance-" + std::to_string(rows) + ".xlsx";
    if (std::filesystem::exists(path))
        return path;
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "考勤");
    const char* titles[] = {"工号", "姓名", "考勤日期", "考勤地点", "考勤说明", "考勤时间", "考勤状态"};
    for (int c = 0; c < 7; ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), titles[c], nullptr);
    for (int i = 0; i < rows; ++i) {
        const TCheckIn row = Row(bench.people[static_cast<size_t>(i) % bench.people.size()], i);
        const std::string cells[] = {row.employeesCode, row.employeesName, row.attDate,  row.attLocation,
                                     row.attComments,   row.attTime,       row.attStatus};
        for (int c = 0; c < 7; ++c)
            worksheet_write_string(sheet, static_cast<lxw_row_t>(i + 1), static_cast<lxw_col_t>(c),
                                   cells[c].c_str(), nullptr);
    }
    workbook_close(book);
    return path;
}

// The whole run: open the workbook, match, upload.
// interactive: with a wait callback, as the wizard runs it (every reply is seen as it comes).
TMeasure WizardRun(const TBench& bench, int delayMs, int rows, int concurrency, bool interactive = false) {
    auto service =
        Service(bench, delayMs, "run-" + std::to_string(delayMs) + "-" + std::to_string(concurrency));
    const std::string app =
        bench.dir + "/app-" + std::to_string(delayMs) + "-" + std::to_string(concurrency) + "/";
    std::filesystem::create_directories(app);
    std::filesystem::copy(std::string(TALVEX_APPDATA) + "/template", app + "template",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    FILE* config = std::fopen((app + "system.webconfig").c_str(), "w");
    std::fprintf(config, "[web]\nurl=%s\n", service->Url().c_str());
    std::fclose(config);
    TSWSystem::SetAppPath(app);
    const std::string workbook = Workbook(bench, rows);
    TDataSync client(nullptr, service->Url(), service->Url());
    if (!SignIn(client)) {
        std::fprintf(stderr, "sign-in failed: %s\n", client.GetLastError().c_str());
        std::exit(1);
    }
    const TCpuSpan cpu{*service};
    const auto start = TClock::now();
    TResolveClerkObj reader;
    reader.SetExcelType(xlsCheckIn);
    reader.SetClerkExcelFile(workbook);
    if (!reader.Actived() || reader.DoOpenSheet(reader.ExcelSheets().at(0)) != rows) {
        std::fprintf(stderr, "the workbook did not open: %s\n", reader.GetLastError().c_str());
        std::exit(1);
    }
    const std::vector<std::string> columns(reader.SheetColumns().begin() + 1, reader.SheetColumns().end());
    const std::vector<int> proposal = ProposeColumns(reader.DicFieldsTitle(), columns);
    // Every column must go out, or the run would send less than the bare loop.
    for (size_t c = 0; c < columns.size(); ++c)
        if (std::find(proposal.begin(), proposal.end(), static_cast<int>(c)) == proposal.end()) {
            std::fprintf(stderr, "the column %s was not matched\n", columns[c].c_str());
            std::exit(1);
        }
    reader.ResetMatchField();
    for (size_t f = 0; f < proposal.size(); ++f)
        if (proposal[f] >= 0)
            reader.AddMatchField(columns[static_cast<size_t>(proposal[f])], reader.DicFieldsTitle()[f]);
    TClerkObj clerks;
    if (!clerks.BuildClerkStruct()) {
        std::fprintf(stderr, "no record sets: %s\n", clerks.GetLastError().c_str());
        std::exit(1);
    }
    TXlsUploadRun run(reader, clerks, client, concurrency);
    // As the wizard and talvex-import run it: every row is written to the import ledger.
    std::filesystem::remove(app + "ledger.db");
    TImportLedger ledger;
    if (!ledger.Open(app + "ledger.db", 365)) {
        std::fprintf(stderr, "no ledger: %s\n", ledger.GetLastError().c_str());
        std::exit(1);
    }
    run.SetLedger(&ledger, {service->Url(), "demo", xlsCheckIn}, false);
    if (interactive)
        run.SetWait([] {});
    const auto uploadStart = TClock::now();
    const double threadStart = ThreadCpu();
    const TUploadOutcome outcome = run.Run(xlsCheckIn);
    const double threadCpu = ThreadCpu() - threadStart;
    std::printf("        read and match %.0f ms, upload %.0f ms\n",
                std::chrono::duration<double, std::milli>(uploadStart - start).count(),
                std::chrono::duration<double, std::milli>(TClock::now() - uploadStart).count());
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    const double clientCpu = cpu.Print(rows);
    std::printf("        of which the run's own thread %.0f us (converting, the ledger, the report)\n",
                threadCpu * 1e6 / rows);
    if (outcome.ok != rows) {
        std::fprintf(stderr, "%d of %d rows went in: %s\n", outcome.ok, rows,
                     outcome.report.size() > 2 ? outcome.report[2].c_str() : "");
        std::exit(1);
    }
    TSWSystem::SetAppPath("");
    return {rows / seconds, clientCpu};
}

} // namespace

int main(int argc, char** argv) {
    const int rowsFast = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rowsSlow = argc > 2 ? std::atoi(argv[2]) : 1000;
    char dirTemplate[] = "/tmp/talvex-bench-XXXXXX";
    TBench bench;
    bench.dir = mkdtemp(dirTemplate);
    {
        auto service = Service(bench, 0, "people");
        TDataSync client(nullptr, service->Url(), service->Url());
        SignIn(client);
        for (int id = 1;; ++id) {
            TClerk clerk;
            if (!client.QueryClerk(id, clerk) || clerk.jobNo.empty())
                break;
            bench.people.push_back({clerk.jobNo, clerk.name});
        }
    }
    std::printf("%zu people take turns in the rows\n", bench.people.size());
    // The machine is shared: each ratio at 0 ms is the median of rounds.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    double ratio[2][2] = {};
    std::vector<double> cpuRatios[3]; // client CPU a row of the runs at 0 ms over the bare loop's
    int column = 0;
    for (const int delay : {0, 30}) {
        const int rows = delay == 0 ? rowsFast : rowsSlow;
        if (rows <= 0) {
            ++column;
            continue;
        }
        const int turns =
            delay == 0 ? rounds : 1; // at 30 ms the link's delay, not the machine, sets the pace
        std::vector<double> ratios[2];
        for (int round = 0; round < turns; ++round) {
            // The bare loop runs before and after the runs of a round; the runs are compared with
            // the mean of the two, so a machine growing busier or quieter meanwhile favours neither.
            const TMeasure before = Bare(bench, delay, rows);
            std::printf("%5d rows at %2d ms  bare libcurl, one at a time        %8.0f rows/s\n", rows, delay,
                        before.rowsPerSecond);
            TMeasure runs[2];
            int row = 0;
            for (const int concurrency : {1, kDefaultConcurrency}) {
                runs[row] = WizardRun(bench, delay, rows, concurrency);
                std::printf("%5d rows at %2d ms  run (read, match, upload), %d in flight %6.0f rows/s\n",
                            rows, delay, concurrency, runs[row].rowsPerSecond);
                ++row;
            }
            TMeasure interactive;
            if (delay == 0) {
                interactive = WizardRun(bench, delay, rows, kDefaultConcurrency, true);
                std::printf(
                    "%5d rows at %2d ms  run as the wizard (a wait callback), %d in flight %4.0f rows/s\n",
                    rows, delay, kDefaultConcurrency, interactive.rowsPerSecond);
                std::printf("%5d rows at %2d ms  client alone (TDataSync), one at a time %4.0f rows/s\n",
                            rows, delay, ClientLoop(bench, delay, rows).rowsPerSecond);
            }
            const TMeasure after = turns > 1 ? Bare(bench, delay, rows) : before;
            const double bare = (before.rowsPerSecond + after.rowsPerSecond) / 2;
            const double bareCpu = (before.clientCpu + after.clientCpu) / 2;
            if (turns > 1)
                std::printf("%5d rows at %2d ms  bare libcurl, one at a time        %8.0f rows/s\n", rows,
                            delay, after.rowsPerSecond);
            for (row = 0; row < 2; ++row) {
                const int lanes = row == 0 ? 1 : kDefaultConcurrency;
                ratios[row].push_back(runs[row].rowsPerSecond / bare);
                std::printf("        run/bare, %d in flight: %.2f\n", lanes, runs[row].rowsPerSecond / bare);
                if (delay == 0) {
                    cpuRatios[row].push_back(runs[row].clientCpu / bareCpu);
                    std::printf("        client CPU a row, run/bare, %d in flight: %.2f\n", lanes,
                                runs[row].clientCpu / bareCpu);
                }
            }
            if (delay == 0) {
                cpuRatios[2].push_back(interactive.clientCpu / bareCpu);
                std::printf("        client CPU a row, run as the wizard/bare, %d in flight: %.2f\n",
                            kDefaultConcurrency, interactive.clientCpu / bareCpu);
            }
        }
        for (int row = 0; row < 2; ++row)
            ratio[column][row] = median(ratios[row]);
        ++column;
    }
    std::filesystem::remove_all(bench.dir);
    if (rowsFast > 0)
        std::printf("run/bare at 0 ms, one at a time: %.2f\n", ratio[0][0]);
    if (rowsSlow > 0)
        std::printf("run/bare at 30 ms, default concurrency: %.2f\n", ratio[1][1]);
    // The goal: the whole run costs the client at most a fifth more CPU a row than the bare loop.
    for (int row = 0; row < 3 && rowsFast > 0; ++row) {
        const double cpu = median(cpuRatios[row]);
        std::printf("client CPU a row at 0 ms, run%s/bare, %d in flight: %.2f (goal 1.20 or less: %s)\n",
                    row == 2 ? " as the wizard" : "", row == 0 ? 1 : kDefaultConcurrency, cpu,
                    cpu <= 1.2 ? "met" : "not met");
    }
    return 0;
}
