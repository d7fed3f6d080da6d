// Round trips of the protocol client against a real talvex-service process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "protocol/httpclient.h"
#include "shell/keepalivethread.h"
#include "support/serviceprocess.h"
#include "support/tempdir.h"

#include "rawhttp.h"
#include "servicefixture.h"
#include "support/testdate.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// The error text GetLastError reports whenever a call needs a session and has none. That happens
// both when no sign-in was made (EveryOperationButTheSignInsNeedsASession) and when the session
// went idle for too long (AnIdleSessionLapses).
const char* kLapsed = "登录已失效，请重新登录";

// Builds a complete employee that UploadClerk accepts, so a test can change one field and provoke
// exactly one refusal. The regular date falls three months after the join date. Sex "2" and degree
// "5" are dictionary codes, and degree "5" comes back as a degree name. The email holds a plus
// sign and the address a space, and EmployeesAreStoredAndReadBack checks that both survive the
// encoding.
TClerk NewClerk(const std::string& jobNo, const std::string& name) {
    TClerk c;
    c.jobNo = jobNo;
    c.name = name;
    c.birthday = Date(1990, 6, 1);
    c.sex = "2";
    c.degree = "5";
    c.orgName = "财务部";
    c.posName = "会计";
    c.joinDate = Date(2020, 3, 1);
    c.regularDate = Date(2020, 6, 1);
    c.mobile = "13900000000";
    c.email = "li+1@example.cn";
    c.inhabit = "长沙市 岳麓区";
    return c;
}

} // namespace

TEST_F(ServiceTest, SignInCarriesTheSession) {
    TWebUser user;
    auto client = Client();
    ASSERT_TRUE(client->UserLogin("demo", MD5Hex("talvex123"), 0, user)) << client->GetLastError();
    EXPECT_EQ(user.name, "吴明");
    EXPECT_EQ(user.companyName, "星河科技有限公司");
    TClerk me;
    ASSERT_TRUE(Client()->QueryClerk(user.employeesId, me)) << "another client rides on the same session";
    EXPECT_EQ(me.name, "吴明");
    EXPECT_EQ(me.photoUrl, "/files/photo-XH0003.png");
    EXPECT_FALSE(me.degreeName.empty());

    TWebUser partner;
    ASSERT_TRUE(Client()->UserLogin("partner", "talvex123", 1, partner));
    EXPECT_FALSE(partner.name.empty());

    auto refused = Client();
    EXPECT_FALSE(refused->UserLogin("demo", MD5Hex("wrong"), 0, user));
    EXPECT_EQ(refused->GetLastError(), "用户名或密码错误");
    EXPECT_FALSE(refused->UserLogin("demo", "talvex123", 1, user))
        << "the ordinary account is no partner account";
}

// No SignIn here, so every call below except DownloadDic must be refused. The file calls and the
// keep-alive poll are checked only for failure, not for the error text.
TEST_F(ServiceTest, EveryOperationButTheSignInsNeedsASession) {
    TOrgs orgs;
    auto client = Client();
    EXPECT_FALSE(client->DownloadOrg(orgs));
    EXPECT_EQ(client->GetLastError(), kLapsed);
    EXPECT_FALSE(client->UploadClerkCheckIn(TCheckIn{}));
    EXPECT_EQ(client->GetLastError(), kLapsed);
    std::string url;
    // The file has to exist so that UploadFile gets as far as the service and is refused there for
    // want of a session.
    appDir.Write("a.txt", "x");
    EXPECT_FALSE(client->UploadFile(appDir.File("a.txt"), url));
    std::string fileName;
    EXPECT_FALSE(client->DownloadFile("/files/photo-XH0001.png", fileName, "p"));
    // Poll is called directly on the test's own thread; FWebSite points it at this service.
    TKeepAliveThread keepAlive([] { return 0u; });
    keepAlive.FWebSite = service->Url();
    EXPECT_FALSE(keepAlive.Poll().ok);

    TDics dics;
    // Dictionary access is checked by the key read from the app folder's system.webconfig, so it
    // succeeds without any sign-in.
    ASSERT_TRUE(client->DownloadDic("GENDER", dics)) << "the dictionary site needs its key, not a session";
    ASSERT_EQ(dics.count, 2);
    EXPECT_EQ(dics.datas[0].value, "男");
    // Only the client created after this rewrite is checked, and it is refused with the
    // dictionary-key error, which shows the key comes from this file.
    appDir.Write("system.webconfig", "[web]\ndicKey=wrong\n");
    auto wrongKey = Client();
    EXPECT_FALSE(wrongKey->DownloadDic("GENDER", dics));
    EXPECT_EQ(wrongKey->GetLastError(), "字典访问密钥错误");
}

