// talvex-import: the import wizard's work without a window, for scripts and scheduled imports.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/settings.h"
#include "common/secretstore.h"
#include "common/swencrypt.h"
#include "common/textcodec.h"
#include "resume/resolveresumeobj.h"
#include "resume/resumebatch.h"
#include "keyring/keyring.h"
#include "excelimport/clerkobj.h"
#include "workbook/failedrows.h"
#include "excelimport/importcheck.h"
#include "excelimport/importsession.h"
#include "excelimport/matchproposal.h"
#include "excelimport/resolveclerkobj.h"
#include "excelimport/runlog.h"
#include "excelimport/xlsupload.h"
#include "protocol/datasync.h"
#include "shell/swglobal.h"

using namespace talvex;

namespace {

// Exit statuses that scripts read; kHelp lists the same values, so the two must change together.
// Run checks them in order: interrupted first, then an incomplete check or a lost service, then
// all-in or some-failed. kInterrupted is 128 plus SIGINT, and an interrupted run adds the signal's
// offset from SIGINT to it, so SIGTERM gives 143 and SIGHUP gives 129.
enum TExit {
    kAllIn = 0,
    kSomeFailed = 1,
    kUsage = 2,
    kNoService = 3,
    kUnreachable = 4,
    kInterrupted = 128 + SIGINT
};

// Printed as it stands by main for -h or --help, which exit 0 before any other checks. The raw
// string keeps the quotes, the "<忽略>" and the Chinese text free of escapes.
const char* const kHelp = R"(用法 Usage:
  talvex-import --kind KIND [选项 options] FILE
  talvex-import --kind resume [--check [--trace]] FILE|DIR...

把 Excel 工作簿（.xlsx、.xls）或 CSV 文件中的人事数据导入人事服务，与导入向导的做法相同。
Imports personnel data from an Excel workbook (.xlsx, .xls) or a CSV file into the HR
service, the way the import wizard does.

  --kind KIND              导入类型 / what the rows are:
                             base        人员基础资料 / employees
                             attendance  考勤记录 / attendance
                             salary      薪酬记录 / salary payments
                             training    培训记录 / training
                             evaluation  考评记录 / evaluations
                             reward      奖惩记录 / rewards and penalties
                             resume      简历 / resumes: each file (.html .mht .docx .pdf .txt
                                         .doc; a folder: its resume files) is analysed and sent
                                         with its file as attachment and its photo; a resume that
                                         matches one in the service or an earlier file (mobile,
                                         e-mail, or name with birth date) is not sent. With
                                         --check its format, rule set and base fields are printed
                                         and nothing is sent
  --trace                  与 --kind resume --check 同用：另列出分析结果 / the full listing too
  --allow-duplicates       与 --kind resume 同用：疑似重复的简历也上传 / sends suspected duplicates too
  --sheet NAME             工作表名，默认第一个 / the sheet to read, the first by default
  --header-row N           列标题所在的行（从1起），上面的行不导入；默认在前10行中自动查找
                           / the row of column titles (from 1), rows above it are skipped;
                           by default found among the first 10 rows
  --map FIELD=COLUMN       指定系统字段对应的列，可多次使用；FIELD 为字段名或标题（如 jobNo 或 工号），
                           COLUMN 为工作表列标题，"<忽略>" 表示不导入该字段
                           / matches a system field (name or title) to a sheet column; repeatable;
                           COLUMN "<忽略>" leaves the field out.
                           先用上次确认的对应关系，再用自动匹配，最后用 --map
                           / the saved mapping comes first, then the automatic rule, then --map
  --check                  只检查，不上传 / check every row, send nothing
  --again                  再次发送导入记录中已导入或上次未确认的行（默认跳过）
                           / sends again the rows the import ledger knows as stored, or as sent
                           without an answer (skipped by default)
  --failed-out FILE.xlsx   把未导入（或检查未通过）的行连同“失败原因”写入该文件
                           / writes the rows that did not go in (or failed the check) with the
                           reason in a last column "失败原因"
  --report FILE            把导入报告写入文件，默认写到标准输出 / the report to FILE, not standard output
  --config FILE            使用该配置文件（system.webconfig）/ the configuration file to use
  --account NAME           登录账号，默认为配置中记住的账号 / the account, else the remembered one
  --password-file FILE     从文件第一行读取密码（- 为标准输入）/ the password from the first line of
                           FILE (- for standard input), else the remembered one
  -q, --quiet              只输出报告，不显示进度和提示 / the report only: no progress, no notes
  --report-format FORMAT   text（默认）或 json：汇总与每行一项（row、state、message）
                           / text (default) or json: a summary and one object per row (row,
                           state: stored, failed, unknown, skipped or unsent; message)
  --version                显示版本 / shows the version
  -h, --help               显示本帮助 / shows this help
  --                       其后的参数都是文件名 / what follows is the file, even if it begins with "-"
  文件名为 - 时从标准输入读取 CSV / a FILE of - reads CSV from standard input

带参数值的选项也可写成 --name=value。/ Options with a value may also be written --name=value.

退出状态 Exit status:
  0  全部导入成功（--check：全部可以导入；简历：全部识别）/ every row went in (--check: would go
     in; resumes: every file was recognised)
  1  有行导入失败（--check：有行不能导入）/ some rows failed (--check: would fail)
  2  用法或文件错误 / a usage or file error
  3  服务拒绝登录，或导入中服务端不再响应（已写出报告和未导入的行）
     / the service refused the sign-in, or stopped answering during the run (the report and
     the rows left are written)
     （--check：未能取得服务端数据核对）/ (--check: its data could not be fetched to compare with)
  4  无法连接服务端（消息中有地址与原因）/ the service could not be reached at all (the message
     names the address and the cause)
  130 被 Ctrl+C 终止，143 被 SIGTERM、129 被 SIGHUP 终止（均已写出报告和未导入的行）
     / stopped by Ctrl+C (130), SIGTERM (143) or SIGHUP (129); the report and the rows left
     are written

每一条发送的记录都记入导入记录（数据目录下的 ledger.db），再次导入同一文件不会重复发送。
Every row sent is kept in the import ledger (ledger.db in the data folder), so importing the
same file again sends nothing twice.

例 Example:
  talvex-import --kind attendance --failed-out 失败行.xlsx 考勤.xlsx
)";

