/*
 * Tests the keep-alive poll in three layers: the pure due-check on a 32-bit millisecond tick, how
 * a single Poll judges each kind of reply, and the background loop. The loop reads time only
 * through the function given to its constructor. The tests therefore move the clock by storing
 * into an atomic, then wait with WaitUntil for the poll count to change. Every request goes to the
 * fixture's scripted server, whose queued or default replies decide each outcome.
 */
#include "protocol/protocolfixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "protocol/sessionsignin.h"
#include "shell/keepalivethread.h"

using namespace talvex;
using namespace talvex::test;

namespace {

// Waits, within a bound, until the condition holds.
template <typename TCond>
bool WaitUntil(TCond cond, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    // The deadline is checked only after the condition fails, so a condition that already holds
    // returns true at once.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

// A poll is due when now minus last, in unsigned 32-bit arithmetic, is at least 600000 ms. With
// last 4294967000 and now 598000, the difference wraps to 598000 + 296 = 598296, which is short of
// ten minutes. Now 600000 gives 600296 and is due. Last 0 means the first poll waits for ten
// minutes of uptime.
TEST(KeepAlive, PollIsDueEveryTenMinutesAcrossTheWrap) {
    struct {
        uint32_t now, last;
        bool due;
    } cases[] = {
        {0, 0, false},
        {300000, 0, false}, // up five minutes: not yet
        {599999, 0, false},
        {600000, 0, true},  // the first poll at ten minutes of uptime
        {3600000, 0, true}, // up an hour: at once
        {1199999, 600000, false},
        {1200000, 600000, true},
        {4294967000u, 4294967000u - 600000, true},
        {598000, 4294967000u, false}, // 598296 ms since, across the wrap
        {600000, 4294967000u, true},  // 600296 ms since
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKeepAliveThread::PollDue(c.now, c.last), c.due) << c.now << " since " << c.last;
}

TEST_F(ProtocolTest, PollRepliesAreJudged) {
    // The thread is never started here; each Poll below runs on the test's own thread and sends
    // one request.
    TKeepAliveThread thread([] { return 0u; });
    thread.FWebSite = server.BaseUrl();
    struct {
        const char* name;
        TScriptedReply reply;
        bool ok;
        const char* error;
        int64_t totalStaffs;
    } cases[] = {
        {"OS without data", {200, "application/json", R"({"operateFlg":"OS"})"}, true, "", 0},
        {"SS with a summary",
         {200, "application/json",
          R"({"operateFlg":"SS","message":"ok","data":[{"totalStaffs":120,"orgCount":4}]})"},
         true,
         "ok",
         120},
        {"refused",
         {200, "application/json", R"({"operateFlg":"FF","message":"登录已失效"})"},
         false,
         "登录已失效",
         0},
        {"no flag", {200, "application/json", R"({"message":"x"})"}, false, "未知的服务响应！", 0},
        {"not JSON", {200, "application/json", "<html/>"}, false, "", 0},
        {"no reply", {404, "text/plain", ""}, false, "服务端无响应当前服务请求！", 0},
    };
    // Each case queues one reply for the next Poll. The error is the reply's message even on
    // success. It is empty for non-JSON and a fixed text for a missing flag or a 404.
    for (const auto& c : cases) {
        server.Push(c.reply);
        const TPollResult r = thread.Poll();
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.summary.totalStaffs, c.totalStaffs) << c.name;
        EXPECT_EQ(server.Last().method, "POST") << c.name;
        EXPECT_EQ(server.Last().target, "/Service.nd?act=inquireCompanyByKey") << c.name;
    }
}

TEST_F(ProtocolTest, ThreadPollsOnTheTickAndStopsPromptly) {
    // A default reply answers any number of requests, so only the due-check limits the polls.
    server.SetDefault({200, "application/json", R"({"operateFlg":"SS","data":[{"orgCount":3}]})"});
    std::atomic<uint32_t> tick{300000}; // the system has been up five minutes
    auto thread = std::make_unique<TKeepAliveThread>([&] { return tick.load(); });
    thread->FWebSite = server.BaseUrl();
    std::atomic<bool> notified{false};
    thread->SetOnTerminate([&] { notified = true; });
    thread->Start();

    // Each step lets the loop go round a few times before looking at the polls.
    auto settle = [&] {
        // Waiting for three more loop passes gives the thread several chances to poll at the
        // current tick before the count is read.
        const uint64_t seen = thread->Iterations();
        return WaitUntil([&] { return thread->Iterations() >= seen + 3; });
    };
    ASSERT_TRUE(settle());
    EXPECT_EQ(thread->Polls(), 0u) << "five minutes of uptime: no poll yet";

    tick = 600000;
    ASSERT_TRUE(WaitUntil([&] { return thread->Polls() == 1; }));
    EXPECT_EQ(thread->LastPoll().summary.orgCount, 3);
    EXPECT_EQ(server.Count(), 1u);

    // This is 599999 ms after the poll at 600000, one millisecond short.
    tick = 600000 + 599999;
    ASSERT_TRUE(settle());
    EXPECT_EQ(thread->Polls(), 1u);

    tick = 1200000;
    ASSERT_TRUE(WaitUntil([&] { return thread->Polls() == 2; }));

    // Across the wrap of the tick.
    tick = 4294967000u;
    // 4294967000 is far past 1200000, so a third poll follows. After it, 598000 is only 598296 ms
    // later across the wrap and must not poll, while 600000 (600296 ms) must.
    ASSERT_TRUE(WaitUntil([&] { return thread->Polls() == 3; }));
    tick = 598000;
    ASSERT_TRUE(settle());
    EXPECT_EQ(thread->Polls(), 3u);
    tick = 600000;
    ASSERT_TRUE(WaitUntil([&] { return thread->Polls() == 4; }));

    // Terminate must end the loop within two seconds and run the on-terminate callback. A server
    // count of four shows no extra request slipped in.
    thread->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(notified);
    EXPECT_EQ(server.Count(), 4u);
}

TEST_F(ProtocolTest, AnUnreachableServiceOnlyEndsThePoll) {
    std::atomic<uint32_t> tick{700000};
    TKeepAliveThread thread([&] { return tick.load(); });
    // Port 1 on loopback refuses the connection, so the no-reply text gets the refusal detail
    // appended.
    thread.FWebSite = "http://127.0.0.1:1";
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.Polls() == 1; }));
    EXPECT_FALSE(thread.LastPoll().ok);
    EXPECT_EQ(thread.LastPoll().error, "服务端无响应当前服务请求！（连接被拒绝：127.0.0.1:1）");
    tick = 1300000;
    // A failed poll does not end the loop: the next due tick brings another request.
    ASSERT_TRUE(WaitUntil([&] { return thread.Polls() == 2; })) << "it keeps polling";
}

