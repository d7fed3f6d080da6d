#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace talvex {

class THttpClient;

// The company summary of a poll's reply (element 0 of data).
struct TCompanySummary {
    int64_t newStaffThisMonth = 0, newStaffRecently = 0, unRegStaffResntly = 0, birthday = 0, totalStaffs = 0,
            expiredContCount = 0, interviewCount = 0, writeCount = 0, orgCount = 0, posCount = 0,
            expiredRecCount = 0, notReadResumeCount = 0, newResumeCount = 0;
};

struct TPollResult {
    bool ok = false;
    std::string error;
    TCompanySummary summary;
};

// Polls the service every ten minutes so that the signed-in session does not
// lapse. It carries no credentials: the session cookies of the process-wide
// store go with its request. Nothing it learns leaves the thread.
class TKeepAliveThread {
public:
    // Milliseconds since system start, wrapping at 2^32. Tests pass their own.
    using TTickFunc = std::function<uint32_t()>;
    static constexpr uint32_t kInterval = 600000;

    explicit TKeepAliveThread(TTickFunc tick = {}); // created suspended
    ~TKeepAliveThread();                            // terminates and waits
    TKeepAliveThread(const TKeepAliveThread&) = delete;
    TKeepAliveThread& operator=(const TKeepAliveThread&) = delete;

    // Runs on the thread when it has finished; the GUI hands it to its own thread.
    void SetOnTerminate(std::function<void()> handler) { FOnTerminate = std::move(handler); }
    void Start();
    void Terminate();
    void WaitFor();
    bool Finished() const { return FFinished; }

    static bool PollDue(uint32_t now, uint32_t last) {
        return static_cast<uint32_t>(now - last) >= kInterval;
    }
    static uint32_t SystemTick();

    // One poll, as the thread makes it.
    TPollResult Poll();

    // What the thread has done so far, for those who watch it (tests).
    uint64_t Iterations() const { return FIterations; }
    uint64_t Polls() const { return FPolls; }
    TPollResult LastPoll() const;

    std::string FWebSite;
    std::string FPass;
    std::string FAccount;
    uint32_t FTickCount = 0;

private:
    void Execute();

    TTickFunc FTick;
    std::unique_ptr<THttpClient> FHttpReq;
    std::function<void()> FOnTerminate;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<uint64_t> FIterations{0};
    std::atomic<uint64_t> FPolls{0};
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    TPollResult FLastPoll;
};

} // namespace talvex
