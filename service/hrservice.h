#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "db.h"
#include "passwordhash.h"
#include "signinguard.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace talvex::service {

class THttpFront;

struct TServiceOptions {
    std::string listen = "127.0.0.1";
    int port = 8765;
    std::string dataDir = "talvex-data";
    // Applied when an empty data directory is seeded.
    std::string demoAccount = "demo";
    std::string demoPassword = "talvex123";
    std::string channelAccount = "partner";
    // Applied on every start.
    std::string dicKey = "tv8k3";
    int sessionIdleSeconds = 1800;
    int headcountLimit = 500;
    size_t maxUploadBytes = 20u << 20;
    size_t maxRequestBytes = 1024u << 10; // for the request line with the headers, and for a form body
    int workers = 64;
    int maxConnections = 1024;           // held open at once; slow ones wait on one poller, not on workers
    int maxPerAddress = 64;              // from one client address: an office behind one router shares it
    size_t minBodyBytesPerSecond = 1024; // after the request timeout's grace, a slower body is cut off
    int requestTimeoutSeconds = 10;      // for a whole request head once it has begun
    int idleTimeoutSeconds = 5;          // for a connection with no request under way
    int replyDelayMs = 0;                // every reply waits this long: a stand-in for an office link
};

// One request as the handlers see it: arguments from the query and the form body alike.
struct TCall {
    std::multimap<std::string, std::string> params;
    const httplib::Request* request = nullptr;
    int64_t accountId = 0;
    int64_t employeeId = 0;
    std::string sessionId;

    std::string Arg(const std::string& name) const; // first value, or empty
    bool Has(const std::string& name) const { return params.count(name) > 0; }
};

// The stand-in HR service: every request the desktop program sends, over SQLite.
class THrService {
public:
    explicit THrService(TServiceOptions options);
    ~THrService();

    bool Open(std::string& error); // the store, seeded on first start
    // Binds and serves on the calling thread until Stop. Returns the bound port
    // through onListening before serving.
    bool Run(const std::function<void(int port)>& onListening, std::string& error);
    void Stop();

private:
    using THandler = nlohmann::json (THrService::*)(TCall&);

    void HandleService(const httplib::Request& req, httplib::Response& res);
    void HandleChannelLogin(const httplib::Request& req, httplib::Response& res);
    void HandleDictionary(const httplib::Request& req, httplib::Response& res);
    void HandleFile(const httplib::Request& req, httplib::Response& res);
    TCall MakeCall(const httplib::Request& req) const;
    bool Authenticate(const httplib::Request& req, TCall& call);
    std::string StartSession(int64_t accountId, int64_t employeeId);
    void EndOtherSessions(int64_t accountId, const std::string& keep);

    // Sign-in and reference data.
    nlohmann::json Login(TCall& call);
    nlohmann::json LoginAccount(TCall& call, int channel, const std::string& secret);
    nlohmann::json UpdatePassword(TCall& call);
    nlohmann::json SalaryStruct(TCall& call);
    nlohmann::json Orgs(TCall& call);
    nlohmann::json Positions(TCall& call);
    nlohmann::json ResumeStates(TCall& call);
    nlohmann::json CompanySummary(TCall& call);
    nlohmann::json UploadFile(TCall& call);
    // Personnel records.
    nlohmann::json EmployeeById(TCall& call);
    nlohmann::json EmployeesByCondition(TCall& call);
    nlohmann::json SaveEmployee(TCall& call);
    nlohmann::json InsertAttendance(TCall& call);
    nlohmann::json InsertSalary(TCall& call);
    nlohmann::json InsertTraining(TCall& call);
    nlohmann::json InsertAssessment(TCall& call);
    nlohmann::json InsertReward(TCall& call);
    // Resumes.
    nlohmann::json InsertResume(TCall& call);
    nlohmann::json UpdateResume(TCall& call);
    nlohmann::json DeleteResume(TCall& call);
    nlohmann::json InquireResume(TCall& call);
    nlohmann::json InsertDetail(TCall& call);
    nlohmann::json UpdateDetail(TCall& call);
    nlohmann::json DeleteDetail(TCall& call);
    nlohmann::json InquireDetail(TCall& call);

    nlohmann::json EmployeeRows(const std::string& where, const std::vector<TParam>& params);
    std::string CheckEmployee(const std::string& code, const std::string& name);

    TServiceOptions FOptions;
    TDb FDb;
    std::unique_ptr<THttpFront> FServer;
    int FLockFd = -1; // holds the data folder's lock while the service lives
    std::map<std::string, THandler> FActs;

    struct TSession {
        int64_t accountId = 0;
        int64_t employeeId = 0;
        std::chrono::steady_clock::time_point lastSeen;
    };
    std::mutex FSessionMutex;
    std::map<std::string, TSession> FSessions;
    TSignInGuard FSignIns;
    // Checked against when the account is unknown, so that an unknown name costs as long as a known one.
    TPasswordHash FDummyHash;
};

// Envelopes.
nlohmann::json Success(nlohmann::json data = nlohmann::json::array());
nlohmann::json Refuse(const std::string& flag, const std::string& info);

} // namespace talvex::service
