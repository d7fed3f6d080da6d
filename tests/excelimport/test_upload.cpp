// Upload runs against a real talvex-service: what it stored, the report, the counts, the stop.
#include <filesystem>

#include <sqlite3.h>

#include "excelimport/uploadfixture.h"
#include "protocol/httpclient.h"
#include "protocol/sessionsignin.h"
#include "support/demosignin.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Tests that drive the fixture's Run over one sheet of a record kind (a header row, then data
// rows, plus header-to-field matches) against a running service. Each test then checks the
// returned TUploadOutcome (report lines, counts, summary, reasons for rows left behind), what the
// service stored (through Query on its database) and how many records stay in the reader's
// XlsData. Optional arguments to Run add a stop callback, a lane count and a progress callback.
// configure wraps the per-run setup of TXlsUploadRun. UseLedger and the session sign-in helpers
// switch on the sent-row ledger and session renewal that the later tests rely on. reader.reset()
// comes before each further Run in a test, so the counts read from reader afterwards belong to
// that run alone.
TCell Txt(const std::string& text) {
    return text;
}

// Builds a zero-padded ISO date as text, e.g. Date(2024, 2, 5) gives "2024-02-05"; the later tests
// use it to give every row its own distinct date.
std::string Date(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

} // namespace

// Date cells come in three spellings (dashes, slashes, dots) and must all be stored as ISO dates.
// N002's regular-staff date, 2019-01-01, is earlier than its entry date, 2020-01-01, so that row
// must be refused while N001 goes in.
TEST_F(UploadTest, BaseDataWithCodesAndDates) {
    const TUploadOutcome out =
        Run(xlsBase,
            {{S("工号"), S("姓名"), S("性别"), S("学历"), S("婚姻状况"), S("出生日期"), S("入职日期"),
              S("转正日期"), S("部门"), S("职位"), S("手机"), S("电子邮箱")},
             {S("N001"), S("林晓"), S("女"), S("硕士"), S("未婚"), S("1992-04-05"), S("2021/3/1"),
              S("2021.6.1"), S("财务部"), S("会计"), S("13900000001"), S("lin+x@example.cn")},
             {S("N002"), S("高远"), S("男"), S("本科"), S("已婚"), S("1988-11-30"), S("2020-01-01"),
              S("2019-01-01"), S("市场部"), S("市场专员"), S(""), S("")}},
            {{"工号", "工号"},
             {"姓名", "姓名"},
             {"性别", "性别"},
             {"学历", "学历"},
             {"婚姻状况", "婚姻状况"},
             {"出生日期", "出生日期"},
             {"入职日期", "入职日期"},
             {"转正日期", "转正日期"},
             {"部门", "部门"},
             {"职位", "职位"},
             {"手机", "手机"},
             {"电子邮箱", "电子邮箱"}});
    // The report is a heading, a blank line, one line per row, another blank and the summary: 2 +
    // 2 + 2 = 6 lines here.
    EXPECT_EQ(out.report, (std::vector<std::string>{
                              "共有2员工待导入，导入明细如下:", "", "导入第【1】行成功！员工：【林晓】",
                              "×导入第【2】行错误：转正日期早于入职日期", "", "导入完成：成功1,失败1！"}));
    // Coded fields are stored as numbers, as the expected text shows: 女 as 2, 硕士 as 6, 未婚 as 1.
    EXPECT_EQ(
        Query("SELECT gender, education, maritalStatus, dateOfBirth, dateOfEntrant, regularStaff, orgName,"
              " posName, empEmail FROM employee WHERE employeeCode = 'N001'"),
        "2,6,1,1992-04-05,2021-03-01,2021-06-01,财务部,会计,lin+x@example.cn");
    EXPECT_EQ(reader->XlsData().RecordCount(), 1) << "the failed row stays to be mended";
}

