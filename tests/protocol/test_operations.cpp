/*
 * Tests the request each TDataSync call sends and how each reply is read back into the caller's
 * records. RequestAddressesByteForByte compares whole targets, so it fixes parameter order, UTF-8
 * percent-encoding, '+' for spaces and the escaping of '&', '=', ':', '#' and '+'. The other tests
 * queue replies on the scripted server and check the filled records, the boolean result and
 * GetLastError. They also check that a refused or malformed reply leaves earlier lists as they
 * were. The prepared-send test ties the import path to the direct uploads.
 */
#include "protocol/protocolfixture.h"
#include "support/testdate.h"

#include <functional>

using namespace talvex;
using namespace talvex::test;

namespace {

// These values carry characters the encoder must escape. The '&' and '=' in the job number must
// not split into extra parameters. Spaces become '+'. The '+' in the email becomes %2B while '@'
// stays as is.
TClerk SampleClerk() {
    TClerk c;
    c.jobNo = "E1&status=9";
    c.name = "张 三";
    c.birthday = Date(1985, 3, 7);
    c.sex = "1";
    c.married = "2";
    c.blood = "3";
    c.politics = "4";
    c.degree = "5";
    c.school = "北大";
    c.specialty = "CS";
    c.birthPlace = "湖南";
    c.nation = "汉";
    c.country = "长沙";
    c.archivePlace = "人才中心";
    c.idType = "1";
    c.idNo = "430101198503070011";
    c.insurance = "2";
    c.insuranceNo = "S1";
    c.homeTel = "0731-1";
    c.mobile = "13800000000";
    c.postcode = "410000";
    c.inhabit = "路 1号";
    c.im = "im";
    c.email = "a+b@x.com";
    c.officeTel = "88";
    c.joinDate = Date(2010, 1, 2);
    c.orgId = "25";
    c.posId = "7";
    c.orgName = "财务部";
    c.labour = "1";
    c.workPlace = "长沙";
    c.posName = "会计";
    c.rank = "中级";
    c.checkWork = "1";
    c.linkMan = "李四";
    c.linkTel = "139";
    c.remark = "无";
    c.status = "1";
    c.hasChild = "0";
    return c;
}

} // namespace