TEST_F(ProtocolTest, APollThatFindsTheSessionGoneSignsInOnceAndPollsAgain) {
    TKeepAliveThread thread([] { return 0u; });
    thread.FWebSite = server.BaseUrl();
    const TScriptedReply lapsed{
        200, "application/json",
        R"({"flag":"NOT_LOGIN","info":"登录已失效，请重新登录","operateFlg":"FF","message":"登录已失效，请重新登录"})"};
    // Without a sign-in of this run nothing more is tried.
    server.Push(lapsed);
    // With no remembered sign-in, a lapsed-session reply just fails the poll after one request.
    TPollResult r = thread.Poll();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(server.Count(), 1u);

    // Once a sign-in is remembered, the lapsed reply makes Poll sign in with its user name and
    // password and poll again, using the three queued replies in order.
    RememberSessionSignIn({"demo", "digest", 0});
    server.Push(lapsed);
    server.Push({200, "application/json", R"({"flag":"SUCCESS","data":[{"employeeName":"吴明"}]})"});
    server.Push({200, "application/json", R"({"operateFlg":"SS","data":[{"totalStaffs":7}]})"});
    r = thread.Poll();
    // Forgetting before the checks keeps the remembered sign-in away from later tests even if the
    // ASSERT_EQ below returns early.
    ForgetSessionSignIn();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.summary.totalStaffs, 7);
    ASSERT_EQ(server.Count(), 4u);
    // Requests are: 0 the first poll, 1 the lapsed poll, 2 the sign-in, 3 the repeated poll.
    EXPECT_EQ(server.Requests()[2].target, "/Service.nd?act=login&userName=demo&password=digest");
    EXPECT_EQ(server.Requests()[3].target, "/Service.nd?act=inquireCompanyByKey");
}
