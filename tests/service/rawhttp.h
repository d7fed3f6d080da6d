#pragma once

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace talvex::test {

// One reply as it came off the wire; header names in lower case.
struct TRawReply {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    std::string Header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A plain TCP connection to the service on 127.0.0.1: for clients that misbehave
// on purpose, and for requests that carry a cookie of their own.
class TRawConnection {
public:
    using TClock = std::chrono::steady_clock;

    // from picks the client's own loopback address, as a second machine would have its own.
    explicit TRawConnection(int port, const char* from = nullptr) {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (FFd >= 0 && from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                ::bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                Close();
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            Close();
    }
    ~TRawConnection() { Close(); }
    TRawConnection(const TRawConnection&) = delete;
    TRawConnection& operator=(const TRawConnection&) = delete;

    bool Connected() const { return FFd >= 0; }
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    // All of bytes within the bound; false when the service closed first or it took longer.
    bool Send(const std::string& bytes, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto deadline = TClock::now() + bound;
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n =
                ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (!Ready(POLLOUT, deadline))
                return false;
        }
        return true;
    }

    // One reply, framed by its Content-Length, within the bound.
    bool Read(TRawReply& reply, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        reply = TRawReply();
        const auto deadline = TClock::now() + bound;
        size_t headEnd;
        while ((headEnd = FIn.find("\r\n\r\n")) == std::string::npos)
            if (!Fill(deadline))
                return false;
        if (FIn.compare(0, 5, "HTTP/") != 0 || FIn.size() < 12)
            return false;
        reply.status = std::atoi(FIn.c_str() + 9);
        for (size_t pos = FIn.find("\r\n") + 2; pos < headEnd;) {
            const size_t end = FIn.find("\r\n", pos);
            const std::string line = FIn.substr(pos, end - pos);
            const size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const size_t value =
                colon == std::string::npos ? line.size() : line.find_first_not_of(' ', colon + 1);
            reply.headers[name] = value == std::string::npos ? std::string() : line.substr(value);
            pos = end + 2;
        }
        const size_t length =
            std::stoul(reply.Header("content-length").empty() ? "0" : reply.Header("content-length"));
        while (FIn.size() < headEnd + 4 + length)
            if (!Fill(deadline))
                return false;
        reply.body = FIn.substr(headEnd + 4, length);
        FIn.erase(0, headEnd + 4 + length);
        return true;
    }

    // Waits, within the bound, for the service to end the connection; what it sends
    // meanwhile is dropped. With trickle, one more byte goes out every 100 ms or so.
    bool WaitClosed(std::chrono::milliseconds bound, bool trickle = false) {
        const auto deadline = TClock::now() + bound;
        while (TClock::now() < deadline) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = ::recv(FFd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return true; // closed, or reset
                continue;
            }
            if (trickle && ::send(FFd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
                return true;
        }
        return false;
    }

private:
    bool Ready(short events, TClock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        pollfd p{FFd, events, 0};
        return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0;
    }
    bool Fill(TClock::time_point deadline) {
        if (!Ready(POLLIN, deadline))
            return false;
        char chunk[16384];
        const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        FIn.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int FFd = -1;
    std::string FIn;
};

inline int PortOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// One request on a connection of its own; a status of 0 when no reply came.
inline TRawReply Exchange(int port, const std::string& request, const char* from = nullptr) {
    TRawReply reply;
    TRawConnection connection(port, from);
    if (!connection.Send(request) || !connection.Read(reply))
        reply.status = 0;
    return reply;
}

} // namespace talvex::test