// Each case sends one row for XH0001 under the fixture's firstName and compares one query's joined
// result with the stored text it expects.
TEST_F(UploadTest, EveryOtherKindIsStored) {
    struct TKindCase {
        TClerkXlsType kind;
        TSheetRows rows;
        // Pairs of sheet header and target field; in every case here the two names are the same.
        std::vector<std::pair<std::string, std::string>> matches;
        std::string query, stored;
    };
    const std::vector<TKindCase> cases = {
        {xlsCheckIn,
         {{S("工号"), S("姓名"), S("考勤日期"), S("考勤时间"), S("考勤状态"), S("考勤地点")},
          {S("XH0001"), Txt(firstName), S("2024-05-06"), S("09:02"), S("迟到"), S("总部")}},
         {{"工号", "工号"},
          {"姓名", "姓名"},
          {"考勤日期", "考勤日期"},
          {"考勤时间", "考勤时间"},
          {"考勤状态", "考勤状态"},
          {"考勤地点", "考勤地点"}},
         "SELECT employeeCode, attDate, attTime, attStatus, attLocation FROM attendance",
         "XH0001,2024-05-06,09:02,迟到,总部"},
        {xlsPayment,
         {{S("工号"), S("姓名"), S("发薪月份"), S("实发工资"), S("基本工资"), S("社保个人部分")},
          {S("XH0001"), Txt(firstName), S("2024-05"), S("7500"), S("6000"), S("480.5")}},
         {{"工号", "工号"},
          {"姓名", "姓名"},
          {"发薪月份", "发薪月份"},
          {"实发工资", "实发工资"},
          {"基本工资", "基本工资"},
          {"社保个人部分", "社保个人部分"}},
         "SELECT s.esMonth, s.esRealWage, i.columnName, i.columnValue, i.structType FROM salary s JOIN "
         "salary_item i"
         " ON i.salaryId = s.id WHERE i.columnValue <> '' ORDER BY i.rowid",
         "2024-05,7500,基本工资,6000,1|2024-05,7500,社保个人部分,480.5,4"},
        {xlsTrain,
         {{S("工号"), S("姓名"), S("培训课程"), S("开始日期")},
          {S("XH0001"), Txt(firstName), S("消防安全"), S("2024-03-01")}},
         {{"工号", "工号"}, {"姓名", "姓名"}, {"培训课程", "培训课程"}, {"开始日期", "开始日期"}},
         "SELECT employeeCode, thCourse, thStartDate FROM training",
         "XH0001,消防安全,2024-03-01"},
        {xlsEvaluate,
         {{S("工号"), S("姓名"), S("考评结果"), S("考评类型")},
          {S("XH0001"), Txt(firstName), S("优秀"), S("年度")}},
         {{"工号", "工号"}, {"姓名", "姓名"}, {"考评结果", "考评结果"}, {"考评类型", "考评类型"}},
         "SELECT employeeCode, asmResult, asmType FROM assessment",
         "XH0001,优秀,年度"},
        {xlsReward,
         {{S("工号"), S("姓名"), S("奖惩类型"), S("奖惩日期"), S("奖惩事由")},
          {S("XH0001"), Txt(firstName), S("奖励"), S("2024/5/1"), S("季度之星")}},
         {{"工号", "工号"},
          {"姓名", "姓名"},
          {"奖惩类型", "奖惩类型"},
          {"奖惩日期", "奖惩日期"},
          {"奖惩事由", "奖惩事由"}},
         "SELECT employeeCode, erType, erDate, erEvent FROM reward",
         "XH0001,奖励,2024-05-01,季度之星"},
    };
    for (const TKindCase& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case starts from a fresh reader, so every run sees only its own single row.
        reader.reset();
        const TUploadOutcome out = Run(c.kind, c.rows, c.matches);
        // report[2] is the first per-row line, after the heading and the blank; it is printed on
        // failure to show why the row was refused.
        EXPECT_EQ(out.ok, 1) << c.kind << ": " << (out.report.size() > 2 ? out.report[2] : "");
        EXPECT_EQ(out.report.front(), "共有1记录待导入，导入情况如下:");
        // Records other than base employees report success without a name, unlike the employee
        // line in the first test.
        EXPECT_EQ(out.report[2], "导入第【1】行成功！") << c.kind;
        EXPECT_EQ(Query(c.query), c.stored) << c.kind;
    }
}

