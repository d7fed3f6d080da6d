/*
 * Checks the transport rules of the data-sync client and THttpClient against the scripted server.
 * Every call is a form POST, the reply's flag decides success, and known refusal flags map to
 * fixed messages. HTTP status and content type decide whether a body is read at all. Failures
 * before or during a transfer give a message with its cause and a TFailure kind. Limits and
 * timeouts come from system.webconfig, and the login cookie is sent by later clients and by
 * TKeepAliveThread until ClearHttpCookies. ModPassword serves as a plain call whose result and
 * GetLastError expose these rules.
 */
#include "protocol/protocolfixture.h"

#include <chrono>

#include "protocol/httpclient.h"
#include "shell/keepalivethread.h"

using namespace talvex;
using namespace talvex::test;

namespace {
// This starts every message for a reply that did not come or is not service data. A cause may
// follow in full-width parentheses.
const char* kNoReply = "服务端无响应当前服务请求！";
// Message for a body that cannot be parsed as JSON.
const char* kUnreadable = "服务端响应格式错误！";
} // namespace

TEST_F(ProtocolTest, EveryRequestIsAFormPost) {
    auto client = Client();
    ASSERT_TRUE(client->ModPassword("a", "b"));
    const TRecordedRequest r = server.Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    // Parameters travel in the target's query string, as the other tests show, so the form body
    // stays empty.
    EXPECT_EQ(r.body, "");
}

TEST_F(ProtocolTest, EnvelopeVerdicts) {
    struct {
        const char* name;
        std::string body;
        bool result;
        const char* lastError;
    } cases[] = {
        {"success", R"({"flag":"SUCCESS"})", true, "SUCCESS"},
        {"no data", R"({"flag":"NO_DATA"})", true, "NO_DATA"},
        {"success with info", R"({"flag":"SUCCESS","info":"已保存"})", true, "已保存"},
        {"code exists", R"({"flag":"EMPLOYEECODE_EXIST"})", false, "工号已存在"},
        {"one position", R"({"flag":"RESP_POSITION_ONLY_ONE"})", false, "负责职位只能一个"},
        {"limit", R"({"flag":"EXCEED_MORE_THAN_LIMIT"})", false, "超过公司的总人数"},
        {"regular", R"({"flag":"REGULAR_BEFORE_DATEOFENTRAN"})", false, "转正在入职之前"},
        {"code exists with info", R"({"flag":"EMPLOYEECODE_EXIST","info":"工号A01已存在"})", false,
         "工号A01已存在"},
        {"unknown flag", R"({"flag":"LOCKED"})", false, "LOCKED"},
        {"flag case matters", R"({"flag":"success"})", false, "success"},
        {"info without flag", R"({"info":"x"})", false, "未知的服务响应！"},
        {"not an object", R"(["flag"])", false, "未知的服务响应！"},
        {"number flag", R"({"flag":1,"info":2})", false, "2"},
        {"stray text after the envelope", R"({"flag":"SUCCESS"}<!-- cache -->)", true, "SUCCESS"},
        {"not JSON says so instead of keeping a stale message", "<html>down</html>", false, kUnreadable},
        {"a truncated envelope", R"({"flag":"SUCCESS","in)", false, kUnreadable},
        {"null info is no text", R"({"flag":"SUCCESS","info":null})", true, ""},
        {"anything after the first value is ignored", R"({"flag":"SUCCESS"})" + std::string(300, '['), true,
         "SUCCESS"},
        {"invalid UTF-8 in a message is repaired", "{\"flag\":\"SUCCESS\",\"info\":\"\xC0\xAF\"}", true,
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"invalid UTF-8 in a refusal is repaired", "{\"flag\":\"EMPLOYEECODE_EXIST\",\"info\":\"A1\xFF\"}",
         false, "A1\xEF\xBF\xBD"},
        {"empty", "", false, kNoReply},
    };
    // Of the flags tried, only SUCCESS and NO_DATA, matched by case, succeed. The last error is
    // info when present (null reads as ""), otherwise the flag, with four known flags mapped to
    // fixed text. An object without a flag or a non-object reply gives the unknown-reply text.
    // Unparsable text gives kUnreadable and an empty body gives kNoReply, so "before" never
    // survives.
    for (const auto& c : cases) {
        auto client = Client();
        client->SetLastErr("before");
        server.Push(c.body);
        EXPECT_EQ(client->ModPassword("a", "b"), c.result) << c.name;
        EXPECT_EQ(client->GetLastError(), c.lastError) << c.name;
    }
}

