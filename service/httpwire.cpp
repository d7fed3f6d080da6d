/*
 * Turns raw HTTP/1.1 request heads and multipart bodies into httplib structures, and writes reply
 * heads. ParseRequestHead checks the request line, reduces an absolute-form target to its path and
 * query, parses header lines strictly and fills TRequestFraming with the body length, keep-alive,
 * Expect and multipart flags. It refuses any Transfer-Encoding, so a body is framed only by
 * Content-Length. ParseMultipart splits a body that has already been received on its boundary.
 * ReplyHead and Refusal take the framing headers only from here and drop any that a handler set.
 */
#include "httpwire.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace talvex::service {

namespace {

constexpr size_t npos = std::string::npos;

// Letters, digits and the listed punctuation make up a token; bytes above 0x7f match none of them.
bool IsTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != npos;
}

bool IsToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(c); });
}

// Strips spaces and tabs at both ends, so " a b\t" gives "a b"; an empty or all-blank input gives
// an empty view.
std::string_view TrimSpace(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The case folding is ASCII only and ignores the locale, so bytes outside A-Z must match exactly.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// Whether a comma-separated header value such as "keep-alive, Upgrade" names token.
bool ListsToken(std::string_view value, std::string_view token) {
    // Each comma-separated item is trimmed and compared whole, so "keep-alive, Upgrade" matches
    // "upgrade" on its second item but "closed" never matches "close".
    while (!value.empty()) {
        const size_t comma = value.find(',');
        if (SameText(TrimSpace(value.substr(0, comma)), token))
            return true;
        value = comma == npos ? std::string_view() : value.substr(comma + 1);
    }
    return false;
}

// One ";"-separated parameter of a header value (boundary, name, filename), unquoted; empty when absent.
std::string ParameterOf(std::string_view value, std::string_view key) {
    // The search starts at the first ';', so the leading value such as "form-data" is never read
    // as a parameter. For `form-data; name="a"; filename="b.txt"` and key "filename", it reads
    // name "name" with value "a", then jumps to the ';' after the closing quote and returns
    // "b.txt". The key "name" does not match "filename" because the whole name is compared.
    size_t pos = value.find(';');
    while (pos != npos && pos < value.size()) {
        const size_t nameEnd = value.find_first_of("=;", pos + 1);
        if (nameEnd == npos)
            return {};
        const std::string_view name = TrimSpace(value.substr(pos + 1, nameEnd - pos - 1));
        // A parameter with no '=' is skipped; if nothing is left but a name with no '=' or ';',
        // the result is empty.
        if (value[nameEnd] == ';') {
            pos = nameEnd;
            continue;
        }
        size_t at = nameEnd + 1;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
        std::string text;
        if (at < value.size() && value[at] == '"') {
            // Browsers percent-encode quotes in file names and keep backslashes as they are.
            const size_t close = value.find('"', at + 1);
            // The quoted text is taken up to the next quote with no escape handling; an unclosed
            // quote takes the rest of the value.
            text = value.substr(at + 1, (close == npos ? value.size() : close) - at - 1);
            pos = close == npos ? npos : value.find(';', close);
        } else {
            pos = value.find(';', at);
            text = TrimSpace(value.substr(at, (pos == npos ? value.size() : pos) - at));
        }
        if (SameText(name, key))
            return text;
    }
    return {};
}

// Content-Length: digits only; a length no body could have is kept as the largest size.
bool ParseLength(std::string_view text, size_t& length) {
    // Only digits pass, so a sign, an inner space or an empty value is refused. "0010" gives 10,
    // and more than 15 digits gives SIZE_MAX, which exceeds every body limit.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (text.size() > 15) {
        length = SIZE_MAX;
        return true;
    }
    length = 0;
    for (char c : text)
        length = length * 10 + static_cast<size_t>(c - '0');
    return true;
}