// Rows 2 and 4 give XH0001 a different name, so the service refuses them. Rows 1, 3 and 5 go in,
// and the two refused rows remain in the reader.
TEST_F(UploadTest, FailedRowsStayAndARunCountsFromOne) {
    const std::string wrong = "不是" + firstName;
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 1; i <= 5; ++i)
        rows.push_back(
            {S("XH0001"), Txt(i == 2 || i == 4 ? wrong : firstName), Txt("2024-05-0" + std::to_string(i))});
    const std::vector<std::pair<std::string, std::string>> matches = {
        {"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}};
    TUploadOutcome out = Run(xlsCheckIn, rows, matches);
    const std::string refusal = "工号【XH0001】与姓名【" + wrong + "】不符";
    EXPECT_EQ(out.report, (std::vector<std::string>{"共有5记录待导入，导入情况如下:", "",
                                                    "导入第【1】行成功！", "×导入第【2】行错误：" + refusal,
                                                    "导入第【3】行成功！", "×导入第【4】行错误：" + refusal,
                                                    "导入第【5】行成功！", "", "导入完成：成功3,失败2！"}));
    EXPECT_EQ(out.summary, "导入完成：成功3,失败2！");
    ASSERT_EQ(reader->XlsData().RecordCount(), 2);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance"), "3");

    // No reader.reset() here: the second run works on the two records left over, which are
    // renumbered 1 and 2 and are refused again.
    out = Run(xlsCheckIn, rows, matches);
    EXPECT_EQ(out.report, (std::vector<std::string>{
                              "共有2记录待导入，导入情况如下:", "", "×导入第【1】行错误：" + refusal,
                              "×导入第【2】行错误：" + refusal, "", "导入完成：成功0,失败2！"}));
}

// The stop callback counts its calls and answers true from the third call on. Two rows therefore
// go in, and the other eight are reported as unsent and stay in the reader.
TEST_F(UploadTest, AStopLeavesTheRest) {
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 1; i <= 10; ++i)
        rows.push_back({S("XH0001"), Txt(firstName), S("2024-05-06")});
    int asked = 0;
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}},
            [&] { return ++asked > 2; });
    EXPECT_EQ(out.ok, 2);
    EXPECT_EQ(out.failed, 0);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.unsent, 8);
    EXPECT_EQ(out.summary, "导入已终止：成功2，失败0，未导入8");
    EXPECT_EQ(reader->XlsData().RecordCount(), 8);
}

namespace {

// Job number and name of the demo company's first employees.
std::vector<std::pair<std::string, std::string>> People(TDataSync& client, int count) {
    std::vector<std::pair<std::string, std::string>> people;
    for (int id = 1; id <= count; ++id) {
        TClerk clerk;
        EXPECT_TRUE(client.QueryClerk(id, clerk));
        people.push_back({clerk.jobNo, clerk.name});
    }
    return people;
}

} // namespace

// Runs four lanes over twelve rows. Person 0's rows are indices 0, 2, 5, 7, 9 and 11, so their
// dates are 2024-07-10, 12, 15, 17, 19 and 21. The wrong names are at indices 4 and 8, which are
// report rows 5 and 9.
TEST_F(UploadTest, RowsInFlightReportInRowOrderAndOnePersonGoesOneAtATime) {
    const auto people = People(*client, 4);
    // Person 0 comes back often; rows 5 and 9 carry a wrong name.
    const int whose[] = {0, 1, 0, 2, 3, 0, 1, 0, 2, 0, 3, 0};
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    std::vector<std::string> expected = {"共有12记录待导入，导入情况如下:", ""};
    for (int i = 0; i < 12; ++i) {
        const bool wrong = i == 4 || i == 8;
        // whose[i] picks one of the four people; its index never goes past 3, so people[] stays in
        // range.
        const auto& [code, name] = people[static_cast<size_t>(whose[i])];
        rows.push_back({code, wrong ? "不是" + name : name, Txt("2024-07-" + std::to_string(10 + i))});
        expected.push_back(wrong ? "×导入第【" + std::to_string(i + 1) + "】行错误：工号【" + code +
                                       "】与姓名【不是" + name + "】不符"
                                 : "导入第【" + std::to_string(i + 1) + "】行成功！");
    }
    expected.insert(expected.end(), {"", "导入完成：成功10,失败2！"});
    std::vector<int> progress;
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}}, {}, 4,
            [&](int done, int total) {
                EXPECT_EQ(total, 12);
                progress.push_back(done);
            });
    EXPECT_EQ(out.report, expected);
    // Even with four lanes in flight, progress arrives once per row, counting up from 1 to 12 in
    // order.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(reader->XlsData().RecordCount(), 2) << "the two refused rows stay";
    reader->XlsData().First();
    // The first record left is index 4, the first refused row; its date is 10 + 4 = 14.
    EXPECT_EQ(reader->XlsData().GetValue("考勤日期").AsString(), "2024-07-14");
    // What person 0 sent arrived in the order of the file.
    EXPECT_EQ(
        Query("SELECT attDate FROM attendance WHERE employeeCode = '" + people[0].first + "' ORDER BY id"),
        "2024-07-10|2024-07-12|2024-07-15|2024-07-17|2024-07-19|2024-07-21");
}