TEST_F(ServiceTest, ReferenceDataAndTheKeepAlive) {
    SignIn();
    TOrgs orgs;
    TDutys dutys;
    TSalaryColumns salary;
    TResumeStates states;
    auto client = Client();
    ASSERT_TRUE(client->DownloadOrg(orgs));
    ASSERT_TRUE(client->DownloadDuty(dutys));
    ASSERT_TRUE(client->DownloadCompanySalaryStruct(salary));
    ASSERT_TRUE(client->DownloadResumeState(states));
    // Lower bounds rather than exact counts, so seed data may grow without breaking the test.
    EXPECT_GE(orgs.count, 5);
    EXPECT_GE(dutys.count, 10);
    ASSERT_GE(salary.count, 10);
    // Every salary column must fall into one of exactly five structType groups, and each eciId
    // must begin with "ID"; rfind at position 0 is a starts-with test.
    std::set<int> groups;
    for (const TSalaryColumn& c : salary.SalaryColumns) {
        groups.insert(c.structType);
        EXPECT_EQ(c.eciId.rfind("ID", 0), 0u);
    }
    EXPECT_EQ(groups.size(), 5u);
    EXPECT_GE(states.count, 3);
    TClerks clerks;
    // A first argument of 1 includes the employees of org 5's subgroups and 0 takes only those
    // placed directly in org 5, so the first listing must be strictly larger.
    ASSERT_TRUE(client->DownloadClerk(1, 5, clerks)) << "the research department with its groups";
    TClerks direct;
    ASSERT_TRUE(client->DownloadClerk(0, 5, direct));
    EXPECT_GT(clerks.count, direct.count);

    TKeepAliveThread keepAlive([] { return 0u; });
    keepAlive.FWebSite = service->Url();
    const TPollResult poll = keepAlive.Poll();
    EXPECT_TRUE(poll.ok);
    // The seeded store holds 36 employees. EmployeeRefusals sets its limit to 37 so that exactly
    // one more fits.
    EXPECT_EQ(poll.summary.totalStaffs, 36);
}

TEST_F(ServiceTest, EmployeesAreStoredAndReadBack) {
    SignIn();
    auto client = Client();
    ASSERT_TRUE(client->UploadClerk(NewClerk("N001", "李娜"))) << client->GetLastError();
    TClerks clerks;
    ASSERT_TRUE(client->DownloadClerk(0, 4, clerks));
    const TClerk* stored = nullptr;
    for (const TClerk& c : clerks.datas)
        if (c.jobNo == "N001")
            stored = &c;
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->name, "李娜");
    EXPECT_EQ(stored->sex, "2");
    EXPECT_EQ(stored->degreeName, "本科");
    EXPECT_EQ(stored->orgId, "4");
    EXPECT_EQ(stored->email, "li+1@example.cn") << "a plus sign survives the trip";
    EXPECT_EQ(stored->inhabit, "长沙市 岳麓区");
    EXPECT_EQ(FormatDate(stored->birthday), "1990-06-01");

    // The same job number and name updates; what the update leaves empty stays.
    TClerk update;
    update.jobNo = "N001";
    update.name = "李娜";
    update.mobile = "13700000000";
    ASSERT_TRUE(client->UploadClerk(update)) << client->GetLastError();
    TClerk again;
    // The read goes by the syncId taken from the first listing, so the update must have changed
    // that row rather than adding a second employee.
    ASSERT_TRUE(client->QueryClerk(stored->syncId, again));
    EXPECT_EQ(again.mobile, "13700000000");
    EXPECT_EQ(again.email, "li+1@example.cn");
}

TEST_F(ServiceTest, EmployeeRefusals) {
    Start({"--headcount-limit", "37"});
    SignIn();
    TClerk taken = NewClerk("XH0001", "不是他");
    TClerk early = NewClerk("N002", "陈静");
    early.regularDate = Date(2019, 1, 1);
    TClerk second = NewClerk("N003", "周强");
    second.posName = "总经理";
    TClerk overLimit = NewClerk("N007", "孙平");
    TClerk badCode = NewClerk("N005", "赵刚");
    badCode.sex = "男";
    // Each case breaks one rule. The expected text is checked as a prefix because some messages
    // continue past it; the job-number message, for example, goes on after the number.
    struct {
        const char* name;
        TClerk clerk;
        const char* error;
    } cases[] = {
        {"job number of another person", taken, "工号XH0001已被"},
        {"regular before entry", early, "转正日期早于入职日期"},
        {"a second holder of a responsible position", second, "该负责职位已有人担任"},
        {"a code that is no code", badCode, "代码值无效：gender=男"},
    };
    auto client = Client();
    for (const auto& c : cases) {
        EXPECT_FALSE(client->UploadClerk(c.clerk)) << c.name;
        EXPECT_EQ(client->GetLastError().rfind(c.error, 0), 0u) << c.name << ": " << client->GetLastError();
    }
    ASSERT_TRUE(client->UploadClerk(NewClerk("N006", "吴敏"))) << client->GetLastError();
    EXPECT_FALSE(client->UploadClerk(overLimit)) << "the 38th employee is over the limit";
    EXPECT_EQ(client->GetLastError(), "员工人数已达公司上限37人");
    EXPECT_EQ(Store().One("SELECT COUNT(*) FROM employee"), "37");
}