const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // An unlisted status gets a generic phrase by its range; for example, 422 gives "Client
        // Error".
        return status < 300 ? "OK" : status < 500 ? "Client Error" : "Server Error";
    }
}

// Header lines "Name: value", CRLF apart; false on a malformed line.
bool ParseHeaderLines(std::string_view text, httplib::Headers& headers) {
    // Splits on CRLF, so a text that ends in CRLF stops cleanly, but a blank line inside it is
    // refused. Repeated names are kept as separate entries. "Host : x" fails because the space
    // makes the name no longer a token.
    while (!text.empty()) {
        const size_t lineEnd = text.find("\r\n");
        const std::string_view line = text.substr(0, lineEnd);
        text = lineEnd == npos ? std::string_view() : text.substr(lineEnd + 2);
        // Folded continuation lines are obsolete and a known way to smuggle headers.
        if (line.empty() || line[0] == ' ' || line[0] == '\t')
            return false;
        const size_t colon = line.find(':');
        if (colon == npos || !IsToken(line.substr(0, colon)))
            return false;
        const std::string_view value = TrimSpace(line.substr(colon + 1));
        // After the split on CRLF, a bare CR, a bare LF or a NUL can still remain in a value, and
        // any of them refuses the head.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != npos)
            return false;
        headers.emplace(std::string(line.substr(0, colon)), std::string(value));
    }
    return true;
}

} // namespace

int ParseRequestHead(const std::string& head, httplib::Request& req, TRequestFraming& framing) {
    framing = {};
    // A head that holds only the request line has no CRLF, so the line then runs to the end of the
    // head.
    const size_t lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view line(head.data(), lineEnd);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == npos ? npos : line.find(' ', sp1 + 1);
    // Exactly two single spaces are required: "GET / HTTP/1.1" passes, while "GET  / HTTP/1.1" or
    // a line with a third space gets 400.
    if (sp2 == npos || line.find(' ', sp2 + 1) != npos)
        return 400;
    const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                           version = line.substr(sp2 + 1);
    if (!IsToken(method) || target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        }))
        return 400;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return version.size() == 8 && version.substr(0, 5) == "HTTP/" ? 505 : 400;
    // A target may come in absolute form; the service answers for whatever host was named.
    std::string_view origin = target;
    for (std::string_view scheme : {"http://", "https://"})
        if (StartsWithText(target, scheme)) {
            const size_t slash = target.find_first_of("/?", scheme.size());
            origin = slash == npos ? std::string_view("/") : target.substr(slash);
        }
    // The origin is never empty here, so reading its first byte is within range; "*" and other
    // targets without a slash are refused.
    if (origin[0] != '/' && origin[0] != '?')
        return 400;
    // The fragment is cut off before the query is split. A target that is only a query, such as
    // "?a=1", decodes to an empty path, which then becomes "/".
    origin = origin.substr(0, origin.find('#'));
    const size_t q = origin.find('?');
    req.method = method;
    req.target = target;
    req.version = version;
    // Passing false keeps '+' in the path as it is instead of turning it into a space.
    req.path = httplib::detail::decode_url(std::string(origin.substr(0, q)), false);
    if (req.path.empty())
        req.path = "/";
    if (q != npos && q + 1 < origin.size())
        httplib::detail::parse_query_text(std::string(origin.substr(q + 1)), req.params);
    if (lineEnd < head.size() && !ParseHeaderLines(std::string_view(head).substr(lineEnd + 2), req.headers))
        return 400;

    // Bodies come with a length: a request both chunked and measured is a smuggling attempt.
    const bool chunked = req.has_header("Transfer-Encoding");
    // Any Transfer-Encoding is refused: with Content-Length it gets 400, and without it 411,
    // because a chunked body is never read.
    if (chunked)
        return req.has_header("Content-Length") ? 400 : 411;
    bool first = true;
    // Repeated Content-Length headers must agree: "5" and "5" pass, while "5" and "6" get 400.
    // When there is no such header, the length stays 0.
    for (auto [it, end] = req.headers.equal_range("Content-Length"); it != end; ++it) {
        size_t length = 0;
        if (!ParseLength(it->second, length) || (!first && length != framing.contentLength))
            return 400;
        framing.contentLength = length;
        first = false;
    }
    std::string connection;
    // Values from every Connection line are joined so that a token on any line counts. HTTP/1.1
    // stays open unless "close" is listed, and HTTP/1.0 stays open only with "keep-alive".
    for (auto [it, end] = req.headers.equal_range("Connection"); it != end; ++it)
        connection += it->second + ",";
    framing.keepAlive =
        version == "HTTP/1.1" ? !ListsToken(connection, "close") : ListsToken(connection, "keep-alive");
    framing.expectContinue = SameText(req.get_header_value("Expect"), "100-continue");
    framing.multipart = StartsWithText(req.get_header_value("Content-Type"), "multipart/form-data");
    return 0;
}

