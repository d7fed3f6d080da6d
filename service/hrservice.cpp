/*
 * Serves the desktop program's HTTP requests: Run registers routes on a THttpFront, and
 * /Service.nd looks up the "act" argument in FActs and calls the matching member handler, whose
 * JSON envelope Reply sends back. Open must succeed before Run, because it takes an exclusive lock
 * on the data folder, opens the SQLite store, creates the schema and seeds a demo company when no
 * account exists yet. Sessions live only in memory, in FSessions under FSessionMutex, keyed by a
 * random id that travels as the TALVEXSID cookie. A login starts a session, each authenticated
 * request pushes its idle deadline forward, and entries idle longer than sessionIdleSeconds are
 * dropped. Uploaded files are served back through /files/ only to a signed-in client, and only
 * under names recorded in stored_file.
 */
#include "hrservice.h"

#include <algorithm>
#include <fstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include "httpfront.h"
#include "passwordhash.h"
#include "store.h"

namespace talvex::service {

namespace {

// Content type of every JSON reply, including refusals and the exception handler's 500.
constexpr const char* kJson = "application/json; charset=UTF-8";
constexpr const char* kLapsed = "登录已失效，请重新登录";
constexpr const char* kCookie = "TALVEXSID";

// Dumps compactly (indent -1); the replace handler substitutes invalid UTF-8 bytes in stored text
// instead of letting dump throw.
void Reply(httplib::Response& res, const nlohmann::json& envelope) {
    res.set_content(envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

// Splits the Cookie header on ';', trims leading spaces and returns the value of the first pair
// that starts with name followed by '='. For "a=1; TALVEXSID=ab" it returns "ab". Because the '='
// is part of the match, "TALVEXSIDX=.." is not taken. Returns empty when the cookie is absent.
std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(pos, end - pos);
        const size_t start = pair.find_first_not_of(' ');
        pair = start == std::string::npos ? "" : pair.substr(start);
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Clamps the options before they reach the front. With the defaults, head and form limits are 1
// MiB and the upload ceiling is 20 MiB + max(1 MiB, 1 MiB) = 21 MiB. Connections are never below
// the worker count, and a negative reply delay becomes 0.
TFrontLimits FrontLimits(const TServiceOptions& o) {
    TFrontLimits limits;
    limits.maxHeadBytes = limits.maxFormBytes = std::max<size_t>(o.maxRequestBytes, 1024);
    // A little above the upload limit, so that an oversized file gets a readable refusal.
    limits.maxUploadBytes = o.maxUploadBytes + std::max<size_t>(limits.maxFormBytes, 1u << 20);
    limits.workers = static_cast<size_t>(std::max(o.workers, 1));
    limits.maxConnections = std::max<size_t>(o.maxConnections, limits.workers);
    limits.maxPerAddress = std::max<size_t>(o.maxPerAddress, 1);
    limits.minBodyBytesPerSecond = o.minBodyBytesPerSecond;
    limits.requestTimeout = std::chrono::seconds(std::max(o.requestTimeoutSeconds, 1));
    limits.idleTimeout = std::chrono::seconds(std::max(o.idleTimeoutSeconds, 1));
    limits.replyDelay = std::chrono::milliseconds(std::max(o.replyDelayMs, 0));
    return limits;
}

} // namespace

// Returns the value multimap::find locates for name, or an empty string, so a missing argument and
// an empty one look alike.
std::string TCall::Arg(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Success envelope: flag SUCCESS plus data, an empty array by default.
nlohmann::json Success(nlohmann::json data) {
    return {{"flag", "SUCCESS"}, {"data", std::move(data)}};
}

// Refusal envelope: a flag and a readable message, with no data member.
nlohmann::json Refuse(const std::string& flag, const std::string& info) {
    return {{"flag", flag}, {"info", info}};
}

// FDummyHash hashes a random string, so VerifyPassword against it fails for any password the
// client sends.
THrService::THrService(TServiceOptions options)
    : FOptions(std::move(options)), FServer(std::make_unique<THttpFront>(FrontLimits(FOptions))),
      FDummyHash(HashPassword(RandomHex(16))) {
    FActs = {
        {"login", &THrService::Login},
        {"updatePassword", &THrService::UpdatePassword},
        {"inquireCompanySalaryStruct", &THrService::SalaryStruct},
        {"inquireOrgByCompany", &THrService::Orgs},
        {"inquirePositionListByCompany", &THrService::Positions},
        {"inquireResumeState", &THrService::ResumeStates},
        {"inquireCompanyByKey", &THrService::CompanySummary},
        {"uploadFile", &THrService::UploadFile},
        {"inquireEmployeeByEmployeeId", &THrService::EmployeeById},
        {"inquireEmployeeByCondition", &THrService::EmployeesByCondition},
        {"insertOrUpdateEmployee", &THrService::SaveEmployee},
        {"insertAttendance", &THrService::InsertAttendance},
        {"insertEmpSalary", &THrService::InsertSalary},
        {"insertTrainingHistory", &THrService::InsertTraining},
        {"insertAssignment", &THrService::InsertAssessment},
        {"insertEmpReward", &THrService::InsertReward},
        {"insertResume", &THrService::InsertResume},
        {"updateResume", &THrService::UpdateResume},
        {"deleteResume", &THrService::DeleteResume},
        {"inquireResume", &THrService::InquireResume},
    };
    // Twelve act names map onto four shared handlers; for example insertEdu and insertLanguage
    // both reach InsertDetail.
    for (const char* kind : {"WorkExp", "Edu", "Language"}) {
        FActs[std::string("insert") + kind] = &THrService::InsertDetail;
        FActs[std::string("update") + kind] = &THrService::UpdateDetail;
        FActs[std::string("delete") + kind] = &THrService::DeleteDetail;
        FActs[std::string("inquire") + kind] = &THrService::InquireDetail;
    }
}

// Closing the descriptor releases the flock taken in Open.
THrService::~THrService() {
    if (FLockFd >= 0)
        ::close(FLockFd);
}

// mkdir results are ignored so that existing folders are fine. The lock is taken before the
// database opens, so a second process gives up before touching the store.
bool THrService::Open(std::string& error) {
    ::mkdir(FOptions.dataDir.c_str(), 0700);
    ::mkdir((FOptions.dataDir + "/files").c_str(), 0700);
    // One service a store: a second one on the same folder would write beside the first.
    const std::string lock = FOptions.dataDir + "/talvex-service.lock";
    FLockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a held lock fail at once rather than block start-up.
    if (FLockFd < 0 || ::flock(FLockFd, LOCK_EX | LOCK_NB) != 0) {
        error = "the data folder " + FOptions.dataDir + " is in use by another talvex-service";
        return false;
    }
    if (!FDb.Open(FOptions.dataDir + "/talvex-service.db", error))
        return false;
    if (!CreateSchema(FDb)) {
        error = FDb.Error();
        return false;
    }
    // Seeding happens only while the account table is empty, so later starts keep existing data
    // and the demo credentials in the options no longer apply.
    if (FDb.Scalar("SELECT COUNT(*) FROM account").get<int64_t>() == 0 &&
        !SeedDemoCompany(FDb, FOptions, FOptions.dataDir + "/files", error))
        return false;
    return true;
}

// Every API route answers both POST and GET. Binding happens before onListening, so the reported
// port is already taken, and listen_after_bind then blocks until Stop.
bool THrService::Run(const std::function<void(int port)>& onListening, std::string& error) {
    THttpFront& s = *FServer;
    auto service = [this](const httplib::Request& req, httplib::Response& res) { HandleService(req, res); };
    auto channel = [this](const httplib::Request& req, httplib::Response& res) {
        HandleChannelLogin(req, res);
    };
    auto dictionary = [this](const httplib::Request& req, httplib::Response& res) {
        HandleDictionary(req, res);
    };
    for (const char* method : {"POST", "GET"}) {
        s.Handle(method, "/Service.nd", service);
        s.Handle(method, "/channelLogin", channel);
        s.Handle(method, "/resource/Resource.nd", dictionary);
    }
    // The first character class excludes '.', so a name cannot start with a dot; the captured name
    // reaches HandleFile as req.matches[1].
    s.Handle("GET", R"(/files/([A-Za-z0-9_\-][A-Za-z0-9_.\-]*))",
             [this](const httplib::Request& req, httplib::Response& res) { HandleFile(req, res); });
    // The few pages the desktop program links to: this stand-in has no web application.
    const auto page = [](const char* title, const char* body) {
        // Captures only pointers to string literals, which outlive the route, so the returned
        // handler is valid after page returns.
        return [title, body](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                std::string("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") +
                    title + "</title></head><body style=\"font-family:sans-serif;margin:3em\"><h1>" + title +
                    "</h1><p>" + body + "</p></body></html>",
                "text/html; charset=UTF-8");
        };
    };
    s.Handle("GET", "/",
             page("Talvex 人事服务（演示）", "这是桌面工具的演示服务，只提供桌面工具所需的接口。"));
    s.Handle("GET", "/index.html",
             page("Talvex 网上应用（演示）", "演示服务没有网页版应用，请使用桌面工具导入数据。"));
    s.Handle("GET", "/index/register.html",
             page("用户注册（演示）", "演示服务不开放注册，请使用服务启动时打印的演示账号登录。"));
    s.Handle("GET", "/index/findpwd_01.html",
             page("找回密码（演示）", "演示服务不提供找回密码，演示账号的密码在服务启动时打印。"));
    // Any exception escaping a handler becomes status 500 with a SERVER_ERROR envelope instead of
    // a dropped connection.
    s.SetExceptionHandler([](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        Reply(res, Refuse("SERVER_ERROR", "服务器内部错误"));
    });
    // Only a signed-in client may send a large body; anyone else is told to sign in before it comes.
    s.SetBodyGate([this](const httplib::Request& head, httplib::Response& res) {
        // The gate sees only the head, so the cookie alone decides. The throwaway TCall is
        // discarded, but a valid session's lastSeen is still refreshed here.
        TCall call;
        if (Authenticate(head, call))
            return true;
        Reply(res, Refuse("NOT_LOGIN", kLapsed));
        return false;
    });
    // SO_REUSEADDR alone: a quick restart may take the port again, a second service may not share it.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Port 0 asks the system for a free port and reports the one it gave; a fixed port yields -1
    // when binding fails, so port <= 0 covers failure on both paths.
    const int port = FOptions.port == 0
                         ? s.bind_to_any_port(FOptions.listen)
                         : (s.bind_to_port(FOptions.listen, FOptions.port) ? FOptions.port : -1);
    if (port <= 0) {
        error = "cannot listen on " + FOptions.listen + ":" + std::to_string(FOptions.port);
        return false;
    }
    // Called before the blocking listen, so a caller can print or record the port while the
    // service is starting to serve.
    onListening(port);
    return s.listen_after_bind();
}

// Meant to be called from another thread; it makes the blocking listen inside Run return.
void THrService::Stop() {
    FServer->stop();
}

// Query arguments go into params first and form-body pairs follow, both in the same multimap, so
// one key can hold several values.
TCall THrService::MakeCall(const httplib::Request& req) const {
    TCall call;
    call.request = &req;
    const size_t q = req.target.find('?');
    if (q != std::string::npos)
        httplib::detail::parse_query_text(req.target.substr(q + 1), call.params);
    // The form body keeps every pair in order, empty values included: a salary
    // upload repeats its item names and values in step.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        size_t start = 0;
        // The <= test lets the last segment be read even when the body lacks a trailing '&'. For
        // "a=1&&b=&c" the pairs are a="1", b="" and c="", and the empty middle segment is skipped.
        // The true flag turns '+' into a space.
        while (start <= req.body.size()) {
            size_t end = req.body.find('&', start);
            if (end == std::string::npos)
                end = req.body.size();
            const std::string pair = req.body.substr(start, end - start);
            if (!pair.empty()) {
                const size_t eq = pair.find('=');
                const std::string key = pair.substr(0, eq);
                const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
                call.params.emplace(httplib::detail::decode_url(key, true),
                                    httplib::detail::decode_url(value, true));
            }
            start = end + 1;
        }
    }
    return call;
}

// Every new sign-in first sweeps out sessions idle past the limit, so the map holds at most the
// sessions used within the last idle window plus the new one.
std::string THrService::StartSession(int64_t accountId, int64_t employeeId) {
    const std::string sid = RandomHex(24);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(FSessionMutex);
    // Sessions nobody signs out of would otherwise pile up for as long as the service runs.
    std::erase_if(FSessions, [&](const auto& entry) {
        return now - entry.second.lastSeen > std::chrono::seconds(FOptions.sessionIdleSeconds);
    });
    FSessions[sid] = {accountId, employeeId, now};
    return sid;
}

// Drops every session of accountId except keep, which is used after a password change.
void THrService::EndOtherSessions(int64_t accountId, const std::string& keep) {
    std::lock_guard lock(FSessionMutex);
    std::erase_if(FSessions, [&](const auto& entry) {
        return entry.second.accountId == accountId && entry.first != keep;
    });
}

// Sliding expiry: a known session idle past the limit is erased and refused, and a live one has
// lastSeen moved to now. call is filled only on success.
bool THrService::Authenticate(const httplib::Request& req, TCall& call) {
    const std::string sid = CookieValue(req, kCookie);
    if (sid.empty())
        return false;
    std::lock_guard lock(FSessionMutex);
    const auto it = FSessions.find(sid);
    if (it == FSessions.end())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - it->second.lastSeen > std::chrono::seconds(FOptions.sessionIdleSeconds)) {
        FSessions.erase(it);
        return false;
    }
    it->second.lastSeen = now;
    call.sessionId = sid;
    call.accountId = it->second.accountId;
    call.employeeId = it->second.employeeId;
    return true;
}

void THrService::HandleService(const httplib::Request& req, httplib::Response& res) {
    TCall call = MakeCall(req);
    const std::string act = call.Arg("act");
    const auto it = FActs.find(act);
    if (it == FActs.end()) {
        Reply(res, Refuse("UNKNOWN_ACT", "未知的服务请求：" + act));
        return;
    }
    // Login is the only act served without a session. The session id is moved out of the JSON into
    // an HttpOnly cookie and erased, so it never appears in the body.
    if (act == "login") {
        const nlohmann::json reply = Login(call);
        if (reply.contains("sessionId")) {
            nlohmann::json envelope = reply;
            res.set_header("Set-Cookie", std::string(kCookie) + "=" +
                                             envelope["sessionId"].get<std::string>() + "; Path=/; HttpOnly");
            envelope.erase("sessionId");
            Reply(res, envelope);
        } else {
            Reply(res, reply);
        }
        return;
    }
    if (!Authenticate(req, call)) {
        nlohmann::json refusal = Refuse("NOT_LOGIN", kLapsed);
        // This act replies with operateFlg/message rather than flag, so its refusal also carries
        // that shape, with "FF" where CompanySummary gives "SS".
        if (act == "inquireCompanyByKey") {
            refusal["operateFlg"] = "FF";
            refusal["message"] = kLapsed;
        }
        Reply(res, refusal);
        return;
    }
    // Calls the handler through its member pointer on this object, with the authenticated call.
    Reply(res, (this->*(it->second))(call));
}

// Non-numeric or out-of-range input makes stoi throw and is read as 0. A leading number still
// counts, so "12abc" gives 12. Only positive channels pass, since channel 0 is the one Login uses.
void THrService::HandleChannelLogin(const httplib::Request& req, httplib::Response& res) {
    TCall call = MakeCall(req);
    int channel = 0;
    try {
        channel = std::stoi(call.Arg("channelId"));
    } catch (...) {
        channel = 0;
    }
    if (channel <= 0) {
        Reply(res, Refuse("LOGIN_FAILED", "合作渠道编号无效"));
        return;
    }
    nlohmann::json reply = LoginAccount(call, channel, call.Arg("password"));
    if (reply.contains("sessionId")) {
        res.set_header("Set-Cookie", std::string(kCookie) + "=" + reply["sessionId"].get<std::string>() +
                                         "; Path=/; HttpOnly");
        reply.erase("sessionId");
    }
    Reply(res, reply);
}

// Guarded by the dictionary key instead of a session. An empty result still returns its empty
// array, under the NO_DATA flag.
void THrService::HandleDictionary(const httplib::Request& req, httplib::Response& res) {
    TCall call = MakeCall(req);
    if (call.Arg("key") != FOptions.dicKey) {
        Reply(res, Refuse("INVALID_KEY", "字典访问密钥错误"));
        return;
    }
    const nlohmann::json rows = FDb.Query(
        "SELECT eleId, parentEleId, eleValue, eleName FROM dictionary WHERE dicName = ? ORDER BY ord",
        {call.Arg("dicName")});
    Reply(res, rows.empty() ? nlohmann::json{{"flag", "NO_DATA"}, {"data", rows}} : Success(rows));
}

// A missing session gets status 403 here, unlike HandleService, which answers 200 with the refusal
// envelope.
void THrService::HandleFile(const httplib::Request& req, httplib::Response& res) {
    TCall call = MakeCall(req);
    if (!Authenticate(req, call)) {
        res.status = 403;
        Reply(res, Refuse("NOT_LOGIN", kLapsed));
        return;
    }
    // The route admits only plain names; a name must also be one the service stored.
    const std::string name = req.matches[1];
    // Only names recorded in stored_file are served, so other files under files/ cannot be
    // fetched.
    if (name.find("..") != std::string::npos ||
        FDb.Scalar("SELECT COUNT(*) FROM stored_file WHERE name = ?", {name}).get<int64_t>() == 0) {
        res.status = 404;
        Reply(res, Refuse("NOT_FOUND", "文件不存在"));
        return;
    }
    std::ifstream in(FOptions.dataDir + "/files/" + name, std::ios::binary);
    if (!in) {
        res.status = 404;
        Reply(res, Refuse("NOT_FOUND", "文件不存在"));
        return;
    }
    // The whole file is read into memory before it is sent.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Takes the text from the last dot, or nothing when there is none. The match is
    // case-sensitive, so "x.JPG" is sent as octet-stream; UploadFile stores lowercase extensions.
    const std::string ext = name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
    const char* type = ext == ".png"                     ? "image/png"
                       : ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                       : ext == ".gif"                   ? "image/gif"
                                                         : "application/octet-stream";
    res.set_content(bytes, type);
}

} // namespace talvex::service
