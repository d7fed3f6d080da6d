#include "protocol/protocolfixture.h"

#include <regex>

#include "common/fileutil.h"

using namespace talvex;
using namespace talvex::test;

TEST_F(ProtocolTest, UploadFileSendsOneMultipartPart) {
    appDir.Write("photos/证件照.png", std::string("\x89PNG\r\n\x1a\n\0data", 13));
    TScriptedReply login(200, "application/json", R"({"flag":"SUCCESS"})");
    login.setCookies = {"SESSION=abc; Path=/"};
    server.Push(login);
    TWebUser user;
    ASSERT_TRUE(Client()->UserLogin("u", "p", 0, user));

    server.Push(R"({"flag":"SUCCESS","data":[{"filePath":"/upload/2012/a.png"}]})");
    auto client = Client();
    std::string url = "before";
    ASSERT_TRUE(client->UploadFile(appDir.File("photos/证件照.png"), url));
    EXPECT_EQ(url, "/upload/2012/a.png");
    const TRecordedRequest r = server.Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/Service.nd?act=uploadFile");
    EXPECT_EQ(r.Header("Cookie"), "SESSION=abc") << "the upload carries the session";
    EXPECT_EQ(r.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].name, "attachment");
    EXPECT_EQ(r.files[0].fileName, "证件照.png") << "the base name, not the local path";
    EXPECT_EQ(r.files[0].contentType, "image/png");
    EXPECT_EQ(r.files[0].content, std::string("\x89PNG\r\n\x1a\n\0data", 13));
}

TEST_F(ProtocolTest, UploadFileReadsTheStoredPath) {
    appDir.Write("cv.doc", "doc");
    struct {
        const char* name;
        TScriptedReply reply;
        bool result;
        const char* url;
        const char* lastError;
    } cases[] = {
        {"one element", {200, "application/json", R"({"flag":"SUCCESS","data":[{"filePath":"/f/1.doc"}]})"}, true,
         "/f/1.doc", "SUCCESS"},
        {"two elements", {200, "application/json", R"({"flag":"SUCCESS","data":[{"filePath":"a"},{"filePath":"b"}]})"},
         true, "", "SUCCESS"},
        {"refused", {200, "application/json", R"({"flag":"FAIL","info":"文件太大"})"}, false, "", "文件太大"},
        {"refused with a path", {200, "application/json", R"({"flag":"FAIL","data":[{"filePath":"x"}]})"}, false, "x",
         "FAIL"},
        {"text/html is fine here", {200, "text/html", R"({"flag":"SUCCESS","data":[{"filePath":"/h"}]})"}, true, "/h",
         "SUCCESS"},
        {"status 404", {404, "application/json", R"({"flag":"SUCCESS","data":[{"filePath":"x"}]})"}, false, "kept",
         "before"},
    };
    for (const auto& c : cases) {
        auto client = Client();
        client->SetLastErr("before");
        server.Push(c.reply);
        std::string url = "kept";
        EXPECT_EQ(client->UploadFile(appDir.File("cv.doc"), url), c.result) << c.name;
        EXPECT_EQ(url, c.url) << c.name;
        EXPECT_EQ(client->GetLastError(), c.lastError) << c.name;
        EXPECT_EQ(server.Last().files.at(0).contentType, "application/msword") << c.name;
    }

    const size_t before = server.Count();
    std::string url = "kept";
    EXPECT_FALSE(Client()->UploadFile(appDir.File("missing.doc"), url));
    EXPECT_EQ(url, "kept");
    EXPECT_EQ(server.Count(), before) << "no request for a missing file";
}

TEST_F(ProtocolTest, DownloadFileNamesAndAddresses) {
    TScriptedReply image;
    image.contentType = "image/png";
    image.body = "PNGDATA";
    server.SetDefault(image);
    struct {
        const char* name;
        std::string url;
        std::string defaultFile;
        std::string requested; // target at the server
        std::string localName; // under cache/
    } cases[] = {
        {"relative with a name", "/upload/head/7.png", "张三", "/upload/head/7.png", "张三.png"},
        {"long extension kept up to five", "/a/photo.jpeg", "p", "/a/photo.jpeg", "p.jpeg"},
        {"six characters drop it", "/a/scan.tiff2", "p", "/a/scan.tiff2", "p"},
        {"no extension after a colon", "/a.b:c", "p", "/a.b:c", "p"},
        {"absolute address", server.BaseUrl() + "/x/y.gif", "q", "/x/y.gif", "q.gif"},
        {"a name cannot leave the cache", "/z.png", "../../etc/passwd", "/z.png", ".._.._etc_passwd.png"},
        {"a name of dots", "/z.png", "..", "/z.png", "__.png"},
        {"an extension with a slash is dropped", "/x.a/b", "n", "/x.a/b", "n"},
    };
    for (const auto& c : cases) {
        std::string fileName;
        ASSERT_TRUE(Client()->DownloadFile(c.url, fileName, c.defaultFile)) << c.name;
        EXPECT_EQ(server.Last().method, "GET") << c.name;
        EXPECT_EQ(server.Last().target, c.requested) << c.name;
        EXPECT_EQ(fileName, appDir.File("cache/" + c.localName)) << c.name;
        EXPECT_EQ(appDir.Read("cache/" + c.localName), "PNGDATA") << c.name;
    }

    std::string fileName;
    ASSERT_TRUE(Client()->DownloadFile("/g.png", fileName, ""));
    EXPECT_TRUE(std::regex_match(fileName, std::regex(".*/cache/\\{[0-9A-F-]{36}\\}\\.png"))) << fileName;
}

TEST_F(ProtocolTest, DownloadFileFailures) {
    std::string fileName = "kept";
    EXPECT_FALSE(Client()->DownloadFile("", fileName, "a"));
    EXPECT_EQ(fileName, "kept");

    for (int status : {404, 302, 500}) {
        server.Push(TScriptedReply{status, "text/html", "<html>error page</html>", {}, 0});
        EXPECT_FALSE(Client()->DownloadFile("/missing.png", fileName, "m")) << status;
        EXPECT_EQ(fileName, appDir.File("cache/m.png")) << status;
        EXPECT_FALSE(FileExists(fileName)) << "an error page is not saved as the file";
    }

    // An https address is absolute: it is not glued behind the site address.
    const size_t before = server.Count();
    const std::string https = "https://127.0.0.1:" + server.BaseUrl().substr(server.BaseUrl().rfind(':') + 1) + "/s.png";
    EXPECT_FALSE(Client()->DownloadFile(https, fileName, "s"));
    EXPECT_EQ(server.Count(), before);
}

TEST_F(ProtocolTest, DownloadCarriesTheSession) {
    TScriptedReply login(200, "application/json", R"({"flag":"SUCCESS"})");
    login.setCookies = {"SESSION=xyz; Path=/"};
    server.Push(login);
    TWebUser user;
    ASSERT_TRUE(Client()->UserLogin("u", "p", 0, user));
    std::string fileName;
    ASSERT_TRUE(Client()->DownloadFile("/p.png", fileName, "p"));
    EXPECT_EQ(server.Last().Header("Cookie"), "SESSION=xyz");
}