TEST_F(ProtocolTest, RequestAddressesByteForByte) {
    TPayment payment;
    payment.employeesCode = "E1";
    payment.employeesName = "张三";
    payment.esMonth = "2012-05";
    payment.esRealWage = "3000.5";
    payment.esBasicTotal = "2000";
    payment.esSubsidyTotal = "1";
    payment.floatWageTotal = "2";
    payment.deductionTotal = "3";
    payment.otherTotal = "4";
    payment.esShouldWage = "5";
    TCheckIn checkIn{"2012-05-03", "长沙 总部", "张三", "E1", "迟到", "财务部", "08:30", "正常"};
    TTrain train{"E1",   "张三",       "财务部",     0,     "3天", "好", "培训中心", "证书",
                 "长沙", "2012-05-01", "2012-05-03", "会计"};
    TEvaluation evaluation{"年度",       "人事部",     "王五", "张三",   "E 1", "优",
                           "2012-01-01", "2012-12-31", "无",   "财务部", "会计"};
    TReward reward{"E1", "张三", "会计", "财务部", "奖励", "人事部", "2012-05-03", "表扬", "加班"};
    TWebUser user;
    TDics dics;
    TOrgs orgs;
    TDutys dutys;
    TSalaryColumns salary;
    TResumeStates states;
    TClerks clerks;
    TClerk clerk;

    // Each case runs one call on a fresh client and compares only the path and query it produced.
    // Channel 0 signs in through Service.nd with act first, while channel 1 uses the separate
    // channelLogin path with a channelId. The dictionary goes to the second base URL with the
    // default key. Most uploads put act last, after their fields; login, password and payment put
    // it first. Clerk dates left unset go out empty, as startWorkDate and regularStaff show. The
    // training record's numeric orgId goes out as 0.
    struct {
        const char* name;
        std::function<void(TDataSync&)> call;
        std::string target;
    } cases[] = {
        {"login", [&](TDataSync& c) { c.UserLogin("张三 a&b", "9098b617171e5464c43a69093fed6963", 0, user); },
         "/Service.nd?act=login&userName=%E5%BC%A0%E4%B8%89+a%26b&password=9098b617171e5464c43a69093fed6963"},
        {"channel login", [&](TDataSync& c) { c.UserLogin("u", "p&w#1", 1, user); },
         "/channelLogin?userName=u&password=p%26w%231&channelId=1"},
        {"password", [&](TDataSync& c) { c.ModPassword("old", "new"); },
         "/Service.nd?act=updatePassword&oldPassword=old&password=new"},
        {"dictionary", [&](TDataSync& c) { c.DownloadDic("sex", dics); },
         "/dic/resource/Resource.nd?dicName=sex&key=tv8k3"},
        {"orgs", [&](TDataSync& c) { c.DownloadOrg(orgs); }, "/Service.nd?act=inquireOrgByCompany"},
        {"duties", [&](TDataSync& c) { c.DownloadDuty(dutys); },
         "/Service.nd?act=inquirePositionListByCompany"},
        {"salary", [&](TDataSync& c) { c.DownloadCompanySalaryStruct(salary); },
         "/Service.nd?act=inquireCompanySalaryStruct"},
        {"resume states", [&](TDataSync& c) { c.DownloadResumeState(states); },
         "/Service.nd?act=inquireResumeState"},
        {"query clerk", [&](TDataSync& c) { c.QueryClerk(12, clerk); },
         "/Service.nd?employeeId=12&act=inquireEmployeeByEmployeeId"},
        {"download clerks", [&](TDataSync& c) { c.DownloadClerk(1, 25, clerks); },
         "/Service.nd?orgId=25&includeAllEmployeeFlag=1&act=inquireEmployeeByCondition"},
        {"upload clerk", [&](TDataSync& c) { c.UploadClerk(SampleClerk()); },
         "/Service.nd?employeeCode=E1%26status%3D9&employeeName=%E5%BC%A0+%E4%B8%89&dateOfBirth=1985-03-07"
         "&gender=1&maritalStatus=2&bloodGroup=3&politicalStatus=4&education=5"
         "&graduatedFrom=%E5%8C%97%E5%A4%A7&major=CS&nativePlace=%E6%B9%96%E5%8D%97&nationality=%E6%B1%89"
         "&registeredPermanentResidence=%E9%95%BF%E6%B2%99&personalFile=%E4%BA%BA%E6%89%8D%E4%B8%AD%E5%BF%83"
         "&typeOfIdCard=1&idNo=430101198503070011&typeOfSocialInsurance=2&insuranceId=S1&homeTel=0731-1"
         "&mobile=13800000000&postCode=410000&currentAddress=%E8%B7%AF+1%E5%8F%B7&msn=im&empEmail=a%2Bb@x.com"
         "&workPhone=88&startWorkDate=&dateOfEntrant=2010-01-02&regularStaff=&orgId=25&posId=7"
         "&orgName=%E8%B4%A2%E5%8A%A1%E9%83%A8&typeOfEmployment=1&workPlace=%E9%95%BF%E6%B2%99"
         "&posName=%E4%BC%9A%E8%AE%A1&proTitleLevel=%E4%B8%AD%E7%BA%A7&attendanceMethod=1"
         "&emergencyContact=%E6%9D%8E%E5%9B%9B&emergencyContactMethod=139&remarks=%E6%97%A0&status=1&"
         "hasChild=0"
         "&act=insertOrUpdateEmployee"},
        {"check-in", [&](TDataSync& c) { c.UploadClerkCheckIn(checkIn); },
         "/Service.nd?attDate=2012-05-03&attLocation=%E9%95%BF%E6%B2%99+%E6%80%BB%E9%83%A8"
         "&employeeName=%E5%BC%A0%E4%B8%89&employeeCode=E1&attComments=%E8%BF%9F%E5%88%B0"
         "&orgName=%E8%B4%A2%E5%8A%A1%E9%83%A8&attTime=08%3A30&attStatus=%E6%AD%A3%E5%B8%B8&act="
         "insertAttendance"},
        {"payment", [&](TDataSync& c) { c.UploadClerkPayment(payment); },
         "/Service.nd?act=insertEmpSalary&employeeCode=E1&employeeName=%E5%BC%A0%E4%B8%89&esMonth=2012-05"
         "&esRealWage=3000.5&esBasicTotal=2000&esSubsidyTotal=1&floatWageTotal=2&deductionTotal=3&otherTotal="
         "4"
         "&esShouldWage=5"},
        {"train", [&](TDataSync& c) { c.UploadClerkTrain(train); },
         "/Service.nd?employeeCode=E1&employeeName=%E5%BC%A0%E4%B8%89&orgName=%E8%B4%A2%E5%8A%A1%E9%83%A8&"
         "orgId=0"
         "&thTimeOfPeriod=3%E5%A4%A9&thComments=%E5%A5%BD&thNameOfTrainingOrg=%E5%9F%B9%E8%AE%AD%E4%B8%AD%E5%"
         "BF%83"
         "&thAwarded=%E8%AF%81%E4%B9%A6&thTrainingPlace=%E9%95%BF%E6%B2%99&thStartDate=2012-05-01"
         "&thEndDate=2012-05-03&thCourse=%E4%BC%9A%E8%AE%A1&act=insertTrainingHistory"},
        {"evaluation", [&](TDataSync& c) { c.UploadClerkEvaluation(evaluation); },
         "/Service.nd?asmType=%E5%B9%B4%E5%BA%A6&asmDep=%E4%BA%BA%E4%BA%8B%E9%83%A8&asmBy=%E7%8E%8B%E4%BA%94"
         "&employeeName=%E5%BC%A0%E4%B8%89&employeeCode=E+1&asmResult=%E4%BC%98&asmFrom=2012-01-01"
         "&asmTo=2012-12-31&asmComments=%E6%97%A0&orgName=%E8%B4%A2%E5%8A%A1%E9%83%A8&posName=%E4%BC%9A%E8%"
         "AE%A1"
         "&act=insertAssignment"},
        {"reward", [&](TDataSync& c) { c.UploadClerkReward(reward); },
         "/Service.nd?employeeCode=E1&employeeName=%E5%BC%A0%E4%B8%89&posName=%E4%BC%9A%E8%AE%A1"
         "&orgName=%E8%B4%A2%E5%8A%A1%E9%83%A8&erType=%E5%A5%96%E5%8A%B1&erDep=%E4%BA%BA%E4%BA%8B%E9%83%A8"
         "&erDate=2012-05-03&erComments=%E8%A1%A8%E6%89%AC&erEvent=%E5%8A%A0%E7%8F%AD&act=insertEmpReward"},
    };
    for (const auto& c : cases) {
        auto client = Client();
        c.call(*client);
        EXPECT_EQ(LastTarget(), c.target) << c.name;
    }
}

