// Record-set figures for the upload page's pattern: a large text table, a filter,
// and rows deleted one by one from the front while walking it.
// Run: cmake --build build --target benchmarks && build/bench/recordset_bench [rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/recordset.h"

using namespace talvex;
using TClock = std::chrono::steady_clock;

namespace {

double Seconds(TClock::time_point since) {
    return std::chrono::duration<double>(TClock::now() - since).count();
}

bool Check(bool ok, const TRecordSet& rs, const char* what) {
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", what, rs.GetLastError().c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    constexpr int columns = 20;

    TRecordSet rs;
    for (int c = 0; c < columns; ++c)
        rs.AddField("F" + std::to_string(c + 1), TFieldType::ftWideString, 255);
    if (!Check(rs.CreateDataSet(), rs, "create"))
        return 1;

    auto start = TClock::now();
    for (int r = 0; r < rows; ++r) {
        rs.Append();
        for (int c = 0; c < columns; ++c)
            rs.SetValue(c, c == 0 ? std::to_string(r % 10)
                                  : "cell " + std::to_string(r) + "-" + std::to_string(c));
        if (!Check(rs.Post(), rs, "post"))
            return 1;
    }
    std::printf("build %d rows x %d text columns: %.3f s\n", rows, columns, Seconds(start));

    start = TClock::now();
    if (!Check(rs.SetFilter("F1 <> '3' and (F1 <> '7' or F2 like 'cell 1*')"), rs, "filter") ||
        !Check(rs.SetFiltered(true), rs, "filter"))
        return 1;
    const int inView = rs.RecordCount();
    std::printf("filter to %d rows: %.3f s\n", inView, Seconds(start));

    // Every fourth row "fails" and stays; the others are deleted as the upload does.
    start = TClock::now();
    int deleted = 0, kept = 0;
    rs.First();
    while (!rs.Eof()) {
        const std::string cell = rs.GetValue(1).AsString();
        if ((deleted + kept) % 4 == 3) {
            ++kept;
            rs.Next();
        } else {
            ++deleted;
            if (!Check(rs.Delete(), rs, "delete"))
                return 1;
        }
    }
    const double walk = Seconds(start);
    std::printf("walk %d rows, delete %d, keep %d: %.3f s (%.2f us a row)\n", deleted + kept, deleted, kept,
                walk, walk * 1e6 / (deleted + kept));

    rs.SetFiltered(false);
    std::printf("rows left unfiltered: %d\n", rs.RecordCount());
    return 0;
}
