// Many resumes taken in at once: who is who, and the batch kept between sessions.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/datetime.h"
#include "common/swencrypt.h"
#include "common/swsystem.h"
#include "protocol/datasync.h"
#include "protocol/httpclient.h"
#include "resume/resumebatch.h"
#include "support/serviceprocess.h"
#include "support/tempdir.h"
#include "support/demosignin.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Sample forms of one resume in several formats, used by the service tests.
const std::string kForms = std::string(TALVEX_RESUME_DATA) + "/forms/";

// Starts from 0, the birthday that Who uses for "none", and fills it with the encoded date.
TDateTime Day(int y, int m, int d) {
    TDateTime t = 0;
    TryEncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d), t);
    return t;
}

// where is the name inside 【】. StateText shows this text after "与" when this identity is the one
// matched.
TResumeIdentity Who(const char* name, const char* mobile, const char* email, TDateTime birthday = 0) {
    TResumeIdentity who;
    who.name = name;
    who.mobile = mobile;
    who.email = email;
    who.birthday = birthday;
    who.where = std::string("【") + name + "】";
    return who;
}

} // namespace

TEST(ResumeBatch, OnePersonIsKnownByTelephoneMailOrNameWithBirthDate) {
    // The mobiles match once their dashes are dropped, even though the names differ, and mail
    // matches regardless of letter case. A name counts only with an equal birth date, and two
    // missing dates are not equal. "1234" is too short to be a telephone.
    const TResumeIdentity zhang = Who("张三", "138-0000-1234", "Zhang.San@Example.com", Day(1990, 5, 12));
    const struct {
        const char* name;
        TResumeIdentity other;
        bool same;
    } cases[] = {
        {"the mobile, written otherwise", Who("张珊", "13800001234", ""), true},
        {"the mail, in other letter case", Who("", "", "zhang.san@example.com"), true},
        {"the name with the birth date", Who("张三", "", "", Day(1990, 5, 12)), true},
        {"the name alone", Who("张三", "", "", Day(1991, 5, 12)), false},
        {"the name without a birth date on either", Who("张三", "", ""), false},
        {"a short number is no telephone", Who("李四", "1234", ""), false},
        {"nothing in common", Who("李四", "13900001111", "li@example.com", Day(1990, 5, 12)), false},
    };
    // Every case is checked in both argument orders, so SamePerson must give the same answer
    // either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SamePerson(zhang, c.other), c.same);
        EXPECT_EQ(SamePerson(c.other, zhang), c.same);
    }
    // A date on only one side does not match either.
    EXPECT_FALSE(SamePerson(Who("张三", "", "", Day(1990, 5, 12)), Who("张三", "", "")))
        << "no birth date matches none";
}

TEST(ResumeBatch, TheFirstOfTwoFilesOfOnePersonIsKeptAndTheServiceComesFirst) {
    // Entries 0 and 2 are the same person. Entry 1 matches the service's 乙 even though that mobile
    // is written with spaces, and entry 3 matches the service's 丙.
    TResumeBatch batch;
    for (const auto& who : {Who("甲", "13800000001", ""), Who("乙", "13800000002", ""),
                            Who("甲", "13800000001", ""), Who("丙", "13800000003", "")}) {
        TBatchEntry e;
        e.path = "/in/" + who.name;
        e.who = who;
        // Overwriting where makes matches within the batch read "本批文件【…】", while service
        // identities keep Who's "【…】".
        e.who.where = "本批文件【" + who.name + "】";
        batch.entries.push_back(e);
    }
    batch.entries[3].forced = true; // the clerk sends it anyway
    // Entry 0 has nothing before it and stays Pending. Entry 2 matches only entry 0, so the later
    // file is the one marked. Forced entry 3 stays Pending despite matching 丙.
    batch.MarkDuplicates({Who("丙", "13800000003", "", 0), Who("乙", "138 0000 0002", "")});
    EXPECT_EQ(batch.entries[0].state, TBatchState::Pending);
    EXPECT_EQ(batch.entries[1].StateText(), "疑似重复（与【乙】重复）");
    EXPECT_EQ(batch.entries[2].StateText(), "疑似重复（与本批文件【甲】重复）");
    EXPECT_EQ(batch.entries[3].state, TBatchState::Pending) << "forced through";
}

TEST(ResumeBatch, TheBatchIsFoundAsItWasLeft) {
    TTempDir dir;
    TResumeBatch batch;
    TBatchEntry a;
    a.path = "/in/a.docx";
    a.format = "docx";
    a.resumeName = "通用简历";
    a.who = Who("苏婉清", "139-0000-1234", "s@example.com", Day(1991, 3, 8));
    a.state = TBatchState::Uploaded;
    // b copies a, then changes the fields that the state text and the forced flag show. Both
    // entries are saved to one file.
    TBatchEntry b = a;
    b.path = "/in/b.pdf";
    b.state = TBatchState::UploadFailed;
    b.reason = "姓名不能为空";
    b.forced = true;
    batch.entries = {a, b};
    std::string error;
    ASSERT_TRUE(batch.Save(dir.File("batch.json"), error)) << error;

    TResumeBatch again;
    ASSERT_TRUE(again.Load(dir.File("batch.json"), error)) << error;
    ASSERT_EQ(again.entries.size(), 2u);
    EXPECT_EQ(again.entries[0].path, "/in/a.docx");
    EXPECT_EQ(again.entries[0].who.name, "苏婉清");
    // The birthdays are compared after conversion to long on both sides.
    EXPECT_EQ(static_cast<long>(again.entries[0].who.birthday), static_cast<long>(Day(1991, 3, 8)));
    EXPECT_EQ(again.entries[0].StateText(), "已上传");
    EXPECT_EQ(again.entries[1].StateText(), "上传失败（姓名不能为空）");
    EXPECT_TRUE(again.entries[1].forced);

    // A missing file is not an error: Load succeeds and clears the two entries loaded just before.
    EXPECT_TRUE(again.Load(dir.File("none.json"), error)) << "no batch yet is an empty one";
    EXPECT_TRUE(again.entries.empty());
    dir.Write("bad.json", "{\"files\": 3");
    EXPECT_FALSE(again.Load(dir.File("bad.json"), error));
    EXPECT_EQ(error, "简历批次文件已损坏：" + dir.File("bad.json"));
}