// One lane and replies delayed by 300 ms. The stop is seen after the first reply. By then the
// second row is already sent, and the third, already converted, is dropped while it waits for the
// lane.
TEST_F(UploadTest, AStopDropsTheRowWaitingForABusyLane) {
    const auto people = People(*client, 3);
    // Replies take 300 ms: whatever this thread does between two replies is done long before.
    TServiceProcess slow(dataDir.Path() + "slow", {"--delay-ms", "300"});
    ASSERT_TRUE(slow.Running()) << slow.Output();
    PointAt(slow.Url());
    // The client is rebuilt against the slow service and signed in again; People above used the
    // fixture's service.
    client = std::make_unique<TDataSync>(nullptr, slow.Url(), slow.Url());
    ASSERT_TRUE(SignInAsDemo(*client));
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (size_t i = 0; i < 6; ++i)
        rows.push_back({people[i % 3].first, people[i % 3].second, S("2024-10-01")});
    int shown = 0;
    // The clerk stops on seeing the first row in: the second is then on its way, the third
    // waits converted for the lane.
    const TUploadOutcome out = Run(
        xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}},
        [&] { return shown >= 1; }, 1, [&](int done, int) { shown = done; });
    // Two rows in, so the report is the heading pair, two row lines and the closing pair. Four
    // rows remain, each with the stop as its reason.
    EXPECT_EQ(out.ok, 2);
    EXPECT_EQ(out.processed, 2);
    EXPECT_EQ(out.report.size(), 2u + 2u + 2u);
    EXPECT_EQ(reader->XlsData().RecordCount(), 4);
    EXPECT_EQ(out.leftReasons, std::vector<std::string>(4, "未导入：导入已停止"));
}

// Four lanes, and the stop callback turns true on its fourth call. Only the three rows already
// sent are counted, and the other 27 stay.
TEST_F(UploadTest, AStopWithRowsInFlightReportsThemAll) {
    const auto people = People(*client, 6);
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 0; i < 30; ++i)
        rows.push_back({people[static_cast<size_t>(i % 6)].first, people[static_cast<size_t>(i % 6)].second,
                        Txt("2024-08-" + std::to_string(10 + i % 20))});
    int asked = 0;
    const TUploadOutcome out = Run(
        xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}},
        [&] { return ++asked > 3; }, 4);
    EXPECT_EQ(out.processed, 3) << "three rows were sent before the stop, and nothing after";
    EXPECT_EQ(out.ok, 3);
    EXPECT_EQ(out.report.size(), 2u + 3u + 2u);
    EXPECT_EQ(reader->XlsData().RecordCount(), 27);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-08-%'"), "3");
}