// The import run builds each row's request once, on a client that catches it, and sends it
// with SendPrepared: that must be the upload's own request and verdict, so each upload may
// make one request only.
TEST_F(ProtocolTest, AnUploadSentPreparedIsTheSameRequestAndVerdict) {
    TPayment payment;
    payment.employeesCode = "E1";
    payment.esSalaryColumns.SalaryColumns.push_back({});
    payment.esSalaryColumns.SalaryColumns.back().name = "基本工资";
    payment.esSalaryColumns.SalaryColumns.back().value = "3000";
    TCheckIn checkIn;
    checkIn.employeesCode = "E1";
    checkIn.attDate = "2012-05-03";
    TTrain train;
    train.employeesCode = "E1";
    train.thCourse = "会计";
    TEvaluation evaluation;
    evaluation.employeesCode = "E1";
    evaluation.asmResult = "优";
    TReward reward;
    reward.employeesCode = "E1";
    reward.erType = "奖励";
    const struct {
        const char* name;
        std::function<bool(TDataSync&)> upload;
    } uploads[] = {
        {"clerk", [](TDataSync& c) { return c.UploadClerk(SampleClerk()); }},
        {"check-in", [&](TDataSync& c) { return c.UploadClerkCheckIn(checkIn); }},
        {"payment", [&](TDataSync& c) { return c.UploadClerkPayment(payment); }},
        {"train", [&](TDataSync& c) { return c.UploadClerkTrain(train); }},
        {"evaluation", [&](TDataSync& c) { return c.UploadClerkEvaluation(evaluation); }},
        {"reward", [&](TDataSync& c) { return c.UploadClerkReward(reward); }},
    };
    // The replies cover success, a refusal by flag alone, a refusal with info text and a reply
    // that is not JSON, so every verdict path is compared.
    const char* replies[] = {R"({"flag":"SUCCESS"})", R"({"flag":"EMPLOYEECODE_EXIST"})",
                             R"({"flag":"FAIL","info":"考勤日期错误"})", "not json"};
    for (const auto& u : uploads)
        for (const char* reply : replies) {
            SCOPED_TRACE(std::string(u.name) + " " + reply);
            auto direct = Client();
            server.Push(reply);
            // The direct run gives the reference verdict and the request the server actually
            // recorded.
            const bool directOk = u.upload(*direct);
            const TRecordedRequest sent = server.Last();

            TDataSync capture(nullptr, server.BaseUrl(), server.BaseUrl());
            std::string url, body;
            int caught = 0;
            // The hook records the URL and body and counts its calls, so an upload that made a
            // second request would leave caught above 1.
            capture.SetBeforeSend([&](const std::string& u_, const std::string& b) {
                ++caught;
                url = u_;
                body = b;
                return std::string("caught");
            });
            u.upload(capture);
            EXPECT_EQ(caught, 1);
            // SendPrepared on a fresh client with the same reply must match the direct run in
            // result, last error and failure record. The server must also see the same method,
            // target and body.
            auto prepared = Client();
            server.Push(reply);
            EXPECT_EQ(prepared->SendPrepared(url, body), directOk);
            EXPECT_EQ(prepared->GetLastError(), direct->GetLastError());
            EXPECT_EQ(prepared->LastFailure(), direct->LastFailure());
            EXPECT_EQ(server.Last().method, sent.method);
            EXPECT_EQ(server.Last().target, sent.target);
            EXPECT_EQ(server.Last().body, sent.body);
        }
}

