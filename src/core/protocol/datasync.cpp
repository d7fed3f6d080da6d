/*
 * Sends each request of the HR service client as one form POST and judges what comes back.
 * PostRequest first runs the optional before-send hook. Exchange then posts and turns transport
 * failures, statuses of 300 and above (except 500) and bare text or HTML replies into an empty
 * reply. A reply whose flag says the session lapsed leads to one RenewSession, serialised by a
 * process-wide mutex, and one resend. CheckResponse reads the envelope, maps its flag to a
 * TFailure and sets the last error. FEmptyReplyReason, FTransportError and FLastFailure are reset
 * at each send and read by CheckResponse, so CheckResponse must follow the send whose reply it
 * judges.
 */
#include "datasync.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "common/inifile.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "protocol/requestparams.h"
#include "protocol/sessionsignin.h"

namespace talvex {

// Used by the constructor when the settings file gives no dicKey in its web section.
const char* const kDefaultDicKey = "tv8k3";

namespace {

// Used by CheckResponse only when the envelope carries no info. A flag missing from this table is
// shown to the user as the bare flag text.
const struct {
    const char* flag;
    const char* message;
} kFlagMessages[] = {
    {"EMPLOYEECODE_EXIST", "工号已存在"},
    {"RESP_POSITION_ONLY_ONE", "负责职位只能一个"},
    {"EXCEED_MORE_THAN_LIMIT", "超过公司的总人数"},
    {"REGULAR_BEFORE_DATEOFENTRAN", "转正在入职之前"},
};

// Exchange refuses replies of these types as not being service data. The comparison ignores ASCII
// case, so "Text/HTML" is refused too.
bool RejectedContentType(const std::string& contentType) {
    return SameTextAscii(contentType, "text/plain") || SameTextAscii(contentType, "text/html");
}

constexpr const char* kLapsedFlag = "NOT_LOGIN";

// The substring test lets most replies skip parsing. Only an envelope whose flag is exactly
// NOT_LOGIN counts, so the word appearing inside some data value does not trigger a sign-in.
bool SaysSessionLapsed(const std::string& reply) {
    if (reply.find(kLapsedFlag) == std::string::npos)
        return false;
    TReplyEnvelope envelope;
    return ReadReplyEnvelope(reply, envelope) && envelope.flag && *envelope.flag == kLapsedFlag;
}

// Held for the whole sign-in, so a client that waited here sees the changed generation afterwards.
std::mutex renewMutex; // one sign-in again at a time, whatever the number of clients that saw the lapse

} // namespace

// FHttpReq is made in the body rather than the initialiser list because it takes FSettings, which
// must already be filled.
TDataSync::TDataSync(TSWObject* AOwner, const std::string& url, const std::string& dicURL)
    : TSWObject(AOwner), FWebSite(url), FDicSite(dicURL), FSettings(THttpSettings::FromConfig()) {
    FHttpReq = std::make_unique<THttpClient>(FSettings);
    FDicKey = TIniFile(TSettings::FileName()).ReadString("web", "dicKey", kDefaultDicKey);
}

TDataSync::~TDataSync() = default;

// The 13-character prefix test drops every Content-Type header whatever its case. This leaves
// exactly one, the form type. A header shorter than 13 characters is simply compared whole.
void TDataSync::DoBeforePost(std::vector<std::string>& headers) {
    std::erase_if(headers,
                  [](const std::string& h) { return SameTextAscii(h.substr(0, 13), "content-type:"); });
    headers.push_back("Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
}

// Nothing from an earlier request survives the reset below. A request held back by the hook
// returns false with an empty reply, and CheckResponse then shows the hook's text.
bool TDataSync::PostRequest(const std::string& url, const std::string& body, std::string& reply) {
    reply.clear();
    FEmptyReplyReason.clear();
    FTransportError.clear();
    FLastFailure = TFailure::None;
    if (FBeforeSend)
        if (std::string held = FBeforeSend(url, body); !held.empty()) {
            FLastFailure = TFailure::HeldBack;
            FEmptyReplyReason = std::move(held);
            return false;
        }
    // Read before the exchange, so RenewSession can tell whether another client already signed in
    // while this request was out.
    const uint64_t generation = SessionGeneration();
    if (!Exchange(url, body, reply))
        return false;
    // A lapsed session refused the request: nothing was stored, so it may go again.
    if (SaysSessionLapsed(reply) && HasSessionSignIn() && RenewSession(generation))
        return Exchange(url, body, reply);
    // When no sign-in is remembered or renewal fails, the lapsed reply is still returned as true.
    // CheckResponse then reports SessionLost.
    return true;
}

// Resets the same state as PostRequest because it may run twice per request. The resend must not
// inherit the first attempt's failure.
bool TDataSync::Exchange(const std::string& url, const std::string& body, std::string& reply) {
    reply.clear();
    FEmptyReplyReason.clear();
    FTransportError.clear();
    FLastFailure = TFailure::None;
    std::vector<std::string> headers;
    DoBeforePost(headers);
    THttpReply response;
    // Only a transfer marked NotSent is known never to have reached the service; every other
    // transport failure counts as NoAnswer.
    if (!FHttpReq->Post(url, body, headers, response)) {
        FLastFailure =
            response.transfer.status == TTransferStatus::NotSent ? TFailure::NotSent : TFailure::NoAnswer;
        FTransportError = response.transfer.text;
        return false;
    }
    // The service answers 500 with a normal envelope, so its body is still read.
    if (response.status >= 300 && response.status != 500) {
        const std::string status = "HTTP " + std::to_string(response.status);
        // FEmptyReplyReason takes precedence over FTransportError in CheckResponse, so this text
        // replaces the generic no-answer message.
        if (response.status == 413 || response.status == 414)
            FEmptyReplyReason = "请求数据过长，服务端拒绝接收！";
        // A gateway saying that the service behind it did not answer.
        const bool gateway = response.status == 502 || response.status == 503 || response.status == 504;
        FLastFailure = gateway ? TFailure::NoAnswer : TFailure::Refused;
        if (gateway)
            FTransportError = "服务端暂不可用：" + status;
        else if (response.status < 400)
            FTransportError =
                "服务端要求转到其他地址：" + (response.redirect.empty()
                                                  ? status
                                                  : response.redirect.substr(0, response.redirect.find('?')));
        else
            FTransportError = "服务端拒绝了请求：" + status;
        return false;
    }
    if (RejectedContentType(response.contentType)) {
        FLastFailure = TFailure::Refused;
        FTransportError = "回复不是服务数据：" + response.contentType;
        return false;
    }
    // Only here does reply become non-empty, so an empty reply always means one of the refusals
    // above or a genuinely empty body.
    reply = std::move(response.body);
    return true;
}

// Returns true without signing in when the generation moved, so the caller just resends. The
// sign-in runs on a throwaway client with no owner and the same sites, so its errors and failure
// state never touch this client. A failed sign-in returns false and PostRequest keeps the lapsed
// reply.
bool TDataSync::RenewSession(uint64_t generationSeen) {
    std::lock_guard lock(renewMutex);
    if (SessionGeneration() != generationSeen)
        return true; // another client signed in again after this request left
    const TSessionSignIn signIn = SessionSignIn();
    // A client of its own, so that this one keeps the error and failure of its own request.
    TDataSync fresh(nullptr, FWebSite, FDicSite);
    TWebUser user;
    if (!fresh.UserLogin(signIn.account, signIn.password, signIn.channel, user))
        return false;
    NoteSessionRenewed();
    return true;
}

// All parameters travel in the URL; the body stays empty.
bool TDataSync::SendRequest(const std::string& url, std::string& reply) {
    return PostRequest(url, "", reply);
}

// PostRequest's result is not needed. On failure the reply is empty and CheckResponse reads the
// state PostRequest left.
bool TDataSync::SendPrepared(const std::string& url, const std::string& body) {
    std::string reply;
    PostRequest(url, body, reply);
    return CheckResponse(reply);
}

// For example, flag "EMPLOYEECODE_EXIST" without info gives the table's message, Refused and
// false. "NO_DATA" gives None and true. An empty reply with no failure recorded becomes NoAnswer,
// because only a non-empty envelope is a verdict.
bool TDataSync::CheckResponse(const std::string& reply) {
    if (reply.empty()) {
        if (!FEmptyReplyReason.empty())
            SetLastErr(FEmptyReplyReason);
        else
            SetLastErr(FTransportError.empty() ? std::string("服务端无响应当前服务请求！")
                                               : "服务端无响应当前服务请求！（" + FTransportError + "）");
        // An empty body is no verdict: what the service did with the request is not known.
        if (FLastFailure == TFailure::None)
            FLastFailure = TFailure::NoAnswer;
        return false;
    }
    // Only the envelope is read: most replies are a verdict and nothing else.
    TReplyEnvelope envelope;
    if (!ReadReplyEnvelope(reply, envelope)) {
        // A stale message would be read as this reply's verdict.
        SetLastErr("服务端响应格式错误！");
        FLastFailure = TFailure::Refused;
        return false;
    }
    if (!envelope.isObject || !envelope.flag) {
        SetLastErr("未知的服务响应！");
        FLastFailure = TFailure::Refused;
        return false;
    }
    const std::string& flag = *envelope.flag;
    // NO_DATA is accepted, so an empty list counts as a successful download.
    const bool result = flag == "SUCCESS" || flag == "NO_DATA";
    FLastFailure = result ? TFailure::None : flag == kLapsedFlag ? TFailure::SessionLost : TFailure::Refused;
    // The service's info wins even on success, so the last error may hold text after a true
    // result.
    if (envelope.info) {
        SetLastErr(*envelope.info);
    } else {
        std::string message = flag;
        for (const auto& entry : kFlagMessages)
            if (flag == entry.flag)
                message = entry.message;
        SetLastErr(message);
    }
    return result;
}

// Null both when the reply cannot be parsed and when it has no data array. The pointer points into
// parsed, so parsed must outlive it.
const nlohmann::json* TDataSync::ReplyData(const std::string& reply, nlohmann::json& parsed) {
    if (!ParseJsonReply(reply, parsed))
        return nullptr;
    return GetJsonArray(&parsed, "data");
}

} // namespace talvex
