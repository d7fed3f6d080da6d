#include "datasync.h"

#include <nlohmann/json.hpp>

#include "common/inifile.h"
#include "common/settings.h"
#include "common/textcodec.h"
#include "protocol/requestparams.h"

namespace talvex {

const char* const kDefaultDicKey = "tv8k3";

namespace {

const struct {
    const char* flag;
    const char* message;
} kFlagMessages[] = {
    {"EMPLOYEECODE_EXIST", "工号已存在"},
    {"RESP_POSITION_ONLY_ONE", "负责职位只能一个"},
    {"EXCEED_MORE_THAN_LIMIT", "超过公司的总人数"},
    {"REGULAR_BEFORE_DATEOFENTRAN", "转正在入职之前"},
};

bool RejectedContentType(const std::string& contentType) {
    return SameTextAscii(contentType, "text/plain") || SameTextAscii(contentType, "text/html");
}

} // namespace

TDataSync::TDataSync(TSWObject* AOwner, const std::string& url, const std::string& dicURL)
    : TSWObject(AOwner), FWebSite(url), FDicSite(dicURL), FSettings(THttpSettings::FromConfig()) {
    FHttpReq = std::make_unique<THttpClient>(FSettings);
    FDicKey = TIniFile(TSettings::FileName()).ReadString("web", "dicKey", kDefaultDicKey);
}

TDataSync::~TDataSync() = default;

std::string TDataSync::Url(const char* tmpl, std::initializer_list<std::string> args) const {
    return FillTemplate(tmpl, args);
}

void TDataSync::DoBeforePost(std::vector<std::string>& headers) {
    std::erase_if(headers, [](const std::string& h) { return SameTextAscii(h.substr(0, 13), "content-type:"); });
    headers.push_back("Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
}

bool TDataSync::PostRequest(const std::string& url, const std::string& body, std::string& reply) {
    reply.clear();
    FEmptyReplyReason.clear();
    std::vector<std::string> headers;
    DoBeforePost(headers);
    THttpReply response;
    if (!FHttpReq->Post(url, body, headers, response))
        return false;
    // The service answers 500 with a normal envelope, so its body is still read.
    if (response.status >= 300 && response.status != 500) {
        if (response.status == 413 || response.status == 414)
            FEmptyReplyReason = "请求数据过长，服务端拒绝接收！";
        return false;
    }
    if (RejectedContentType(response.contentType))
        return false;
    reply = std::move(response.body);
    return true;
}

bool TDataSync::SendRequest(const std::string& url, std::string& reply) { return PostRequest(url, "", reply); }

bool TDataSync::CheckResponse(const std::string& reply) {
    if (reply.empty()) {
        SetLastErr(FEmptyReplyReason.empty() ? "服务端无响应当前服务请求！" : FEmptyReplyReason);
        return false;
    }
    // Only the envelope is read: most replies are a verdict and nothing else.
    TReplyEnvelope envelope;
    if (!ReadReplyEnvelope(reply, envelope)) {
        // A stale message would be read as this reply's verdict.
        SetLastErr("服务端响应格式错误！");
        return false;
    }
    if (!envelope.isObject || !envelope.flag) {
        SetLastErr("未知的服务响应！");
        return false;
    }
    const std::string& flag = *envelope.flag;
    const bool result = flag == "SUCCESS" || flag == "NO_DATA";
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

const nlohmann::json* TDataSync::ReplyData(const std::string& reply, nlohmann::json& parsed) {
    if (!ParseJsonReply(reply, parsed))
        return nullptr;
    return GetJsonArray(&parsed, "data");
}

} // namespace talvex
