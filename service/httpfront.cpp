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
    TClock::time_point deadline;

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
    if (FOpen.load() >= FLimits.maxConnections) {
        // Over the cap: a refusal the client can read at once rather than a long wait.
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
    std::vector<TConnectionPtr> waiting;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(FMutex);
            if (FStopping)
                break;
            for (TConnectionPtr& c : FHandOver)
                waiting.push_back(std::move(c));
            FHandOver.clear();
        }
        // A head that did not come whole in time, an idle connection, a lingering close.
        const auto now = TClock::now();
        auto next = TClock::time_point::max();
        for (TConnectionPtr& c : waiting) {
            if (c->deadline > now)
                next = std::min(next, c->deadline);
            else if (c->started && !c->draining)
                TimeOut(std::move(c));
            else
                Drop(std::move(c));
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
            switch (Receive(*c)) {
            case TReceived::Waiting:
                break;
            case TReceived::Closed:
                Drop(std::move(c));
                break;
            case TReceived::Ready: {
                TConnection* taken = c.release();
                FWorkers->enqueue([this, taken] { Serve(TConnectionPtr(taken)); });
                break;
            }
            }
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
        if (!c.started) {
            SkipBlankLines(c.buffer);
            if (c.buffer.empty())
                continue;
            // From the first byte on, the whole head has one deadline, however it trickles in.
            c.started = true;
            c.deadline = TClock::now() + FLimits.requestTimeout;
        }
        if (c.HeadEnd() != std::string::npos || c.buffer.size() > FLimits.maxHeadBytes + 4)
            return TReceived::Ready;
    }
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
        after = ServeRequests(*conn);
    } catch (...) {
        after = TAfter::Close; // no memory for a body, say: the connection goes, the service stays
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

THttpFront::TAfter THttpFront::ServeRequests(TConnection& c) {
    for (;;) {
        const size_t end = c.HeadEnd();
        if (end == std::string::npos && c.buffer.size() <= FLimits.maxHeadBytes + 4) {
            // No whole head here, only the start of the next one or nothing: the poller waits for it.
            c.started = !c.buffer.empty();
            c.deadline = TClock::now() + (c.started ? FLimits.requestTimeout : FLimits.idleTimeout);
            return TAfter::Park;
        }
        if (end == std::string::npos || end > FLimits.maxHeadBytes) {
            const size_t lineEnd = c.buffer.find("\r\n");
            return Refuse(c, lineEnd == std::string::npos || lineEnd > FLimits.maxHeadBytes ? 414 : 431);
        }
        httplib::Request req;
        TRequestFraming framing;
        const int malformed = ParseRequestHead(c.buffer.substr(0, end), req, framing);
        c.buffer.erase(0, end + 4);
        c.scanned = 0;
        if (malformed != 0)
            return Refuse(c, malformed);
        req.remote_addr = c.remoteAddr;
        req.remote_port = c.remotePort;
        req.local_addr = c.localAddr;
        req.local_port = c.localPort;
        const size_t limit = framing.multipart ? FLimits.maxUploadBytes : FLimits.maxFormBytes;
        if (framing.contentLength > limit)
            return Refuse(c, 413);
        if (framing.expectContinue && framing.contentLength > c.buffer.size() &&
            !SendAll(c.fd, "HTTP/1.1 100 Continue\r\n\r\n", TClock::now() + FLimits.requestTimeout))
            return TAfter::Close;
        if (!ReadBody(c, framing.contentLength, req.body))
            return TAfter::Close;
        if (framing.multipart && !ParseMultipart(req.get_header_value("Content-Type"), req.body, req.files))
            return Refuse(c, 400);

        httplib::Response res;
        Dispatch(req, res);
        if (FLimits.replyDelay.count() > 0)
            std::this_thread::sleep_for(FLimits.replyDelay);
        const std::string head = ReplyHead(res, !framing.keepAlive);
        const auto deadline =
            TClock::now() + FLimits.requestTimeout + TransferTime(head.size() + res.body.size());
        // MSG_MORE lets a short reply leave in one segment.
        if (!SendAll(c.fd, head, deadline, res.body.empty() ? 0 : MSG_MORE) ||
            !SendAll(c.fd, res.body, deadline))
            return TAfter::Close;
        if (!framing.keepAlive)
            return TAfter::Linger;
        SkipBlankLines(c.buffer);
        c.scanned = 0;
    }
}

bool THttpFront::ReadBody(TConnection& c, size_t length, std::string& body) {
    const size_t ready = std::min(length, c.buffer.size());
    body.assign(c.buffer, 0, ready);
    c.buffer.erase(0, ready);
    if (ready == length)
        return true;
    body.resize(length);
    size_t got = ready;
    // One deadline for the whole body, in proportion to its size: trickling does not extend it.
    const auto deadline = TClock::now() + FLimits.requestTimeout + TransferTime(length);
    while (got < length) {
        const ssize_t n = ::recv(c.fd, body.data() + got, length - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || TClock::now() >= deadline ||
            !WaitFor(c.fd, POLLIN, deadline))
            return false;
    }
    return true;
}

THttpFront::TAfter THttpFront::Refuse(TConnection& c, int status) {
    SendAll(c.fd, Refusal(status), TClock::now() + FLimits.requestTimeout);
    return TAfter::Linger;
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
    if (conn->counted) {
        conn->counted = false;
        --FOpen;
    }
    if (FLingering.load() >= FLimits.maxConnections) {
        Drop(std::move(conn));
        return;
    }
    ++FLingering;
    conn->draining = true;
    conn->buffer = std::string();
    conn->deadline = TClock::now() + kLinger;
    Park(std::move(conn));
}

void THttpFront::Drop(TConnectionPtr conn) {
    if (conn->counted)
        --FOpen;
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
