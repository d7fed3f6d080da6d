/*
 * Drives the resume calls of the data-sync client against the fixture's scripted server. Each test
 * queues replies with server.Push, makes a call, then checks the recorded request targets and what
 * was written back into the resume and its row lists. Replies are used in request order, so the
 * Push calls must follow the order in which the client sends. The tests fix which request each row
 * state produces, how a returned identifier feeds later requests, and how refusals reach
 * GetLastError.
 */
#include "protocol/protocolfixture.h"
#include "support/testdate.h"

using namespace talvex;
using namespace talvex::test;

namespace {

TResume SampleResume() {
    TResume r;
    r.name = "王 五";
    r.gender = 1;
    r.dateOfBirth = Date(1990, 2, 3);
    r.serviceYear = 3;
    r.currentAddr = "长沙";
    r.mobile = "139";
    r.email = "w+5@x.cn";
    r.degree = 4;
    r.major = "会计";
    r.graduatedFrom = "湖大";
    r.lastCompany = "甲";
    r.lastPosition = "乙";
    r.resumeComment = "好";
    r.imageUrl = "/up/1.jpg";
    r.resumeUrl = "/up/cv.htm";
    return r;
}

} // namespace

TEST_F(ProtocolTest, ResumeInsertThenRowsInOrder) {
    TResume resume = SampleResume();
    TResumeWorks works;
    TResumeEdus edus;
    TResumeLans lans;
    TResumeWork w1;
    w1.workPlace = "甲公司";
    w1.workStartDate = Date(2010, 1, 1);
    TResumeWork unchanged;
    unchanged.recordState = rsUnchanged;
    unchanged.syncId = 3;
    // A row in its default state is inserted when its syncId is 0 and updated otherwise.
    // rsUnchanged sends nothing, and rsDeleted sends a delete by syncId.
    SetListItems(works.count, works.datas, {w1, unchanged});
    TResumeEdu deleted;
    deleted.recordState = rsDeleted;
    deleted.syncId = 5;
    TResumeEdu changed;
    changed.syncId = 6;
    changed.school = "湖大";
    SetListItems(edus.count, edus.datas, {deleted, changed});
    TResumeLan lan;
    lan.lanType = "英语";
    SetListItems(lans.count, lans.datas, {lan});

    server.Push(R"({"flag":"SUCCESS","data":[{"resumeId":7}]})");
    server.Push(R"({"flag":"SUCCESS","data":[{"workId":21}]})");
    server.Push(R"({"flag":"SUCCESS","data":[{"eduId":99}]})");
    server.Push(R"({"flag":"SUCCESS","data":[{"eduId":66}]})");
    server.Push(R"({"flag":"FAIL","info":"语言重复"})");
    auto client = Client();
    // The call returns true even though the language row was refused. That refusal shows only in
    // GetLastError and in the row's syncId staying 0.
    ASSERT_TRUE(client->UploadResume(resume, edus, works, lans));
    EXPECT_EQ(resume.syncId, 7);

    const std::vector<TRecordedRequest> r = server.Requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(
        r[0].target,
        "/Service.nd?name=%E7%8E%8B+%E4%BA%94&gender=1&dateOfBirth=1990-02-03&serviceYear=3"
        "&currentAddress=%E9%95%BF%E6%B2%99&mobile=139&email=w%2B5@x.cn&degree=4&major=%E4%BC%9A%E8%AE%A1"
        "&graduatedFrom=%E6%B9%96%E5%A4%A7&lastCompany=%E7%94%B2&lastPosition=%E4%B9%99"
        "&resumeComment=%E5%A5%BD&imageUrl=%2Fup%2F1.jpg&sourceFile=%2Fup%2Fcv.htm&act=insertResume");
    // Unset dates go out as 1899-12-30 and empty text fields are still sent empty. resumeId=7
    // comes from the first reply, so rows are sent only after the resume's answer.
    EXPECT_EQ(r[1].target,
              "/Service.nd?workStartDate=2010-01-01&workEndDate=1899-12-30&workPlace=%E7%94%B2%E5%85%AC"
              "%E5%8F%B8&workPosition=&workDesc=&resumeId=7&act=insertWorkExp");
    // The delete's reply eduId 99 is not written back, while the update's 66 replaces 6.
    EXPECT_EQ(r[2].target, "/Service.nd?eduId=5&act=deleteEdu");
    EXPECT_EQ(r[3].target,
              "/Service.nd?eduStartDate=1899-12-30&eduEndDate=1899-12-30&school=%E6%B9%96%E5%A4%A7"
              "&eduMajor=&eduDegree=&eduNote=&eduId=6&act=updateEdu");
    EXPECT_EQ(r[4].target,
              "/Service.nd?lanType=%E8%8B%B1%E8%AF%AD&proficiency=&lanNote=&resumeId=7&act=insertLanguage");
    EXPECT_EQ(works.datas[0].syncId, 21);
    EXPECT_EQ(works.datas[1].syncId, 3);
    EXPECT_EQ(edus.datas[0].syncId, 5) << "a deleted row keeps its identifier";
    EXPECT_EQ(edus.datas[1].syncId, 66);
    EXPECT_EQ(lans.datas[0].syncId, 0) << "a refused row keeps its identifier";
    EXPECT_EQ(client->GetLastError(), "语言重复");
}