TEST_F(ProtocolTest, StatusAndContentTypeRules) {
    struct {
        const char* name;
        int status;
        const char* contentType;
        bool result;
        const char* lastError;
    } cases[] = {
        {"500 is read", 500, "application/json", false, "LOCKED"},
        {"404 is no reply", 404, "application/json", false,
         "服务端无响应当前服务请求！（服务端拒绝了请求：HTTP 404）"},
        {"302 is no reply", 302, "application/json", false,
         "服务端无响应当前服务请求！（服务端要求转到其他地址：HTTP 302）"},
        {"413 says the request was too long", 413, "text/html", false, "请求数据过长，服务端拒绝接收！"},
        {"414 says the request was too long", 414, "application/json", false,
         "请求数据过长，服务端拒绝接收！"},
        {"bare text/html", 200, "text/html", false,
         "服务端无响应当前服务请求！（回复不是服务数据：text/html）"},
        {"bare TEXT/PLAIN", 200, "TEXT/PLAIN", false,
         "服务端无响应当前服务请求！（回复不是服务数据：TEXT/PLAIN）"},
        {"text/html with a charset is read", 200, "text/html;charset=UTF-8", false, "LOCKED"},
        {"another content type", 200, "application/octet-stream", false, "LOCKED"},
    };
    // A 500 body is still read as an envelope, while 404 and 302 become no-reply errors naming the
    // status, and 413 and 414 get their own message. A bare text/html or text/plain type, matched
    // regardless of case as TEXT/PLAIN shows, is not service data. A charset parameter or any
    // other type lets the body be read.
    for (const auto& c : cases) {
        auto client = Client();
        server.Push(TScriptedReply{c.status, c.contentType, R"({"flag":"LOCKED"})", {}, 0});
        EXPECT_EQ(client->ModPassword("a", "b"), c.result) << c.name;
        EXPECT_EQ(client->GetLastError(), c.lastError) << c.name;
    }
}

TEST_F(ProtocolTest, ARequestThatNeverLeftSaysWhy) {
    using F = TDataSync::TFailure;
    const struct {
        const char* name;
        const char* site;
        const char* lastError;
    } cases[] = {
        {"nothing listens", "http://127.0.0.1:1", "服务端无响应当前服务请求！（连接被拒绝：127.0.0.1:1）"},
        {"a scheme other than http", "ftp://127.0.0.1:1",
         "服务端无响应当前服务请求！（不支持的地址：ftp://127.0.0.1:1/Service.nd）"},
    };
    // Each case builds its own client on an address that cannot answer, so the fixture's server is
    // not involved.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_unique<TTestDataSync>(nullptr, c.site, "");
        EXPECT_FALSE(client->ModPassword("a", "b"));
        EXPECT_EQ(client->GetLastError(), c.lastError);
        EXPECT_EQ(client->LastFailure(), F::NotSent) << "the service cannot have acted on it";
    }
}

TEST_F(ProtocolTest, ATransferSaysHowItEndedAndHowFarItGot) {
    THttpSettings settings;
    // A 1 MB limit against the 3 MB body below forces TooLarge while the reply is arriving.
    settings.maxReplyBytes = 1 << 20;
    THttpClient http(settings);
    THttpReply reply;
    // Port 1 on loopback refuses the connection, so nothing is sent and the cause names host and
    // port.
    EXPECT_FALSE(http.Get("http://127.0.0.1:1/", reply));
    EXPECT_EQ(reply.transfer.status, TTransferStatus::NotSent);
    EXPECT_EQ(reply.transfer.text, "连接被拒绝：127.0.0.1:1");

    server.Push(std::string(3 << 20, 'x'));
    EXPECT_FALSE(http.Post(server.BaseUrl() + "/Service.nd", "", {}, reply));
    EXPECT_EQ(reply.transfer.status, TTransferStatus::TooLarge);
    EXPECT_EQ(reply.transfer.text, "回复超过上限：1 MB");
    // offset counts the reply bytes that had arrived when the transfer stopped; it is capped by
    // the limit and stays 0 for a complete transfer.
    EXPECT_GT(reply.transfer.offset, 0u) << "part of the reply had come";
    EXPECT_LE(reply.transfer.offset, settings.maxReplyBytes);
    EXPECT_TRUE(reply.body.empty()) << "a cut reply is not kept";

    server.Push(R"({"flag":"SUCCESS"})");
    EXPECT_TRUE(http.Post(server.BaseUrl() + "/Service.nd", "", {}, reply));
    EXPECT_TRUE(reply.transfer.Ok());
    EXPECT_EQ(reply.transfer.offset, 0u);
}

TEST_F(ProtocolTest, ARedirectSaysWhereItPoints) {
    auto client = Client();
    TScriptedReply redirect{302, "text/html", ""};
    // The error cites the redirect target with its query removed, and the failure counts as
    // Refused.
    redirect.location = "http://elsewhere.example/login?next=1";
    server.Push(redirect);
    EXPECT_FALSE(client->ModPassword("a", "b"));
    EXPECT_EQ(client->GetLastError(),
              "服务端无响应当前服务请求！（服务端要求转到其他地址：http://elsewhere.example/login）");
    EXPECT_EQ(client->LastFailure(), TDataSync::TFailure::Refused);
}

