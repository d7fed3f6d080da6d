// The dictionary synchronisation against the stand-in service and a scripted one.
#include "dictionary/dictionaryfixture.h"

#include "common/fileutil.h"
#include "protocol/httpclient.h"
#include "shell/swglobal.h"
#include "support/scriptedserver.h"
#include "support/serviceprocess.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Fixture that runs one synchronisation through TSWGlobal against a given dictionary address. It
// records each progress callback as a (total, done) pair and keeps the run's error text in
// lastError.
class SyncTest : public DictionaryTest {
protected:
    void SetUp() override {
        DictionaryTest::SetUp();
        // Cookies are cleared so that a session from an earlier test cannot affect this test's
        // requests.
        ClearHttpCookies();
    }
    void WriteList(const TRows& rows) {
        WriteTemplate("diccontrast.xml",
                      {{"dicName", TFieldType::ftWideString},
                       {"webName", TFieldType::ftWideString},
                       {"remark", TFieldType::ftWideString}},
                      rows);
    }
    std::vector<std::pair<int, int>> Sync(const std::string& dicUrl, bool* result = nullptr) {
        TSWGlobal global;
        global.FDicURL = dicUrl;
        std::vector<std::pair<int, int>> progress;
        // Each callback is one step of the run. A failure shows up below as a final (0, 0) step.
        const bool ok = global.SysncDic([&](int32_t total, int32_t done) {
            progress.push_back({total, done});
        });
        if (result)
            *result = ok;
        lastError = global.GetLastError();
        return progress;
    }
    std::string lastError; // of the last Sync
    // Returns "id:value" for the rows of one dictionary in file order. It does not check the set
    // for null.
    std::vector<std::string> Values(const std::string& dicName) {
        std::vector<std::string> out;
        auto set = TSWSystem::BuildDataStruct(Template("codedic.xml"));
        for (set->First(); !set->Eof(); set->Next())
            if (set->GetValue("fieldName").AsString() == dicName)
                out.push_back(set->GetValue("id").AsString() + ":" + set->GetValue("value").AsString());
        return out;
    }
};

} // namespace

