// The resume record sets, and a resume on its way to the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "protocol/httpclient.h"
#include "resume/resolveresumeobj.h"
#include "resume/resumeobj.h"
#include "resume/resumeupload.h"
#include "support/serviceprocess.h"
#include "support/tablefile.h"
#include "support/tempdir.h"
#include "support/demosignin.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Reads the whole file as raw bytes through stream iterators; a path that cannot be opened gives
// an empty string rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The shipped templates and rules in a temporary application directory.
class ResumeTest : public ::testing::Test {
protected:
    // Copies the shipped template and xml directories from TALVEX_APPDATA into the temporary
    // directory and points the application path there, so each test reads and may overwrite its
    // own copy of the rules. Cookies are cleared so that no session carries over from an earlier
    // test.
    void SetUp() override {
        for (const char* sub : {"template", "xml"})
            std::filesystem::copy(std::string(TALVEX_APPDATA) + "/" + sub, dir.Path() + sub,
                                  std::filesystem::copy_options::recursive);
        TSWSystem::SetAppPath(dir.Path());
        ClearHttpCookies();
    }
    // Resets the application path to empty so that no later test keeps reading this fixture's
    // directory.
    void TearDown() override { TSWSystem::SetAppPath(""); }
    // Replaces the rule index with one entry whose codeExp is "own", then writes that entry's
    // group and item tables from the given rows. ASSERT_TRUE inside this void helper only returns
    // from the helper, so a failed write does not by itself stop the calling test.
    void OwnRules(const TRows& groups, const TRows& items) {
        ASSERT_TRUE(WriteTable(dir.File("xml/index.xml"),
                               {{"codeExp", TFieldType::ftWideString},
                                {"title", TFieldType::ftWideString},
                                {"fileName", TFieldType::ftWideString}},
                               {{"own", "自编", "own"}}));
        ASSERT_TRUE(WriteTable(dir.File("xml/own_组.xml"),
                               {{"resumeId", TFieldType::ftInteger},
                                {"id", TFieldType::ftInteger},
                                {"name", TFieldType::ftWideString},
                                {"type", TFieldType::ftInteger},
                                {"sectionExp", TFieldType::ftWideString},
                                {"groupExp", TFieldType::ftWideString},
                                {"itemStartGroup", TFieldType::ftInteger}},
                               groups));
        ASSERT_TRUE(WriteTable(dir.File("xml/own_项.xml"),
                               {{"groupId", TFieldType::ftInteger},
                                {"fieldName", TFieldType::ftWideString},
                                {"regExp", TFieldType::ftWideString},
                                {"valueTag", TFieldType::ftInteger}},
                               items));
    }
    TTempDir dir;
};

} // namespace

