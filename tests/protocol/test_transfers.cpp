/*
 * Covers file transfer through the data-sync client and THttpClient. It checks a multipart upload
 * of a local file, downloads saved under cache/ in appDir, and how the local name is built and
 * kept inside that folder. It also checks failures that leave no file, addresses with schemes
 * other than http, the overall deadline against a server that keeps sending bytes, and the login
 * cookie riding on transfers. A cookie set through one client is sent by a client created later,
 * so the session is held outside each client object.
 */
#include "protocol/protocolfixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "common/fileutil.h"
#include "protocol/httpclient.h"

using namespace talvex;
using namespace talvex::test;

TEST_F(ProtocolTest, UploadFileSendsOneMultipartPart) {
    // The content holds a NUL byte, so its length of 13 is given; a string built from the literal
    // alone would stop at the NUL.
    appDir.Write("photos/证件照.png", std::string("\x89PNG\r\n\x1a\n\0data", 13));
    TScriptedReply login(200, "application/json", R"({"flag":"SUCCESS"})");
    login.setCookies = {"SESSION=abc; Path=/"};
    // The login reply sets the session cookie, which the upload must send back without the Path
    // attribute.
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
    // The part's type comes from the extension: .png gives image/png, and .doc below gives
    // application/msword.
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
        {"one element",
         {200, "application/json", R"({"flag":"SUCCESS","data":[{"filePath":"/f/1.doc"}]})"},
         true,
         "/f/1.doc",
         "SUCCESS"},
        {"two elements",
         {200, "application/json", R"({"flag":"SUCCESS","data":[{"filePath":"a"},{"filePath":"b"}]})"},
         true,
         "",
         "SUCCESS"},
        {"refused", {200, "application/json", R"({"flag":"FAIL","info":"文件太大"})"}, false, "", "文件太大"},
        {"refused with a path",
         {200, "application/json", R"({"flag":"FAIL","data":[{"filePath":"x"}]})"},
         false,
         "x",
         "FAIL"},
        {"text/html is fine here",
         {200, "text/html", R"({"flag":"SUCCESS","data":[{"filePath":"/h"}]})"},
         true,
         "/h",
         "SUCCESS"},
        {"status 404",
         {404, "application/json", R"({"flag":"SUCCESS","data":[{"filePath":"x"}]})"},
         false,
         "kept",
         "before"},
    };
    // The stored path is taken only when data holds exactly one element, and it is written even on
    // refusal. text/html is accepted here although plain calls refuse it, and a 404 leaves both
    // url and the last error as they were.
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
    // SetDefault gives every download the same PNG reply, so the cases differ only in address and
    // name.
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
        {"a blank in the address is escaped, not dropped", "/upload/my photo.png", "b",
         "/upload/my%20photo.png", "b.png"},
    };
    // The local name is the default name with each '/' turned into '_' (a name of only dots
    // becomes underscores). It gets the address's extension only if that has at most five
    // characters counting the dot and no ':' or '/', so .jpeg is kept and .tiff2 dropped. A
    // relative address is appended to the site, a full http address on the server is requested by
    // its path, and a blank is sent as %20.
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
    // With an empty default name, a braced 36-character name of hex digits and dashes is used,
    // still followed by the extension.
    EXPECT_TRUE(std::regex_match(fileName, std::regex(".*/cache/\\{[0-9A-F-]{36}\\}\\.png"))) << fileName;
}

TEST_F(ProtocolTest, DownloadFileFailures) {
    std::string fileName = "kept";
    // An empty address fails without touching fileName.
    EXPECT_FALSE(Client()->DownloadFile("", fileName, "a"));
    EXPECT_EQ(fileName, "kept");

    for (int status : {404, 302, 500}) {
        // Each non-200 status still writes the target name into fileName, but no file is left at
        // that name.
        server.Push(TScriptedReply{status, "text/html", "<html>error page</html>", {}, 0});
        EXPECT_FALSE(Client()->DownloadFile("/missing.png", fileName, "m")) << status;
        EXPECT_EQ(fileName, appDir.File("cache/m.png")) << status;
        EXPECT_FALSE(FileExists(fileName)) << "an error page is not saved as the file";
    }

    // An https address is absolute: it is not glued behind the site address.
    const size_t before = server.Count();
    // The port is taken from BaseUrl, so the https address points at the live test server; an
    // unchanged request count shows it was never contacted.
    const std::string https =
        "https://127.0.0.1:" + server.BaseUrl().substr(server.BaseUrl().rfind(':') + 1) + "/s.png";
    EXPECT_FALSE(Client()->DownloadFile(https, fileName, "s"));
    EXPECT_EQ(server.Count(), before);
}

