/*
 * Runs HTTP and HTTPS requests through libcurl easy handles that all join one process-wide cookie
 * share, whose per-kind mutexes let several clients use it from different threads. Get, Post and
 * PostFile choose a handle, set their per-request options, run Perform, and then clear any option
 * that points at memory they are about to free. Perform resets the progress state that OnProgress
 * and OnConnected update during the transfer. On failure, Perform sorts the outcome into not sent,
 * too large or no answer and asks Cause for the message. Addresses longer than kLongUrl go on a
 * second handle without the cookie engine, and CookiesFor rebuilds their Cookie header from the
 * shared store.
 */
#include "httpclient.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

// The handles by their own types (struct Curl_easy, not void), as the header declares them.
#define CURL_STRICTER
#include <curl/curl.h>

#include "common/cpointer.h"
#include "common/inifile.h"
#include "common/settings.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

// The process-wide cookie store. It lives as long as the process: a share can
// only be cleaned up after every handle that uses it, and the keep-alive thread
// is not waited for at exit.
class TSharedCookies {
public:
    static TSharedCookies& Instance() {
        static TSharedCookies* instance = new TSharedCookies;
        return *instance;
    }
    CURLSH* Share() const { return FShare; }

private:
    TSharedCookies() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        FShare = curl_share_init();
        curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &Lock);
        curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &Unlock);
        curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    }

    // libcurl passes the kind of data it is about to touch, and each kind gets its own mutex. The
    // modulo keeps an index equal to CURL_LOCK_DATA_LAST inside the array.
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<TSharedCookies*>(self)->FLocks[static_cast<size_t>(data) % kLocks].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<TSharedCookies*>(self)->FLocks[static_cast<size_t>(data) % kLocks].unlock();
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, kLocks> FLocks;
    CURLSH* FShare = nullptr;
};