TEST(ResumeBatch, AFolderGivesItsResumeFilesOnly) {
    TTempDir dir;
    // Only a.docx, b.PDF and c.txt are expected. Extensions match regardless of case, xlsx and jpg
    // are left out, and the directory named sub.docx is neither listed nor entered. The expected
    // order differs from the order written, so the list comes back sorted by name here.
    for (const char* name : {"b.PDF", "a.docx", "c.txt", "notes.xlsx", "photo.jpg"})
        dir.Write(name, "x");
    std::filesystem::create_directory(dir.File("sub.docx"));
    dir.Write("sub.docx/inner.docx", "x");
    const std::vector<std::string> files = TResumeBatch::FilesOfFolder(dir.Path());
    std::vector<std::string> names;
    for (const std::string& f : files)
        names.push_back(std::filesystem::path(f).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.docx", "b.PDF", "c.txt"}));
}

class ResumeBatchServiceTest : public ::testing::Test {
protected:
    // Copies the rules and templates into a fresh application folder. Cookies are cleared before
    // signing in, and the service runs on its own data directory.
    void SetUp() override {
        for (const char* sub : {"template", "xml"})
            std::filesystem::copy(std::string(TALVEX_APPDATA) + "/" + sub, app.Path() + sub,
                                  std::filesystem::copy_options::recursive);
        TSWSystem::SetAppPath(app.Path());
        ClearHttpCookies();
        service = std::make_unique<TServiceProcess>(data.Path() + "data");
        ASSERT_TRUE(service->Running()) << service->Output();
        client = std::make_unique<TDataSync>(nullptr, service->Url(), service->Url());
        ASSERT_TRUE(SignInAsDemo(*client));
    }
    void TearDown() override { TSWSystem::SetAppPath(""); }

    TTempDir app, data;
    std::unique_ptr<TServiceProcess> service;
    std::unique_ptr<TDataSync> client;
};

TEST_F(ResumeBatchServiceTest, AnUploadedResumeIsAServiceDuplicateFromThenOn) {
    // Analysing a docx alone gives a Pending entry with its format and name; no service is
    // involved.
    TBatchEntry entry = TResumeBatch::Analyse(kForms + "person.docx");
    ASSERT_EQ(entry.state, TBatchState::Pending) << entry.reason;
    EXPECT_EQ(entry.format, "docx");
    EXPECT_EQ(entry.who.name, "苏婉清");
    std::vector<TResumeIdentity> before;
    std::string error;
    ASSERT_TRUE(FetchServiceResumes(*client, before, error)) << error;
    TResumeBatch batch;
    // Before the upload, the person is not among the service's resumes.
    EXPECT_EQ(batch.DuplicateOf(entry.who, before, 0), nullptr);

    // UploadBatchEntry updates the entry itself: its state text becomes uploaded, and on failure
    // reason holds the message.
    ASSERT_TRUE(UploadBatchEntry(*client, entry)) << entry.reason;
    EXPECT_EQ(entry.StateText(), "已上传");
    EXPECT_EQ(service->Query("SELECT COUNT(*) FROM resume WHERE name = '苏婉清' AND imageUrl <> ''"), "1")
        << "with the portrait found in the file as its photo";

    std::vector<TResumeIdentity> after;
    ASSERT_TRUE(FetchServiceResumes(*client, after, error)) << error;
    EXPECT_EQ(after.size(), before.size() + 1);
    // The PDF form of the same person now matches the uploaded resume. The where text carries name
    // and mobile, the mobile with its dashes.
    const TBatchEntry pdf = TResumeBatch::Analyse(kForms + "person.pdf");
    const TResumeIdentity* match = batch.DuplicateOf(pdf.who, after, 0);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->where, "服务端简历【苏婉清 139-0000-1234】");
}

TEST_F(ResumeBatchServiceTest, TheWholeListIsFetchedPageByPage) {
    // More resumes than one page of the service's list holds.
    for (int i = 0; i < 30; ++i) {
        TResume r;
        r.name = "第" + std::to_string(i) + "号";
        r.mobile = "1390000" + std::to_string(1000 + i);
        TResumeEdus edus;
        TResumeWorks works;
        TResumeLans lans;
        ASSERT_TRUE(client->UploadResume(r, edus, works, lans)) << client->GetLastError();
    }
    std::vector<TResumeIdentity> all;
    std::string error;
    ASSERT_TRUE(FetchServiceResumes(*client, all, error)) << error;
    const std::string count = service->Query("SELECT COUNT(*) FROM resume");
    // The fetched count must equal the service's own row count, so every page of the list was
    // followed.
    EXPECT_EQ(all.size(), static_cast<size_t>(std::stoi(count)));
    ASSERT_GE(all.size(), 30u);
    // The last identity fetched is the last one uploaded, i = 29, mobile 13900001029.
    EXPECT_TRUE(SamePerson(all.back(), Who("", "13900001029", "")));
}
