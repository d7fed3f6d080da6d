#include "httpfront.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "httpwire.h"

namespace talvex::service {

namespace {

using TClock = std::chrono::steady_clock;

// A connection that is refused or done with is read out for this long before it
// closes: closing with unread input resets it, and the client may lose the reply.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr size_t kChunk = 16u << 10;
// What the poller reads out of one lingering connection per turn, so that others get their turn.
constexpr size_t kDiscardPerTurn = 256u << 10;

int MillisUntil(TClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits until fd is ready or the deadline passes; false on the deadline.
bool WaitFor(int fd, short events, TClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MillisUntil(deadline));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true; // the read or write that follows reports the failure
    }
}

bool SendAll(int fd, const std::string& bytes, TClock::time_point deadline, int flags = 0) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT | flags);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && TClock::now() < deadline &&
            WaitFor(fd, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// Reads out and throws away what has come in; false once the client has closed.
bool Discard(int fd) {
    char chunk[kChunk];
    for (size_t total = 0; total < kDiscardPerTurn;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            total += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void AddressOf(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// Blank lines before a request line carry nothing, and servers are to skip them.
void SkipBlankLines(std::string& buffer) {
    buffer.erase(0, std::min(buffer.find_first_not_of("\r\n"), buffer.size()));
}

} // namespace

struct THttpFront::TConnection {
    int fd = -1;
    std::string remoteAddr, localAddr;
    int remotePort = -1, localPort = -1;
    std::string buffer;    // read ahead: a head under way, or what came after the last request
    size_t scanned = 0;    // how much of buffer was searched for the end of a head
    bool started = false;  // a head has begun: its deadline runs, not the idle one
    bool counted = false;  // in FOpen
    bool draining = false; // replied to, and read out until the client closes
    bool headDone = false; // request and framing hold a parsed head; its body is coming
    httplib::Request request;
    TRequestFraming framing;
    TClock::time_point deadline;
    TClock::time_point bodyBegan;
    std::chrono::milliseconds lingerMore{0}; // read out for this much longer before closing

    ~TConnection() {
        if (fd >= 0)
            ::close(fd);
    }

    // Where the blank line that ends the head starts, or npos.
    size_t HeadEnd() {
        const size_t at = buffer.find("\r\n\r\n", scanned > 3 ? scanned - 3 : 0);
        scanned = at == std::string::npos ? buffer.size() : at;
        return at;
    }
};

// The library creates this queue when it starts listening and shuts it down when it stops.
class THttpFront::TWorkQueue : public httplib::TaskQueue {
public:
    explicit TWorkQueue(THttpFront& front) : FFront(front) { FFront.StartServing(); }
    // The library hands every accepted socket over through here. Passing it on to the
    // poller takes no time, so that happens on the accepting thread and takes no worker.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { FFront.StopServing(); }

private:
    THttpFront& FFront;
};

THttpFront::THttpFront(TFrontLimits limits) : FLimits(limits) {
    FLimits.workers = std::max<size_t>(FLimits.workers, 1);
    FLimits.maxConnections = std::max(FLimits.maxConnections, FLimits.workers);
    new_task_queue = [this] { return new TWorkQueue(*this); };
}

THttpFront::~THttpFront() {
    if (FPoller.joinable() || FWorkers)
        StopServing();
    for (int fd : FWake)
        if (fd >= 0)
            ::close(fd);
}

void THttpFront::Handle(const std::string& method, const std::string& pattern, THandler handler) {
    FRoutes.push_back({method, std::regex(pattern), std::move(handler)});
}

void THttpFront::SetExceptionHandler(THandler handler) {
    FOnException = std::move(handler);
}

void THttpFront::SetBodyGate(TGate gate) {
    FBodyGate = std::move(gate);
}

void THttpFront::StartServing() {
    {
        std::lock_guard lock(FMutex);
        FStopping = false;
    }
    if (FWake[0] < 0 && ::pipe2(FWake, O_NONBLOCK | O_CLOEXEC) != 0)
        FWake[0] = FWake[1] = -1;
    FWorkers = std::make_unique<httplib::ThreadPool>(FLimits.workers);
    FPoller = std::thread([this] { PollLoop(); });
}

void THttpFront::StopServing() {
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
        // A worker waiting on a slow client returns at once.
        for (int fd : FBusy)
            ::shutdown(fd, SHUT_RDWR);
    }
    Wake();
    if (FPoller.joinable())
        FPoller.join();
    if (FWorkers) {
        FWorkers->shutdown();
        FWorkers.reset();
    }
}

bool THttpFront::process_and_close_socket(socket_t sock) {
    auto conn = std::make_unique<TConnection>();
    conn->fd = sock;
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_storage addr{};
    socklen_t size = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        AddressOf(addr, conn->remoteAddr, conn->remotePort);
    size = sizeof addr;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        AddressOf(addr, conn->localAddr, conn->localPort);
    bool full = FOpen.load() >= FLimits.maxConnections;
    if (!full) {
        std::lock_guard lock(FMutex);
        size_t& held = FPerAddress[conn->remoteAddr];
        full = held >= FLimits.maxPerAddress;
        if (!full)
            ++held;
    }
    if (full) {
        // Over a cap: a refusal the client can read at once rather than a long wait.
        const std::string busy = Refusal(503);
        [[maybe_unused]] const ssize_t n =
            ::send(sock, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Linger(std::move(conn));
        return true;
    }
    ++FOpen;
    conn->counted = true;
    conn->deadline = TClock::now() + FLimits.idleTimeout;
    Park(std::move(conn));
    return true;
}

void THttpFront::PollLoop() {
    std::vector<TConnectionPtr> waiting, taken;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(FMutex);
            if (FStopping)
                break;
            taken.swap(FHandOver);
        }
        // A connection back from a worker may already hold its next request, read ahead.
        for (TConnectionPtr& c : taken) {
            if (!c->draining && !c->buffer.empty())
                Advance(c, Examine(*c));
            if (c)
                waiting.push_back(std::move(c));
        }
        taken.clear();
        // A request that did not come whole in time or whose body crawls, an idle connection, a lingering
        // close.
        const auto now = TClock::now();
        auto next = TClock::time_point::max();
        for (TConnectionPtr& c : waiting) {
            if (c->deadline <= now) {
                if (c->started && !c->draining)
                    TimeOut(std::move(c));
                else
                    Drop(std::move(c));
            } else if (TooSlow(*c, now)) {
                TimeOut(std::move(c));
            } else {
                next = std::min(next, c->deadline);
                if (c->headDone) // its rate is looked at again in a second
                    next = std::min(next, now + std::chrono::seconds(1));
            }
        }
        std::erase_if(waiting, [](const TConnectionPtr& c) { return !c; });

        fds.assign(1, pollfd{FWake[0], POLLIN, 0});
        for (const TConnectionPtr& c : waiting)
            fds.push_back(pollfd{c->fd, POLLIN, 0});
        int timeout = next == TClock::time_point::max() ? -1 : MillisUntil(next);
        if (FWake[0] < 0) // nothing wakes the poll: look for hand-overs often
            timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        if (::poll(fds.data(), fds.size(), timeout) <= 0)
            continue;
        if (fds[0].revents != 0) {
            char sink[64];
            while (::read(FWake[0], sink, sizeof sink) > 0) {
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            TConnectionPtr& c = waiting[i - 1];
            if (c->draining) {
                if (!Discard(c->fd))
                    Drop(std::move(c));
                continue;
            }
            TReceived received = TReceived::Closed;
            try {
                received = Receive(*c);
            } catch (...) {
                received =
                    TReceived::Closed; // no memory for a body, say: the connection goes, the service stays
            }
            Advance(c, received);
        }
        std::erase_if(waiting, [](const TConnectionPtr& c) { return !c; });
    }
    for (TConnectionPtr& c : waiting)
        Drop(std::move(c));
    std::vector<TConnectionPtr> left;
    {
        std::lock_guard lock(FMutex);
        left.swap(FHandOver);
    }
    for (TConnectionPtr& c : left)
        Drop(std::move(c));
}

void THttpFront::Advance(TConnectionPtr& conn, TReceived received) {
    switch (received) {
    case TReceived::Waiting:
        break;
    case TReceived::Closed:
        Drop(std::move(conn));
        break;
    case TReceived::Refused:
        Linger(std::move(conn));
        break;
    case TReceived::Ready: {
        TConnection* taken = conn.release();
        FWorkers->enqueue([this, taken] { Serve(TConnectionPtr(taken)); });
        break;
    }
    }
}

THttpFront::TReceived THttpFront::Receive(TConnection& c) {
    char chunk[kChunk];
    for (;;) {
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0)
            return TReceived::Closed;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? TReceived::Waiting : TReceived::Closed;
        }
        c.buffer.append(chunk, static_cast<size_t>(n));
        const TReceived found = Examine(c);
        if (found != TReceived::Waiting)
            return found;
    }
}