// The progress callback stops the service once five rows are done, and no service-gone handler
// restarts it, so the run pauses and reports the address that stopped answering.
TEST_F(UploadTest, AServiceThatGoesAwayPausesTheRunAndNothingIsSentInto) {
    const auto people = People(*client, 6);
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 0; i < 40; ++i)
        rows.push_back({people[static_cast<size_t>(i % 6)].first, people[static_cast<size_t>(i % 6)].second,
                        S("2024-09-01")});
    const std::string url = service->Url();
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}}, {}, 4,
            [&](int done, int) {
                if (done == 5)
                    service->Stop();
            });
    EXPECT_EQ(out.serviceGone.rfind("服务端无响应（地址 " + url + "：", 0), 0u) << out.serviceGone;
    EXPECT_TRUE(out.stopped);
    EXPECT_GE(out.ok, 5);
    EXPECT_LT(out.processed, 40) << "the rest were not sent into a service that was gone";
    // Only rows whose outcome is unknown count as failed. None is taken as refused by the service.
    EXPECT_EQ(out.failed, out.unknown) << "no row is taken for refused";
    EXPECT_EQ(out.ok + out.failed + out.unsent, 40);
    EXPECT_EQ(out.summary, "导入已终止：成功" + std::to_string(out.ok) + "，失败" +
                               std::to_string(out.failed) + "，未导入" + std::to_string(out.unsent));
    EXPECT_EQ(out.report.back(), out.summary);
    ASSERT_EQ(reader->XlsData().RecordCount(), 40 - out.ok) << "exactly the rows not in stay";
    // leftReasons lists the unconfirmed rows first, then the paused ones that were never sent.
    for (size_t i = 0; i < out.leftReasons.size(); ++i)
        EXPECT_TRUE(out.leftReasons[i] ==
                    (i < static_cast<size_t>(out.unknown) ? kRowUnconfirmed : kRowPaused))
            << i << ": " << out.leftReasons[i];
}

// The service-gone handler restarts the service on the same port and data directory; returning
// Running() tells the run to go on. The run must then finish all 40 rows with exactly one new
// sign-in.
TEST_F(UploadTest, AServiceThatComesBackGoesOnFromTheFirstUnsentRowWithANewSignIn) {
    ASSERT_NO_FATAL_FAILURE(MoveServiceToQuietPort());
    UseLedger();
    RememberSessionSignIn({"demo", MD5Hex("talvex123"), 0});
    const auto people = People(*client, 6);
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 0; i < 40; ++i)
        rows.push_back({people[static_cast<size_t>(i % 6)].first, people[static_cast<size_t>(i % 6)].second,
                        Txt(Date(2024, 1 + i / 28, 1 + i % 28))});
    // Keeps only the port, the text after the last colon of the URL, so the restarted service
    // listens on the same address.
    const std::string port = service->Url().substr(service->Url().rfind(':') + 1);
    const uint64_t signIns = SessionGeneration();
    int gone = 0;
    configure = [&, previous = configure](TXlsUploadRun& run) {
        previous(run);
        // The service restarts (its sessions with it) on the same address and data.
        run.SetOnServiceGone([&](const std::string&, bool) {
            ++gone;
            service = std::make_unique<TServiceProcess>(dataDir.Path() + "data",
                                                        std::vector<std::string>{"--port", port});
            return service->Running();
        });
    };
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}}, {}, 4,
            [&](int done, int) {
                // Stops the service only once: gone == 0 keeps the restarted service from being
                // stopped again.
                if (done == 7 && gone == 0)
                    service->Stop();
            });
    ForgetSessionSignIn();
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(out.processed, 40);
    EXPECT_EQ(out.failed, out.unknown);
    // Every row is either confirmed in or left unconfirmed; none is left merely paused once the
    // service is back.
    EXPECT_EQ(out.ok + out.unknown, 40);
    EXPECT_EQ(SessionGeneration(), signIns + 1) << "one sign-in again for every lane";
    EXPECT_EQ(Query("SELECT attDate FROM attendance WHERE attDate LIKE '2024-%' GROUP BY attDate HAVING "
                    "COUNT(*) > 1"),
              "")
        << "no row stored twice";
    const int stored = std::stoi(Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-%'"));
    EXPECT_GE(stored, out.ok);
    // A row whose reply was lost may or may not be in the table, so stored lies between ok and ok
    // + unknown.
    EXPECT_LE(stored, out.ok + out.unknown) << "an unconfirmed row may have gone in, no other";
    EXPECT_EQ(out.leftReasons, std::vector<std::string>(static_cast<size_t>(out.unknown), kRowUnconfirmed));
}