TEST_F(ProtocolTest, TheDictionaryKeyIsASetting) {
    // SetUp points the application path at appDir, so a [web] dicKey entry in system.webconfig
    // there replaces the default dictionary key.
    appDir.Write("system.webconfig", "[web]\ndicKey=k9x2z\n");
    TDics dics;
    Client()->DownloadDic("degree", dics);
    EXPECT_EQ(LastTarget(), "/dic/resource/Resource.nd?dicName=degree&key=k9x2z");
}

TEST_F(ProtocolTest, PaymentBodyCarriesTheSalaryColumns) {
    TPayment payment;
    // Members in order are column code, name, value, eci id and group. The body carries name,
    // value, group and code for each column, each column prefixed with '&', and the eci id is not
    // sent.
    std::vector<TSalaryColumn> columns = {{11, "基本工资", "3000", "ID1", 1}, {40, "扣款", "100", "ID2", 4}};
    SetListItems(payment.esSalaryColumns.count, payment.esSalaryColumns.SalaryColumns, columns);
    ASSERT_TRUE(Client()->UploadClerkPayment(payment));
    EXPECT_EQ(server.Last().body,
              "&columnName=%E5%9F%BA%E6%9C%AC%E5%B7%A5%E8%B5%84&columnValue=3000&structType=1&columnCode=11"
              "&columnName=%E6%89%A3%E6%AC%BE&columnValue=100&structType=4&columnCode=40");
    EXPECT_EQ(server.Last().Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    // A payment with no columns sends an empty body.
    ASSERT_TRUE(Client()->UploadClerkPayment(TPayment{}));
    EXPECT_EQ(server.Last().body, "");
}

TEST_F(ProtocolTest, BirthdaysUpTo1900AreSentEmpty) {
    // A zero date and 1900-01-01 both go out with an empty dateOfBirth. The trailing '&' in each
    // needle proves the value ends there.
    for (auto [birthday, sent] : {std::pair{0.0, "dateOfBirth=&"},
                                  {Date(1900, 1, 1), "dateOfBirth=&"},
                                  {Date(1985, 3, 7), "dateOfBirth=1985-03-07&"}}) {
        TClerk c;
        c.birthday = birthday;
        Client()->UploadClerk(c);
        EXPECT_NE(LastTarget().find(sent), std::string::npos) << LastTarget();
    }
}

TEST_F(ProtocolTest, LoginFillsAFreshUser) {
    TWebUser user;
    // These stale values show that a successful sign-in resets the whole record rather than
    // merging into it.
    user.password = "stale";
    user.channel = 1;
    user.autoLogin = true;
    // Only the first data element is read; the second is ignored.
    server.Push(R"({"flag":"SUCCESS","data":[{"employeeName":"张三","employeeId":12,"userEmail":"z@x.cn",
                   "companyName":"示例公司"},{"employeeName":"ignored"}]})");
    ASSERT_TRUE(Client()->UserLogin("clerk01", "d", 0, user));
    EXPECT_EQ(user.account, "clerk01");
    EXPECT_EQ(user.name, "张三");
    EXPECT_EQ(user.employeesId, 12);
    EXPECT_EQ(user.email, "z@x.cn");
    EXPECT_EQ(user.companyName, "示例公司");
    EXPECT_EQ(user.password, "") << "everything the reply does not fill comes back empty";
    EXPECT_EQ(user.channel, 0);
    EXPECT_FALSE(user.autoLogin);

    // A refused sign-in returns false with the reply's info as the last error. It leaves the
    // record untouched except for account.
    TWebUser refused;
    refused.name = "kept";
    server.Push(R"({"flag":"FAIL","info":"密码错误"})");
    auto client = Client();
    EXPECT_FALSE(client->UserLogin("other", "d", 0, refused));
    EXPECT_EQ(client->GetLastError(), "密码错误");
    EXPECT_EQ(refused.name, "kept");
    EXPECT_EQ(refused.account, "other") << "a refused sign-in still names the account";

    // An empty data array still counts as success, and the record is reset to empty apart from the
    // account.
    TWebUser empty;
    empty.name = "gone";
    server.Push(R"({"flag":"SUCCESS","data":[]})");
    ASSERT_TRUE(Client()->UserLogin("x", "d", 0, empty));
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.account, "x");
}

