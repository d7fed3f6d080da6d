// The service's HTTP front against clients that misbehave: oversized, slow, idle and
// too many connections, over raw sockets and through the real client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "rawhttp.h"
#include "servicefixture.h"

using namespace talvex;
using namespace talvex::test;

TEST_F(ServiceTest, OversizedRequestsAreRefusedWithAStatus) {
    const int port = PortOf(service->Url());
    const std::string big(2u << 20, 'x');
    // libcurl sends no head over 1 MB, so these go over a plain socket.
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a 2 MB query", "GET /Service.nd?act=login&userName=" + big + " HTTP/1.1\r\nHost: t\r\n\r\n", 414},
        {"2 MB of headers", "GET / HTTP/1.1\r\nHost: t\r\nX-Filler: " + big + "\r\n\r\n", 431},
        {"a 2 MB form body",
         "POST /Service.nd?act=login HTTP/1.1\r\nHost: t\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
             std::to_string(big.size()) + "\r\n\r\n" + big,
         413},
    };
    for (const auto& c : cases) {
        TRawConnection connection(port);
        // The refusal may come before the request is all out; the service reads out the rest.
        connection.Send(c.request);
        TRawReply reply;
        ASSERT_TRUE(connection.Read(reply)) << c.name << ": a refusal, not a dropped connection";
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.Header("connection"), "close") << c.name;
        EXPECT_TRUE(connection.WaitClosed(std::chrono::seconds(20))) << c.name;
    }

    // The desktop program still reads the refusal while it uploads, and tells the clerk.
    const char* tooLong = "请求数据过长，服务端拒绝接收！";
    TPayment payment;
    payment.employeesCode = "XH0001";
    payment.esMonth = "2024-05";
    std::vector<TSalaryColumn> columns(200, TSalaryColumn{101, Repeat("薪", 1000), "1", "ID11", 1});
    SetListItems(payment.esSalaryColumns.count, payment.esSalaryColumns.SalaryColumns, columns);
    auto client = Client();
    EXPECT_FALSE(client->UploadClerkPayment(payment));
    EXPECT_EQ(client->GetLastError(), tooLong);

    // The limit is the service's to set.
    Start({"--max-request-kb", "64"});
    SignIn();
    const std::string first = Store().One("SELECT employeeName FROM employee WHERE employeeCode = 'XH0001'");
    const auto checkIn = [&](size_t characters) {
        return TCheckIn{"2024-05-06", "总部", first, "XH0001", Repeat("考", characters), "", "09:05", "迟到"};
    };
    client = Client();
    EXPECT_TRUE(client->UploadClerkCheckIn(checkIn(6000))) << "54 KB: " << client->GetLastError();
    EXPECT_FALSE(client->UploadClerkCheckIn(checkIn(8000))) << "72 KB";
    EXPECT_EQ(client->GetLastError(), tooLong);
}

TEST_F(ServiceTest, TheServiceKeepsToHttp) {
    const int port = PortOf(service->Url());
    const std::string get = "GET / HTTP/1.1\r\nHost: t\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        std::vector<int> statuses;
        const char* firstBody; // what the first reply's body holds
        bool closes;
    } cases[] = {
        {"two requests on one connection", get + get, {200, 200}, "<h1>", false},
        {"a form body, then the next request",
         "POST /Service.nd HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 10\r\n\r\nact=nosuch" +
             get,
         {200, 200},
         "未知的服务请求：nosuch",
         false},
        {"Connection: close", "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", {200}, "<h1>", true},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", {200}, "<h1>", true},
        {"a chunked body",
         "POST /Service.nd HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         {411},
         "",
         true},
        {"a broken request line", "GET /\r\n\r\n", {400}, "", true},
        {"a path with no page", "GET /nowhere HTTP/1.1\r\nHost: t\r\n\r\n", {404}, "", false},
    };
    for (const auto& c : cases) {
        TRawConnection connection(port);
        ASSERT_TRUE(connection.Send(c.request)) << c.name;
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            TRawReply reply;
            ASSERT_TRUE(connection.Read(reply)) << c.name;
            EXPECT_EQ(reply.status, c.statuses[i]) << c.name;
            EXPECT_EQ(reply.Header("connection") == "close", c.closes && i + 1 == c.statuses.size())
                << c.name;
            if (i == 0) {
                EXPECT_NE(reply.body.find(c.firstBody), std::string::npos) << c.name << ": " << reply.body;
            }
        }
        if (c.closes) {
            EXPECT_TRUE(connection.WaitClosed(std::chrono::seconds(20))) << c.name;
        }
    }
}

