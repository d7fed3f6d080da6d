// Opening a large workbook and its sheet with the format layer alone, beside a peer reading
// every cell of the same file in the same run: openpyxl (read-only mode) for .xlsx, pandas
// (or, without it, Python's csv module) for CSV. It prints the time against the peer's and
// the bytes a cell costs above a process that only started.
// Run: cmake --build build --target benchmarks && build/bench/xlsx_bench [rows]
//      build/bench/xlsx_bench --csv [rows]   (a UTF-8 CSV of 20 columns; --csv-gbk: in GBK)
//      build/bench/xlsx_bench --xls [rows]   (a .xls made with python3-xlwt, at most 65,535 rows)
//      build/bench/xlsx_bench --file PATH    (a workbook or CSV of your own, timed the same way)
//      build/bench/xlsx_bench --keep [rows]  (leaves the made workbook in /tmp and prints its path)
// Each measurement runs in a child process so that its peak memory is its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "common/textcodec.h"
#include "workbook/workbook.h"

using namespace talvex;

namespace {

bool MakeXlsx(const std::string& path, int rows, int columns) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "数据");
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), ("列" + std::to_string(c + 1)).c_str(),
                               nullptr);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (c % 2 == 0)
                worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       ("张" + std::to_string(r * 7 + c)).c_str(), nullptr);
            else
                worksheet_write_number(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       r * 1.5 + c, nullptr);
        }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

int reportFd = -1;
const char* csvEncoding = "utf-8"; // of the CSV made, told to the peer

struct TMeasured {
    bool ok = false;
    double seconds = 0; // as the child reports it, else its whole run
    double cells = 0;   // the cells it read, when it says
    double text = 0;    // the bytes of their text, when it says
    double peakMb = 0;  // its peak resident memory
};

// Runs fn in a child, so that its peak memory is its own, and prints what it took.
TMeasured Measure(const char* label, int (*fn)(const std::string&), const std::string& path) {
    TMeasured m;
    int fds[2];
    if (pipe(fds) != 0)
        return m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        reportFd = fds[1];
        _exit(fn(path));
    }
    close(fds[1]);
    double reported[3] = {-1, 0, 0};
    if (read(fds[0], reported, sizeof reported) != sizeof reported)
        reported[0] = -1;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.seconds = reported[0] >= 0 ? reported[0] : whole;
    m.cells = reported[1];
    m.text = reported[2];
    m.peakMb = usage.ru_maxrss / 1024.0;
    std::printf("%-34s %7.2f s  peak %6.0f MB%s\n", label, m.seconds, m.peakMb, m.ok ? "" : "  (failed)");
    return m;
}

void Report(double seconds, double cells, double text = 0) {
    const double figures[3] = {seconds, cells, text};
    [[maybe_unused]] const auto n = write(reportFd, figures, sizeof figures);
}

// A child that only starts: the memory every process of the engine has before it reads.
int Nothing(const std::string&) {
    Report(0, 0);
    return 0;
}

int OpenWithEngine(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    TWorkbookError error;
    // Left to the process's end, as the wizard keeps its workbook and record set open.
    auto* workbook = TWorkbook::Open(path, error).release();
    TSheetText sheet;
    auto* data = new TRecordSet;
    if (!workbook || workbook->SheetNames().empty() || !workbook->ReadSheet(0, sheet, error) ||
        !SheetToRecordSet(std::move(sheet), *data, error)) {
        std::fprintf(stderr, "  engine: %s\n", error.text.c_str());
        return 1;
    }
    const int rows = data->RecordCount();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double text = 0; // counted after the clock stops
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < data->FieldCount(); ++c)
            text += static_cast<double>(data->GetValueAt(r, c).TextView().size());
    Report(seconds, static_cast<double>(rows) * data->FieldCount(), text);
    std::fprintf(stderr, "  engine: %d rows, %d columns\n", rows, data->FieldCount());
    return rows > 0 ? 0 : 1;
}

// The peer for CSV: pandas where it is installed, else Python's csv module.
int OpenCsvWithPython(const std::string& path) {
    const std::string script =
        "import sys\n"
        "try:\n"
        "    import pandas\n"
        "    frame = pandas.read_csv(sys.argv[1], encoding=sys.argv[2])\n"
        "    print('  pandas: %d cells' % frame.size, file=sys.stderr)\n"
        "except ImportError:\n"
        "    import csv\n"
        "    with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
        "        rows = list(csv.reader(f))\n"
        "    print('  csv module (no pandas): %d rows' % len(rows), file=sys.stderr)\n";
    execl("/usr/bin/python3", "python3", "-c", script.c_str(), path.c_str(), csvEncoding,
          static_cast<char*>(nullptr));
    return 127;
}

int OpenWithOpenpyxl(const std::string& path) {
    const std::string script = "import openpyxl,sys\n"
                               "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                               "n = 0\n"
                               "for row in wb.worksheets[0].iter_rows(values_only=True):\n"
                               "    for v in row:\n"
                               "        n += 1\n"
                               "print('  openpyxl: %d cells' % n, file=sys.stderr)\n";
    execl("/usr/bin/python3", "python3", "-c", script.c_str(), path.c_str(), static_cast<char*>(nullptr));
    return 127;
}

