#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace talvex::service {

struct TFrontLimits {
    size_t maxHeadBytes = 1u << 20;           // request line and headers
    size_t maxFormBytes = 1u << 20;           // any body but an upload
    size_t maxUploadBytes = 21u << 20;        // a multipart/form-data body
    size_t maxAnonymousBodyBytes = 64u << 10; // beyond this a body needs the gate's leave (a session)
    size_t workers = 64;
    size_t maxConnections = 1024;
    size_t maxPerAddress = 64;               // one client address may hold no more connections
    std::chrono::seconds requestTimeout{10}; // for a whole head once it has begun; the grace for a body
    std::chrono::seconds idleTimeout{5};     // for a connection with no request under way
    size_t minBytesPerSecond = 64u << 10;    // bodies and replies get time for this rate on top
    size_t minBodyBytesPerSecond = 1024;     // after the grace, a slower body is cut off
    std::chrono::milliseconds replyDelay{0}; // every reply waits this long: a stand-in for a slow link
};

// The service's HTTP/1.1 front. The library's own reader has small limits fixed
// when it was built and gives each connection a worker for as long as it stays
// open, so a few slow clients starve everyone. This front still lets the library
// accept, but reads requests itself: one poller thread holds every connection
// until a whole request, head and body, has come, and only then does a worker take
// it to run the handler and write the reply. Slow and idle clients hold no worker.
class THttpFront : public httplib::Server {
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Asked, on the head alone, whether a body over maxAnonymousBodyBytes may come;
    // false with res filled in refuses it before a byte of the body is read.
    using TGate = std::function<bool(const httplib::Request& head, httplib::Response& res)>;

    explicit THttpFront(TFrontLimits limits);
    ~THttpFront() override;

    // The whole decoded path must match pattern; its groups land in req.matches.
    void Handle(const std::string& method, const std::string& pattern, THandler handler);
    // Writes the reply when a handler throws; the status is already 500.
    void SetExceptionHandler(THandler handler);
    // Called on the poller thread: it must be quick and must not block.
    void SetBodyGate(TGate gate);

private:
    using TClock = std::chrono::steady_clock;
    struct TConnection;
    class TWorkQueue;
    using TConnectionPtr = std::unique_ptr<TConnection>;
    struct TRoute {
        std::string method;
        std::regex pattern;
        THandler handler;
    };
    enum class TAfter { Park, Linger, Close };
    enum class TReceived { Waiting, Ready, Closed, Refused };

    bool process_and_close_socket(socket_t sock) override;

    void StartServing();
    void StopServing();
    void PollLoop();
    TReceived Receive(TConnection& c);
    TReceived Examine(TConnection& c);
    TReceived Refuse(TConnection& c, const std::string& reply);
    // Acts on what Receive or Examine found: hands a whole request to a worker, or lets the connection go.
    void Advance(TConnectionPtr& conn, TReceived received);
    bool TooSlow(const TConnection& c, TClock::time_point now) const;
    void TimeOut(TConnectionPtr conn);
    void Serve(TConnectionPtr conn);
    TAfter ServeRequest(TConnection& c);
    void Dispatch(httplib::Request& req, httplib::Response& res);
    std::chrono::milliseconds TransferTime(size_t bytes) const;
    // Hands a connection to the poller: to wait for a request, or to be read out and closed.
    void Park(TConnectionPtr conn);
    void Linger(TConnectionPtr conn);
    void Drop(TConnectionPtr conn);
    void Uncount(TConnection& c);
    void Wake();

    TFrontLimits FLimits;
    std::vector<TRoute> FRoutes;
    THandler FOnException;
    TGate FBodyGate;
    std::unique_ptr<httplib::ThreadPool> FWorkers;
    std::thread FPoller;
    int FWake[2] = {-1, -1};

    std::mutex FMutex;                         // guards the four below
    std::vector<TConnectionPtr> FHandOver;     // for the poller to take up
    std::set<int> FBusy;                       // sockets workers are serving, shut down on stop
    std::map<std::string, size_t> FPerAddress; // open connections by client address
    bool FStopping = false;

    std::atomic<size_t> FOpen{0};      // counted against maxConnections
    std::atomic<size_t> FLingering{0}; // replied to and being read out before they close
};

} // namespace talvex::service