TEST_F(ProtocolTest, HostileRepliesFailWithTheUsualError) {
    // The 1 MB limit trips on the 3 MB member before parsing. The 400000 bytes of nesting pass the
    // limit and fail in the parser.
    appDir.Write("system.webconfig", "[web]\nmaxReplyMB=1\n");
    struct {
        const char* name;
        std::string body;
        const char* lastError;
    } cases[] = {
        {"larger than the limit", R"({"flag":"SUCCESS","info":")" + std::string(3 << 20, 'x') + "\"}",
         "服务端无响应当前服务请求！（回复超过上限：1 MB）"},
        {"nested far too deep", std::string(200000, '[') + std::string(200000, ']'), kUnreadable},
    };
    for (const auto& c : cases) {
        auto client = Client();
        client->SetLastErr("before");
        server.Push(c.body);
        EXPECT_FALSE(client->ModPassword("a", "b")) << c.name;
        EXPECT_EQ(client->GetLastError(), c.lastError) << c.name;
    }
}

TEST_F(ProtocolTest, AStalledServiceIsAbandoned) {
    appDir.Write("system.webconfig", "[web]\nstallTimeout=1\n");
    auto client = Client();
    TScriptedReply slow;
    slow.body = R"({"flag":"SUCCESS"})";
    // The 2.5-second delay exceeds the 1-second stall timeout, so the client gives up first; the
    // 2.4-second bound shows it did not wait.
    slow.delayMs = 2500;
    server.Push(slow);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->ModPassword("a", "b"));
    EXPECT_EQ(client->GetLastError(), "服务端无响应当前服务请求！（等待回复超时：1秒）");
    EXPECT_EQ(client->LastFailure(), TDataSync::TFailure::NoAnswer)
        << "it left; whether it was acted on is not known";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400))
        << "the client gave up before the reply came";
}

TEST_F(ProtocolTest, SettingsComeFromTheConfiguration) {
    // Before system.webconfig is written, the defaults are certificate checks on, 30 s connect,
    // 120 s stall, 600 s overall and a 32 MB reply limit. maxReplyMB is stored in bytes, so 2
    // gives 2 << 20.
    THttpSettings defaults = THttpSettings::FromConfig();
    EXPECT_TRUE(defaults.verifyCert);
    EXPECT_EQ(defaults.connectTimeoutSec, 30);
    EXPECT_EQ(defaults.stallTimeoutSec, 120);
    EXPECT_EQ(defaults.requestTimeoutSec, 600);
    EXPECT_EQ(defaults.maxReplyBytes, 32u << 20);
    appDir.Write("system.webconfig", "[web]\nverifyCert=0\nconnectTimeout=5\nstallTimeout=7\nmaxReplyMB=2\n");
    const THttpSettings s = THttpSettings::FromConfig();
    EXPECT_FALSE(s.verifyCert);
    EXPECT_EQ(s.connectTimeoutSec, 5);
    EXPECT_EQ(s.stallTimeoutSec, 7);
    EXPECT_EQ(s.maxReplyBytes, 2u << 20);
}

TEST_F(ProtocolTest, TheSessionCookieTravelsWithEveryClientAndTheKeepAlive) {
    TScriptedReply login(200, "application/json", R"({"flag":"SUCCESS","data":[{"employeeName":"张三"}]})");
    login.setCookies = {"SESSION=s3cr3t; Path=/; HttpOnly"};
    server.Push(login);
    TWebUser user;
    ASSERT_TRUE(Client()->UserLogin("clerk", "digest", 0, user));
    // The login request carries no cookie; only its Set-Cookie reply starts the session.
    EXPECT_EQ(server.Last().Header("Cookie"), "");

    ASSERT_TRUE(Client()->ModPassword("a", "b"));
    EXPECT_EQ(server.Last().Header("Cookie"), "SESSION=s3cr3t") << "another client carries the session";

    // The keep-alive thread is not a client and gets the site through FWebSite, yet Poll still
    // sends the stored cookie.
    TKeepAliveThread keepAlive([] { return 0u; });
    keepAlive.FWebSite = server.BaseUrl();
    server.Push(R"({"operateFlg":"SS"})");
    EXPECT_TRUE(keepAlive.Poll().ok);
    EXPECT_EQ(server.Last().target, "/Service.nd?act=inquireCompanyByKey");
    EXPECT_EQ(server.Last().Header("Cookie"), "SESSION=s3cr3t") << "the keep-alive poll carries the session";

    // ClearHttpCookies drops the stored session, so the next client sends no Cookie header.
    ClearHttpCookies();
    ASSERT_TRUE(Client()->ModPassword("a", "b"));
    EXPECT_EQ(server.Last().Header("Cookie"), "");
}