THttpFront::TReceived THttpFront::Examine(TConnection& c) {
    if (!c.headDone) {
        if (!c.started) {
            SkipBlankLines(c.buffer);
            if (c.buffer.empty())
                return TReceived::Waiting;
            // From the first byte on, the whole head has one deadline, however it trickles in.
            c.started = true;
            c.deadline = TClock::now() + FLimits.requestTimeout;
        }
        const size_t end = c.HeadEnd();
        if (end == std::string::npos && c.buffer.size() <= FLimits.maxHeadBytes + 4)
            return TReceived::Waiting;
        if (end == std::string::npos || end > FLimits.maxHeadBytes) {
            const size_t lineEnd = c.buffer.find("\r\n");
            return Refuse(
                c, Refusal(lineEnd == std::string::npos || lineEnd > FLimits.maxHeadBytes ? 414 : 431));
        }
        c.request = httplib::Request();
        c.framing = TRequestFraming();
        const int malformed = ParseRequestHead(c.buffer.substr(0, end), c.request, c.framing);
        c.buffer.erase(0, end + 4);
        c.scanned = 0;
        if (malformed != 0)
            return Refuse(c, Refusal(malformed));
        c.request.remote_addr = c.remoteAddr;
        c.request.remote_port = c.remotePort;
        c.request.local_addr = c.localAddr;
        c.request.local_port = c.localPort;
        const size_t length = c.framing.contentLength;
        if (length > (c.framing.multipart ? FLimits.maxUploadBytes : FLimits.maxFormBytes))
            return Refuse(c, Refusal(413));
        if (length > FLimits.maxAnonymousBodyBytes && FBodyGate) {
            httplib::Response res;
            if (!FBodyGate(c.request, res)) {
                if (res.status < 0)
                    res.status = 200;
                // The client may send its whole body before it reads the reply: it is read out meanwhile.
                c.lingerMore = TransferTime(length);
                return Refuse(c, ReplyHead(res, true) + res.body);
            }
        }
        // Small enough for the socket's buffer: sent at once, or the client is gone.
        if (c.framing.expectContinue && length > c.buffer.size() &&
            !SendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n", TClock::now()))
            return TReceived::Closed;
        c.headDone = true;
        c.bodyBegan = TClock::now();
        // One deadline for the whole body, in proportion to its size: trickling does not extend it.
        c.deadline = c.bodyBegan + FLimits.requestTimeout + TransferTime(length);
    }
    return c.buffer.size() >= c.framing.contentLength ? TReceived::Ready : TReceived::Waiting;
}

// A body that keeps coming, but slower than the least rate, once the grace has passed.
bool THttpFront::TooSlow(const TConnection& c, TClock::time_point now) const {
    if (!c.headDone || c.draining)
        return false;
    const auto past = now - c.bodyBegan - FLimits.requestTimeout;
    if (past <= TClock::duration::zero())
        return false;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(past).count();
    return c.buffer.size() < FLimits.minBodyBytesPerSecond * static_cast<size_t>(millis) / 1000;
}

THttpFront::TReceived THttpFront::Refuse(TConnection& c, const std::string& reply) {
    // A refusal is small; what the socket will not take at once is not waited for.
    SendAll(c.fd, reply, TClock::now());
    return TReceived::Refused;
}

void THttpFront::TimeOut(TConnectionPtr conn) {
    const std::string late = Refusal(408);
    [[maybe_unused]] const ssize_t n =
        ::send(conn->fd, late.data(), late.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Linger(std::move(conn));
}

void THttpFront::Serve(TConnectionPtr conn) {
    const int fd = conn->fd;
    {
        std::lock_guard lock(FMutex);
        FBusy.insert(fd);
        if (FStopping)
            ::shutdown(fd, SHUT_RDWR);
    }
    TAfter after = TAfter::Close;
    try {
        after = ServeRequest(*conn);
    } catch (...) {
        after = TAfter::Close; // no memory for a reply, say: the connection goes, the service stays
    }
    {
        std::lock_guard lock(FMutex);
        FBusy.erase(fd);
    }
    switch (after) {
    case TAfter::Park:
        Park(std::move(conn));
        break;
    case TAfter::Linger:
        Linger(std::move(conn));
        break;
    case TAfter::Close:
        Drop(std::move(conn));
        break;
    }
}

THttpFront::TAfter THttpFront::ServeRequest(TConnection& c) {
    httplib::Request req = std::move(c.request);
    const TRequestFraming framing = c.framing;
    c.headDone = false;
    if (c.buffer.size() == framing.contentLength) {
        req.body.swap(c.buffer); // the usual case: a big upload is not copied
        c.buffer.clear();
    } else {
        req.body.assign(c.buffer, 0, framing.contentLength);
        c.buffer.erase(0, framing.contentLength);
    }
    if (framing.multipart && !ParseMultipart(req.get_header_value("Content-Type"), req.body, req.files)) {
        Refuse(c, Refusal(400));
        return TAfter::Linger;
    }

    httplib::Response res;
    Dispatch(req, res);
    if (FLimits.replyDelay.count() > 0)
        std::this_thread::sleep_for(FLimits.replyDelay);
    const std::string head = ReplyHead(res, !framing.keepAlive);
    const auto deadline =
        TClock::now() + FLimits.requestTimeout + TransferTime(head.size() + res.body.size());
    // MSG_MORE lets a short reply leave in one segment.
    if (!SendAll(c.fd, head, deadline, res.body.empty() ? 0 : MSG_MORE) || !SendAll(c.fd, res.body, deadline))
        return TAfter::Close;
    if (!framing.keepAlive)
        return TAfter::Linger;
    // The poller takes up what is read ahead, or waits for the next request.
    SkipBlankLines(c.buffer);
    c.scanned = 0;
    c.started = false;
    c.deadline = TClock::now() + FLimits.idleTimeout;
    return TAfter::Park;
}

void THttpFront::Dispatch(httplib::Request& req, httplib::Response& res) {
    for (const TRoute& route : FRoutes) {
        if (route.method != req.method || !std::regex_match(req.path, req.matches, route.pattern))
            continue;
        try {
            route.handler(req, res);
        } catch (...) {
            res = httplib::Response();
            res.status = 500;
            if (FOnException)
                FOnException(req, res);
        }
        if (res.status < 0)
            res.status = 200;
        return;
    }
    res.status = 404;
}

std::chrono::milliseconds THttpFront::TransferTime(size_t bytes) const {
    return std::chrono::milliseconds(bytes / std::max<size_t>(FLimits.minBytesPerSecond / 1000, 1));
}

void THttpFront::Park(TConnectionPtr conn) {
    {
        std::lock_guard lock(FMutex);
        if (!FStopping)
            FHandOver.push_back(std::move(conn));
    }
    if (conn) {
        Drop(std::move(conn));
        return;
    }
    Wake();
}

void THttpFront::Linger(TConnectionPtr conn) {
    ::shutdown(conn->fd, SHUT_WR);
    Uncount(*conn);
    if (FLingering.load() >= FLimits.maxConnections) {
        Drop(std::move(conn));
        return;
    }
    ++FLingering;
    conn->draining = true;
    conn->buffer = std::string();
    conn->deadline = TClock::now() + kLinger + conn->lingerMore;
    Park(std::move(conn));
}

void THttpFront::Uncount(TConnection& c) {
    if (!c.counted)
        return;
    c.counted = false;
    --FOpen;
    std::lock_guard lock(FMutex);
    const auto it = FPerAddress.find(c.remoteAddr);
    if (it != FPerAddress.end() && --it->second == 0)
        FPerAddress.erase(it);
}

void THttpFront::Drop(TConnectionPtr conn) {
    Uncount(*conn);
    if (conn->draining)
        --FLingering;
    conn.reset();
}

void THttpFront::Wake() {
    if (FWake[1] < 0)
        return;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWake[1], &c, 1);
}

} // namespace talvex::service