bool ParseMultipart(const std::string& contentType, const std::string& body,
                    httplib::MultipartFormDataMap& parts) {
    const std::string boundary = ParameterOf(contentType, "boundary");
    // An empty or missing boundary, or one over 200 bytes, fails the whole body.
    if (boundary.empty() || boundary.size() > 200)
        return false;
    const std::string delimiter = "\r\n--" + boundary;
    // The first delimiter opens the body or follows a preamble.
    size_t pos = body.compare(0, delimiter.size() - 2, delimiter, 2) == 0 ? delimiter.size() - 2 : npos;
    if (pos == npos) {
        pos = body.find(delimiter);
        if (pos == npos)
            return false;
        pos += delimiter.size();
    }
    for (;;) {
        if (body.compare(pos, 2, "--") == 0)
            return true; // the closing delimiter; an epilogue is ignored
        // Whitespace after a delimiter is allowed, but CRLF must follow, or the body is refused.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.compare(pos, 2, "\r\n") != 0)
            return false;
        // Searching from the delimiter's own line end finds a part without headers too.
        const size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == npos)
            return false;
        httplib::Headers headers;
        if (headEnd > pos &&
            !ParseHeaderLines(std::string_view(body).substr(pos + 2, headEnd - pos - 2), headers))
            return false;
        const size_t contentStart = headEnd + 4;
        // The CRLF that ends the content belongs to the next delimiter, so it is not stored in the
        // content; a part with no later delimiter fails the whole body.
        const size_t next = body.find(delimiter, contentStart);
        if (next == npos)
            return false;
        httplib::MultipartFormData part;
        const auto header = [&](const char* name) {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        };
        const std::string disposition = header("Content-Disposition");
        part.name = ParameterOf(disposition, "name");
        part.filename = ParameterOf(disposition, "filename");
        part.content_type = header("Content-Type");
        part.content = body.substr(contentStart, next - contentStart);
        // A part without a name is dropped rather than failing the body.
        if (!part.name.empty())
            parts.emplace(part.name, std::move(part));
        pos = next + delimiter.size();
    }
}

std::string ReplyHead(const httplib::Response& res, bool close) {
    // A negative status, such as the default of an httplib::Response that was never set, goes out
    // as 200.
    const int status = res.status < 0 ? 200 : res.status;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [name, value] : res.headers) {
        // The framing is this front's; a header that would break the head is dropped.
        if (SameText(name, "Content-Length") || SameText(name, "Connection") ||
            SameText(name, "Transfer-Encoding") || !IsToken(name) ||
            value.find_first_of(std::string_view("\r\n\0", 3)) != npos)
            continue;
        head += name + ": " + value + "\r\n";
    }
    // The length always comes from res.body, so the head cannot disagree with the body that
    // follows it.
    head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return head;
}

// The reply has an empty body, so it carries "Content-Length: 0" and "Connection: close" and
// nothing more.
std::string Refusal(int status) {
    httplib::Response res;
    res.status = status;
    return ReplyHead(res, true);
}

} // namespace talvex::service
