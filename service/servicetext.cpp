/*
 * Small text helpers for the service: whitespace trimming, ASCII lowercasing, strict integer and
 * date parsing, and the MD5 of a string's GBK bytes. Each one works alone and signals bad input
 * with false or an empty string rather than throwing. StrictDate builds on the Digits, Expect and
 * DaysIn helpers, which advance a shared position through the text.
 */
#include "servicetext.h"

#include <charconv>
#include <cstdio>
#include <iconv.h>
#include <memory>

#include <openssl/evp.h>

namespace talvex::service {

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    // The cast to unsigned keeps bytes of 0x80 and above, such as UTF-8 sequences, from being
    // taken as whitespace.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool TryParseInteger(const std::string& text, int64_t& result) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading "+", so it is skipped here; a lone "+" then leaves nothing and
    // returns false.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    const auto [ptr, ec] = std::from_chars(first, last, result);
    // ptr == last rejects trailing text, so "12a" fails, and an out-of-range value fails through
    // ec.
    return ec == std::errc() && ptr == last;
}

namespace {

// Up to maxDigits digits at text[pos], at least one.
bool Digits(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits, int& value) {
    const size_t start = pos;
    value = 0;
    // Stops at maxDigits, so a five-digit year reads as four digits and the following Expect for
    // '-' then fails.
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos - start >= minDigits;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is leap, 1900 is not, so February 29 is accepted only in leap years.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

std::string StrictDate(std::string_view text) {
    size_t pos = 0;
    int y = 0, m = 0, d = 0;
    if (!Digits(text, pos, 4, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 1, 2, m) ||
        !Expect(text, pos, '-') || !Digits(text, pos, 1, 2, d))
        return {};
    // The month range check must come before DaysIn, which indexes its table with month - 1.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m))
        return {};
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T')
            return {};
        ++pos;
        int h = 0, mi = 0, s = 0;
        // Hours take one or two digits, minutes exactly two, and seconds are optional but exactly
        // two when given: "2024-02-29T9:05" yields "2024-02-29".
        if (!Digits(text, pos, 1, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, 2, mi))
            return {};
        if (pos < text.size() && (!Expect(text, pos, ':') || !Digits(text, pos, 2, 2, s)))
            return {};
        if (pos != text.size() || h > 23 || mi > 59 || s > 59)
            return {};
    }
    char out[40]; // room for any int, though the checks above keep to four digits
    // Zero-pads the parts, so "2024-1-5" comes back as "2024-01-05".
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
    return out;
}

std::string Md5HexOfGbk(const std::string& text) {
    // GBK needs at most two bytes per character and UTF-8 at least one, so twice the input length
    // always holds the result.
    std::string gbk(text.size() * 2 + 4, '\0');
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = gbk.data();
    size_t outLeft = gbk.size();
    // A single call converts the whole text; invalid UTF-8 or a character GBK cannot hold makes
    // the function return empty.
    const bool converted = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!converted)
        return {};
    gbk.resize(gbk.size() - outLeft);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), gbk.data(), gbk.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // MD5 gives 16 bytes, so the result is 32 lowercase hex characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

} // namespace talvex::service