TEST_F(ProtocolTest, DictionaryElements) {
    // parentEleId may arrive as a number or a numeric string, and an absent one reads as 0.
    server.Push(R"({"flag":"SUCCESS","data":[
        {"eleId":1,"parentEleId":7,"eleValue":1,"eleName":"男"},
        {"eleId":2,"parentEleId":"8","eleValue":"2","eleName":"女"},
        {"eleId":3,"eleValue":3,"eleName":"未知"}]})");
    TDics dics;
    ASSERT_TRUE(Client()->DownloadDic("sex", dics));
    ASSERT_EQ(dics.count, 3);
    ASSERT_EQ(dics.datas.size(), 3u);
    EXPECT_EQ(dics.datas[0].parentEleId, 7);
    EXPECT_EQ(dics.datas[1].parentEleId, 8);
    EXPECT_EQ(dics.datas[1].id, 2);
    EXPECT_EQ(dics.datas[1].value, "女");
    EXPECT_EQ(dics.datas[2].parentEleId, 0);
    EXPECT_EQ(dics.datas[0].fieldName, "");

    // A parent that is an empty text cannot become a number: the list stays as it was.
    server.Push(R"({"flag":"SUCCESS","data":[{"eleId":1,"parentEleId":"","eleValue":1,"eleName":"男"}]})");
    // A parent that fails to convert fails the whole download with the dictionary error text, and
    // dics keeps its three earlier entries.
    auto client = Client();
    EXPECT_FALSE(client->DownloadDic("sex", dics));
    EXPECT_EQ(client->GetLastError(), "网络故障，获取字典失败！");
    EXPECT_EQ(dics.count, 3);

    // NO_DATA is a success with an empty list, unlike a refusal, which keeps the old one.
    server.Push(R"({"flag":"NO_DATA"})");
    ASSERT_TRUE(Client()->DownloadDic("sex", dics));
    EXPECT_EQ(dics.count, 0);
    EXPECT_TRUE(dics.datas.empty());
}