TEST_F(ServiceTest, PersonnelRecordsAreStored) {
    SignIn();
    auto client = Client();
    const std::string first = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    ASSERT_FALSE(first.empty());
    TCheckIn checkIn{"2024-05-06", "总部", first, "XH0001", "迟到5分钟", "总经理办公室", "09:05", "迟到"};
    ASSERT_TRUE(client->UploadClerkCheckIn(checkIn)) << client->GetLastError();
    TCheckIn wrongName = checkIn;
    wrongName.employeesName = "张三";
    EXPECT_FALSE(client->UploadClerkCheckIn(wrongName));
    EXPECT_EQ(client->GetLastError(), "工号【XH0001】与姓名【张三】不符");
    TCheckIn unknown = checkIn;
    unknown.employeesCode = "NOPE";
    EXPECT_FALSE(client->UploadClerkCheckIn(unknown));
    EXPECT_EQ(client->GetLastError(), "工号【NOPE】的员工不存在");
    TCheckIn badDate = checkIn;
    badDate.attDate = "五月六日";
    EXPECT_FALSE(client->UploadClerkCheckIn(badDate));
    EXPECT_EQ(client->GetLastError(), "考勤日期格式错误：五月六日");

    TPayment payment;
    payment.employeesCode = "XH0001";
    payment.employeesName = first;
    payment.esMonth = "2024-05";
    payment.esRealWage = "8000";
    std::vector<TSalaryColumn> columns = {{101, "基本工资", "6000", "ID11", 1},
                                          {401, "社保个人部分", "500", "ID41", 4}};
    // SetListItems fills the vector and its count together, so the two agree.
    SetListItems(payment.esSalaryColumns.count, payment.esSalaryColumns.SalaryColumns, columns);
    ASSERT_TRUE(client->UploadClerkPayment(payment)) << client->GetLastError();
    payment.esRealWage = "8100";
    payment.esSalaryColumns.SalaryColumns[0].value = "6100";
    // The second upload for 2024-05 replaces the first, so the store ends with one salary row at
    // 8100 and two items, the first now 6100.
    ASSERT_TRUE(client->UploadClerkPayment(payment)) << "the same month again replaces the first";

    TTrain train{"XH0002", "",           "",           0,         "16课时", "良好", "培训中心", "结业证书",
                 "长沙",   "2024-04-01", "2024-04-02", "安全生产"};
    train.employeesName = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0002'");
    ASSERT_TRUE(client->UploadClerkTrain(train)) << client->GetLastError();
    TEvaluation evaluation{"年度考评", "人事部",     first,        train.employeesName, "XH0002",
                           "优秀",     "2023-01-01", "2023-12-31", "表现突出",          "",
                           ""};
    ASSERT_TRUE(client->UploadClerkEvaluation(evaluation)) << client->GetLastError();
    TReward reward{"XH0002", train.employeesName, "", "", "奖励", "公司", "2024-05-01", "", "季度之星"};
    ASSERT_TRUE(client->UploadClerkReward(reward)) << client->GetLastError();
    // Clearing erType alone makes the reward upload fail with the empty-type error.
    reward.erType = "";
    EXPECT_FALSE(client->UploadClerkReward(reward));
    EXPECT_EQ(client->GetLastError(), "奖惩类型不能为空");

    // One reader serves all of the queries below; Rows returns every row as strings, in column
    // order.
    TStoreReader store = Store();
    EXPECT_EQ(store.Rows("SELECT attDate, attTime, attLocation, attStatus FROM attendance"),
              (std::vector<std::vector<std::string>>{{"2024-05-06", "09:05", "总部", "迟到"}}));
    EXPECT_EQ(store.Rows("SELECT esMonth, esRealWage FROM salary"),
              (std::vector<std::vector<std::string>>{{"2024-05", "8100"}}));
    EXPECT_EQ(
        store.Rows("SELECT columnName, columnValue, structType, columnCode FROM salary_item ORDER BY rowid"),
        (std::vector<std::vector<std::string>>{{"基本工资", "6100", "1", "101"},
                                               {"社保个人部分", "500", "4", "401"}}));
    EXPECT_EQ(store.One("SELECT thCourse FROM training"), "安全生产");
    EXPECT_EQ(store.One("SELECT asmResult FROM assessment"), "优秀");
    EXPECT_EQ(store.One("SELECT erEvent FROM reward"), "季度之星");
}