// The value for "resume", one past the six workbook kinds 0 to 5 that KindByName returns by
// position. Run casts only those six to TClerkXlsType, and returns for this kind before that cast
// is reached.
constexpr int kResumeKind = 6;

// Filled by ParseOptions and copied by Run, so that Run can replace file with the copy of standard
// input. A kind of -1 means not given and is rejected. A headerRow of 0 leaves the choice of title
// row to the reader.
struct TOptions {
    int kind = -1;
    std::string sheet, file, failedOut, report, config, account, passwordFile;
    std::vector<std::string> more; // further files: resumes are taken many at a time
    bool trace = false;
    bool allowDuplicates = false;
    bool quiet = false;
    bool json = false;
    std::string stdinCopy; // where a file of "-" was copied from standard input
    std::vector<std::pair<std::string, std::string>> maps;
    bool check = false;
    bool again = false;
    int headerRow = 0;
};

// Set only from the signal handler, hence volatile sig_atomic_t. It holds the signal number and is
// 0 while the run goes on. The upload's stop callback and the resume loop poll it between rows or
// files, and Run turns it into the exit status.
volatile std::sig_atomic_t interrupted = 0; // the signal that stopped the run

// Ctrl+C, and what a service manager or a closed terminal sends, stop the run as 终止 does:
// what was sent is reported and the rows left are written.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first signal only records itself so that the run can stop between rows and still write its
// report. Restoring the default means a second Ctrl+C ends the process at once, without a report.
void OnInterrupt(int signal) {
    interrupted = signal;
    std::signal(signal, SIG_DFL); // the same signal again ends the program at once
}

// Returns kUsage so that callers can write return Usage(...). The message and the hint both go to
// standard error, leaving standard output for the report.
int Usage(const std::string& message) {
    std::cerr << "talvex-import: " << message << "\n"
              << "用 --help 查看用法 / see --help\n";
    return kUsage;
}

// The position in names is the kind number that Run later casts to TClerkXlsType, so the order
// must follow that enum. For example, "attendance" gives 1 and "resume" gives kResumeKind. Any
// other name gives -1, which ParseOptions turns into the --kind error.
int KindByName(const std::string& name) {
    static const char* names[] = {"base", "attendance", "salary", "training", "evaluation", "reward"};
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return i;
    return name == "resume" ? kResumeKind : -1;
}

