// talvex-import end to end: the built program, run as a clerk's script would run it, against a real
// talvex-service; its exit status, report, failed-rows file and what the service stored.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "common/swencrypt.h"
#include "common/fileutil.h"
#include "excelimport/importledger.h"
#include "excelimport/xlsupload.h"
#include "support/scriptedserver.h"
#include "support/serviceprocess.h"
#include "support/storereader.h"
#include "support/sheettext.h"
#include "support/tempdir.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// The exit code when the program exits normally, the negated signal number when a signal ends it
// (SIGKILL gives -9), otherwise -1. out and err hold the whole of what it wrote to standard output
// and standard error.
struct TResult {
    int status = -1;
    std::string out, err;
};

// The program runs from an application directory of its own, so what it writes beside
// itself (logs, dictionaries) stays in the test's folder.
class ImportCliTest : public ::testing::Test {
protected:
    // Runs once for the suite, so every test shares one application directory. The data tree and
    // the built executable are copied into it, and the program runs from there. Whatever it keeps
    // beside itself therefore outlives a single test unless SetUp removes it.
    static void SetUpTestSuite() {
        app = new TTempDir;
        std::filesystem::copy(std::string(TALVEX_APPDATA), app->Path(),
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(TALVEX_IMPORT_EXE, app->File("talvex-import"));
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }

    // The ledger files are cleared because the program runs from the shared directory. Left in
    // place, rows sent in one test would be skipped as already imported in the next. Each test's
    // service keeps its data under its own temporary folder.
    void SetUp() override {
        // Each test's service is new, and so is what the program remembers having sent.
        for (const char* file : {"ledger.db", "ledger.db-wal", "ledger.db-shm", "ledger.db.sending"})
            std::filesystem::remove(app->File(file));
        // An ASSERT inside SetUp stops this test before its body runs, and the service's output is
        // shown so a failed start can be diagnosed.
        service = std::make_unique<TServiceProcess>(dir.Path() + "data");
        ASSERT_TRUE(service->Running()) << service->Output();
        Configure(service->Url(), "demo", "talvex123");
        dir.Write("password", "talvex123\n");
        dir.Write("wrong-password", "nicht\n");
    }

    // The configuration with a remembered sign-in, as the desktop program leaves it.
    void Configure(const std::string& url, const std::string& account, const std::string& password,
                   bool remembered = true) {
        // An INI-style file with three sections of meaning: url is the service address, md is the
        // password in ScrambleText form, and opt is 1 when the sign-in is remembered. With opt=0
        // the program does not use md, which the forgotten-password case checks.
        dir.Write("system.webconfig", "[web]\nurl=" + url + "\n[user]\nid=" + account +
                                          "\nmd=" + ScrambleText(password) +
                                          "\nopt=" + (remembered ? "1" : "0") + "\n");
    }

    // Synchronous: it starts the program and then blocks until the program has exited and its
    // output has been read back.
    TResult Import(std::vector<std::string> args) { return Wait(Start(std::move(args))); }

    // The program started in the background; Wait collects what it said.
    pid_t Start(std::vector<std::string> args) {
        // The executable path and --config go first, so every run reads this test's configuration,
        // and the caller's arguments follow them unchanged.
        args.insert(args.begin(), {app->File("talvex-import"), "--config", dir.File("system.webconfig")});
        const std::string outFile = dir.File("stdout"), errFile = dir.File("stderr");
        // The child changes to the test folder, so relative output paths land there. Its standard
        // output and standard error go to files that are truncated for each run. HOME points at
        // the test folder, so the program reads and writes nothing in the real home directory. The
        // child inherits the parent's environment and standard input at the fork.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // _exit leaves the child without running the parent's exit handlers or flushing its
            // copied stdio buffers. 127 marks a child that never got to run the program.
            if (::chdir(dir.Path().c_str()) != 0)
                ::_exit(127);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::setenv("HOME", dir.Path().c_str(), 1);
            ExecInChild(std::move(args));
        }
        return pid;
    }
    // The files are read only after waitpid returns, so they hold everything the program wrote.
    TResult Wait(pid_t pid) {
        TResult r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // 130 and 143 come back as normal exits: the program catches SIGINT and SIGTERM itself and
        // exits with 128 plus the signal. Only an uncatchable SIGKILL shows up as a negative
        // value.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
        r.out = dir.Read("stdout");
        r.err = dir.Read("stderr");
        return r;
    }