TEST_F(ResumeTest, AnalysedValuesFillTheSetsByColumnKind) {
    // There are three groups: base with type 0, education with type 2 and language with type 6,
    // the last two split into rows at <li>. The items include an unknownColumn that no set has.
    // Some values test conversion: a year-month birthday, a non-numeric serviceYear, open end
    // dates and the impossible date 2005-02-30.
    OwnRules({{0, 1, "基本", 0, "<base>.*?</base>", "", 0},
              {0, 2, "教育", 2, "<edu>.*?</edu>", "<li>", 1},
              {0, 3, "语言", 6, "<lan>.*?</lan>", "<li>", 1}},
             {{1, "name", "姓名：(.*?)<", 1},
              {1, "sexName", "性别：(.*?)<", 1},
              {1, "birthday", "生日：(.*?)<", 1},
              {1, "serviceYear", "年限代码：(.*?)<", 1},
              {1, "unknownColumn", "姓名：(.*?)<", 1},
              {2, "school", "校：(.*?)<", 1},
              {2, "fromTime", "起：(.*?)<", 1},
              {2, "endTime", "止：(.*?)<", 1},
              {3, "language", "语：(.*?)<", 1}});
    // Long enough to be taken as UTF-8.
    dir.Write("r.html",
              "<!--" + std::string(520, '-') +
                  "-->own<base>姓名：李雷<br>性别：男<br>生日：1990年5月<br>年限代码：abc<br></base>"
                  "<edu><li>校：湖南大学<br>起：2008.09<br>止：至今<br><li>校：二中<br>起：2005-02-30<br>"
                  "止：现在<br>"
                  "<li>nothing here<br></edu>"
                  "<lan><li>语：英语<br></lan>");
    TResumeObj resume;
    ASSERT_TRUE(resume.AnalyResume(dir.File("r.html"))) << resume.GetLastError();
    TRecordSet& base = *resume.baseData();
    EXPECT_EQ(base.State(), TDataSetState::dsInsert) << "the base row is left for the editor";
    EXPECT_EQ(base.GetValue("resumeId").AsInteger(), 0);
    EXPECT_EQ(base.GetValue("guid").AsString().size(), 38u);
    EXPECT_EQ(base.GetValue("name").AsString(), "李雷");
    EXPECT_EQ(base.GetValue("sexName").AsString(), "男");
    // A birthday with only a year and a month becomes the first of that month, giving 1990-05-01;
    // the 2008.09 below likewise becomes 2008-09-01.
    EXPECT_EQ(FormatDate(base.GetValue("birthday").AsDateTime()), "1990-05-01");
    EXPECT_EQ(base.GetValue("serviceYear").AsInteger(), 0) << "a text that is no number gives 0";
    TRecordSet& edu = *resume.educationData();
    // The third <li> matches none of the item patterns, so only the two schools remain.
    ASSERT_EQ(edu.RecordCount(), 2) << "a row whose values are all empty is dropped";
    edu.First();
    EXPECT_EQ(edu.GetValue("school").AsString(), "湖南大学");
    EXPECT_EQ(FormatDate(edu.GetValue("fromTime").AsDateTime()), "2008-09-01");
    EXPECT_TRUE(edu.GetValue("endTime").IsNull()) << "an ongoing period has no end date, not today's";
    edu.Next();
    EXPECT_TRUE(edu.GetValue("fromTime").IsNull()) << "a date that does not exist stays empty";
    EXPECT_TRUE(edu.GetValue("endTime").IsNull());
    // The detail rows carry resumeId 0, copied from the still unposted base row.
    edu.First();
    EXPECT_EQ(edu.GetValue("resumeId").AsInteger(), 0);
    EXPECT_EQ(resume.languageData()->RecordCount(), 1);
    EXPECT_EQ(resume.workData()->RecordCount(), 0);

    // The detail sets follow the base row's resumeId.
    ASSERT_TRUE(base.SetValue("resumeId", 5));
    base.Post();
    EXPECT_EQ(edu.RecordCount(), 2) << "the filter changes with the current row, not with an edit";
    base.First();
    EXPECT_EQ(edu.RecordCount(), 0);
    EXPECT_EQ(edu.Filter(), "resumeId=5");
}

TEST_F(ResumeTest, AFailedAnalysisSaysWhy) {
    // The content matches no rule's codeExp, so the specific no-matching-rule message is expected.
    // For a file that does not exist, only a non-empty error is checked.
    dir.Write("r.html", "nothing the rules know");
    TResumeObj resume;
    EXPECT_FALSE(resume.AnalyResume(dir.File("r.html")));
    EXPECT_EQ(resume.GetLastError(), "当前简历未能找到匹配的解析配置文件！");
    EXPECT_FALSE(resume.AnalyResume(dir.File("missing.html")));
    EXPECT_FALSE(resume.GetLastError().empty());
}