// Empty when the options are good, else why not. help or version is set when asked for,
// whatever else the line holds.
std::string ParseOptions(int argc, char** argv, TOptions& o, bool& help, bool& version) {
    // The first pass stops at "--", so a file called --help after it is not taken as a request for
    // help. Help and version win over every other error on the line.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        help = help || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (help || version)
        return {};
    bool optionsEnded = false;
    // The second pass reads the options and files. After "--" every argument is a file, and -q is
    // the only short option handled here.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true; // what follows is a file, even if it begins with "-"
            continue;
        }
        if (!optionsEnded && (arg == "-q" || arg == "--quiet")) {
            o.quiet = true;
            continue;
        }
        // A lone "-" is shorter than 2 characters and so is a file, which means standard input.
        // The first file named goes to file and any later ones to more, which only resume runs
        // accept.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (o.file.empty())
                o.file = arg;
            else
                o.more.push_back(arg);
            continue;
        }
        // --name=value as well as --name value
        std::optional<std::string> attached;
        // Only long options split at the first '='. For example, "--map=jobNo=工号" becomes the
        // option "--map" with "jobNo=工号" attached, which --map then splits again at its own first
        // '='.
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            attached = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Uses an attached value once. Otherwise it consumes the next argument, even one that
        // begins with '-', and advances i past it. It returns false only when the line has ended.
        const auto value = [&](std::string& into) {
            if (attached) {
                into = *attached;
                attached.reset();
                return true;
            }
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        // Flags refuse an attached value, so "--check=yes" is an error and not silently taken as
        // --check.
        if ((arg == "--check" || arg == "--again" || arg == "--trace" || arg == "--allow-duplicates") &&
            attached) {
            return "选项 " + arg + " 不带参数值";
        } else if (arg == "--allow-duplicates") {
            o.allowDuplicates = true;
        } else if (arg == "--trace") {
            o.trace = true;
        } else if (arg == "--check") {
            o.check = true;
        } else if (arg == "--again") {
            o.again = true;
        } else if (arg == "--report-format") {
            // A missing value and any word other than text or json both give the same message.
            if (!value(v) || (v != "text" && v != "json"))
                return "--report-format 须为 text 或 json";
            o.json = v == "json";
        } else if (arg == "--header-row") {
            // end stays null when no value followed, and that takes the error branch. strtol stops
            // at the first non-digit, so "3x" leaves *end at 'x' and is refused. Values outside 1
            // to 1048576 are refused too.
            char* end = nullptr;
            const long row = value(v) ? std::strtol(v.c_str(), &end, 10) : 0;
            if (!end || *end != '\0' || row < 1 || row > 1048576)
                return "--header-row 须为从1起的行号";
            o.headerRow = static_cast<int>(row);
        } else if (arg == "--kind") {
            // The assignment inside the test sets kind, so a later --kind overrides an earlier
            // one.
            if (!value(v) || (o.kind = KindByName(v)) < 0)
                return "--kind 须为 base、attendance、salary、training、evaluation、reward 或 resume";
        } else if (arg == "--map") {
            // eq of 0 refuses an empty field, as in "=工号", while an empty column after the '=' is
            // allowed. Repeats are all kept here; in Run the last one for the same field wins.
            const size_t eq = value(v) ? v.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0)
                return "--map 须写成 FIELD=COLUMN";
            o.maps.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--sheet" || arg == "--failed-out" || arg == "--report" || arg == "--config" ||
                   arg == "--account" || arg == "--password-file") {
            // The chain picks the field that receives the value. An empty value, as in
            // "--report=", is refused like a missing one.
            std::string& into = arg == "--sheet"        ? o.sheet
                                : arg == "--failed-out" ? o.failedOut
                                : arg == "--report"     ? o.report
                                : arg == "--config"     ? o.config
                                : arg == "--account"    ? o.account
                                                        : o.passwordFile;
            if (!value(into) || into.empty())
                return arg + " 缺少参数值";
        } else {
            // Any other word that begins with '-', single-dash ones included, ends parsing with
            // this message.
            return "未知选项 " + arg;
        }
    }
    // Checks across options, made only after the whole line has been read, so options may come in
    // any order.
    if (o.kind < 0)
        return "缺少 --kind";
    if (o.file.empty())
        return "缺少要导入的文件";
    if (o.kind != kResumeKind && !o.more.empty())
        return "只能导入一个文件";
    if (o.trace && (o.kind != kResumeKind || !o.check))
        return "--trace 只用于 --kind resume --check";
    if (o.allowDuplicates && o.kind != kResumeKind)
        return "--allow-duplicates 只用于 --kind resume";
    return {};
}

// A file we are to write must be creatable before the run starts, not after the rows went in,
// and must not be the workbook being read.
bool CanWrite(const std::string& path, const std::string& input) {
    // equivalent fails through ec, returning false, when either path does not exist, so a new
    // output file passes that test. The parent must be a writable folder, and an existing file
    // must itself be writable.
    const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec) || std::filesystem::equivalent(path, input, ec))
        return false;
    return std::filesystem::is_directory(parent, ec) && ::access(parent.c_str(), W_OK) == 0 &&
           (!std::filesystem::exists(path, ec) || ::access(path.c_str(), W_OK) == 0);
}

// Rows, rate and time left: redrawn in place on a terminal, a plain line now and then otherwise.
class TProgressBar {
public:
    // Decided once: on a terminal the bar redraws in place, otherwise a plain line is written now
    // and then.
    explicit TProgressBar(const char* verb) : FVerb(verb), FTerminal(::isatty(STDERR_FILENO) == 1) {}
    // A bar left unfinished (a stop) gets its line ended, so the next message starts afresh.
    ~TProgressBar() {
        if (FTerminal && FOpen)
            std::cerr << "\n";
    }