    // The test's service started again on its data, each reply waiting delayMs (0: as it was).
    void RestartService(int delayMs) {
        // The old process is ended first, so two services never run on the same data folder. The
        // configuration is then rewritten with the new process's Url.
        service.reset();
        service = std::make_unique<TServiceProcess>(
            dir.Path() + "data", std::vector<std::string>{"--delay-ms", std::to_string(delayMs)});
        ASSERT_TRUE(service->Running()) << service->Output();
        Configure(service->Url(), "demo", "talvex123");
    }

    // One number out of the program's import ledger.
    static int LedgerCount(const std::string& where) {
        // An empty answer counts as 0. For example, with no WHERE clause the query is a plain
        // count of the sent table.
        const std::string n = Ledger("SELECT COUNT(*) FROM sent" + (where.empty() ? "" : " WHERE " + where));
        return n.empty() ? 0 : std::stoi(n);
    }
    static std::string Ledger(const std::string& sql) {
        // A fresh reader is opened for each query, so polling sees whatever the running program
        // has committed by then.
        return TStoreReader(app->File("ledger.db")).One(sql);
    }

    // Waits, within a bound, until the condition holds.
    static bool WaitFor(const std::function<bool()>& condition,
                        std::chrono::steady_clock::duration bound = std::chrono::seconds(20)) {
        // The condition is always checked at least once. It is then retried every 20 ms, and false
        // comes back only after the deadline has passed with the condition still failing.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Attendance of the first employee on `count` different days.
    std::string ManyDays(const std::string& name, int count) {
        // The employee's real name is fetched from the service, so every row passes the job-number
        // and name check.
        const std::string first = Query("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
        std::string text = "工号,姓名,考勤日期\r\n";
        for (int i = 0; i < count; ++i) {
            char date[16];
            // The month is 1 + i/28 and the day is 1 + i%28, so no date is ever invalid and each i
            // gives a different date. For example, i=29 gives 2024-02-02, and 40 rows cover
            // January 1–28 and February 1–12. The kill test's no-duplicate query relies on this.
            std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i / 28, 1 + i % 28);
            text += "XH0001," + first + "," + date + "\r\n";
        }
        dir.Write(name, text);
        return dir.File(name);
    }

    // Runs SQL against the service's own store and returns its single value as text.
    std::string Query(const std::string& sql) { return service->Query(sql); }

    // An attendance export: the first employee, once under a wrong name, once on a day that does not exist.
    std::string Attendance(const std::string& name, const std::string& jobNoTitle = "工号") {
        const std::string first = Query("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
        dir.Write(name, "\xEF\xBB\xBF" + jobNoTitle +
                            ",姓名,考勤日期,考勤状态\r\n"
                            "XH0001," +
                            first +
                            ",2024-05-06,正常\r\n"
                            "XH0001,不是" +
                            first +
                            ",2024-05-07,正常\r\n"
                            "XH0001," +
                            first +
                            ",2024-02-30,正常\r\n"
                            "XH0001," +
                            first + ",2024/5/8,正常\r\n");
        return dir.File(name);
    }

    // The application directory is shared by the whole suite; dir and service are new for each
    // test, since gtest builds a fixture per test.
    static TTempDir* app;
    TTempDir dir;
    std::unique_ptr<TServiceProcess> service;
};

TTempDir* ImportCliTest::app = nullptr;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Exit status 1 means some rows failed. The failed-rows workbook has the source titles plus a
// reason column and keeps only the two failed rows, so it is 3 rows with the header.
TEST_F(ImportCliTest, UploadsWithTheRememberedSignInAndHandsBackTheRowsLeft) {
    const std::string file = Attendance("考勤.csv");
    const TResult r = Import({"--kind", "attendance", "--failed-out", dir.File("失败行.xlsx"), file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.out, "共有4记录待导入，导入情况如下:"
                           "\n\n导入第【1】行成功！\n×导入第【2】行错误：工号【XH0001】与姓名【不是"))
        << r.out;
    EXPECT_TRUE(Has(
        r.out,
        "×导入第【3】行错误：考勤日期格式错误：2024-02-30\n导入第【4】行成功！\n\n导入完成：成功2,失败2！"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "本次导入的记录已保存在：" + app->Path() + "logs/")) << r.out;
    // The progress lines go to standard error, because standard output here is a file.
    EXPECT_TRUE(Has(r.err, "导入 4/4 行")) << r.err; // plain progress lines when not on a terminal
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "2");

    // left[2] is the second failed row, the February 30 one: index 2 is its date column and index
    // 4 the added reason.
    const auto left = ReadBackFirstSheet(dir.File("失败行.xlsx"));
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], (std::vector<std::string>{"工号", "姓名", "考勤日期", "考勤状态", "失败原因"}));
    EXPECT_EQ(left[2][2], "2024-02-30");
    EXPECT_EQ(left[2][4], "考勤日期格式错误：2024-02-30");

    // The mapping it used is remembered for the next file with these titles.
    const TResult again = Import({"--kind", "attendance", "--check", Attendance("again.csv")});
    // This second run uses a new file with the same column titles. The mapping confirmed by the
    // first run is reported as preselected on standard error.
    EXPECT_TRUE(Has(again.err, "已按上次确认的对应关系预选")) << again.err;
}