TEST_F(ProtocolTest, SalaryStructureIsFlattenedByGroup) {
    // Only the first data element is read, so the columnCode 99 in the second is dropped. Groups
    // structType1 to structType5 are walked in order, and an empty array or a non-array group adds
    // nothing, giving 2 + 0 + 0 + 1 + 3 = 6 columns.
    server.Push(R"({"flag":"SUCCESS","data":[{
        "structType1":[{"columnCode":11,"name":"基本工资","eciId":17},{"columnCode":12,"name":"岗位工资","eciId":"18"}],
        "structType2":[], "structType3":"none",
        "structType4":[{"columnCode":40,"name":"扣款","eciId":40}],
        "structType5":[{"columnCode":51,"name":"a","eciId":1},{"columnCode":52,"name":"b","eciId":2},
                       {"columnCode":53,"name":"c","eciId":3}]}, {"structType1":[{"columnCode":99}]}]})");
    TSalaryColumns columns;
    ASSERT_TRUE(Client()->DownloadCompanySalaryStruct(columns));
    ASSERT_EQ(columns.count, 6);
    std::vector<int> groups;
    for (const TSalaryColumn& c : columns.SalaryColumns)
        groups.push_back(c.structType);
    // Each column's structType is the number of the group it came from.
    EXPECT_EQ(groups, (std::vector<int>{1, 1, 4, 5, 5, 5}));
    // eciId becomes "ID" followed by the number, whether it arrived as a number or as a string.
    EXPECT_EQ(columns.SalaryColumns[0].eciId, "ID17");
    EXPECT_EQ(columns.SalaryColumns[1].eciId, "ID18");
    EXPECT_EQ(columns.SalaryColumns[2].columnCode, 40);
    EXPECT_EQ(columns.SalaryColumns[2].name, "扣款");
    // The value stays empty because the structure reply carries no value for a column.
    EXPECT_EQ(columns.SalaryColumns[2].value, "");
}

TEST_F(ProtocolTest, ReferenceLists) {
    server.Push(R"({"flag":"SUCCESS","data":[{"orgId":25,"orgName":"财务部","orgParentId":1,"orgCode":"F",
                   "orgDesc":"d","orgNote":"n"}]})");
    TOrgs orgs;
    ASSERT_TRUE(Client()->DownloadOrg(orgs));
    ASSERT_EQ(orgs.count, 1);
    EXPECT_EQ(orgs.orgs[0].orgId, 25);
    EXPECT_EQ(orgs.orgs[0].orgParentId, 1);
    EXPECT_EQ(orgs.orgs[0].orgNote, "n");

    server.Push(R"({"flag":"SUCCESS","data":[{"posId":7,"posName":"会计","posRespFlag":1,"orgId":25}]})");
    TDutys dutys;
    ASSERT_TRUE(Client()->DownloadDuty(dutys));
    ASSERT_EQ(dutys.count, 1);
    // posRespFlag from the reply lands in dutyRespFlag.
    EXPECT_EQ(dutys.dutys[0].dutyRespFlag, 1);
    EXPECT_EQ(dutys.dutys[0].posName, "会计");

    server.Push(R"({"flag":"SUCCESS","data":[{"stateId":3,"stateValue":30,"stateName":"待面试","canAdd":1,
                   "canDelete":0}]})");
    TResumeStates states;
    ASSERT_TRUE(Client()->DownloadResumeState(states));
    ASSERT_EQ(states.count, 1);
    EXPECT_EQ(states.states[0].stateValue, 30);
    EXPECT_EQ(states.states[0].canAdd, 1);

    // A refused query leaves the list as it was.
    server.Push(R"({"flag":"FAIL","info":"登录已失效"})");
    auto client = Client();
    // The refusal keeps the org list as it was, and the last error is the reply's info.
    EXPECT_FALSE(client->DownloadOrg(orgs));
    EXPECT_EQ(client->GetLastError(), "登录已失效");
    EXPECT_EQ(orgs.count, 1);
}