// The samples include a GBK-encoded copy of the table layout and a .doc saved web page. For each
// one, the analyser must pick the rule set with the expected title. Its trace, one line per entry
// joined with newlines, must then equal the sample's .expected.txt byte for byte.
TEST_F(ResumeTest, TheShippedRulesReadEverySample) {
    struct {
        const char* file;
        const char* title;
    } samples[] = {{"table.html", "栖梧人才网简历（表格版式）"},
                   {"table-gbk.html", "栖梧人才网简历（表格版式）"},
                   {"div.html", "木棉职场简历（分块版式）"},
                   {"word.doc", "文字处理软件保存的网页简历"}};
    for (const auto& s : samples) {
        const std::string path = std::string(TALVEX_RESUME_DATA) + "/" + s.file;
        TAnalyResume analyser;
        ASSERT_TRUE(analyser.SetResumeFile(path)) << s.file;
        ASSERT_TRUE(analyser.StartAnalyResume()) << s.file << ": " << analyser.GetLastError();
        EXPECT_EQ(analyser.resumeName(), s.title) << s.file;
        std::vector<std::string> lines;
        analyser.TraceAnalyResume(lines);
        std::string listing;
        for (const std::string& line : lines)
            listing += line + "\n";
        // A missing expected file reads as empty, so the comparison fails unless the trace is
        // empty too.
        std::ifstream in(path + ".expected.txt", std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(listing, expected) << s.file;
    }
}

TEST_F(ResumeTest, AnAnalysedResumeReachesTheService) {
    // The service runs on its own data directory, so the listing below can count only what this
    // test stored.
    TTempDir data;
    TServiceProcess service(data.Path() + "data");
    ASSERT_TRUE(service.Running()) << service.Output();
    TDataSync client(nullptr, service.Url(), service.Url());
    ASSERT_TRUE(SignInAsDemo(client));

    const std::string resumeFile = std::string(TALVEX_RESUME_DATA) + "/table.html";
    TResumeObj resume;
    ASSERT_TRUE(resume.AnalyResume(resumeFile)) << resume.GetLastError();
    // ApplyResumeCodes turns display texts in the base row into codes. The name, degree and detail
    // counts are kept here to compare with what the service returns.
    ApplyResumeCodes(*resume.baseData());
    const std::string name = resume.baseData()->GetValue("name").AsString();
    const int64_t degree = resume.baseData()->GetValue("degree").AsInteger();
    EXPECT_GT(degree, 0) << "the degree's code comes from its display text";
    const int works = resume.workData()->RecordCount();
    const int edus = resume.educationData()->RecordCount();
    const int lans = resume.languageData()->RecordCount();
    ASSERT_GT(works, 0);

    // A photo that cannot be read stops before anything else is sent.
    TResumeSaveResult result = SaveResumeToService(client, resume, dir.File("no-photo.jpg"), resumeFile);
    // The failed attempt leaves the editor open. rfind with position 0 works as a starts-with
    // check on the message prefix.
    EXPECT_FALSE(result.closeEditor);
    EXPECT_EQ(result.message.rfind("简历个人照片上传失败，原因如下：", 0), 0u) << result.message;

    // The same analysed resume is sent again, this time with a readable photo.
    result = SaveResumeToService(client, resume, std::string(TALVEX_RESUME_DATA) + "/photo.jpg", resumeFile);
    EXPECT_TRUE(result.saved) << result.message;
    EXPECT_TRUE(result.closeEditor);
    EXPECT_EQ(result.message, "简历添加成功！");

    TResumes listed;
    int32_t total = 0;
    ASSERT_TRUE(client.DownloadResume(-1, 1, 25, listed, total));
    // The service began with an empty store, so a total of 1 means exactly this resume was stored.
    ASSERT_EQ(total, 1);
    const TResume& stored = listed.datas[0];
    EXPECT_EQ(stored.name, name);
    EXPECT_EQ(stored.degree, degree);
    // Both stored file references must start with /files/. The photo is then fetched back and
    // compared byte for byte with the file that was uploaded.
    EXPECT_EQ(stored.imageUrl.rfind("/files/", 0), 0u);
    EXPECT_EQ(stored.resumeUrl.rfind("/files/", 0), 0u);
    std::string photo;
    ASSERT_TRUE(client.DownloadFile(stored.imageUrl, photo, "photo"));
    EXPECT_EQ(ReadFile(photo), ReadFile(std::string(TALVEX_RESUME_DATA) + "/photo.jpg"));

    TResumeWorks gotWorks;
    TResumeEdus gotEdus;
    TResumeLans gotLans;
    ASSERT_TRUE(client.DownloadResumeDetail(stored.resumeId, gotWorks, gotEdus, gotLans));
    EXPECT_EQ(gotWorks.count, works);
    EXPECT_EQ(gotEdus.count, edus);
    EXPECT_EQ(gotLans.count, lans);
    // Only the first work row is compared field by field: the set's company column arrives as
    // workPlace.
    resume.workData()->First();
    EXPECT_EQ(gotWorks.datas[0].workPlace, resume.workData()->GetValue("company").AsString());
}

// This test has no fixture, so it sets the application path itself and resets it at the end. The
// empty directory holds no template or rule file at all.
TEST(ResumeObj, MissingTemplatesFailTheAnalysis) {
    TTempDir empty;
    TSWSystem::SetAppPath(empty.Path());
    TResumeObj resume;
    EXPECT_FALSE(resume.AnalyResume(std::string(TALVEX_RESUME_DATA) + "/table.html"));
    EXPECT_EQ(resume.GetLastError(), "系统异常，丢失 resumework.xml 配置文件！")
        << "the last template it looked for";
    TSWSystem::SetAppPath("");
}