// With --report the summary goes to the file and standard output stays empty. The check's status
// is 1 when any row would fail and 0 when all would pass, and it stores nothing either way.
TEST_F(ImportCliTest, CheckSendsNothingAndItsStatusSaysWhetherAllWouldGoIn) {
    const std::string file = Attendance("考勤.csv");
    const std::string before = Query("SELECT COUNT(*) FROM attendance");
    TResult r = Import({"--kind", "attendance", "--check", "--report", dir.File("report.txt"), "--failed-out",
                        dir.File("bad.xlsx"), file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string report = dir.Read("report.txt");
    EXPECT_TRUE(Has(report, "×第【2】行【姓名】工号【XH0001】与姓名【不是")) << report;
    EXPECT_TRUE(Has(report, "×第【3】行【考勤日期】考勤日期格式错误：2024-02-30")) << report;
    EXPECT_TRUE(Has(report, "检查完成：可导入2,有问题2！")) << report;
    EXPECT_EQ(ReadBackFirstSheet(dir.File("bad.xlsx")).size(), 3u);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), before);

    const std::string first = Query("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    // A file with LF line endings and no byte order mark, with one valid row. Importing it for
    // real must add exactly one record.
    dir.Write("good.csv", "工号,姓名,考勤日期\nXH0001," + first + ",2024-05-06\n");
    r = Import({"--kind", "attendance", "--check", dir.File("good.csv")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "检查完成：可导入1,有问题0！")) << r.out;
    r = Import({"--kind", "attendance", dir.File("good.csv")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), std::to_string(std::stoi(before) + 1));
}

// The job-number title is renamed so automatic matching fails: a missing key field is a usage
// error, status 2.
TEST_F(ImportCliTest, AColumnTheRuleCannotFindIsNamedWithMap) {
    const std::string file = Attendance("考勤.csv", "员工编号");
    TResult r = Import({"--kind", "attendance", "--check", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "关键字段【工号】必须选择！")) << r.err;
    // --map takes the system field's title on the left and the file's column title on the right.
    // Once the column is mapped, the file checks like the standard one.
    r = Import({"--kind", "attendance", "--check", "--map", "工号=员工编号", file});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.out, "检查完成：可导入2,有问题2！")) << r.out;
    // The internal field name works on the left as well. Mapping the date to the ignore marker
    // leaves every row's date empty, so each row reports it.
    r = Import(
        {"--kind", "attendance", "--check", "--map", "jobNo=员工编号", "--map", "attDate=<忽略>", file});
    EXPECT_TRUE(Has(r.out, "考勤日期不能为空（未选择对应列）")) << r.out;
}