// Where one transfer writes its reply. The body pointer refers to the caller's reply, and limit
// comes from maxReplyBytes.
struct TSink {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

// Returning anything other than n makes libcurl end the transfer with a write error. For example,
// with the default 32 MiB limit, a body already holding 33,554,000 bytes that is given 1,000 more
// sets overflow and keeps nothing of the chunk.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TSink*>(user);
    const size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

using TSlistPtr = TCPtr<curl_slist, curl_slist_free_all>;
using TUrlPtr = TCPtr<CURLU, curl_url_cleanup>;
using TMimePtr = TCPtr<curl_mime, curl_mime_free>;
using TCurlText = TCPtr<char, curl_free>;

// The headers as libcurl's list; null when there are none.
TSlistPtr HeaderList(const std::vector<std::string>& headers) {
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    return TSlistPtr(list);
}

// One part of an address ("" when it has none); flags as curl_url_get takes them.
std::string UrlPart(CURLU* parsed, CURLUPart which, unsigned flags = 0) {
    // TCurlText frees whatever curl_url_get allocated, whether or not the call succeeded.
    char* part = nullptr;
    const bool ok = curl_url_get(parsed, which, &part, flags) == CURLUE_OK;
    const TCurlText owned(part);
    return ok && part ? std::string(part) : std::string();
}

// The steady clock does not jump when the wall clock is set, so stall intervals stay correct.
double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Each key falls back to the default already in s. A maxReplyMB of zero or less keeps the default,
// and a positive value is taken as MiB (for example, 32 gives 33,554,432 bytes).
THttpSettings THttpSettings::FromConfig() {
    THttpSettings s;
    const TIniFile ini(TSettings::FileName());
    s.verifyCert = ini.ReadBool("web", "verifyCert", s.verifyCert);
    s.connectTimeoutSec = ini.ReadInteger("web", "connectTimeout", static_cast<int>(s.connectTimeoutSec));
    s.stallTimeoutSec = ini.ReadInteger("web", "stallTimeout", static_cast<int>(s.stallTimeoutSec));
    s.requestTimeoutSec = ini.ReadInteger("web", "requestTimeout", static_cast<int>(s.requestTimeoutSec));
    const int maxMB = ini.ReadInteger("web", "maxReplyMB", static_cast<int>(s.maxReplyBytes >> 20));
    if (maxMB > 0)
        s.maxReplyBytes = static_cast<size_t>(maxMB) << 20;
    return s;
}

// A request line this long makes libcurl 7.88 drop its cookies and leave a broken
// "Cookie:" header behind; such requests go on a handle without the cookie engine,
// with the session's cookies written out by hand.
constexpr size_t kLongUrl = 6000;

void THttpClient::TCurlCleanup::operator()(Curl_easy* handle) const {
    curl_easy_cleanup(handle);
}

// If curl_easy_init fails, FCurl stays null, and every later request then ends as NotSent.
THttpClient::THttpClient(const THttpSettings& settings) : FSettings(settings) {
    FCurl = NewHandle(true);
}

// Returns null when libcurl cannot create a handle. Every handle joins the shared cookie store
// even without the cookie engine, so CookiesFor can read cookies from the main handle.
THttpClient::TCurlHandle THttpClient::NewHandle(bool cookieEngine) {
    CURLSH* share = TSharedCookies::Instance().Share(); // initialises libcurl first
    TCurlHandle handle(curl_easy_init());
    CURL* curl = handle.get();
    if (!curl)
        return nullptr;
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    if (cookieEngine)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // turns the cookie engine on
    // This stops libcurl from using signals for name-lookup time-outs, which matters when several
    // threads each run a client.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are not followed; a 3xx reply is returned with its target in reply.redirect.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // An address from a reply must not reach local files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The value 2 makes libcurl require the certificate to match the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, FSettings.verifyCert ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, FSettings.verifyCert ? 2L : 0L);
    // A setting of zero or less leaves libcurl's own default in place.
    if (FSettings.connectTimeoutSec > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, FSettings.connectTimeoutSec);
    if (FSettings.requestTimeoutSec > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, FSettings.requestTimeoutSec);
    // libcurl's own low-speed check averages over its window and fires seconds late; this
    // counts from the last byte that moved.
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THttpClient::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // The progress callback is only called while this option is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    // The pre-request callback tells Perform whether the request ever reached a connection.
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &THttpClient::OnConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
    return handle;
}

THttpClient::~THttpClient() = default;

// Any address of up to kLongUrl bytes, or any address when the main handle is missing, uses FCurl.
// For a longer address, the cookie-less handle is made on first need and kept, and a Cookie header
// built from the store is appended to the caller's headers.
Curl_easy* THttpClient::HandleFor(const std::string& url, std::vector<std::string>& headers) {
    if (url.size() <= kLongUrl || !FCurl)
        return FCurl.get();
    if (!FLongCurl)
        FLongCurl = NewHandle(false);
    if (!FLongCurl)
        return nullptr;
    const std::string cookies = CookiesFor(url);
    if (!cookies.empty())
        headers.push_back("Cookie: " + cookies);
    return FLongCurl.get();
}

// The cookies of the store that a request to this address carries: "name=value; ...".
std::string THttpClient::CookiesFor(const std::string& url) const {
    std::string host, path, scheme;
    const TUrlPtr parsed(curl_url());
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        host = LowerAscii(UrlPart(parsed.get(), CURLUPART_HOST));
        path = UrlPart(parsed.get(), CURLUPART_PATH);
        scheme = LowerAscii(UrlPart(parsed.get(), CURLUPART_SCHEME));
    }
    curl_slist* cookies = nullptr;
    // The list is read from the main handle because only that handle has the cookie engine, and it
    // is freed through the list's owner.
    curl_easy_getinfo(FCurl.get(), CURLINFO_COOKIELIST, &cookies);
    const TSlistPtr list(cookies);
    std::string out;
    const long long now = static_cast<long long>(std::time(nullptr));
    for (curl_slist* item = list.get(); item; item = item->next) {
        // domain, subdomains, path, secure, expires, name, value: the Netscape form.
        std::vector<std::string> field;
        std::string line = item->data;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            field.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (field.size() < 7)
            continue;
        std::string domain = LowerAscii(field[0]);
        // The prefix is ten characters long and marks an HttpOnly cookie; once it is stripped, the
        // domain is compared like any other.
        if (domain.rfind("#httponly_", 0) == 0)
            domain = domain.substr(10);
        if (!domain.empty() && domain[0] == '.')
            domain = domain.substr(1);
        const bool subdomains = field[1] == "TRUE";
        // Example: for the cookie domain "example.com" with subdomains TRUE, the host
        // "api.example.com" matches because the character before the suffix is '.'. The host
        // "badexample.com" does not match.
        const bool domainMatches =
            host == domain || (subdomains && host.size() > domain.size() &&
                               host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                               host[host.size() - domain.size() - 1] == '.');
        const long long expires = std::atoll(field[4].c_str());
        // The path must start with the cookie's path, a secure cookie goes only to https, and an
        // expiry of 0 marks a session cookie, which is always kept.
        if (!domainMatches || path.rfind(field[2], 0) != 0 || (field[3] == "TRUE" && scheme != "https") ||
            (expires != 0 && expires < now))
            continue;
        out += (out.empty() ? "" : "; ") + field[5] + "=" + field[6];
    }
    return out;
}