    // Redraws at most every 100 ms on a terminal or every 5 s otherwise, but always draws when
    // done reaches total. For example, 300 of 1000 rows after 10 s gives 30 rows per second and
    // left = 700/30 + 0.5 → 23 s, shown as 0:23, with 30*300/1000 = 9 '#'. A total of 0 draws a
    // full bar. long long keeps 30*done from overflowing.
    void Update(int done, int total) {
        const auto now = std::chrono::steady_clock::now();
        const bool last = done >= total;
        if (!last && now - FLastDrawn < std::chrono::milliseconds(FTerminal ? 100 : 5000))
            return;
        FLastDrawn = now;
        const double seconds = std::chrono::duration<double>(now - FStart).count();
        const double rate = seconds > 0 ? done / seconds : 0;
        const long left = rate > 0 ? static_cast<long>((total - done) / rate + 0.5) : 0;
        char line[160];
        if (FTerminal) {
            constexpr int kWidth = 30;
            const int filled =
                total > 0 ? static_cast<int>(static_cast<long long>(kWidth) * done / total) : kWidth;
            const std::string bar = std::string(static_cast<size_t>(filled), '#') +
                                    std::string(static_cast<size_t>(kWidth - filled), '-');
            std::snprintf(line, sizeof line, "\r%s [%s] %d/%d  %.0f 行/秒  剩余 %ld:%02ld ", FVerb,
                          bar.c_str(), done, total, rate, left / 60, left % 60);
            // The leading \r rewrites the same line, and only the last update ends it with a
            // newline.
            std::cerr << line << (last ? "\n" : "") << std::flush;
            FOpen = !last;
        } else {
            std::snprintf(line, sizeof line, "%s %d/%d 行，%.0f 行/秒，剩余约 %ld 秒", FVerb, done, total,
                          rate, left);
            std::cerr << line << "\n";
        }
    }

private:
    const char* FVerb;
    bool FTerminal;
    bool FOpen = false;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point FLastDrawn{};
};