// Status 0 means help or version, 2 a usage, file or missing-credentials problem, 3 a rejected
// sign-in, and 4 an unreachable service.
TEST_F(ImportCliTest, UsageFileAndSignInErrorsHaveTheirOwnStatus) {
    const std::string file = Attendance("考勤.csv");
    dir.Write("not-a-workbook.xlsx", "PK\x03\x04 not really");
    struct TCase {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // Worth noting among the cases: --help wins even after an unknown option, and both the "--opt
    // value" and "--opt=value" forms are parsed. After "--" every argument is a file, even
    // "--help". A second file is refused. A directory for --failed-out is refused, and so is the
    // input file itself as --report.
    const std::vector<TCase> cases = {
        {{"--help"}, 0, ""},
        {{file}, 2, "缺少 --kind"},
        {{"--kind", "holidays", file}, 2, "--kind 须为"},
        {{"--kind", "attendance"}, 2, "缺少要导入的文件"},
        {{"--kind", "attendance", "--frobnicate", file}, 2, "未知选项 --frobnicate"},
        {{"--kind", "attendance", dir.File("missing.xlsx")}, 2, "文件不存在"},
        {{"--kind", "attendance", dir.File("not-a-workbook.xlsx")}, 2, "文件已损坏：not-a-workbook.xlsx"},
        {{"--kind", "attendance", "--sheet", "没有", file}, 2, "没有工作表【没有】"},
        {{"--kind", "attendance", "--map", "工资=工号", file}, 2, "没有系统字段【工资】"},
        {{"--kind", "attendance", "--map", "姓名", file}, 2, "--map 须写成 FIELD=COLUMN"},
        {{"--kind", "attendance", "--report", dir.File("no/dir/r.txt"), file}, 2, "无法写入文件"},
        {{"--kind", "attendance", "--account", "demo", "--password-file", dir.File("wrong-password"), file},
         3,
         "登录失败"},
        {{"--kind", "attendance", "--account", "someone-else", file}, 2, "没有可用的登录账号或密码"},
        {{"--kind", "attendance", "--failed-out", dir.Path(), file}, 2, "无法写入文件"},
        {{"--kind", "attendance", "--report", file, file}, 2, "无法写入文件"},
        {{"--frobnicate", "--help"}, 0, ""},
        {{"--kind=attendance", "--frobnicate=1", file}, 2, "未知选项 --frobnicate"},
        {{"--kind=attendance", "--check=yes", file}, 2, "选项 --check 不带参数值"},
        {{"--kind=attendance", "--sheet=没有", file}, 2, "没有工作表【没有】"},
        {{"--kind", "attendance", "--", "--help"}, 2, "文件不存在：--help"},
        {{"--kind", "attendance", file, "--", "-x.csv"}, 2, "只能导入一个文件"},
    };
    // An empty expected text matches any standard error, so the help cases check the status only.
    for (const TCase& c : cases) {
        const TResult r = Import(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.front() << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.said)) << c.args.front() << ": " << r.err;
    }
    // --version is answered before --kind is validated, and its output is exactly the name, the
    // version and a newline.
    const TResult version = Import({"--kind", "nonsense", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "talvex-import " TALVEX_VERSION "\n");
    const TResult help = Import({"--help"});
    for (const char* word : {"用法 Usage", "--kind", "--sheet", "--map", "--check", "--failed-out",
                             "--report", "--config", "--account", "--password-file", "退出状态 Exit status"})
        EXPECT_TRUE(Has(help.out, word)) << word;

    // A password the clerk did not choose to remember is not used.
    Configure(service->Url(), "demo", "talvex123", false);
    // The scrambled password is still in the file, but with opt=0 no credentials are available, so
    // the run stops with 2 before sending anything.
    const TResult forgotten = Import({"--kind", "attendance", file});
    EXPECT_EQ(forgotten.status, 2) << forgotten.err;
    EXPECT_TRUE(Has(forgotten.err, "没有可用的登录账号或密码")) << forgotten.err;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "0");

    // A password the program put in the desktop's keyring, run where there is no keyring.
    dir.Write("system.webconfig", "[web]\nurl=" + service->Url() + "\n[user]\nid=demo\nmd=@keyring\nopt=1\n");
    // The child inherits the environment at the fork, so the bus address is pointed at a socket
    // that does not exist just around this one run. It is then put back as it was, so later runs
    // and tests see the original environment.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedBus = bus ? bus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
    const TResult noKeyring = Import({"--kind", "attendance", file});
    if (bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The message says the remembered password is in the desktop keyring, and nothing is sent.
    EXPECT_EQ(noKeyring.status, 2) << noKeyring.err;
    EXPECT_TRUE(Has(noKeyring.err, "记住的密码在桌面密钥环中")) << noKeyring.err;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "0");

    // The address is copied before the service object is destroyed, for use in the expected
    // message.
    const std::string url = service->Url();
    service.reset(); // nobody answers any more
    const TResult gone =
        Import({"--kind", "attendance", "--account", "demo", "--password-file", dir.File("password"), file});
    // Status 4 means no connection. Only the start of the refusal message is matched, because the
    // port differs from run to run.
    EXPECT_EQ(gone.status, 4) << gone.err;
    EXPECT_TRUE(
        Has(gone.err, "无法连接服务端 " + url + "：服务端无响应当前服务请求！（连接被拒绝：127.0.0.1:"))
        << gone.err;
}

