// Whole-file transfers: each on a short-lived handle of its own that carries
// the session cookies but not the form content type or the reply rules.
#include "datasync.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "common/fileutil.h"
#include "common/swsystem.h"
#include "common/textcodec.h"

namespace talvex {

namespace {

std::string MimeTypeOf(const std::string& fileName) {
    static const std::pair<const char*, const char*> types[] = {
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
        {".htm", "text/html"},
        {".html", "text/html"},
        {".txt", "text/plain"},
        {".doc", "application/msword"},
        {".pdf", "application/pdf"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string ext = LowerAscii(fileName.substr(dot));
        for (const auto& [extension, type] : types)
            if (ext == extension)
                return type;
    }
    return "application/octet-stream";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name from the service's data must stay inside the cache directory.
std::string SafeFileName(const std::string& name) {
    std::string out;
    for (const char c : name)
        out += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '_' : c;
    if (out.find_first_not_of('.') == std::string::npos)
        std::fill(out.begin(), out.end(), '_');
    return out;
}

// The text from the last full stop, when no colon or path separator follows it
// and it is at most five characters long; characters that could leave the
// cache directory drop it.
std::string ExtensionOf(const std::string& url) {
    const size_t dot = url.rfind('.');
    if (dot == std::string::npos)
        return {};
    const std::string ext = url.substr(dot);
    if (ext.find_first_of(":\\/") != std::string::npos || ext.size() > 5)
        return {};
    for (const char c : ext)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
    return ext == "." ? std::string() : ext;
}

// Blanks and other bytes an address may not hold are escaped; escapes already there stay.
std::string EscapeUnsafeUrlBytes(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", ch)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

bool TDataSync::UploadFile(const std::string& fileName, std::string& url) {
    std::string content;
    if (!FileExists(fileName) || !ReadWholeFile(fileName, content))
        return false;
    bool result = false;
    THttpClient client(FSettings);
    THttpReply response;
    if (!client.PostFile(FWebSite + "/Service.nd?act=uploadFile", "attachment", BaseName(fileName),
                         MimeTypeOf(fileName), content, response) ||
        response.status >= 400)
        return false;
    result = CheckResponse(response.body);
    nlohmann::json parsed;
    const nlohmann::json* data =
        ParseJsonReply(response.body, parsed) ? GetJsonArray(&parsed, "data") : nullptr;
    url = data && data->size() == 1 ? VarToText(GetJsonValue(&(*data)[0], "filePath", vkString))
                                    : std::string();
    return result;
}

bool TDataSync::DownloadFile(const std::string& url, std::string& fileName, const std::string& defaultFile) {
    if (url.empty())
        return false;
    const std::string cacheDir = TSWSystem::GetCachePath() + "cache";
    fileName = cacheDir;
    if (::mkdir(cacheDir.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    fileName += "/";
    fileName += defaultFile.empty() ? TSWSystem::GetGUID() : SafeFileName(defaultFile);
    fileName += ExtensionOf(url);

    const bool absolute = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    const std::string address = EscapeUnsafeUrlBytes(absolute ? url : FWebSite + url);
    THttpClient client(FSettings);
    THttpReply response;
    // A redirect is neither followed nor saved as if it were the file.
    if (!client.Get(address, response) || response.status >= 300)
        return false;
    std::string error;
    return WriteFileReplacing(fileName, response.body, 0644, error);
}

} // namespace talvex