// A folder under the temporary directory, removed with everything in it at exit.
struct TTempFolder {
    // Empty when mkdtemp failed; CopyStandardInput then reports that standard input could not be
    // read.
    std::string path;
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why pattern.data() is passed and
    // then kept as the path.
    TTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvex-import-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    // Removes the folder and the copy inside it, ignoring errors, when the static instance is
    // destroyed at exit.
    ~TTempFolder() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// A path of "-" reads standard input. ok is false when the file cannot be opened or holds no line
// at all. A trailing '\r' from a CRLF file is dropped. An empty first line still sets ok, and Run
// then refuses the empty password.
std::string FirstLine(const std::string& path, bool& ok) {
    std::ifstream file;
    if (path != "-")
        file.open(path);
    std::istream& in = path == "-" ? std::cin : file;
    std::string line;
    ok = static_cast<bool>(in) && static_cast<bool>(std::getline(in, line));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The files named, a folder standing for its resume files.
std::vector<std::string> ResumeFiles(const TOptions& o) {
    // Keeps the order given on the line. Each folder is replaced by the files
    // TResumeBatch::FilesOfFolder picks from it; other names pass as they are, since Run has
    // already checked that they exist.
    std::vector<std::string> named{o.file};
    named.insert(named.end(), o.more.begin(), o.more.end());
    std::vector<std::string> files;
    for (const std::string& n : named) {
        if (std::filesystem::is_directory(n)) {
            const std::vector<std::string> inside = TResumeBatch::FilesOfFolder(n);
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(n);
        }
    }
    return files;
}

// Analyses each resume and says what it found; sends nothing.
int CheckResumes(const TOptions& o) {
    const std::vector<std::string> files = ResumeFiles(o);
    bool allRecognised = true;
    for (const std::string& file : files) {
        std::cout << "== " << file << "\n";
        TAnalyResume analyser;
        if (!analyser.SetResumeFile(file)) {
            std::cout << "未能读取：" << analyser.GetLastError() << "\n";
            allRecognised = false;
            continue;
        }
        std::cout << "格式：" << analyser.Document().format << "\n";
        if (!analyser.StartAnalyResume()) {
            std::cout << "未能识别：" << analyser.GetLastError() << "\n";
            allRecognised = false;
            continue;
        }
        std::cout << "简历类型：" << analyser.resumeName() << "\n";
        // The last value of a field is the one that counts, as when the resume is opened.
        std::vector<std::pair<std::string, std::string>> fields;
        for (const TResumeItemRecord& row : analyser.baseInfo().rows)
            for (const TResumeItemValue& v : row.fields) {
                // Removing any earlier entry before appending keeps only the last value, and moves
                // the field to the end. A later empty value removes an earlier one, so the field
                // is not printed at all.
                std::erase_if(fields, [&](const auto& f) { return f.first == v.field; });
                if (!v.value.empty())
                    fields.emplace_back(v.field, v.value);
            }
        for (const auto& [field, value] : fields)
            std::cout << field << "=" << value << "\n";
        if (o.trace) {
            std::vector<std::string> listing;
            analyser.TraceAnalyResume(listing);
            for (const std::string& line : listing)
                std::cout << line << "\n";
        }
    }
    return allRecognised ? kAllIn : kSomeFailed;
}

// The run's outcome for scripts: the counts, the summary, and one object per row.
nlohmann::json UploadJson(const TUploadOutcome& outcome) {
    nlohmann::json rows = nlohmann::json::array();
    for (const TRowOutcome& r : outcome.rows)
        rows.push_back({{"row", r.row}, {"state", r.state}, {"message", r.message}});
    return {{"summary", outcome.noRows ? "没有记录可导入！" : outcome.summary},
            {"stored", outcome.ok},
            {"failed", outcome.failed},
            {"unknown", outcome.unknown},
            {"skipped", outcome.skipped},
            {"unsent", outcome.unsent},
            {"error", outcome.abortMessage.empty() ? outcome.serviceGone : outcome.abortMessage},
            {"logFile", outcome.logFile},
            {"rows", rows}};
}

// Sends every recognised resume that is no suspected duplicate; a line per file.
int UploadResumes(const TOptions& o) {
    // The service's resumes are fetched before any file is sent; if that fails, nothing is
    // analysed and the status is kNoService.
    std::string url, dicUrl;
    TSWGlobal::ConfiguredSites(url, dicUrl);
    TDataSync client(nullptr, url, dicUrl);
    std::vector<TResumeIdentity> service;
    std::string error;
    if (!FetchServiceResumes(client, service, error)) {
        std::cerr << "talvex-import: 未能取得服务端的简历列表：" << error << "\n";
        return kNoService;
    }
    TResumeBatch batch;
    std::vector<std::string> lines;
    bool allIn = true, serviceGone = false;
    for (const std::string& file : ResumeFiles(o)) {
        // Checked before each file, so a file already being sent finishes first.
        if (interrupted)
            break;
        TBatchEntry entry = TResumeBatch::Analyse(file);
        const std::string name = std::filesystem::path(file).filename().string();
        std::string line;
        if (entry.state == TBatchState::Unrecognised) {
            line = name + "：未识别：" + entry.reason;
        } else if (const TResumeIdentity* match = batch.DuplicateOf(entry.who, service, batch.entries.size());
                   match && !o.allowDuplicates) {
            entry.state = TBatchState::Duplicate;
            entry.reason = match->where;
            line = name + "：疑似重复：与" + entry.reason + "重复";
        } else if (UploadBatchEntry(client, entry)) {
            line = name + "：上传成功";
        } else {
            line = name + "：上传失败：" + entry.reason;
            // NoAnswer, NotSent and SessionLost mark the service as gone, and that status (3)
            // outranks a plain failure (1). Other failures only make the result kSomeFailed.
            const auto failure = client.LastFailure();
            serviceGone = serviceGone || failure == TDataSync::TFailure::NoAnswer ||
                          failure == TDataSync::TFailure::NotSent ||
                          failure == TDataSync::TFailure::SessionLost;
        }
        // Every file whose entry does not end in the Uploaded state counts against allIn and, with
        // --failed-out, is copied under its own name into that folder. The copy overwrites a file
        // of the same name and its errors are ignored.
        if (entry.state != TBatchState::Uploaded) {
            allIn = false;
            std::error_code ec;
            if (!o.failedOut.empty())
                std::filesystem::copy_file(file, std::filesystem::path(o.failedOut) / name,
                                           std::filesystem::copy_options::overwrite_existing, ec);
        }
        std::cout << line << std::endl;
        lines.push_back(line);
        batch.entries.push_back(std::move(entry));
    }
    // The report is written only after the loop and holds the same lines that went to standard
    // output. A failed write returns kUsage before the interrupt or service status is looked at.
    if (!o.report.empty()) {
        std::ofstream report(o.report, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            report << line << "\n";
        if (!report) {
            std::cerr << "talvex-import: 无法写入文件：" << o.report << "\n";
            return kUsage;
        }
    }
    // 128 plus the signal number, as in Run.
    if (interrupted)
        return 128 + interrupted;
    return serviceGone ? kNoService : allIn ? kAllIn : kSomeFailed;
}

// Standard input as a CSV file of its own, for a FILE of "-"; the folder goes with the program.
bool CopyStandardInput(std::string& path) {
    static TTempFolder folder;
    if (folder.path.empty())
        return false;
    path = folder.path + "/stdin.csv";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::cin.rdbuf();
    return static_cast<bool>(out.flush());
}

// Every check that can fail without the service, including whether the output files can be
// written, comes before the sign-in. A bad path therefore ends with status 2 before any row is
// sent.
int Run(const TOptions& given) {
    TOptions o = given;
    if (o.file == "-" && o.passwordFile == "-")
        return Usage("标准输入只能用于文件或密码之一");
    if (o.file == "-" && o.kind == kResumeKind)
        return Usage("简历不能从标准输入读取");
    if (o.file == "-" && !CopyStandardInput(o.file))
        return Usage("无法读取标准输入");
    // Set before TSWGlobal is made, so the sign-in and the remembered account come from this file.
    if (!o.config.empty()) {
        if (!std::filesystem::is_regular_file(o.config))
            return Usage("配置文件不存在：" + o.config);
        TSettings::SetFileName(std::filesystem::absolute(o.config).string());
    }
    if (!std::filesystem::is_regular_file(o.file) &&
        !(o.kind == kResumeKind && std::filesystem::is_directory(o.file)))
        return Usage("文件不存在：" + o.file);
    for (const std::string& file : o.more)
        if (!std::filesystem::is_regular_file(file) &&
            !(o.kind == kResumeKind && std::filesystem::is_directory(file)))
            return Usage("文件不存在：" + file);
    // A resume check returns here, before the sign-in, and sends nothing.
    if (o.kind == kResumeKind && o.check)
        return CheckResumes(o);
    if (o.kind == kResumeKind) {
        // For resumes, --failed-out is a folder that must already exist, since failing files are
        // copied into it, and the report must be writable.
        std::error_code ec;
        if (!o.failedOut.empty() && !std::filesystem::is_directory(o.failedOut, ec))
            return Usage("--failed-out 须为已有的文件夹：" + o.failedOut);
        if (!o.report.empty() && !CanWrite(o.report, o.file))
            return Usage("无法写入文件：" + o.report);
    }
    // For workbook kinds, both outputs are files, checked against the workbook being read.
    for (const std::string* out : {&o.report, &o.failedOut})
        if (o.kind != kResumeKind && !out->empty() && !CanWrite(*out, o.file))
            return Usage("无法写入文件：" + *out);

    PruneRunLogs(RunLogKeepDays());
    TSWGlobal global;
    SetGlobalContext(&global);
    // The context points at the local global, so this clears it on every return path, including
    // the early ones below.
    struct TContextGuard {
        ~TContextGuard() { SetGlobalContext(nullptr); }
    } contextGuard;
    std::string account, scrambled;
    bool remembered = false;
    int32_t channel = 0, color = 0, bright = 0;
    // Fills the remembered account, its scrambled password, whether it was remembered, and the
    // channel used to sign in; color and bright are read but not used here.
    global.GetSysparam(account, scrambled, remembered, channel, color, bright);
    std::string password;
    // The password comes from --password-file first. A remembered password is used only when no
    // other account was named, or the same one was.
    if (!o.passwordFile.empty()) {
        bool ok = false;
        password = FirstLine(o.passwordFile, ok);
        if (!ok)
            return Usage("无法读取密码文件：" + o.passwordFile);
    } else if (remembered && (o.account.empty() || o.account == account)) {
        // Only a password the clerk chose to remember signs in unasked: from the desktop's
        // keyring, where the program put it, or scrambled in the configuration.
        std::unique_ptr<TKeyring> keyring;
        // The marker means the real password sits in the desktop keyring. The keyring is installed
        // only around RememberedPassword and detached before the unique_ptr destroys it.
        if (scrambled == kInSecretStore) {
            keyring = std::make_unique<TKeyring>();
            SetSecretStore(keyring.get());
        }
        if (!global.RememberedPassword(account, scrambled, password))
            password.clear();
        SetSecretStore(nullptr);
        if (password.empty() && keyring)
            return Usage("记住的密码在桌面密钥环中，但未能从密钥环取得：请用 --password-file，"
                         "或在桌面会话中运行");
    }
    // Applied after the password lookup, so a remembered password never signs in a different
    // account.
    if (!o.account.empty())
        account = o.account;
    if (account.empty() || password.empty())
        return Usage(
            "没有可用的登录账号或密码：请用 --account 和 --password-file，或先在程序中登录并记住密码");

    // A sign-in that got no answer gives 4 and names the address; a refused one gives 3.
    if (!global.SignIn(account, password, channel, remembered)) {
        if (global.SignInUnanswered()) {
            std::cerr << "talvex-import: 无法连接服务端 " << global.FURL << "：" << global.GetLastError()
                      << "\n";
            return kUnreachable;
        }
        std::cerr << "talvex-import: 登录失败：" << global.GetLastError() << "\n";
        return kNoService;
    }
    // A total of 0 is taken as a failed dictionary sync. It is only a warning: the run goes on
    // with the local dictionary.
    global.SysncDic([&global](int32_t total, int32_t) {
        if (total == 0)
            std::cerr << "talvex-import: 同步字典失败！" << global.GetLastError()
                      << "。字典项按本地字典翻译。\n";
    });
    if (o.kind == kResumeKind)
        return UploadResumes(o);

    // The workbook kinds 0 to 5 are cast straight to TClerkXlsType. A salary structure error is
    // printed but does not stop the run.
    TResolveClerkObj reader;
    reader.SetExcelType(static_cast<TClerkXlsType>(o.kind));
    if (!reader.SalaryStructError().empty())
        std::cerr << "talvex-import: " << reader.SalaryStructError() << "\n";
    reader.SetClerkExcelFile(o.file);
    if (!reader.Actived()) {
        std::cerr << "talvex-import: " << reader.GetLastError() << "\n";
        return kUsage;
    }
    // Without --sheet the first sheet is used. A name not found lists every sheet, joined with
    // "、".
    std::string sheet =
        o.sheet.empty() && !reader.ExcelSheets().empty() ? reader.ExcelSheets().front() : o.sheet;
    const auto& sheets = reader.ExcelSheets();
    if (std::find(sheets.begin(), sheets.end(), sheet) == sheets.end()) {
        std::string names;
        for (const std::string& s : sheets)
            names += (names.empty() ? "" : "、") + s;
        return Usage("没有工作表【" + sheet + "】；工作簿中有：" + names);
    }
    // 0 lets the reader look for the title row itself; HeaderRow() then reports the row it chose.
    reader.SetHeaderRow(o.headerRow);
    // A negative count is a read error and 0 means no data rows; both end with status 2.
    const int rows = reader.DoOpenSheet(sheet);
    if (rows < 0) {
        std::cerr << "talvex-import: " << reader.GetLastError() << "\n";
        return kUsage;
    }
    if (rows == 0) {
        std::cerr << "talvex-import: 工作表【" << sheet << "】没有数据行\n";
        return kUsage;
    }
    if (reader.HeaderRow() > 1 && !o.quiet)
        std::cerr << "列标题在第" << reader.HeaderRow() << "行，上面的行不导入（--header-row 可另选）\n";

    // The proposal covers saved choices first, then the automatic rule; fromSaved counts the saved
    // ones. Each --map then overrides one field, found by name or title through SystemColumn.
    // ApplyMapping may refuse the result, for example a column that does not exist.
    int fromSaved = 0;
    std::map<std::string, std::string> mapping = ProposedMapping(reader, &fromSaved);
    for (const auto& [field, column] : o.maps) {
        const std::string name = SystemColumn(reader, field);
        if (name.empty())
            return Usage("没有系统字段【" + field + "】");
        mapping[name] = column;
    }
    if (const std::string refused = ApplyMapping(reader, mapping); !refused.empty()) {
        std::cerr << "talvex-import: " << refused << "\n";
        return kUsage;
    }
    if (fromSaved > 0 && !o.quiet)
        std::cerr << "已按上次确认的对应关系预选" << fromSaved << "项\n";
    if (!o.quiet) {
        std::cerr << "列对应（系统字段 ← 工作表列）：\n";
        for (const TMatchField& m : reader.MatchFields().field)
            for (const TDicField& f : reader.DicFields().fields)
                if (f.name == m.dicField)
                    std::cerr << "  " << f.sName << " ← " << m.xlsField << "\n";
    }

    // Built before the report file is opened, so a failure here leaves an earlier report
    // untouched.
    TClerkObj clerks;
    if (!clerks.BuildClerkStruct()) {
        std::cerr << "talvex-import: " << clerks.GetLastError() << "\n";
        return kUsage;
    }
    // Opening with trunc empties an existing report before anything is sent; CanWrite has already
    // shown that it can be created.
    std::ofstream reportFile;
    if (!o.report.empty()) {
        reportFile.open(o.report, std::ios::trunc);
        if (!reportFile)
            return Usage("无法写入文件：" + o.report);
    }
    std::ostream& report = o.report.empty() ? std::cout : reportFile;

    // Before anything is sent: a run that cannot keep its ledger does not start.
    TImportSession session(reader, clerks, global.FURL, global.FDicURL, account);
    if (!session.OpenLedger()) {
        std::cerr << "talvex-import: " << session.GetLastError() << "\n";
        return kUsage;
    }

    std::vector<TFailedRow> left;
    bool allIn = true, checkIncomplete = false, serviceGone = false;
    // In check mode a failed download of the service's data is only a warning: Check runs without
    // it, and the incomplete result later gives status 3. For example, 100 rows with 3 failing
    // give "可导入97,有问题3！".
    if (o.check) {
        const TReferenceData reference = session.DownloadReference();
        if (!reference.error.empty())
            std::cerr << "talvex-import: " << reference.error << "（相应检查未做）\n";
        const TCheckOutcome checked = session.Check(reference);
        if (!checked.ledgerError.empty())
            std::cerr << "talvex-import: 未能查对导入记录：" << checked.ledgerError << "\n";
        const TCheckResult& result = checked.result;
        checkIncomplete = !checked.Complete();
        const std::string summary =
            checkIncomplete ? "检查未完成：未能核对服务端数据（" + checked.referenceError + "）"
                            : "检查完成：可导入" + std::to_string(result.rows - result.failingRows) +
                                  ",有问题" + std::to_string(result.failingRows) + "！";
        if (o.json) {
            const auto cells = [](const std::vector<TCellProblem>& list) {
                nlohmann::json out = nlohmann::json::array();
                for (const TCellProblem& p : list)
                    out.push_back({{"row", p.row + 1}, {"column", p.column}, {"message", p.reason}});
                return out;
            };
            // Indents one tab per level. The replace handler substitutes invalid UTF-8 bytes from
            // the sheet instead of throwing, which would otherwise end the run through main's
            // catch with status 2.
            report << nlohmann::json{{"summary", summary},
                                     {"rows", result.rows},
                                     {"failingRows", result.failingRows},
                                     {"complete", !checkIncomplete},
                                     {"problems", cells(result.problems)},
                                     {"notes", cells(result.notes)}}
                          .dump(1, '\t', false, nlohmann::json::error_handler_t::replace)
                   << "\n";
        } else {
            report << "共有" << result.rows << "条记录待检查，检查情况如下:\n\n";
            for (const TCellProblem& p : result.problems)
                report << "×第【" << p.row + 1 << "】行【" << p.column << "】" << p.reason << "\n";
            for (const TCellProblem& n : result.notes)
                report << "第【" << n.row + 1 << "】行【" << n.column << "】按字典读作：" << n.reason << "\n";
            report << "\n" << summary << "\n";
        }
        // The rows that failed the check are what --failed-out receives in check mode.
        left = RowsFailingCheck(result);
        allIn = result.failingRows == 0;
    } else {
        // Confirmed by running it, as the wizard's matching page does.
        reader.SaveMapping(mapping);
        // Handlers are installed only around the upload. During the check or the setup, a signal
        // still ends the program at once.
        for (const int signal : kStopSignals)
            std::signal(signal, &OnInterrupt);
        TProgressBar bar("导入");
        // The stop callback polls interrupted between rows. The last callback prints the waiting
        // notice when the session has to wait before it can run.
        const TUploadOutcome outcome = session.Upload(
            o.again,
            [&](int done, int total) {
                if (!o.quiet)
                    bar.Update(done, total);
            },
            [] { return interrupted != 0; }, {}, {},
            [&] {
                if (!o.quiet)
                    std::cerr << "talvex-import: " << kWaitingForRun << "（Ctrl+C 停止）\n" << std::flush;
            });
        for (const int signal : kStopSignals)
            std::signal(signal, SIG_DFL);
        if (o.json) {
            report << UploadJson(outcome).dump(1, '\t', false, nlohmann::json::error_handler_t::replace)
                   << "\n";
        } else if (outcome.noRows) {
            report << "没有记录可导入！\n";
        } else {
            for (const std::string& line : outcome.report)
                report << line << "\n";
            if (!outcome.logFile.empty())
                report << "本次导入的记录已保存在：" << outcome.logFile << "\n";
        }
        if (!outcome.abortMessage.empty())
            std::cerr << "talvex-import: " << outcome.abortMessage << "\n";
        if (outcome.skipped > 0 && !o.quiet)
            std::cerr << "talvex-import: " << outcome.skipped
                      << "行已导入过或上次未确认，未再发送（报告中“跳过”的行；--again 可再次发送）\n";
        if (!outcome.serviceGone.empty()) {
            std::cerr << "talvex-import: " << outcome.serviceGone << "，导入已暂停\n";
            serviceGone = true;
        }
        left = RowsLeft(outcome.leftReasons);
        // Rows skipped because the ledger knows them as stored do not count against the run, but
        // rows skipped as sent without an answer do, like failed and unsent rows and an abort.
        allIn = outcome.failed == 0 && outcome.abortMessage.empty() && outcome.unsent == 0 &&
                outcome.skippedUnconfirmed == 0;
    }
    // Once rows may have gone in, a file that cannot be written is said but does not hide the
    // run's outcome: a script that took it for "nothing happened" would send the rows again.
    report.flush();
    // A failed write is reported but keeps the run's own status.
    if (!report)
        std::cerr << "talvex-import: 无法写入导入报告：" << (o.report.empty() ? "标准输出" : o.report)
                  << "\n";
    if (!o.failedOut.empty()) {
        std::string error;
        // Rows are written from the sheet's data with their reasons. A failure here is reported
        // but does not change the exit status.
        if (WriteFailedRows(reader.XlsData(), left, o.failedOut, error)) {
            if (!o.quiet)
                std::cerr << (o.check ? "检查未通过的" : "未导入的") << left.size() << "行已写入："
                          << o.failedOut << "\n";
        } else {
            std::cerr << "talvex-import: " << error << "\n";
        }
    }
    // For example, SIGTERM (15) gives 130 + 15 - 2 = 143.
    if (interrupted)
        return kInterrupted + interrupted - SIGINT; // 128 + the signal, as shells report it
    if (checkIncomplete || serviceGone)
        return kNoService; // the service's data could not be compared, or the service went away
    return allIn ? kAllIn : kSomeFailed;
}

} // namespace

// Help and version are answered before the parse error is looked at, so they work on any line. An
// exception from Run ends with status 2 and its message.
int main(int argc, char** argv) {
    TOptions options;
    bool help = false, version = false;
    const std::string problem = ParseOptions(argc, argv, options, help, version);
    if (help) {
        std::cout << kHelp;
        return kAllIn;
    }
    if (version) {
        std::cout << "talvex-import " << TALVEX_VERSION << "\n";
        return kAllIn;
    }
    if (!problem.empty())
        return Usage(problem);
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::cerr << "talvex-import: " << e.what() << "\n";
        return kUsage;
    }
}