// The service is down before the run starts. A refused connection means no row reached it, so all
// six rows are paused rather than unconfirmed, and the ledger marks none as possibly sent.
TEST_F(UploadTest, RowsThatNeverLeftAreNotLeftUnconfirmed) {
    ASSERT_NO_FATAL_FAILURE(MoveServiceToQuietPort());
    UseLedger();
    const auto people = People(*client, 2);
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int day = 1; day <= 6; ++day)
        rows.push_back({people[static_cast<size_t>(day % 2)].first,
                        people[static_cast<size_t>(day % 2)].second, Txt("2024-10-0" + std::to_string(day))});
    const std::vector<std::pair<std::string, std::string>> matches = {
        {"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}};
    const std::string url = service->Url();
    service->Stop();
    const TUploadOutcome down = Run(xlsCheckIn, rows, matches);
    EXPECT_EQ(down.serviceGone.rfind("服务端无响应（地址 " + url + "：连接被拒绝：127.0.0.1:", 0), 0u)
        << down.serviceGone;
    EXPECT_EQ(down.unknown, 0) << "a refused connection carried nothing to the service";
    EXPECT_EQ(down.ok, 0);
    EXPECT_EQ(down.leftReasons, std::vector<std::string>(6, kRowPaused));

    // With the service back, nothing is held back as possibly in already.
    const std::string port = url.substr(url.rfind(':') + 1);
    service =
        std::make_unique<TServiceProcess>(dataDir.Path() + "data", std::vector<std::string>{"--port", port});
    ASSERT_TRUE(service->Running());
    // The old client pointed at a stopped service; a new client signs in against the restarted
    // one.
    client = std::make_unique<TDataSync>(nullptr, service->Url(), service->Url());
    ASSERT_TRUE(SignInAsDemo(*client));
    reader.reset();
    const TUploadOutcome again = Run(xlsCheckIn, rows, matches);
    // Nothing is skipped as possibly in already: the first run recorded nothing for these rows.
    EXPECT_EQ(again.skipped, 0);
    EXPECT_EQ(again.ok, 6) << (again.report.size() > 2 ? again.report[2] : "");
}

// With the ledger on, a second run of the same three rows plus a new one skips the three already
// stored and sends only the fourth.
TEST_F(UploadTest, ASecondRunOfTheSameRowsSendsNothingTwice) {
    UseLedger();
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int day = 1; day <= 3; ++day)
        rows.push_back({S("XH0001"), Txt(firstName), Txt("2024-11-0" + std::to_string(day))});
    const std::vector<std::pair<std::string, std::string>> matches = {
        {"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}};
    EXPECT_EQ(Run(xlsCheckIn, rows, matches).ok, 3);

    // The same file again: found as stored, before and during the run.
    reader.reset();
    rows.push_back({S("XH0001"), Txt(firstName), S("2024-11-09")});
    TSentBefore before;
    configure = [&, previous = configure](TXlsUploadRun& run) {
        previous(run);
        // FindSentBefore is read during setup, before any row is sent, to show what the ledger
        // already holds: the three stored rows, none of them unknown.
        before = run.FindSentBefore(xlsCheckIn);
    };
    const TUploadOutcome again = Run(xlsCheckIn, rows, matches);
    EXPECT_EQ(before.stored, 3);
    EXPECT_EQ(before.unknown, 0);
    EXPECT_EQ(before.byRow.count(3), 0u);
    EXPECT_EQ(again.ok, 1);
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(again.summary, "导入完成：成功1,失败0,跳过3！");
    ASSERT_GE(again.report.size(), 3u);
    EXPECT_EQ(again.report[2].rfind("跳过第【1】行：此行已于", 0), 0u) << again.report[2];
    // Three dates from the first run plus 2024-11-09 make four rows, so none was stored twice.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-11-%'"), "4");
    EXPECT_EQ(reader->XlsData().RecordCount(), 0) << "rows already in leave the view, as rows that go in do";

    // Asked to, the clerk sends them again; two identical rows of one file both go, as always.
    reader.reset();
    // UseLedger(true) makes the run send rows again even when the ledger has them as stored. Row 1
    // appears twice, so 2024-11-01 now has three records: one from the first run and two from this
    // one.
    UseLedger(true);
    rows = {rows[0], rows[1], rows[1]};
    const TUploadOutcome forced = Run(xlsCheckIn, rows, matches);
    EXPECT_EQ(forced.ok, 2);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance WHERE attDate = '2024-11-01'"), "3");
}

// The run's journal file is a link to /dev/full, so every write to it fails; no row may be sent
// when its sending cannot be recorded first.
TEST_F(UploadTest, ALedgerThatCannotBeWrittenLetsNoRowLeave) {
    UseLedger();
    const auto people = People(*client, 4);
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 0; i < 8; ++i)
        rows.push_back({people[static_cast<size_t>(i % 4)].first, people[static_cast<size_t>(i % 4)].second,
                        Txt("2024-09-0" + std::to_string(1 + i))});
    const std::vector<std::pair<std::string, std::string>> matches = {
        {"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}};
    // The run's journal on a full disk.
    std::filesystem::create_symlink("/dev/full", appDir.File("ledger.db.sending"));
    // Tried with one lane and with four. The link is made again after each pass so that the second
    // pass also meets a full disk.
    for (const int lanes : {1, 4}) {
        SCOPED_TRACE(lanes);
        reader.reset();
        const TUploadOutcome out = Run(xlsCheckIn, rows, matches, {}, lanes);
        EXPECT_EQ(out.ok, 0);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.unsent, 8);
        ASSERT_EQ(out.leftReasons.size(), 8u);
        for (const std::string& reason : out.leftReasons)
            EXPECT_EQ(reason.rfind("未导入：导入记录无法写入（写入导入记录失败：", 0), 0u) << reason;
        EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-09-%'"), "0");
        std::filesystem::remove(appDir.File("ledger.db.sending"));
        std::filesystem::create_symlink("/dev/full", appDir.File("ledger.db.sending"));
    }
    std::filesystem::remove(appDir.File("ledger.db.sending"));
    reader.reset();
    // With the link gone the same eight rows go in, so the earlier refusals came only from the
    // journal.
    EXPECT_EQ(Run(xlsCheckIn, rows, matches, {}, 4).ok, 8);

    // Nor does a row whose earlier outcome cannot be read: the ledger's table is gone once
    // the run has begun.
    reader.reset();
    // New dates, 2024-09-21 to 2024-09-28, keep this pass from matching the rows just stored.
    for (size_t i = 1; i < rows.size(); ++i)
        rows[i][2] = Txt("2024-09-2" + std::to_string(i));
    bool dropped = false;
    const TUploadOutcome unread = Run(
        xlsCheckIn, rows, matches,
        [&] {
            if (!dropped) {
                sqlite3* db = nullptr;
                sqlite3_open(appDir.File("ledger.db").c_str(), &db);
                dropped = sqlite3_exec(db, "DROP TABLE sent", nullptr, nullptr, nullptr) == SQLITE_OK;
                sqlite3_close(db);
            }
            return false;
        },
        4);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(unread.ok, 0);
    EXPECT_EQ(unread.unsent, 8);
    ASSERT_EQ(unread.leftReasons.size(), 8u);
    for (const std::string& reason : unread.leftReasons)
        EXPECT_EQ(reason.rfind("未导入：导入记录无法读取（读取导入记录失败：", 0), 0u) << reason;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-09-2%'"), "0");
}

// The session cookies are cleared after three rows. The remembered sign-in renews the session once
// and all twelve rows go in.
TEST_F(UploadTest, ALapsedSessionIsRenewedOnceAndTheRunGoesOn) {
    RememberSessionSignIn({"demo", MD5Hex("talvex123"), 0});
    const auto people = People(*client, 4);
    TSheetRows rows = {{S("工号"), S("姓名"), S("考勤日期")}};
    for (int i = 0; i < 12; ++i)
        rows.push_back({people[static_cast<size_t>(i % 4)].first, people[static_cast<size_t>(i % 4)].second,
                        Txt("2024-12-" + std::to_string(10 + i))});
    const uint64_t signIns = SessionGeneration();
    const TUploadOutcome out =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}}, {}, 4,
            [&](int done, int) {
                if (done == 3)
                    ClearHttpCookies(); // the service no longer knows this client
            });
    ForgetSessionSignIn();
    EXPECT_EQ(out.ok, 12) << (out.report.size() > 2 ? out.report.back() : "");
    EXPECT_EQ(SessionGeneration(), signIns + 1);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM attendance WHERE attDate LIKE '2024-12-%'"), "12");

    // Without a sign-in to renew with, the run stops at the lapse and says why.
    ClearHttpCookies();
    reader.reset();
    for (size_t i = 1; i < rows.size(); ++i)
        rows[i][2] = Txt(Date(2025, 1, static_cast<int>(i)));
    const TUploadOutcome lapsed =
        Run(xlsCheckIn, rows, {{"工号", "工号"}, {"姓名", "姓名"}, {"考勤日期", "考勤日期"}});
    EXPECT_EQ(lapsed.ok, 0);
    EXPECT_EQ(lapsed.serviceGone, "登录已失效，重新登录未成功（登录已失效，请重新登录）");
    EXPECT_EQ(lapsed.unsent, 12);
}

