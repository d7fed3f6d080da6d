// What the import ledger costs a row of an upload run, step by step, without the network:
// the request's key, the lookup (in a ledger that already holds a month of rows), the entry
// made ready, its journal write, its outcome with the folds into the database, the end of
// the run. Each step runs for every row in turn and is timed as CPU of this thread.
// Run: cmake --build build --target ledger_bench && build/bench/ledger_bench [rows] [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "excelimport/importledger.h"

using namespace talvex;

namespace {

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

const char* const kSite = "http://127.0.0.1:8765";

// A check-in request as the upload sends it; the comment makes each row's its own.
std::string Url(int month, int row) {
    return std::string(kSite) + "/Service.nd?attDate=2024-" + std::to_string(month) +
           "-06&attLocation=%E6%80%BB%E9%83%A8&employeeName=%E5%BC%A0%E4%B8%89&employeeCode=E0001"
           "&attComments=%E7%AC%AC" +
           std::to_string(row) +
           "%E8%A1%8C&orgName=&attTime=09%3A00&attStatus=%E6%AD%A3%E5%B8%B8"
           "&act=insertAttendance";
}

struct TSteps {
    double key = 0, lookup = 0, entry = 0, write = 0, outcome = 0, end = 0;
    double Total() const { return key + lookup + entry + write + outcome + end; }
};

// One run of rows into the ledger at path; month tells the runs' rows apart.
bool Run(const std::string& path, int month, int rows, TSteps& steps) {
    TImportLedger ledger;
    if (!ledger.Open(path, 365) || !ledger.BeginRun()) {
        std::fprintf(stderr, "the ledger did not open: %s\n", ledger.GetLastError().c_str());
        return false;
    }
    const TLedgerScope scope{kSite, "demo", 2};
    const std::string run = "run-" + std::to_string(month);
    std::vector<std::string> urls, keys(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        urls.push_back(Url(month, r));
    double t = ThreadCpu();
    for (int r = 0; r < rows; ++r)
        keys[static_cast<size_t>(r)] = LedgerKey(kSite, urls[static_cast<size_t>(r)], "");
    steps.key = ThreadCpu() - t;
    t = ThreadCpu();
    int found = 0;
    for (const std::string& key : keys) {
        TLedgerMatch match;
        found += ledger.Find(scope, key, match, run) ? 1 : 0;
    }
    steps.lookup = ThreadCpu() - t;
    if (found != 0) {
        std::fprintf(stderr, "%d new rows were found in the ledger\n", found);
        return false;
    }
    std::vector<TLedgerMark> marks;
    marks.reserve(static_cast<size_t>(rows));
    t = ThreadCpu();
    for (int r = 0; r < rows; ++r)
        marks.push_back(ledger.PrepareSend(scope, keys[static_cast<size_t>(r)], "/home/clerk/考勤.xlsx",
                                           r + 2, run,
                                           "/home/clerk/.local/share/talvex/logs/" + run + ".log"));
    steps.entry = ThreadCpu() - t;
    std::string error;
    t = ThreadCpu();
    for (const TLedgerMark& mark : marks)
        if (!ledger.Mark(mark, error)) {
            std::fprintf(stderr, "the journal did not take an entry: %s\n", error.c_str());
            return false;
        }
    steps.write = ThreadCpu() - t;
    t = ThreadCpu();
    for (const TLedgerMark& mark : marks) {
        ledger.Finish(mark.id, TLedgerState::Stored);
        ledger.FoldIfDue();
    }
    steps.outcome = ThreadCpu() - t;
    t = ThreadCpu();
    if (!ledger.EndRun()) {
        std::fprintf(stderr, "the run did not end: %s\n", ledger.GetLastError().c_str());
        return false;
    }
    steps.end = ThreadCpu() - t;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char dirTemplate[] = "/tmp/talvex-ledger-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string path = dir + "/ledger.db";
    // Last month's run: the lookups search a ledger that holds as many rows.
    TSteps steps;
    if (!Run(path, 1, rows, steps))
        return 1;
    std::vector<TSteps> measured;
    for (int round = 0; round < rounds; ++round) {
        if (!Run(path, 2 + round, rows, steps))
            return 1;
        const auto us = [rows](double seconds) { return seconds * 1e6 / rows; };
        std::printf("%d rows: key %.2f, lookup %.2f, entry %.2f, journal write %.2f, outcome and folds %.2f, "
                    "end of run %.2f: %.2f us a row\n",
                    rows, us(steps.key), us(steps.lookup), us(steps.entry), us(steps.write),
                    us(steps.outcome), us(steps.end), us(steps.Total()));
        measured.push_back(steps);
    }
    std::sort(measured.begin(), measured.end(),
              [](const TSteps& a, const TSteps& b) { return a.Total() < b.Total(); });
    std::printf("median: %.2f us a row\n", measured[measured.size() / 2].Total() * 1e6 / rows);
    std::filesystem::remove_all(dir);
    return 0;
}