TEST_F(ProtocolTest, ResumeUpdateAndRefusal) {
    TResume resume = SampleResume();
    resume.syncId = 42;
    TResumeWorks works;
    TResumeEdus edus;
    TResumeLans lans;
    SetListItems(works.count, works.datas, std::vector<TResumeWork>(1));
    // Nothing is queued, so both requests get the server's default reply, which counts as success.
    ASSERT_TRUE(Client()->UploadResume(resume, edus, works, lans));
    const std::vector<TRecordedRequest> r = server.Requests();
    ASSERT_EQ(r.size(), 2u);
    // A resume with a syncId is sent as updateResume, with resumeId first and without sourceFile.
    EXPECT_EQ(r[0].target.rfind("/Service.nd?resumeId=42&name=", 0), 0u);
    EXPECT_NE(r[0].target.find("&imageUrl=%2Fup%2F1.jpg&act=updateResume"), std::string::npos);
    EXPECT_EQ(r[0].target.find("sourceFile"), std::string::npos);
    EXPECT_NE(r[1].target.find("&resumeId=42&act=insertWorkExp"), std::string::npos);
    EXPECT_EQ(resume.syncId, 42) << "a reply without data keeps the identifier";

    server.Clear();
    server.Push(R"({"flag":"FAIL","info":"简历重复"})");
    auto client = Client();
    EXPECT_FALSE(client->UploadResume(resume, edus, works, lans));
    EXPECT_EQ(client->GetLastError(), "简历重复");
    EXPECT_EQ(server.Count(), 1u) << "a refused resume sends no rows";
}

TEST_F(ProtocolTest, ResumeListPages) {
    server.Push(R"({"flag":"SUCCESS","totalRows":57,"data":[{"resumeId":9,"name":"赵六","gender":2,
        "dateOfBirth":"1991-01-01","resumeState":3,"degreeDic":"本科"}]})");
    TResumes resumes;
    int32_t rows = -1;
    // State -1 leaves resumeState out, while 0 is sent, and a page size of 10 is sent as 25.
    // totalRows fills rows, and each resumeId also becomes syncId.
    ASSERT_TRUE(Client()->DownloadResume(-1, 2, 10, resumes, rows));
    EXPECT_EQ(LastTarget(), "/Service.nd?pageIndex=2&pageRows=25&act=inquireResume");
    EXPECT_EQ(rows, 57);
    ASSERT_EQ(resumes.count, 1);
    EXPECT_EQ(resumes.datas[0].resumeId, 9);
    EXPECT_EQ(resumes.datas[0].syncId, 9);
    EXPECT_EQ(resumes.datas[0].gender, 2);
    EXPECT_EQ(resumes.datas[0].resumeState, 3);
    EXPECT_EQ(FormatDate(resumes.datas[0].dateOfBirth), "1991-01-01");

    // A refused page resets rows to 0 and empties the list.
    server.Push(R"({"flag":"FAIL"})");
    EXPECT_FALSE(Client()->DownloadResume(0, 1, 25, resumes, rows));
    EXPECT_EQ(LastTarget(), "/Service.nd?resumeState=0&pageIndex=1&pageRows=25&act=inquireResume");
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(resumes.count, 0);
}

TEST_F(ProtocolTest, ResumeDetailNamesTheRefusedQueries) {
    server.Push(R"({"flag":"SUCCESS","data":[{"workId":1,"workPlace":"甲","workStartDate":"2010-01-01"}]})");
    server.Push(R"({"flag":"FAIL"})");
    server.Push(R"({"flag":"SUCCESS","data":[{"lanId":3,"lanType":"英语"}]})");
    TResumeWorks works;
    TResumeEdus edus;
    TResumeLans lans;
    auto client = Client();
    // All three queries are sent even after one fails, and lists that succeeded are filled. Each
    // failed query appends its fixed message in query order.
    EXPECT_FALSE(client->DownloadResumeDetail(9, works, edus, lans));
    EXPECT_EQ(client->GetLastError(), "获取教育经历失败！");
    const std::vector<TRecordedRequest> r = server.Requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].target, "/Service.nd?resumeId=9&act=inquireWorkExp");
    EXPECT_EQ(r[1].target, "/Service.nd?resumeId=9&act=inquireEdu");
    EXPECT_EQ(r[2].target, "/Service.nd?resumeId=9&act=inquireLanguage");
    ASSERT_EQ(works.count, 1);
    EXPECT_EQ(works.datas[0].syncId, 1);
    EXPECT_EQ(FormatDate(works.datas[0].workStartDate), "2010-01-01");
    EXPECT_EQ(edus.count, 0);
    ASSERT_EQ(lans.count, 1);
    EXPECT_EQ(lans.datas[0].lanType, "英语");

    server.Push(R"({"flag":"FAIL"})");
    server.Push(R"({"flag":"FAIL"})");
    server.Push(R"({"flag":"FAIL"})");
    // With every query refused the messages run together, and a list filled by the earlier call is
    // emptied.
    EXPECT_FALSE(client->DownloadResumeDetail(9, works, edus, lans));
    EXPECT_EQ(client->GetLastError(), "获取工作经验失败！获取教育经历失败！获取语言水平失败！");
    EXPECT_EQ(works.count, 0);
}

TEST_F(ProtocolTest, DeleteResume) {
    // No reply is queued, so the server's default reply answers.
    ASSERT_TRUE(Client()->DeleteResume(12));
    EXPECT_EQ(LastTarget(), "/Service.nd?resumeId=12&act=deleteResume");
}