TEST_F(ProtocolTest, QueryClerkWantsExactlyOneEmployee) {
    const std::string one = R"({"employeeId":12,"employeeCode":"A01","employeeName":"张三","orgId":25,
        "orgName":"财务部","posName":"会计","dateOfBirth":"1985-03-07","gender":1,"maritalStatus":2,
        "education":5,"educationDic":"本科","photo":"/upload/head/7.png","dateOfEntrant":"2010-01-02 00:00:00",
        "status":1,"typeOfEmployment":"合同"})";
    TClerk clerk;
    clerk.name = "before";
    server.Push(R"({"flag":"SUCCESS","data":[)" + one + "," + one + "]}");
    auto client = Client();
    // Two matching employees are refused: the clerk is left untouched and the last error is the
    // flag text.
    EXPECT_FALSE(client->QueryClerk(12, clerk));
    EXPECT_EQ(clerk.name, "before");
    EXPECT_EQ(client->GetLastError(), "SUCCESS");

    server.Push(R"({"flag":"SUCCESS","data":[)" + one + "]}");
    // Numbers become strings (orgId 25 gives "25"), and a date with a time keeps only its date. An
    // absent date reads as 0 and an absent number as empty. educationDic fills degreeName and
    // typeOfEmployment fills labour.
    ASSERT_TRUE(Client()->QueryClerk(12, clerk));
    EXPECT_EQ(clerk.syncId, 12);
    EXPECT_EQ(clerk.jobNo, "A01");
    EXPECT_EQ(clerk.name, "张三");
    EXPECT_EQ(clerk.orgId, "25");
    EXPECT_EQ(clerk.sex, "1");
    EXPECT_EQ(clerk.married, "2");
    EXPECT_EQ(clerk.degree, "5");
    EXPECT_EQ(clerk.degreeName, "本科");
    EXPECT_EQ(clerk.photoUrl, "/upload/head/7.png");
    EXPECT_EQ(FormatDate(clerk.birthday), "1985-03-07");
    EXPECT_EQ(FormatDate(clerk.joinDate), "2010-01-02");
    EXPECT_EQ(clerk.regularDate, 0);
    EXPECT_EQ(clerk.blood, "") << "an absent number stays empty";
    EXPECT_EQ(clerk.labour, "合同");
    EXPECT_EQ(clerk.status, "1");
}

TEST_F(ProtocolTest, DownloadClerkEmptiesTheListFirst) {
    TClerks clerks;
    // Two clerks are preset so the refusal below shows the list is emptied even when the query
    // fails, unlike the reference lists, which keep theirs.
    SetListItems(clerks.count, clerks.datas, std::vector<TClerk>(2));
    server.Push(R"({"flag":"FAIL"})");
    EXPECT_FALSE(Client()->DownloadClerk(0, 25, clerks));
    EXPECT_EQ(clerks.count, 0);
    server.Push(R"({"flag":"SUCCESS","data":[{"employeeCode":"A01"},{"employeeCode":"A02"}]})");
    ASSERT_TRUE(Client()->DownloadClerk(0, 25, clerks));
    ASSERT_EQ(clerks.count, 2);
    EXPECT_EQ(clerks.datas[1].jobNo, "A02");
}

TEST_F(ProtocolTest, UploadsReportTheServicesRefusal) {
    // EMPLOYEECODE_EXIST maps to a fixed message of its own, while FAIL reports the reply's info.
    // Reusing one client shows each call replaces the last error.
    server.Push(R"({"flag":"EMPLOYEECODE_EXIST"})");
    auto client = Client();
    EXPECT_FALSE(client->UploadClerk(SampleClerk()));
    EXPECT_EQ(client->GetLastError(), "工号已存在");
    server.Push(R"({"flag":"FAIL","info":"考勤日期错误"})");
    EXPECT_FALSE(client->UploadClerkCheckIn(TCheckIn{}));
    EXPECT_EQ(client->GetLastError(), "考勤日期错误");
}