bool THttpClient::Perform(Curl_easy* curl, const std::string& url, THttpReply& reply) {
    // The reply is cleared first, so nothing from an earlier request can leak into it.
    reply = THttpReply{};
    if (!curl) {
        reply.transfer = {TTransferStatus::NotSent, 0, "无法建立网络连接"};
        return false;
    }
    TSink sink{&reply.body, FSettings.maxReplyBytes};
    // Starting the stall clock here means that a transfer on which nothing ever moves is measured
    // from this moment.
    FLastMove = MonotonicSeconds();
    FBytesMoved = 0;
    FSent = false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The sink lives only for this call, so each Perform points WRITEDATA at its own sink before
    // the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        // If the request never reached a connection, the service cannot have acted on it. Once it
        // was sent, an overflow is reported as TooLarge and any other error as NoAnswer.
        const TTransferStatus status = !FSent          ? TTransferStatus::NotSent
                                       : sink.overflow ? TTransferStatus::TooLarge
                                                       : TTransferStatus::NoAnswer;
        // The number of bytes received is recorded as the offset before the partial body is
        // discarded.
        reply.transfer = {status, reply.body.size(), Cause(rc, curl, url, sink.overflow)};
        reply.body.clear();
        return false;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    reply.contentType = type ? type : "";
    const char* redirect = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        reply.redirect = redirect;
    return true;
}

// libcurl calls this once a connection is up (TLS included) and the request is about
// to go on it; a retry on a fresh connection calls it again.
int THttpClient::OnConnected(void* self, char*, char*, int, int) {
    static_cast<THttpClient*>(self)->FSent = true;
    return CURL_PREREQFUNC_OK;
}

// Why a transfer failed, in the clerk's words, with the address or the limit it met.
std::string THttpClient::Cause(int code, Curl_easy* curl, const std::string& url, bool overflow) const {
    const auto rc = static_cast<CURLcode>(code);
    std::string host, port;
    const TUrlPtr parsed(curl_url());
    if (parsed &&
        curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        host = UrlPart(parsed.get(), CURLUPART_HOST);
        port = UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    }
    const std::string where = port.empty() ? host : host + ":" + port;
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    // The address as far as it can be shown: a query may carry a password.
    const std::string shown = url.substr(0, url.find('?'));
    if (overflow)
        return "回复超过上限：" + std::to_string(FSettings.maxReplyBytes >> 20) + " MB";
    switch (rc) {
    // This code only comes from OnProgress stopping a stalled transfer, so the stall limit is
    // reported.
    case CURLE_ABORTED_BY_CALLBACK:
        return "等待回复超时：" + std::to_string(FSettings.stallTimeoutSec) + "秒";
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out before OnConnected fired happened while connecting; after that, it is the
        // whole-request limit.
        if (!FSent)
            return "连接超时：" + where;
        return "等待回复超时：" + std::to_string(FSettings.requestTimeoutSec) + "秒";
    case CURLE_COULDNT_CONNECT:
        if (osError == ECONNREFUSED)
            return "连接被拒绝：" + where;
        if (osError == EHOSTUNREACH || osError == ENETUNREACH)
            return "网络不可达：" + where;
        return "无法连接：" + where;
    case CURLE_COULDNT_RESOLVE_HOST:
        return "找不到服务器：" + host;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "不支持的地址：" + shown;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return "证书无效";
    case CURLE_SSL_CONNECT_ERROR:
        return "安全连接失败：" + where;
    case CURLE_GOT_NOTHING:
        return "服务端关闭了连接，未回复";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return "连接中断：" + where;
    default:
        return std::string("网络错误：") + curl_easy_strerror(rc);
    }
}

