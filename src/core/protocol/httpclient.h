#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

struct Curl_easy; // libcurl's easy handle, by its strict type

namespace talvex {

// Transport settings, read from system.webconfig ([web]) each time a client is made.
struct THttpSettings {
    bool verifyCert = true;           // verifyCert=0 accepts a self-signed service certificate
    long connectTimeoutSec = 30;      // connectTimeout
    long stallTimeoutSec = 120;       // stallTimeout: abort when no byte moves either way for this long
    long requestTimeoutSec = 600;     // requestTimeout: no request, however it trickles, takes longer
    size_t maxReplyBytes = 32u << 20; // maxReplyMB: a larger reply fails instead of filling memory

    static THttpSettings FromConfig();
};

// How a transfer ended, whatever the HTTP status of a reply that came.
enum class TTransferStatus : uint8_t {
    Ok,
    NotSent,  // no connection ever carried the request: the service cannot have acted on it
    NoAnswer, // it went out, at least in part, and no whole reply came back
    TooLarge, // it went out and the reply was larger than allowed
};

struct THttpReply {
    long status = 0;
    std::string contentType;
    std::string body;
    // How the transfer ended: its status, how many bytes of the reply had come when it
    // failed (offset), and its cause in the clerk's words (text: "连接被拒绝：127.0.0.1:8765",
    // "等待回复超时：120秒", "回复超过上限：32 MB").
    TResult<TTransferStatus> transfer;
    std::string redirect; // where a 3xx reply points
};

// One libcurl handle, for http and https only (redirects included). Every handle shares the process-wide
// cookie store, so a session cookie set on one client's reply goes out with every other client's requests to
// that host. Connections are kept alive between requests.
class THttpClient {
public:
    explicit THttpClient(const THttpSettings& settings = THttpSettings::FromConfig());
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Each returns false when the transfer failed (no connection, time-out, a reply
    // over the limit); any HTTP status is a completed transfer.
    bool Post(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
              THttpReply& reply);
    bool Get(const std::string& url, THttpReply& reply);
    // A multipart/form-data body of one file part.
    bool PostFile(const std::string& url, const std::string& fieldName, const std::string& fileName,
                  const std::string& mimeType, const std::string& content, THttpReply& reply);

private:
    struct TCurlCleanup {
        void operator()(Curl_easy* handle) const;
    };
    using TCurlHandle = std::unique_ptr<Curl_easy, TCurlCleanup>;

    TCurlHandle NewHandle(bool cookieEngine);
    Curl_easy* HandleFor(const std::string& url, std::vector<std::string>& headers);
    std::string CookiesFor(const std::string& url) const;
    bool Perform(Curl_easy* curl, const std::string& url, THttpReply& reply);

    TCurlHandle FCurl;
    TCurlHandle FLongCurl; // for addresses too long for libcurl's cookie engine
    double FLastMove = 0;  // since when nothing has moved; 0 while bytes are moving
    long FBytesMoved = 0;
    bool FSent = false;
    static int OnProgress(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow);
    static int OnConnected(void* self, char* remoteIp, char* localIp, int remotePort, int localPort);
    std::string Cause(int code, Curl_easy* curl, const std::string& url, bool overflow) const;
    THttpSettings FSettings;
};

// Forgets every cookie of the process-wide store (tests start each case afresh).
void ClearHttpCookies();

} // namespace talvex