TEST_F(ServiceTest, SlowAndIdleClientsDoNotHoldUpOthers) {
    Start({"--max-per-address", "1000"}); // all of them come from one address here
    const int port = PortOf(service->Url());
    // Forty connections begin a request and go quiet; forty never send a byte.
    std::vector<std::unique_ptr<TRawConnection>> slow;
    for (int i = 0; i < 80; ++i) {
        slow.push_back(std::make_unique<TRawConnection>(port));
        ASSERT_TRUE(slow.back()->Connected());
        if (i % 2 == 0) {
            ASSERT_TRUE(slow.back()->Send("G"));
        }
    }
    THttpSettings settings;
    settings.requestTimeoutSec = 30;
    for (int round = 0; round < 3; ++round) {
        THttpClient http(settings); // a new connection each round
        THttpReply reply;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(http.Get(service->Url() + "/", reply)) << reply.transfer.text;
        EXPECT_EQ(reply.status, 200);
        // Generous, and still far below the 5 to 10 s for which these clients would hold a starved service.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "round " << round;
    }
    slow.clear();
}

TEST_F(ServiceTest, StalledConnectionsAreClosedAtTheirDeadline) {
    Start({"--request-timeout", "2", "--idle-timeout", "1"});
    const int port = PortOf(service->Url());
    const struct {
        const char* name;
        std::string opening;
        bool repliedTo;
        bool trickles;
    } cases[] = {
        {"a head that trickles in a byte at a time", "GET / HTTP/1.1\r\nHost: t\r\nX-Slow: ", false, true},
        {"a connection that never sends", "", false, false},
        {"a kept-alive connection with no next request", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", true, false},
    };
    for (const auto& c : cases) {
        TRawConnection connection(port);
        ASSERT_TRUE(connection.Send(c.opening)) << c.name;
        if (c.repliedTo) {
            TRawReply reply;
            ASSERT_TRUE(connection.Read(reply)) << c.name;
            EXPECT_EQ(reply.Header("connection"), "keep-alive") << c.name;
        }
        // Ten times the deadline: a trickle that kept pushing its deadline on would still be open.
        EXPECT_TRUE(connection.WaitClosed(std::chrono::seconds(20), c.trickles)) << c.name;
    }
}

TEST_F(ServiceTest, ConnectionsBeyondTheCapAreTurnedAway) {
    Start({"--workers", "2", "--max-connections", "8", "--idle-timeout", "60"});
    const int port = PortOf(service->Url());
    const std::string get = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    std::vector<std::unique_ptr<TRawConnection>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<TRawConnection>(port));
        ASSERT_TRUE(held.back()->Connected());
    }
    const TRawReply busy = Exchange(port, get);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("connection"), "close");

    // Room again once one goes; the service sees the close in its own time.
    held.pop_back();
    int status = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         status != 200 && std::chrono::steady_clock::now() < deadline;) {
        status = Exchange(port, get).status;
        if (status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
}

namespace {

// "TALVEXSID=…" of a fresh sign-in of the demo account, over a plain connection.
std::string SessionCookie(int port) {
    const std::string setCookie =
        Exchange(port, "GET /Service.nd?act=login&userName=demo&password=" + MD5Hex("talvex123") +
                           " HTTP/1.1\r\nHost: t\r\n\r\n")
            .Header("set-cookie");
    return setCookie.substr(0, setCookie.find(';'));
}

} // namespace

TEST_F(ServiceTest, SlowBodiesHoldNoWorker) {
    Start({"--workers", "2"});
    const int port = PortOf(service->Url());
    // Twice as many bodies as workers, each begun and then left hanging.
    std::vector<std::unique_ptr<TRawConnection>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<TRawConnection>(port));
        ASSERT_TRUE(slow.back()->Send("POST /Service.nd HTTP/1.1\r\nHost: t\r\nContent-Type: "
                                      "application/x-www-form-urlencoded\r\nContent-Length: 20000\r\n\r\na"));
    }
    // A starved service would answer only once those bodies reach their deadline, 10 s on.
    THttpSettings settings;
    settings.requestTimeoutSec = 5;
    THttpClient http(settings);
    THttpReply reply;
    ASSERT_TRUE(http.Get(service->Url() + "/", reply)) << reply.transfer.text;
    EXPECT_EQ(reply.status, 200);
}