// In this test, -q must leave standard error empty, and the JSON report goes to standard output.
TEST_F(ImportCliTest, ScriptsGetStandardInputQuietRunsAndAJsonReport) {
    const std::string file = Attendance("rows.csv");
    // The CSV comes on standard input, as from a pipe.
    pid_t pid = 0;
    {
        // The file is placed on descriptor 0 only around the fork, so the child reads it as
        // standard input, "-". The parent's own standard input is restored right after.
        const int in = ::open(file.c_str(), O_RDONLY);
        const int saved = ::dup(0);
        ::dup2(in, 0);
        pid = Start({"-q", "--report-format=json", "--kind", "attendance", "-"});
        ::dup2(saved, 0);
        ::close(saved);
        ::close(in);
    }
    const TResult r = Wait(pid);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "") << "quiet: no progress and no notes";
    // With exceptions off, bad JSON parses to a discarded value, so the is_object check fails
    // instead of throwing.
    const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << r.out;
    EXPECT_EQ(report["stored"], 2);
    EXPECT_EQ(report["failed"], 2);
    EXPECT_EQ(report["summary"], "导入完成：成功2,失败2！");
    ASSERT_EQ(report["rows"].size(), 4u);
    // Rows are numbered from 1 over the data rows, the header left out; each row carries its state
    // and, when it failed, the message.
    EXPECT_EQ(report["rows"][0]["row"], 1);
    EXPECT_EQ(report["rows"][0]["state"], "stored");
    EXPECT_EQ(report["rows"][2]["row"], 3);
    EXPECT_EQ(report["rows"][2]["state"], "failed");
    EXPECT_EQ(report["rows"][2]["message"], "考勤日期格式错误：2024-02-30");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "2");

    // Standard input can feed only one of the password file and the data file, so naming it for
    // both is a usage error.
    EXPECT_EQ(Import({"--kind", "attendance", "--password-file", "-", "-"}).status, 2)
        << "standard input serves one of them only";
}

// A failed check of the service's lists ends with status 3, never as a pass, and no row is sent.
TEST_F(ImportCliTest, ACheckThatCannotFetchTheServicesListsSaysSoAndEndsWith3) {
    const std::string file = Attendance("考勤.csv");
    // A service that signs the clerk in and then refuses every other request.
    TScriptedServer scripted;
    // Every request without a queued reply gets a FAIL answer. The one pushed reply is a
    // successful sign-in with a session cookie, so sign-in succeeds and each list download then
    // fails.
    scripted.SetDefault(
        TScriptedReply(200, "application/json; charset=UTF-8", R"({"flag":"FAIL","info":"服务维护中"})"));
    scripted.Push(TScriptedReply(
        200, "application/json; charset=UTF-8",
        R"({"data":[{"companyName":"星河","employeeId":3,"employeeName":"吴明"}],"flag":"SUCCESS"})",
        {"TALVEXSID=scripted; Path=/; HttpOnly"}));
    Configure(scripted.BaseUrl(), "demo", "talvex123");
    const TResult r = Import({"--kind", "attendance", "--check", file});
    EXPECT_EQ(r.status, 3) << r.err;
    for (const char* list : {"下载员工列表失败：服务维护中", "下载部门列表失败：服务维护中",
                             "下载职位列表失败：服务维护中", "相应检查未做"})
        EXPECT_TRUE(Has(r.err, list)) << list << ": " << r.err;
    EXPECT_TRUE(Has(r.out, "检查未完成：未能核对服务端数据（下载员工列表失败")) << "never a pass: " << r.out;
    for (const TRecordedRequest& request : scripted.Requests())
        EXPECT_FALSE(Has(request.target, "insertAttendance")) << "a check sends no row";
}

