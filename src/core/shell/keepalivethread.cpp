/*
 * Runs a background loop that polls the service's company summary request and keeps the latest
 * result for other threads. Start launches Execute on its own thread; Execute checks the tick
 * source every 100 ms, calls Poll when PollDue allows, and stores the result under FMutex, which
 * LastPoll also takes. Terminate sets the stop flag under that mutex and wakes the wait; the
 * destructor terminates and joins. Poll renews a forgotten session once and copies the reply's
 * first data element into a TCompanySummary.
 */
#include "keepalivethread.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "protocol/datasync.h"
#include "protocol/httpclient.h"
#include "protocol/sessionsignin.h"
#include "protocol/jsonreply.h"

namespace talvex {

TKeepAliveThread::TKeepAliveThread(TTickFunc tick)
    : FTick(tick ? std::move(tick) : TTickFunc(&SystemTick)), FHttpReq(std::make_unique<THttpClient>()) {}

TKeepAliveThread::~TKeepAliveThread() {
    Terminate();
    WaitFor();
}

uint32_t TKeepAliveThread::SystemTick() {
    timespec ts{};
    // Milliseconds since boot, counting suspended time, cut to 32 bits so the count wraps after
    // about 49.7 days; 5 s and 250000000 ns give 5250.
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void TKeepAliveThread::Start() {
    // A second Start, or a Start after Terminate, does nothing.
    if (FThread.joinable() || FTerminated)
        return;
    FThread = std::thread([this] { Execute(); });
}

void TKeepAliveThread::Terminate() {
    {
        std::lock_guard lock(FMutex);
        FTerminated = true;
    }
    FWake.notify_all();
}

void TKeepAliveThread::WaitFor() {
    // Joining from the worker itself would make std::thread::join throw, so that case is skipped.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

TPollResult TKeepAliveThread::LastPoll() const {
    std::lock_guard lock(FMutex);
    return FLastPoll;
}

void TKeepAliveThread::Execute() {
    while (!FTerminated) {
        const uint32_t now = FTick();
        if (PollDue(now, FTickCount)) {
            // The interval is measured from the start of a poll, not from its end.
            FTickCount = now;
            TPollResult result = Poll();
            {
                std::lock_guard lock(FMutex);
                FLastPoll = std::move(result);
            }
            ++FPolls;
        }
        ++FIterations;
        std::unique_lock lock(FMutex);
        // The predicate is checked under the same mutex Terminate sets the flag under, so a stop
        // request between the loop check and the wait is not missed.
        FWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return FTerminated.load(); });
    }
    FFinished = true;
    // The callback runs on the worker thread.
    if (FOnTerminate)
        FOnTerminate();
}

TPollResult TKeepAliveThread::Poll() {
    TPollResult result;
    try {
        THttpReply response;
        std::string reply;
        const uint64_t generation = SessionGeneration();
        if (FHttpReq->Post(FWebSite + "/Service.nd?act=inquireCompanyByKey", "", {}, response))
            reply = std::move(response.body);
        // A session the service forgot (it restarted) is renewed once, as every client does.
        if (reply.find("NOT_LOGIN") != std::string::npos && HasSessionSignIn()) {
            TReplyEnvelope envelope;
            TDataSync client(nullptr, FWebSite, FWebSite);
            if (ReadReplyEnvelope(reply, envelope) && envelope.flag == "NOT_LOGIN" &&
                client.RenewSession(generation)) {
                // Cleared so a failed retry reports no response instead of reusing the NOT_LOGIN
                // body.
                reply.clear();
                if (FHttpReq->Post(FWebSite + "/Service.nd?act=inquireCompanyByKey", "", {}, response))
                    reply = std::move(response.body);
            }
        }
        if (reply.empty()) {
            // The transport's text is appended in brackets when there is one.
            result.error = response.transfer.text.empty()
                               ? std::string("服务端无响应当前服务请求！")
                               : "服务端无响应当前服务请求！（" + response.transfer.text + "）";
            return result;
        }
        nlohmann::json parsed;
        // An unparseable or non-object reply returns with ok false and no message.
        if (!ParseJsonReply(reply, parsed) || !parsed.is_object())
            return result;
        if (!parsed.contains("operateFlg")) {
            result.error = "未知的服务响应！";
            return result;
        }
        const std::string flag = JsonText(parsed["operateFlg"]);
        // SS and OS count as success; a message, when present, is copied even then.
        result.ok = flag == "SS" || flag == "OS";
        if (parsed.contains("message"))
            result.error = JsonText(parsed["message"]);
        if (!result.ok)
            return result;
        const nlohmann::json* data = GetJsonArray(&parsed, "data");
        // Success with no data leaves the summary at its defaults.
        if (!data || data->empty())
            return result;
        // Only the first element of data is read.
        const nlohmann::json* e = &(*data)[0];
        TCompanySummary& s = result.summary;
        const std::pair<const char*, int64_t*> members[] = {
            {"newStaffThisMonth", &s.newStaffThisMonth},
            {"newStaffRecently", &s.newStaffRecently},
            {"unRegStaffResntly", &s.unRegStaffResntly},
            {"birthday", &s.birthday},
            {"totalStaffs", &s.totalStaffs},
            {"expiredContCount", &s.expiredContCount},
            {"interviewCount", &s.interviewCount},
            {"writeCount", &s.writeCount},
            {"orgCount", &s.orgCount},
            {"posCount", &s.posCount},
            {"expiredRecCount", &s.expiredRecCount},
            {"notReadResumeCount", &s.notReadResumeCount},
            {"newResumeCount", &s.newResumeCount},
        };
        for (const auto& [name, field] : members)
            *field = GetJsonValue(e, name, vkInteger).AsInteger();
    } catch (...) {
        result.ok = false;
        result.error = "网络异常！";
    }
    return result;
}

} // namespace talvex