TEST_F(UploadTest, APaymentRunFetchesTheSalaryStructureOnce) {
    const auto people = People(*client, 1);
    TSheetRows rows = {{S("工号"), S("姓名"), S("月份"), S("基本工资")}};
    for (int i = 1; i <= 3; ++i)
        rows.push_back({people[0].first, people[0].second, Txt("2024-0" + std::to_string(i)), S("5000")});
    const TUploadOutcome out =
        Run(xlsPayment, rows,
            {{"工号", "工号"}, {"姓名", "姓名"}, {"月份", "发薪月份"}, {"基本工资", "基本工资合计"}});
    EXPECT_EQ(out.ok, 3) << (out.report.size() > 2 ? out.report[2] : "");
    EXPECT_TRUE(out.abortMessage.empty());

    // Without the structure nothing is sent: no payment may go out without its items.
    reader.reset();
    // With the service stopped, fetching the salary structure fails before any row is processed.
    // The run aborts with that message, and all three rows stay.
    service->Stop();
    const TUploadOutcome down =
        Run(xlsPayment, rows,
            {{"工号", "工号"}, {"姓名", "姓名"}, {"月份", "发薪月份"}, {"基本工资", "基本工资合计"}});
    EXPECT_EQ(
        down.abortMessage.rfind(
            "下载公司薪酬结构失败，薪酬记录未导入：服务端无响应当前服务请求！（连接被拒绝：127.0.0.1:", 0),
        0u)
        << down.abortMessage;
    EXPECT_EQ(down.processed, 0);
    EXPECT_EQ(reader->XlsData().RecordCount(), 3);
}

// A header-only sheet gives noRows. An employee row with an empty name fails while being parsed,
// before it is sent. A training row with empty code and name gets through parsing but is refused
// when imported.
TEST_F(UploadTest, NothingToUploadAndUnnamedRows) {
    TUploadOutcome out = Run(xlsBase, {{S("工号"), S("姓名")}}, {{"工号", "工号"}, {"姓名", "姓名"}});
    EXPECT_TRUE(out.noRows);
    reader.reset();
    out = Run(xlsBase, {{S("工号"), S("姓名")}, {S("N9"), S("")}}, {{"工号", "工号"}, {"姓名", "姓名"}});
    ASSERT_EQ(out.report.size(), 5u);
    EXPECT_EQ(out.report[2], "×解析第【1】行错误：员工记录的姓名为空，不可导入");
    reader.reset();
    out = Run(xlsTrain, {{S("工号"), S("姓名"), S("培训课程")}, {S(""), S(""), S("x")}},
              {{"工号", "工号"}, {"姓名", "姓名"}, {"培训课程", "培训课程"}});
    EXPECT_EQ(out.report[2].rfind("×导入第【1】行错误：", 0), 0u) << out.report[2];
}