// SIGKILL cannot be caught, so the program gets no chance to tidy up its ledger.
TEST_F(ImportCliTest, AProgramKilledMidRunLeavesALedgerThatTheNextRunHonours) {
    // Slow replies, so that the program is surely killed with rows still to send.
    ASSERT_NO_FATAL_FAILURE(RestartService(150));
    // With replies delayed 150 ms and 30 rows, waiting for 3 stored rows still leaves rows unsent
    // when the kill comes.
    const std::string file = ManyDays("days.csv", 30);
    const pid_t pid = Start({"--kind", "attendance", file});
    ASSERT_TRUE(WaitFor([] { return LedgerCount("state = 'stored'") >= 3; }));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid).status, -SIGKILL);
    // The run's last entries are still in its journal: the next one to open the ledger folds them.
    ASSERT_TRUE(std::filesystem::exists(app->File("ledger.db.sending")));
    {
        // Opening the ledger folds the leftover .sending journal into it and removes the journal.
        // The inner scope closes the ledger again before the program's next run opens it.
        TImportLedger ledger;
        ASSERT_TRUE(ledger.Open(app->File("ledger.db"), 365)) << ledger.GetLastError();
    }
    EXPECT_FALSE(std::filesystem::exists(app->File("ledger.db.sending")));
    // What the service has now, and what the ledger says of it. The request in flight at the
    // kill still reaches the service, unless the kill came before it left.
    const int written = LedgerCount("");
    // This waits up to 2 s for a request that was in flight to land. Its result is ignored,
    // because the kill may have come before that request left.
    WaitFor([&] { return Query("SELECT COUNT(*) FROM attendance") == std::to_string(written); },
            std::chrono::seconds(2));
    // The service holds at least every row confirmed as stored and at most every row written to
    // the ledger. The rows still in state 'sending' are the ones whose fate is unknown.
    const int inBefore = std::stoi(Query("SELECT COUNT(*) FROM attendance"));
    const int unconfirmed = LedgerCount("state = 'sending'");
    EXPECT_GE(inBefore, LedgerCount("state = 'stored'"));
    EXPECT_LE(inBefore, written) << "nothing reached the service without being written down first";
    EXPECT_LE(unconfirmed, 4) << "at most the lanes were in flight";

    // Every row in the ledger is skipped, including unconfirmed ones, which end up in the
    // failed-rows file. That is why the status is 1 when there are any. For example, with 5 rows
    // written the summary reads success 25, failed 0, skipped 5.
    const TResult again = Import({"--kind", "attendance", "--failed-out", dir.File("left.xlsx"), file});
    EXPECT_EQ(again.status, unconfirmed > 0 ? 1 : 0) << again.err;
    EXPECT_TRUE(Has(again.err, std::to_string(written) + "行已导入过或上次未确认，未再发送")) << again.err;
    EXPECT_TRUE(Has(again.out, "跳过第【1】行：此行已于")) << again.out;
    EXPECT_TRUE(Has(again.out, "导入完成：成功" + std::to_string(30 - written) + ",失败0,跳过" +
                                   std::to_string(written) + "！"))
        << again.out;
    // The rows not yet sent are added exactly once. No attDate may appear twice, because ManyDays
    // gives each row its own date.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), std::to_string(inBefore + 30 - written));
    EXPECT_EQ(
        Query("SELECT COUNT(*) FROM (SELECT attDate FROM attendance GROUP BY attDate HAVING COUNT(*) > 1)"),
        "0")
        << "nothing stored twice";
    // The rows left to look at are the unconfirmed ones, said as such.
    const auto left = ReadBackFirstSheet(dir.File("left.xlsx"));
    // The header plus one row per unconfirmed entry, each with the not-confirmed reason as its
    // last column.
    ASSERT_EQ(left.size(), static_cast<size_t>(1 + unconfirmed));
    for (size_t i = 1; i < left.size(); ++i)
        EXPECT_EQ(left[i].back(), "上次发送后服务端未答复，可能已导入，请在服务端核对");
}

// A ledger held open in this process with BeginRun makes the program wait before sending. Both
// outcomes are run in turn: Ctrl+C while it waits, and the other run ending.
TEST_F(ImportCliTest, ASecondRunWaitsForTheOneSendingAndMayBeStoppedMeanwhile) {
    const std::string file = ManyDays("days.csv", 3);
    // kWaitingForRun is the program's waiting note; the test matches it on standard error with the
    // program's name in front and the Ctrl+C hint after it.
    const std::string waiting = std::string("talvex-import: ") + kWaitingForRun + "（Ctrl+C 停止）";
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped while waiting" : "goes on after the other run");
        // Another run (the wizard's, say) is sending.
        TImportLedger other;
        ASSERT_TRUE(other.Open(app->File("ledger.db"), 365)) << other.GetLastError();
        ASSERT_TRUE(other.BeginRun()) << other.GetLastError();
        const pid_t pid = Start({"--kind", "attendance", file});
        // Nothing may be stored while it waits. The test stops the program only after the waiting
        // note shows, so SIGINT arrives during the wait itself.
        ASSERT_TRUE(WaitFor([&] { return Has(dir.Read("stderr"), waiting); })) << dir.Read("stderr");
        EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "0") << "nothing goes while it waits";
        if (stopped)
            ::kill(pid, SIGINT);
        else
            ASSERT_TRUE(other.EndRun()) << other.GetLastError();
        // Stopped: exit 130, and all 3 rows are reported as not imported. Released: the program
        // goes on, and all 3 are stored with status 0.
        const TResult r = Wait(pid);
        if (stopped) {
            EXPECT_EQ(r.status, 130) << r.err;
            EXPECT_TRUE(Has(r.out, "导入已终止：成功0，失败0，未导入3")) << r.out;
            EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "0");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "3");
        }
    }
}