// The service checks dates with its own parser, not the client's: a date the client would
// wrongly let through is still refused here.
TEST_F(ServiceTest, TheServiceChecksDatesOnItsOwn) {
    SignIn();
    auto client = Client();
    const std::string first = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    // Accepted forms are single-digit month or day, slashes, and a trailing time after a space or
    // a T; each is stored as YYYY-MM-DD. The refused forms are Feb 29 in the non-leap 2023, April
    // 31, a two-digit year, month 13, hour 25, trailing letters and a five-digit year.
    const struct {
        const char* sent;
        const char* stored; // empty: refused
    } cases[] = {
        {"2024-5-6", "2024-05-06"},
        {"2024/05/07", "2024-05-07"},
        {"2024-02-29 08:30", "2024-02-29"},
        {"2024-05-08T08:30:15", "2024-05-08"},
        {"2023-02-29", ""},
        {"2024-04-31", ""},
        {"24-05-06", ""},
        {"2024-13-01", ""},
        {"2024-05-06 25:00", ""},
        {"2024-05-06x", ""},
        {"12024-05-06", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        const TCheckIn checkIn{c.sent, "总部", first, "XH0001", "", "", "09:00", "正常"};
        const bool stored = client->UploadClerkCheckIn(checkIn);
        // *c.stored != 0 is true exactly when the expected stored date is non-empty, that is, when
        // the case should be accepted.
        EXPECT_EQ(stored, *c.stored != 0) << client->GetLastError();
        if (*c.stored)
            EXPECT_EQ(Store().One("SELECT attDate FROM attendance ORDER BY rowid DESC LIMIT 1"), c.stored);
        else
            EXPECT_EQ(client->GetLastError(), std::string("考勤日期格式错误：") + c.sent);
    }
}

TEST_F(ServiceTest, AStoreThatRefusesWritesIsReportedAsAFailure) {
    SignIn();
    auto client = Client();
    const std::string name = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    TPayment payment;
    payment.employeesCode = "XH0001";
    payment.employeesName = name;
    payment.esMonth = "2024-05";
    std::vector<TSalaryColumn> columns = {{101, "基本工资", "6000", "ID11", 1},
                                          {401, "社保个人部分", "500", "ID41", 4}};
    SetListItems(payment.esSalaryColumns.count, payment.esSalaryColumns.SalaryColumns, columns);
    // This payment is written before the triggers exist, so the store holds a month that a later
    // failed replacement must leave alone.
    ASSERT_TRUE(client->UploadClerkPayment(payment)) << client->GetLastError();

    // Writes the service does not expect to fail: a full disk or a damaged store looks like this to it.
    sqlite3* db = nullptr;
    // Opens the same database file the running service uses. The busy timeout waits up to five
    // seconds for the service's locks instead of failing at once.
    ASSERT_EQ(sqlite3_open((dataDir.Path() + "data/talvex-service.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // Every attendance insert aborts. Salary item inserts abort only for the value 9999, so the
    // replacement fails part-way. Resume deletes abort, while resume inserts still work.
    const char* triggers =
        "CREATE TRIGGER no_attendance BEFORE INSERT ON attendance BEGIN SELECT RAISE(ABORT, 'full'); END;"
        "CREATE TRIGGER no_items BEFORE INSERT ON salary_item WHEN NEW.columnValue = '9999'"
        " BEGIN SELECT RAISE(ABORT, 'full'); END;"
        "CREATE TRIGGER no_resume_delete BEFORE DELETE ON resume BEGIN SELECT RAISE(ABORT, 'full'); END;";
    ASSERT_EQ(sqlite3_exec(db, triggers, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the requests below, so the test holds no connection to the store while the
    // service writes.
    sqlite3_close(db);

    TCheckIn checkIn{"2024-05-06", "总部", name, "XH0001", "", "", "09:05", "迟到"};
    EXPECT_FALSE(client->UploadClerkCheckIn(checkIn));
    EXPECT_EQ(client->GetLastError(), "保存考勤记录失败");

    payment.esSalaryColumns.SalaryColumns[1].value = "9999";
    EXPECT_FALSE(client->UploadClerkPayment(payment));
    EXPECT_EQ(client->GetLastError(), "保存薪酬记录失败");
    // The old items 6000 and 500 remain, so the replacement is all-or-nothing: the deletion of the
    // old rows was undone along with the failed insert.
    EXPECT_EQ(Store().Rows("SELECT columnValue FROM salary_item ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"6000"}, {"500"}}))
        << "a failed replacement keeps the month as it was";

    TResume resume;
    resume.name = "钱多多";
    resume.dateOfBirth = Date(1995, 8, 8);
    TResumeEdus edus;
    TResumeWorks works;
    TResumeLans lans;
    // Resume inserts are not blocked, so this upload succeeds and gives DeleteResume a real syncId
    // to fail on.
    ASSERT_TRUE(client->UploadResume(resume, edus, works, lans)) << client->GetLastError();
    EXPECT_FALSE(client->DeleteResume(resume.syncId));
    EXPECT_EQ(client->GetLastError(), "删除简历失败");
}

TEST_F(ServiceTest, ResumeLifeCycle) {
    SignIn();
    auto client = Client();
    TResume resume;
    resume.name = "钱多多";
    resume.gender = 1;
    resume.degree = 6;
    resume.serviceYear = 3;
    resume.dateOfBirth = Date(1995, 8, 8);
    resume.email = "q+d@example.cn";
    TResumeWorks works;
    TResumeEdus edus;
    TResumeLans lans;
    TResumeWork work;
    work.workPlace = "甲公司";
    work.workStartDate = Date(2018, 7, 1);
    TResumeEdu edu;
    edu.school = "湖南大学";
    TResumeLan lan;
    lan.lanType = "英语";
    SetListItems(works.count, works.datas, {work});
    SetListItems(edus.count, edus.datas, {edu});
    SetListItems(lans.count, lans.datas, {lan});
    // A successful upload writes the new syncIds back into resume and into each row of the three
    // lists. The second upload below relies on them to update rather than insert.
    ASSERT_TRUE(client->UploadResume(resume, edus, works, lans)) << client->GetLastError();
    ASSERT_GT(resume.syncId, 0);
    ASSERT_GT(works.datas[0].syncId, 0);
    ASSERT_GT(edus.datas[0].syncId, 0);
    ASSERT_GT(lans.datas[0].syncId, 0);

    TResumes resumes;
    int32_t rows = 0;
    // Page 1 with 25 per page; rows and resumes.count must both show the single resume.
    ASSERT_TRUE(client->DownloadResume(-1, 1, 25, resumes, rows));
    EXPECT_EQ(rows, 1);
    ASSERT_EQ(resumes.count, 1);
    EXPECT_EQ(resumes.datas[0].name, "钱多多");
    // Degree code 6 comes back as its dictionary name in degreeDic. Age is worked out from the
    // 1995 date of birth.
    EXPECT_EQ(resumes.datas[0].degreeDic, "硕士");
    EXPECT_EQ(resumes.datas[0].email, "q+d@example.cn");
    EXPECT_GT(resumes.datas[0].age, 20);
    // Pages past the end are empty, even one whose offset would overflow unless bounded.
    for (const int64_t page : {int64_t{2}, int64_t{368934881474191034}}) {
        ASSERT_TRUE(client->DownloadResume(-1, page, 25, resumes, rows)) << page;
        EXPECT_EQ(resumes.count, 0) << "a page past the end is empty: " << page;
    }

    // The second upload updates, deletes one row and keeps the others.
    resume.lastCompany = "乙公司";
    works.datas[0].workPosition = "经理";
    // The work row is changed, the education row is marked deleted and the language row is marked
    // unchanged. The detail must then show one updated work row, no education row and the language
    // row as it was.
    edus.datas[0].recordState = rsDeleted;
    lans.datas[0].recordState = rsUnchanged;
    ASSERT_TRUE(client->UploadResume(resume, edus, works, lans));
    TResumeWorks gotWorks;
    TResumeEdus gotEdus;
    TResumeLans gotLans;
    ASSERT_TRUE(client->DownloadResumeDetail(resume.syncId, gotWorks, gotEdus, gotLans))
        << client->GetLastError();
    ASSERT_EQ(gotWorks.count, 1);
    EXPECT_EQ(gotWorks.datas[0].workPosition, "经理");
    EXPECT_EQ(FormatDate(gotWorks.datas[0].workStartDate), "2018-07-01");
    EXPECT_EQ(gotEdus.count, 0);
    ASSERT_EQ(gotLans.count, 1);
    EXPECT_EQ(gotLans.datas[0].lanType, "英语");

    ASSERT_TRUE(client->DeleteResume(resume.syncId));
    ASSERT_TRUE(client->DownloadResume(-1, 1, 25, resumes, rows));
    EXPECT_EQ(rows, 0);
    // work_exp must be empty after the delete, so the detail rows are removed with their resume.
    EXPECT_EQ(Store().One("SELECT COUNT(*) FROM work_exp"), "0") << "the rows go with their resume";
    EXPECT_FALSE(client->DeleteResume(resume.syncId));
    EXPECT_EQ(client->GetLastError(), "简历不存在");
}

TEST_F(ServiceTest, FilesGoUpAndComeBack) {
    Start({"--max-upload-mb", "1"});
    SignIn();
    // An 8-byte PNG signature followed by 5000 filler bytes, uploaded under a non-ASCII file name.
    const std::string photo = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, 'p');
    appDir.Write("头像.png", photo);
    auto client = Client();
    std::string url;
    ASSERT_TRUE(client->UploadFile(appDir.File("头像.png"), url)) << client->GetLastError();
    ASSERT_EQ(url.rfind("/files/", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 4), ".png");
    std::string fileName;
    // DownloadFile saves into the cache folder under the given name plus the extension from the
    // URL, and returns the full path in fileName.
    ASSERT_TRUE(client->DownloadFile(url, fileName, "钱多多"));
    EXPECT_EQ(fileName, appDir.File("cache/钱多多.png"));
    EXPECT_EQ(appDir.Read("cache/钱多多.png"), photo);

    // 1048586 bytes is 10 bytes over the 1 MB limit set by --max-upload-mb 1.
    appDir.Write("big.doc", std::string((1u << 20) + 10, 'b'));
    EXPECT_FALSE(client->UploadFile(appDir.File("big.doc"), url));
    EXPECT_EQ(client->GetLastError(), "文件超过1MB，不能上传");
    EXPECT_FALSE(client->DownloadFile("/files/no-such-file.png", fileName, "x"));
    // Both paths use percent-encoded ".." segments to climb out of /files towards the service's
    // database file; each must be refused.
    EXPECT_FALSE(client->DownloadFile("/files/..%2Ftalvex-service.db", fileName, "x"));
    EXPECT_FALSE(client->DownloadFile("/files/%2E%2E/talvex-service.db", fileName, "y"));
}

TEST_F(ServiceTest, DataSurvivesARestart) {
    SignIn();
    ASSERT_TRUE(Client()->UploadClerk(NewClerk("N100", "郑爽")));
    // Stop sends SIGTERM and reports whether the process ended cleanly; Start then runs a new
    // process over the same data folder.
    EXPECT_TRUE(service->Stop()) << "SIGTERM ends the service cleanly";
    Start();
    // The cookies are cleared so that the next calls carry no session from before the restart.
    ClearHttpCookies();
    TOrgs orgs;
    EXPECT_FALSE(Client()->DownloadOrg(orgs)) << "sessions do not outlive the process";
    SignIn();
    TClerks clerks;
    ASSERT_TRUE(Client()->DownloadClerk(0, 4, clerks));
    bool found = false;
    for (const TClerk& c : clerks.datas)
        found = found || (c.jobNo == "N100" && c.name == "郑爽");
    EXPECT_TRUE(found);
}

TEST_F(ServiceTest, AnIdleSessionLapses) {
    Start({"--session-idle", "1"});
    SignIn();
    TOrgs orgs;
    auto client = Client();
    ASSERT_TRUE(client->DownloadOrg(orgs));
    // Idle for longer than the service allows.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    EXPECT_FALSE(client->DownloadOrg(orgs));
    EXPECT_EQ(client->GetLastError(), kLapsed);
}

TEST_F(ServiceTest, ConcurrentClientsStoreEveryRowOnce) {
    SignIn();
    const std::string first = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    // Eight clients each send 200 rows, 1600 in all. Each comment "t-i" is unique, so equal total
    // and distinct counts show that no row was lost or stored twice.
    constexpr int clients = 8, perClient = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&, t] {
            auto client = Client();
            for (int i = 0; i < perClient; ++i) {
                TCheckIn row{
                    "2024-05-06", "总部",  first, "XH0001", std::to_string(t) + "-" + std::to_string(i),
                    "",           "09:00", "正常"};
                if (!client->UploadClerkCheckIn(row))
                    ++failures;
            }
        });
    // All threads are joined before the store is read, so every upload has returned.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    TStoreReader store = Store();
    EXPECT_EQ(store.One("SELECT COUNT(*) FROM attendance"), std::to_string(clients * perClient));
    EXPECT_EQ(store.One("SELECT COUNT(DISTINCT attComments) FROM attendance"),
              std::to_string(clients * perClient));
}

TEST_F(ServiceTest, TheLinkedPagesAnswer) {
    // A bare THttpClient carries no session. Each page must answer 200 and contain an h1.
    THttpClient http;
    for (const char* path : {"/", "/index.html", "/index/register.html", "/index/findpwd_01.html"}) {
        THttpReply reply;
        ASSERT_TRUE(http.Get(service->Url() + path, reply)) << path;
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_NE(reply.body.find("<h1>"), std::string::npos) << path;
    }
}

TEST_F(ServiceTest, LongRowsArriveWhole) {
    SignIn();
    auto client = Client();
    const std::string first = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    // 23,000 characters are over 200 KB of query string once percent-encoded.
    const std::string comment = Repeat("考", 23000);
    ASSERT_TRUE(
        client->UploadClerkCheckIn({"2024-05-06", "总部", first, "XH0001", comment, "", "09:05", "迟到"}))
        << client->GetLastError();
    EXPECT_EQ(Store().One("SELECT attComments FROM attendance"), comment);

    // A hundred items with long names make a form body of over 200 KB.
    TPayment payment;
    payment.employeesCode = "XH0001";
    payment.employeesName = first;
    payment.esMonth = "2024-05";
    std::vector<TSalaryColumn> columns;
    // Each name is the index followed by 240 characters, 2160 encoded characters for those alone;
    // 100 names make at least 216000. Values run from 1000 to 1099, so '1099' picks out the last
    // item.
    for (int i = 0; i < 100; ++i)
        columns.push_back(
            {100 + i, std::to_string(i) + Repeat("薪", 240), std::to_string(1000 + i), "ID11", 1});
    SetListItems(payment.esSalaryColumns.count, payment.esSalaryColumns.SalaryColumns, columns);
    ASSERT_TRUE(client->UploadClerkPayment(payment)) << client->GetLastError();
    EXPECT_EQ(Store().One("SELECT COUNT(*) FROM salary_item"), "100");
    EXPECT_EQ(Store().One("SELECT columnName FROM salary_item WHERE columnValue = '1099'"),
              columns.back().name);
}

TEST_F(ServiceTest, RepeatedWrongPasswordsAreHeldOff) {
    const std::string wrong = "用户名或密码错误";
    // A held-off reply is recognised by its prefix alone, because the rest of the message varies.
    const auto held = [](const std::string& error) { return error.rfind("登录失败次数过多，请", 0) == 0; };
    auto client = Client();
    TWebUser user;
    // A known account and a name nobody has fare alike, so neither tells which names exist.
    for (const char* account : {"demo", "nobody"}) {
        // Five wrong passwords each give the ordinary error and the sixth is held off, for the
        // real account and the unknown one alike.
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(client->UserLogin(account, MD5Hex("wrong"), 0, user));
            EXPECT_EQ(client->GetLastError(), wrong) << account << ", attempt " << i + 1;
        }
        EXPECT_FALSE(client->UserLogin(account, MD5Hex("wrong"), 0, user));
        EXPECT_TRUE(held(client->GetLastError())) << account << ": " << client->GetLastError();
    }
    EXPECT_FALSE(client->UserLogin("demo", MD5Hex("talvex123"), 0, user))
        << "held off even with the right password";
    EXPECT_TRUE(held(client->GetLastError())) << client->GetLastError();
    // The partner account signs in from the same address right after demo was held off, so that
    // hold applies to one account, not to the whole address.
    ASSERT_TRUE(Client()->UserLogin("partner", "talvex123", 1, user))
        << "another account from the same address";
    // The owner at another desk is not locked out by the guesses made here.
    const TRawReply elsewhere =
        Exchange(PortOf(service->Url()),
                 "GET /Service.nd?act=login&userName=demo&password=" + MD5Hex("talvex123") +
                     " HTTP/1.1\r\nHost: t\r\n\r\n",
                 "127.0.0.2");
    EXPECT_NE(elsewhere.body.find("SUCCESS"), std::string::npos) << elsewhere.body;

    // Twenty failures from one address hold off every account tried from it.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(client->UserLogin("guess" + std::to_string(i), MD5Hex("wrong"), 0, user));
        EXPECT_EQ(client->GetLastError(), wrong) << i;
    }
    EXPECT_FALSE(client->UserLogin("partner", "talvex123", 1, user));
    EXPECT_TRUE(held(client->GetLastError())) << client->GetLastError();
}

TEST_F(ServiceTest, APasswordChangeEndsTheAccountsOtherSessions) {
    // Plain requests, each with its own cookie: the desktop program shares one cookie store.
    const int port = PortOf(service->Url());
    // Sends one raw GET with an optional Cookie header. Each session therefore stays separate,
    // unlike the client objects, which share one cookie store.
    const auto get = [&](const std::string& target, const std::string& cookie) {
        return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: t\r\n" +
                                  (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n");
    };
    const auto signIn = [&](const std::string& target) {
        const std::string cookie = get(target, "").Header("set-cookie");
        return cookie.substr(0, cookie.find(';'));
    };
    const auto flag = [&](const std::string& target, const std::string& cookie) {
        // Parsing without exceptions turns a non-JSON body into a non-object, so flag returns ""
        // instead of throwing.
        const nlohmann::json reply = nlohmann::json::parse(get(target, cookie).body, nullptr, false);
        return reply.is_object() ? reply.value("flag", "") : "";
    };
    const std::string orgs = "/Service.nd?act=inquireOrgByCompany";
    const std::string demo = "/Service.nd?act=login&userName=demo&password=";
    const std::string changer = signIn(demo + MD5Hex("talvex123")),
                      other = signIn(demo + MD5Hex("talvex123"));
    const std::string partner = signIn("/channelLogin?userName=partner&password=talvex123&channelId=1");
    ASSERT_FALSE(changer.empty());
    ASSERT_FALSE(partner.empty());
    ASSERT_NE(changer, other);
    ASSERT_EQ(flag(orgs, other), "SUCCESS");

    EXPECT_EQ(flag("/Service.nd?act=updatePassword&oldPassword=" + MD5Hex("talvex123") +
                       "&password=" + MD5Hex("fresh456"),
                   changer),
              "SUCCESS");
    EXPECT_EQ(flag(orgs, changer), "SUCCESS") << "the session that made the change goes on";
    EXPECT_EQ(flag(orgs, other), "NOT_LOGIN") << "the account's other session ends";
    EXPECT_EQ(flag(orgs, partner), "SUCCESS") << "another account's session is left alone";
    // After the change, the old password gets no cookie and the new one does.
    EXPECT_TRUE(signIn(demo + MD5Hex("talvex123")).empty());
    EXPECT_FALSE(signIn(demo + MD5Hex("fresh456")).empty());
}

TEST_F(ServiceTest, EveryReplyCanBeDelayedLikeAnOfficeLink) {
    Start({"--delay-ms", "250"});
    auto client = Client();
    TWebUser user;
    const auto start = std::chrono::steady_clock::now();
    // The delay is measured on a steady clock around one whole sign-in, which must take at least
    // 250 ms.
    ASSERT_TRUE(client->UserLogin("demo", MD5Hex("talvex123"), 0, user)) << client->GetLastError();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250))
        << "no reply comes sooner than the delay";
}

// Runs without the fixture and starts its own service in a temporary folder, so the port and data
// folder to collide with are known.
TEST(ServiceProcess, ASecondServiceTakesNeitherThePortNorTheStoreOfTheFirst) {
    TTempDir dir;
    TServiceProcess first(dir.Path() + "first");
    ASSERT_TRUE(first.Running()) << first.Output();
    // The port is the text after the last colon of the first service's URL.
    const std::string port = first.Url().substr(first.Url().rfind(':') + 1);
    struct {
        const char* name;
        std::string args;
        const char* said;
    } cases[] = {
        {"the same port", "--port " + port + " --data " + dir.Path() + "second",
         "cannot listen on 127.0.0.1:"},
        {"the same data folder", "--port 0 --data " + dir.Path() + "first",
         "is in use by another talvex-service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = dir.File("err");
        // A service that did start would run on: it is ended after a bound, and the case fails.
        const int status = std::system(
            ("timeout 10 " + ServiceExecutable() + " " + c.args + " > /dev/null 2> " + err).c_str());
        // std::system returns a wait status, so the exit code is read with WIFEXITED and
        // WEXITSTATUS. A launch that runs on until timeout ends it does not exit with 1, so the
        // case fails.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(dir.Read("err").find(c.said), std::string::npos) << dir.Read("err");
    }
    // A TDataSync made directly from the first service's URL must still sign in, so neither failed
    // launch disturbed the first service.
    TDataSync client(nullptr, first.Url(), first.Url());
    TWebUser user;
    EXPECT_TRUE(client.UserLogin("demo", MD5Hex("talvex123"), 0, user)) << "the first one still serves";
}
