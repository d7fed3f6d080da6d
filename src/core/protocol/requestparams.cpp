/*
 * Builds the text of request parameters: it form-encodes strings, writes integers, and writes ids
 * and dates in fixed formats. TQuery joins name=value pairs with '&'. Raw appends the value
 * exactly as given, so values are expected to come from these functions.
 */
#include "requestparams.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace talvex {

// Letters, digits and the listed punctuation are kept, a space becomes '+', and any other byte
// becomes %XX in upper-case hex. For example, "a b&c" becomes "a+b%26c". The check c != 0 is
// needed because strchr matches the terminating NUL.
std::string EncodeParam(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("*@._-$!'()", c))) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string IntParam(int64_t value) {
    return std::to_string(value);
}

// An infinite or NaN value gives "0". A whole number below 1e15 is written with no decimals, so
// 42.0 gives "42".
std::string IdParam(double value) {
    if (!std::isfinite(value))
        return "0";
    const double magnitude = std::fabs(value);
    char buf[64];
    if (value == std::trunc(value) && magnitude < 1e15) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
        return std::string(buf, end);
    }
    if (magnitude >= 1e-5 && magnitude < 1e15) {
        // Fixed notation with 15 significant digits, trailing zeros dropped.
        const int intDigits = magnitude >= 1 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 0;
        const int leadingZeros = magnitude < 1 ? -static_cast<int>(std::floor(std::log10(magnitude))) - 1 : 0;
        const int decimals = std::max(0, 15 - intDigits + leadingZeros);
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
        std::string s(buf, end);
        if (s.find('.') != std::string::npos) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == '.')
                s.pop_back();
        }
        return s;
    }
    // Exponent form: mantissa, "E", the exponent without "+" or leading zeros.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string s(buf, end);
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
        mantissa.erase(mantissa.find_last_not_of('0') + 1);
        if (mantissa.back() == '.')
            mantissa.pop_back();
    }
    const int exponent = std::atoi(s.c_str() + e + 1);
    return mantissa + "E" + std::to_string(exponent);
}

// Any value not later than 1900-01-01, including NaN, gives defaultText. Otherwise yyyy, mm
// (month), dd, hh, nn (minute) and ss are replaced by zero-padded numbers, and every other
// character is copied as it is.
std::string DateToParam(const std::string& format, const std::string& defaultText, TDateTime value) {
    TDateTime limit = 0;
    TryEncodeDate(1900, 1, 1, limit);
    if (!(value > limit))
        return defaultText;
    const TDateParts p = DecodeDateTime(value);
    std::string out;
    char buf[8];
    for (size_t i = 0; i < format.size();) {
        auto take = [&](const char* token, int number, const char* fmt) {
            const size_t n = std::strlen(token);
            if (format.compare(i, n, token) != 0)
                return false;
            std::snprintf(buf, sizeof buf, fmt, number);
            out += buf;
            i += n;
            return true;
        };
        if (take("yyyy", p.year, "%04d") || take("mm", p.month, "%02d") || take("dd", p.day, "%02d") ||
            take("hh", p.hour, "%02d") || take("nn", p.minute, "%02d") || take("ss", p.second, "%02d"))
            continue;
        out += format[i++];
    }
    return out;
}

// A '&' goes before every pair except the first. Returning *this lets calls be chained.
TQuery& TQuery::Raw(const char* name, const std::string& value) {
    if (FAmpersand)
        FText += '&';
    FAmpersand = true;
    FText += name;
    FText += '=';
    FText += value;
    return *this;
}

} // namespace talvex