// The same data and the same input file are used three times. The ledger makes each later run skip
// what earlier runs stored.
TEST_F(ImportCliTest, AServiceThatGoesAwayEndsWith3AndCtrlCWith130) {
    ASSERT_NO_FATAL_FAILURE(RestartService(100));
    const std::string file = ManyDays("days.csv", 40);
    pid_t pid = Start({"--kind", "attendance", "--failed-out", dir.File("left.xlsx"), file});
    ASSERT_TRUE(WaitFor([] { return LedgerCount("state = 'stored'") >= 2; }));
    const std::string url = service->Url();
    // The service is stopped mid-run: the program ends with 3, and the last row left carries the
    // paused reason.
    service->Stop();
    TResult r = Wait(pid);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "服务端无响应（地址 " + url + "：")) << r.err;
    EXPECT_TRUE(Has(r.out, "导入已终止：成功")) << r.out;
    auto left = ReadBackFirstSheet(dir.File("left.xlsx"));
    ASSERT_GT(left.size(), 1u);
    EXPECT_EQ(left.back().back(), "未导入：服务端无响应，导入已暂停");

    // Back again; the clerk stops the rest with Ctrl+C.
    ASSERT_NO_FATAL_FAILURE(RestartService(100));
    // The stored count is read after the restart, so the wait needs fresh progress from this run
    // before Ctrl+C.
    const int stored = LedgerCount("state = 'stored'");
    pid = Start({"--kind", "attendance", "--failed-out", dir.File("left.xlsx"), file});
    ASSERT_TRUE(WaitFor([&] { return LedgerCount("state = 'stored'") > stored; }));
    ::kill(pid, SIGINT);
    r = Wait(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(Has(r.out, "导入已终止：成功")) << r.out;
    left = ReadBackFirstSheet(dir.File("left.xlsx"));
    ASSERT_GT(left.size(), 1u);
    EXPECT_EQ(left.back().back(), "未导入：导入已停止");

    // What a service manager sends stops it the same way, report and rows left written.
    const int before = LedgerCount("state = 'stored'");
    // The "--opt=value" forms are used here. SIGTERM ends the program with 143, and the report and
    // rows-left file are still written.
    pid = Start({"--kind=attendance", "--report=" + dir.File("report.txt"),
                 "--failed-out=" + dir.File("left.xlsx"), file});
    ASSERT_TRUE(WaitFor([&] { return LedgerCount("state = 'stored'") > before; }));
    ::kill(pid, SIGTERM);
    r = Wait(pid);
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_TRUE(Has(dir.Read("report.txt"), "导入已终止：成功")) << dir.Read("report.txt");
    EXPECT_GT(ReadBackFirstSheet(dir.File("left.xlsx")).size(), 1u);
}