TEST_F(SyncTest, AllDictionariesComeFromTheService) {
    TTempDir data;
    TServiceProcess service(data.Path() + "data");
    ASSERT_TRUE(service.Running()) << service.Output();
    WriteList({{"sex", "GENDER", ""}, {"degree", "EDUCATION", ""}, {"serviceYear", "SERVICE_YEAR", ""}});
    WriteCodeDic({{"sex", 1, "旧值"}, {"other", 3, "保留"}});
    bool ok = false;
    // Three listed dictionaries give the steps (3,1), (3,2) and (3,3). The old sex value is
    // replaced, while "other", which is not listed, is kept.
    EXPECT_EQ(Sync(service.Url(), &ok), (std::vector<std::pair<int, int>>{{3, 1}, {3, 2}, {3, 3}}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Values("sex"), (std::vector<std::string>{"1:男", "2:女"}));
    EXPECT_EQ(Values("degree").size(), 7u);
    EXPECT_EQ(Values("serviceYear").front(), "1:应届毕业生");
    EXPECT_EQ(Values("other"), (std::vector<std::string>{"3:保留"}));
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(SyncTest, TheShippedListMatchesTheService) {
    TTempDir data;
    TServiceProcess service(data.Path() + "data");
    ASSERT_TRUE(service.Running());
    const std::string shipped = std::string(TALVEX_APPDATA) + "/template/";
    std::string list, codes;
    ASSERT_TRUE(ReadWholeFile(shipped + "diccontrast.xml", list));
    ASSERT_TRUE(ReadWholeFile(shipped + "codedic.xml", codes));
    appDir.Write("template/diccontrast.xml", list);
    appDir.Write("template/codedic.xml", codes);
    const auto progress = Sync(service.Url());
    ASSERT_FALSE(progress.empty());
    // The last step has done equal to total, no step reports a total of 0, and the shipped list
    // yields 11 steps.
    EXPECT_EQ(progress.back().first, progress.back().second) << "every listed dictionary downloads";
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_NE(progress[i].first, 0) << "step " << i;
    EXPECT_EQ(progress.size(), 11u);
}

TEST_F(SyncTest, AFailedDownloadStopsTheRunAndReportsOnce) {
    TScriptedServer server;
    server.Push(R"({"flag":"SUCCESS","data":[{"eleId":1,"eleValue":1,"eleName":"男"}]})");
    server.Push(R"({"flag":"FAIL","info":"字典不存在"})");
    WriteList({{"sex", "GENDER", ""}, {"degree", "EDUCATION", ""}, {"blood", "BLOOD_GROUP", ""}});
    WriteCodeDic({});
    // One successful step is followed by a single (0, 0) for the failure. A count of 2 shows the
    // third dictionary is never requested. The error names the address and the service's info
    // text.
    EXPECT_EQ(Sync(server.BaseUrl()), (std::vector<std::pair<int, int>>{{3, 1}, {0, 0}}));
    EXPECT_EQ(server.Count(), 2u) << "nothing after the failed download";
    EXPECT_EQ(Values("sex"), (std::vector<std::string>{"1:男"})) << "the first one stays saved";
    EXPECT_TRUE(notifier.messages.empty()) << "the caller words the failure";
    EXPECT_EQ(lastError, "字典服务地址 " + server.BaseUrl() + "：字典不存在");

    // A site that does not answer is named with the transport's reason.
    EXPECT_EQ(Sync("http://127.0.0.1:1"), (std::vector<std::pair<int, int>>{{0, 0}}));
    // rfind at position 0 checks only the prefix, since the transport's reason inside the
    // parentheses varies.
    EXPECT_EQ(lastError.rfind("字典服务地址 http://127.0.0.1:1：服务端无响应当前服务请求！（", 0), 0u)
        << lastError;
}

TEST_F(SyncTest, ASaveThatFailsIsToldOnceAndKeepsTheOldFile) {
    TScriptedServer server;
    for (int i = 0; i < 3; ++i)
        server.Push(R"({"flag":"SUCCESS","data":[{"eleId":1,"eleValue":1,"eleName":"男"}]})");
    WriteList({{"sex", "GENDER", ""}, {"degree", "EDUCATION", ""}, {"blood", "BLOOD_GROUP", ""}});
    WriteCodeDic({{"sex", 1, "旧值"}});
    const std::string before = appDir.Read("template/codedic.xml");
    {
        // fullDisk is scoped so that it covers only the two runs and ends before the file is read
        // back.
        TFileSizeLimit fullDisk(64);
        Sync(server.BaseUrl());
        Sync(server.BaseUrl());
    }
    EXPECT_EQ(appDir.Read("template/codedic.xml"), before);
    EXPECT_EQ(notifier.messages, (std::vector<std::string>{"保存CodeDic.xml字典配置文件失败！"}))
        << "said once, though two runs failed";
    // Each run downloads one dictionary and stops when saving it fails, so the server answers two
    // requests across both runs.
    EXPECT_EQ(server.Count(), 2u) << "each run stops at the first dictionary that cannot be saved";
}

TEST_F(SyncTest, AnEmptyDictionarySiteFailsTheFirstDownload) {
    WriteList({{"sex", "GENDER", ""}});
    WriteCodeDic({});
    // An empty address fails at once with the single failure step and no step before it.
    EXPECT_EQ(Sync(""), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(SyncTest, AnEmptyListDoesNothing) {
    WriteList({});
    WriteCodeDic({});
    bool ok = false;
    // With nothing listed, no request is made and the run succeeds, even with an unreachable
    // address.
    EXPECT_TRUE(Sync("http://127.0.0.1:1", &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(notifier.messages.empty());
}

TEST_F(SyncTest, AMissingListIsReported) {
    bool ok = true;
    // Without diccontrast.xml the run fails with no progress, and this failure goes to the
    // notifier.
    EXPECT_TRUE(Sync("http://127.0.0.1:1", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(notifier.messages,
              (std::vector<std::string>{"同步编码信息失败，可以进入系统后通过字典同步功能再次同步！"}));
}
