/*
 * Runs an httplib server on a loopback port in its own thread. Every GET or POST, whatever its
 * path, is copied into the recorded list. It is then answered with the front of the reply queue,
 * or with the default reply once the queue is empty. The handler and the test's calls share the
 * list, queue and default under one mutex, so a test can push replies and read requests while the
 * server thread runs. The constructor binds and starts listening before it returns, and the
 * destructor stops the server and joins its thread.
 */
#include "support/scriptedserver.h"

#include <chrono>
#include <stdexcept>
#include <strings.h>

#include <httplib.h>

namespace talvex::test {

// Names compare without regard to case; when a name repeats, the first match in the multimap's key
// order is returned.
std::string TRecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

TScriptedServer::TScriptedServer() : FServer(std::make_unique<httplib::Server>()) {
    // Unless a test sets another default, any request it did not script gets status 200, the JSON
    // content type from the reply's constructor defaults, and a success flag.
    FDefault.body = R"({"flag":"SUCCESS"})";
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        TRecordedRequest rec;
        rec.method = req.method;
        rec.target = req.target;
        rec.path = req.path;
        for (const auto& h : req.headers)
            rec.headers.insert(h);
        rec.body = req.body;
        for (const auto& [name, file] : req.files)
            rec.files.push_back({file.name, file.filename, file.content_type, file.content});
        TScriptedReply reply;
        {
            // The reply is chosen under the lock, but the delay and the response happen after the
            // lock is released, so a slow reply does not hold the mutex while it sleeps.
            std::lock_guard lock(FMutex);
            FRequests.push_back(std::move(rec));
            if (!FQueue.empty()) {
                // Scripted replies are used up in the order they were pushed.
                reply = FQueue.front();
                FQueue.erase(FQueue.begin());
            } else {
                reply = FDefault;
            }
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        for (const std::string& cookie : reply.setCookies)
            res.headers.emplace("Set-Cookie", cookie);
        if (!reply.location.empty())
            res.headers.emplace("Location", reply.location);
        // With an empty content type the body is set raw, without the Content-Type header that
        // set_content adds.
        if (reply.contentType.empty()) {
            res.body = reply.body;
        } else {
            res.set_content(reply.body, reply.contentType);
        }
    };
    FServer->set_tcp_nodelay(true);
    // The pattern ".*" sends every path to the same handler.
    FServer->Get(".*", handler);
    FServer->Post(".*", handler);
    // Binding before the thread starts fixes the port, so BaseUrl is valid as soon as the
    // constructor returns.
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("cannot bind a test server");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // Connections queue on the bound socket; wait (bounded) until they are served.
    for (int i = 0; i < 500 && !FServer->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TScriptedServer::~TScriptedServer() {
    // stop() makes listen_after_bind return, so the join can finish.
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

std::string TScriptedServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(FPort);
}

void TScriptedServer::SetDefault(TScriptedReply reply) {
    std::lock_guard lock(FMutex);
    FDefault = std::move(reply);
}

void TScriptedServer::Push(TScriptedReply reply) {
    std::lock_guard lock(FMutex);
    FQueue.push_back(std::move(reply));
}

void TScriptedServer::Push(const std::string& jsonBody) {
    TScriptedReply reply;
    reply.body = jsonBody;
    Push(std::move(reply));
}

std::vector<TRecordedRequest> TScriptedServer::Requests() const {
    std::lock_guard lock(FMutex);
    return FRequests;
}

TRecordedRequest TScriptedServer::Last() const {
    std::lock_guard lock(FMutex);
    return FRequests.empty() ? TRecordedRequest{} : FRequests.back();
}

size_t TScriptedServer::Count() const {
    std::lock_guard lock(FMutex);
    return FRequests.size();
}

// The default reply is kept; only the recorded requests and the unused scripted replies go.
void TScriptedServer::Clear() {
    std::lock_guard lock(FMutex);
    FRequests.clear();
    FQueue.clear();
}

} // namespace talvex::test