// A directory is imported file by file. The exact comparison below expects them reported in name
// order, hence the number prefixes.
TEST_F(ImportCliTest, ResumesGoUpOnceEachAndEveryFileSaysHowItWent) {
    const std::string forms = std::string(TALVEX_TEST_DATA) + "/resumes/forms/";
    std::filesystem::create_directories(dir.File("in"));
    std::filesystem::create_directories(dir.File("left"));
    std::filesystem::copy_file(forms + "person.docx", dir.File("in/1-person.docx"));
    std::filesystem::copy_file(forms + "person.pdf", dir.File("in/2-person.pdf"));
    dir.Write("in/3-note.txt", "请于周五前把报销单交到财务室。\n");
    dir.Write("in/4-noname.txt", "姓名：\n性别：男\n手机：13912345678\n");
    // Counts the résumés stored under the name parsed from the sample forms.
    const auto stored = [&] { return service->Query("SELECT COUNT(*) FROM resume WHERE name = '苏婉清'"); };

    // A check parses and prints what it found but sends nothing, and its status is 1 because some
    // files would not go in.
    const TResult check = Import({"--kind", "resume", "--check", dir.File("in")});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_TRUE(Has(check.out, "格式：pdf\n简历类型：通用简历\nname=苏婉清\n")) << check.out;
    EXPECT_EQ(stored(), "0") << "a check sends nothing";

    // The second file duplicates the first within this batch. The third matches no parsing setup,
    // and the fourth has no name, so the service refuses it. Each file that did not go up is
    // copied into the failed-out directory; the uploaded one is not.
    const TResult r = Import({"--kind", "resume", "--failed-out", dir.File("left"), "--report",
                              dir.File("report.txt"), dir.File("in")});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = {
        "1-person.docx：上传成功",
        "2-person.pdf：疑似重复：与本批文件【1-person.docx】重复",
        "3-note.txt：未识别：当前简历未能找到匹配的解析配置文件！",
        "4-noname.txt：上传失败：上传简历失败！姓名不能为空",
    };
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(dir.Read("report.txt"), expected);
    EXPECT_EQ(stored(), "1");
    for (const char* name : {"2-person.pdf", "3-note.txt", "4-noname.txt"})
        EXPECT_TRUE(std::filesystem::exists(dir.File(std::string("left/") + name))) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.File("left/1-person.docx")));

    // Now the service has it: the same file again is a duplicate, unless the clerk says otherwise.
    const TResult again = Import({"--kind", "resume", dir.File("in/2-person.pdf")});
    // Once the service has the résumé, the same file is a duplicate against the service (status
    // 1). --allow-duplicates uploads it anyway, making 2 stored.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "2-person.pdf：疑似重复：与服务端简历【苏婉清 139-0000-1234】重复\n");
    const TResult forced = Import({"--kind", "resume", "--allow-duplicates", dir.File("in/2-person.pdf")});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(stored(), "2");

    // Port 1 on the loopback address, where the test expects nothing to listen, gives status 4.
    Configure("http://127.0.0.1:1", "demo", "talvex123");
    EXPECT_EQ(Import({"--kind", "resume", dir.File("in/1-person.docx")}).status, 4) << "no service";
}

namespace {

// Runs the command through the shell and returns its standard output, read until the end. A failed
// popen gives an empty string, and the exit status is not looked at.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[512];
        while (const size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace

// The manual page and the shell completion are written by hand beside --help: every option
// --help names must be in both.
TEST(ImportDocumentation, TheManualPageAndTheCompletionNameEveryOption) {
    // The executable path is single-quoted, so spaces in it survive the shell.
    const std::string help = Output(std::string("'") + TALVEX_IMPORT_EXE + "' --help");
    std::set<std::string> options;
    // An option starts a line or follows whitespace, a slash or an opening parenthesis. Long
    // options are lower-case with hyphens, and the short ones are -q and -h. For example,
    // "-q/--quiet" yields both -q and --quiet, and "--kind=attendance" yields --kind.
    const std::regex option(R"((^|[\s/(])(--[a-z][a-z-]*|-[qh])\b)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        if ((*it)[2] != "--name") // "--name=value", the form of every option with a value
            options.insert((*it)[2]);
    // The lower bound catches empty help output or a pattern that no longer matches.
    ASSERT_GT(options.size(), 15u) << help;
    std::string manual;
    ASSERT_TRUE(ReadWholeFile(std::string(TALVEX_PACKAGING) + "/man/talvex-import.1", manual));
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-"); // roff writes a hyphen as \-
    std::string completion;
    const std::string completionFile = std::string(TALVEX_PACKAGING) + "/completion/talvex-import";
    ASSERT_TRUE(ReadWholeFile(completionFile, completion));
    for (const std::string& name : options) {
        EXPECT_NE(manual.find(name), std::string::npos) << name << " is not in the manual page";
        EXPECT_NE(completion.find(name), std::string::npos) << name << " is not completed";
    }
    // Sourcing the completion in bash must register the _talvex_import function for talvex-import.
    EXPECT_NE(Output("bash -c 'source \"" + completionFile + "\" && complete -p talvex-import' 2>&1")
                  .find("_talvex_import"),
              std::string::npos)
        << "the completion loads in bash";
}

// The display variables are removed from the environment, so a program that looked for a display
// first would fail or hang here.
TEST(DesktopProgram, VersionAndHelpNeedNoDisplay) {
    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        // No display and no platform: the program must answer before it looks for one.
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                                    TALVEX_PROGRAM_EXE + "' " + option + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[512];
        while (const size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            out.append(chunk, n);
        // pclose returns the shell's wait status, decoded with the same macros as waitpid.
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        // --version gives the desktop program's name and version. Its --help must point the reader
        // to talvex-import --help.
        if (std::string(option) == "--version") {
            EXPECT_EQ(out, std::string("talvexredo ") + TALVEX_VERSION + "\n");
        } else {
            EXPECT_NE(out.find("talvex-import --help"), std::string::npos) << out;
        }
    }
}