TEST_F(ProtocolTest, OnlyHttpIsSpoken) {
    appDir.Write("secret.txt", "local secret");
    TScriptedReply image(200, "image/png", "PNGDATA");
    server.SetDefault(image);
    // Addresses a reply could carry: each is taken relative to the site, never as a local file or another
    // protocol.
    const std::string port = server.BaseUrl().substr(server.BaseUrl().rfind(':') + 1);
    // Each address has "http" after its real scheme. The call's result is ignored; only the saved
    // content and the methods that reached the server are checked.
    for (const std::string& url : {"file://" + appDir.File("secret.txt") + "?http://x",
                                   "gopher://127.0.0.1:" + port + "/_x?http://"}) {
        std::string fileName;
        Client()->DownloadFile(url, fileName, "leak");
        std::string saved;
        ReadWholeFile(fileName, saved);
        EXPECT_NE(saved, "local secret") << url;
    }
    for (const TRecordedRequest& request : server.Requests())
        EXPECT_EQ(request.method, "GET") << "only HTTP reached the port";
    // THttpClient itself refuses file, gopher and dict addresses and leaves the body empty.
    THttpClient client;
    THttpReply reply;
    EXPECT_FALSE(client.Get("file://" + appDir.File("secret.txt"), reply));
    EXPECT_TRUE(reply.body.empty());
    EXPECT_FALSE(client.Get("gopher://127.0.0.1:" + port + "/_x", reply));
    EXPECT_FALSE(client.Get("dict://127.0.0.1:" + port + "/x", reply));
}

TEST_F(ProtocolTest, ATricklingServiceMeetsTheDeadline) {
    // A server that answers with a byte every 100 ms: never stalled, never done.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // A zeroed port lets bind pick a free loopback port, which getsockname reads back for the
    // client's address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            return;
        // Content-Length promises 100000 bytes while one byte comes every 100 ms. The reply
        // therefore never completes, and it never pauses long enough for the 1-second stall
        // timeout.
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
        ::send(peer, head.data(), head.size(), MSG_NOSIGNAL);
        // Once the client returns, done ends the loop at its next check, so join does not wait out
        // the minute. MSG_NOSIGNAL keeps a closed client socket from raising SIGPIPE.
        for (int i = 0; i < 600 && !done; ++i) { // at most a minute
            if (::send(peer, "x", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::close(peer);
    });
    // The configuration is written before the client is created. The 2-second overall deadline is
    // what must end the call, and the error names it.
    appDir.Write("system.webconfig", "[web]\nstallTimeout=1\nrequestTimeout=2\n");
    const auto start = std::chrono::steady_clock::now();
    TTestDataSync client(nullptr, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "");
    EXPECT_FALSE(client.ModPassword("a", "b"));
    EXPECT_EQ(client.GetLastError(), "服务端无响应当前服务请求！（等待回复超时：2秒）");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << "the deadline ended it, not the server";
    done = true;
    trickle.join();
    ::close(listener);
}

TEST_F(ProtocolTest, DownloadCarriesTheSession) {
    TScriptedReply login(200, "application/json", R"({"flag":"SUCCESS"})");
    login.setCookies = {"SESSION=xyz; Path=/"};
    server.Push(login);
    TWebUser user;
    ASSERT_TRUE(Client()->UserLogin("u", "p", 0, user));
    std::string fileName;
    ASSERT_TRUE(Client()->DownloadFile("/p.png", fileName, "p"));
    // Downloads, like uploads, send the cookie without its attributes.
    EXPECT_EQ(server.Last().Header("Cookie"), "SESSION=xyz");
}