// dlNow and ulNow are running totals for this transfer, so any change in their sum means bytes
// moved. For example, with stallTimeoutSec at 120, a reply that stops after 500 bytes is aborted
// by the first call that finds 500 unchanged at least 120 seconds after the stall was first seen.
int THttpClient::OnProgress(void* self, long long, long long dlNow, long long, long long ulNow) {
    auto* client = static_cast<THttpClient*>(self);
    const long moved = static_cast<long>(dlNow + ulNow);
    // The clock is read only while nothing moves: a quick request never pays for it. The
    // stall is counted from the first call that finds nothing new, at most a second late.
    if (moved != client->FBytesMoved) {
        client->FBytesMoved = moved;
        client->FLastMove = 0;
        return 0;
    }
    const double now = MonotonicSeconds();
    if (client->FLastMove == 0)
        client->FLastMove = now;
    const long stall = client->FSettings.stallTimeoutSec;
    // Returning 1 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. A stall setting
    // of zero disables the check.
    return stall > 0 && now - client->FLastMove >= static_cast<double>(stall) ? 1 : 0;
}

bool THttpClient::Post(const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers, THttpReply& reply) {
    // The headers are copied because HandleFor may append a Cookie header.
    std::vector<std::string> all = headers;
    CURL* curl = HandleFor(url, all);
    if (!curl)
        return Perform(nullptr, url, reply);
    all.push_back("Expect:"); // no 100-continue round trip
    const TSlistPtr list = HeaderList(all);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl reads the body from body.data() without copying it, so body must outlive Perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    const bool ok = Perform(curl, url, reply);
    // Clearing these options keeps the handle from pointing at the header list and body once they
    // are freed, and the next request sets its own values.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    return ok;
}

bool THttpClient::Get(const std::string& url, THttpReply& reply) {
    std::vector<std::string> headers;
    CURL* curl = HandleFor(url, headers);
    const TSlistPtr list = HeaderList(headers);
    if (curl) {
        // The handle may last have been used for a POST, and this switches it back to GET.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    }
    const bool ok = Perform(curl, url, reply);
    if (curl)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    return ok;
}

// Always uses the main handle, whatever the length of the address.
bool THttpClient::PostFile(const std::string& url, const std::string& fieldName, const std::string& fileName,
                           const std::string& mimeType, const std::string& content, THttpReply& reply) {
    CURL* curl = FCurl.get();
    if (!curl)
        return Perform(nullptr, url, reply);
    const TMimePtr mime(curl_mime_init(curl));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, fieldName.c_str());
    curl_mime_data(part, content.data(), content.size());
    curl_mime_filename(part, fileName.c_str());
    curl_mime_type(part, mimeType.c_str());
    const TSlistPtr list = HeaderList({"Expect:"});
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    const bool ok = Perform(curl, url, reply);
    // The form is detached before the form owner frees it at the end of scope.
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    return ok;
}

// A temporary handle with the cookie engine, joined to the share, erases every cookie in the store
// with "ALL". The handle is freed again on return.
void ClearHttpCookies() {
    CURLSH* share = TSharedCookies::Instance().Share(); // initialises libcurl first
    const TCPtr<CURL, curl_easy_cleanup> curl(curl_easy_init());
    if (!curl)
        return;
    curl_easy_setopt(curl.get(), CURLOPT_SHARE, share);
    curl_easy_setopt(curl.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl.get(), CURLOPT_COOKIELIST, "ALL");
}

} // namespace talvex