TEST_F(ServiceTest, ALargeBodyNeedsASession) {
    const int port = PortOf(service->Url());
    const std::string session = SessionCookie(port);
    ASSERT_FALSE(session.empty());
    const std::string cookie = "Cookie: " + session + "\r\n";
    const struct {
        const char* name;
        std::string cookie;
        size_t length;
        bool refusedBeforeTheBody;
    } cases[] = {
        {"no session, a large body", "", 500000, true},
        {"a session that does not exist, a large body", "Cookie: TALVEXSID=made-up\r\n", 500000, true},
        {"a session, a large body", cookie, 500000, false},
        {"no session, a sign-in sized body", "", 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRawConnection connection(port);
        ASSERT_TRUE(connection.Send("POST /Service.nd HTTP/1.1\r\nHost: t\r\n" + c.cookie +
                                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                    std::to_string(c.length) + "\r\n\r\n"));
        TRawReply reply;
        if (c.refusedBeforeTheBody) {
            ASSERT_TRUE(connection.Read(reply, std::chrono::seconds(10)));
            EXPECT_EQ(reply.status, 200);
            EXPECT_NE(reply.body.find("NOT_LOGIN"), std::string::npos) << reply.body;
            EXPECT_EQ(reply.Header("connection"), "close");
            continue;
        }
        // Nothing comes back until the body has; then the service reads the request.
        EXPECT_FALSE(connection.Read(reply, std::chrono::milliseconds(300)));
        ASSERT_TRUE(connection.Send("act=nosuch&x=" + std::string(c.length - 13, 'a')));
        ASSERT_TRUE(connection.Read(reply, std::chrono::seconds(10)));
        EXPECT_NE(reply.body.find("未知的服务请求：nosuch"), std::string::npos) << reply.body;
    }
}

TEST_F(ServiceTest, ABodyBelowTheLeastRateIsCutOff) {
    Start({"--request-timeout", "1", "--min-body-rate", "1000"});
    const int port = PortOf(service->Url());
    const std::string session = SessionCookie(port);
    ASSERT_FALSE(session.empty());
    // A megabyte would have about 17 s at the rate every body is granted; crawling, it gets the grace and a
    // little more.
    TRawConnection connection(port);
    ASSERT_TRUE(connection.Send("POST /Service.nd HTTP/1.1\r\nHost: t\r\nCookie: " + session +
                                "\r\nContent-Length: 1000000\r\n\r\nact=nosuch&x="));
    TRawReply reply;
    ASSERT_TRUE(connection.Read(reply, std::chrono::seconds(8)));
    EXPECT_EQ(reply.status, 408);
}

TEST_F(ServiceTest, ConnectionsAreCappedPerClientAddress) {
    Start({"--max-per-address", "3", "--idle-timeout", "60"});
    const int port = PortOf(service->Url());
    std::vector<std::unique_ptr<TRawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<TRawConnection>(port, "127.0.0.1"));
        ASSERT_TRUE(held.back()->Connected());
    }
    const std::string get = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(Exchange(port, get, "127.0.0.1").status, 503);
    EXPECT_EQ(Exchange(port, get, "127.0.0.2").status, 200) << "another address has its own room";
}