int OpenXlsWithEngine(const std::string& path) {
    return OpenWithEngine(path);
}

bool MakeCsv(const std::string& path, int rows, int columns, bool gbk) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    std::string line;
    const auto put = [&] {
        line += '\n';
        const std::string bytes = gbk ? Utf8ToGbk(line) : line;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        line.clear();
    };
    for (int c = 0; c < columns; ++c)
        line += (c ? ",列" : "列") + std::to_string(c + 1);
    put();
    char number[32];
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < columns; ++c)
            if (c % 2 == 0) {
                line += (c ? ",张" : "张") + std::to_string(r * 7 + c);
            } else {
                std::snprintf(number, sizeof number, ",%g", r * 1.5 + c);
                line += number;
            }
        put();
    }
    return std::fclose(out) == 0;
}

// The engine's figures beside the peer's: memory a cell above a process that only started,
// and the time against the peer's.
void Compare(const TMeasured& engine, const TMeasured& start, const TMeasured& peer, const char* peerName) {
    if (engine.ok && engine.cells > 0) {
        const double perCell = (engine.peakMb - start.peakMb) * 1024 * 1024 / engine.cells;
        std::printf("engine: %.0f cells, %.1f bytes a cell (peak above a started process), "
                    "%.1f beyond their %.1f bytes of text\n",
                    engine.cells, perCell, perCell - engine.text / engine.cells, engine.text / engine.cells);
    }
    if (engine.ok && peer.ok && peer.seconds > 0)
        std::printf("engine/%s time: %.3f\n", peerName, engine.seconds / peer.seconds);
}

} // namespace

int main(int argc, char** argv) {
    const TMeasured start = Measure("a started process", &Nothing, "");
    if (argc > 2 && std::string(argv[1]) == "--file") {
        const std::string path = argv[2];
        std::printf("%s\n", path.c_str());
        const TMeasured engine = Measure("engine: open + sheet + record set", &OpenWithEngine, path);
        TMeasured peer;
        if (path.size() > 5 && path.substr(path.size() - 5) == ".xlsx")
            peer = Measure("openpyxl read-only, every cell", &OpenWithOpenpyxl, path);
        else if (path.size() > 4 && path.substr(path.size() - 4) == ".csv")
            peer = Measure("python: pandas or csv module", &OpenCsvWithPython, path);
        Compare(engine, start, peer, "peer");
        return 0;
    }
    const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    if (keep) {
        --argc;
        ++argv;
    }
    const std::string format =
        argc > 1 && (std::string(argv[1]) == "--xls" || std::string(argv[1]) == "--csv" ||
                     std::string(argv[1]) == "--csv-gbk")
            ? std::string(argv[1]).substr(2)
            : "xlsx";
    const bool xls = format == "xls";
    const int first = format == "xlsx" ? 1 : 2;
    const int rows = argc > first ? std::atoi(argv[first]) : (xls ? 65000 : 100000);
    const int columns = 20;
    char dirTemplate[] = "/tmp/talvex-xlsx-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    if (xls) {
        const std::string path = dir + "/big.xls";
        const std::string make =
            "/usr/bin/python3 -c \"import xlwt\nwb=xlwt.Workbook(encoding='utf-8')\n"
            "ws=wb.add_sheet('data')\nfor c in range(" +
            std::to_string(columns) + "): ws.write(0,c,'col%d'%c)\nfor r in range(1," +
            std::to_string(rows + 1) + "):\n  for c in range(" + std::to_string(columns) +
            "): ws.write(r,c,('z%d'%(r*7+c)) if c%2==0 else r*1.5+c)\nwb.save('" + path + "')\"";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "python3-xlwt could not make the workbook\n");
            return 1;
        }
        std::printf("%d rows x %d columns, .xls\n", rows, columns);
        Compare(Measure("engine: open + sheet + record set", &OpenXlsWithEngine, path), start, {}, "");
    } else if (format == "csv" || format == "csv-gbk") {
        const std::string path = dir + "/big.csv";
        const bool gbk = format == "csv-gbk";
        csvEncoding = gbk ? "gbk" : "utf-8";
        if (!MakeCsv(path, rows, columns, gbk))
            return 1;
        std::printf("%d rows x %d columns, .csv (%s)\n", rows, columns, gbk ? "GBK" : "UTF-8");
        const TMeasured engine = Measure("engine: open + sheet + record set", &OpenWithEngine, path);
        Compare(engine, start, Measure("python: pandas or csv module", &OpenCsvWithPython, path), "python");
    } else {
        const std::string path = dir + "/big.xlsx";
        if (!MakeXlsx(path, rows, columns))
            return 1;
        std::printf("%d rows x %d columns, .xlsx\n", rows, columns);
        const TMeasured engine = Measure("engine: open + sheet + record set", &OpenWithEngine, path);
        Compare(engine, start, Measure("openpyxl read-only, every cell", &OpenWithOpenpyxl, path),
                "openpyxl");
    }
    if (keep) {
        std::printf("kept %s\n", dir.c_str());
        return 0;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
