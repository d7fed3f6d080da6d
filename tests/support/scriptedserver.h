#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Response;
} // namespace httplib

namespace talvex::test {

struct TRecordedFile {
    std::string name, fileName, contentType, content;
};

struct TRecordedRequest {
    std::string method;
    std::string target; // path and query exactly as sent
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::vector<TRecordedFile> files;

    std::string Header(const std::string& name) const; // first value, or empty
};

struct TScriptedReply {
    TScriptedReply(int status_ = 200, std::string contentType_ = "application/json; charset=UTF-8",
                   std::string body_ = {}, std::vector<std::string> setCookies_ = {}, int delayMs_ = 0)
        : status(status_), contentType(std::move(contentType_)), body(std::move(body_)),
          setCookies(std::move(setCookies_)), delayMs(delayMs_) {}
    int status;
    std::string contentType;
    std::string body;
    std::vector<std::string> setCookies;
    int delayMs;          // a slow service
    std::string location; // a Location header: where a redirect points
};

// An HTTP server on 127.0.0.1 at a free port that records every request and
// answers what the test scripts: a queue of replies, then the default reply.
class TScriptedServer {
public:
    TScriptedServer();
    ~TScriptedServer();

    std::string BaseUrl() const; // http://127.0.0.1:port
    void SetDefault(TScriptedReply reply);
    void Push(TScriptedReply reply); // answers the next request
    void Push(const std::string& jsonBody);
    std::vector<TRecordedRequest> Requests() const;
    TRecordedRequest Last() const;
    size_t Count() const;
    void Clear();

private:
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FMutex;
    std::vector<TRecordedRequest> FRequests;
    std::vector<TScriptedReply> FQueue;
    TScriptedReply FDefault;
};

} // namespace talvex::test
