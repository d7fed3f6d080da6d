/*
 * Holds one value of several kinds in a single std::variant and reads it as text, integer, float,
 * date-time or boolean. Each strict TryAs reading decides, kind by kind, whether the value
 * converts, and the As readings wrap them with a fallback of 0 or false. Text values are trimmed
 * and handed to the free parsers at the end, which all the readings share, and FormatFloat gives
 * the text of Float values.
 */
#include "variant.h"

#include <charconv>
#include <cmath>

#include "textcodec.h"

namespace talvex {

TVariant TVariant::Null() {
    TVariant v;
    v.FValue = TNullTag{};
    return v;
}

TVariant TVariant::FromDateTime(TDateTime value) {
    TVariant v;
    // The date sits in TDateBox rather than as a bare double, so it takes an alternative of its
    // own and Kind can tell it from Float.
    v.FValue = TDateBox{value};
    return v;
}

TVarKind TVariant::Kind() const {
    // The enum is read straight from the alternative's index, so TVarKind must keep the order of
    // FValue's alternatives: monostate Empty, TNullTag Null, int64_t Integer, double Float,
    // TDateBox DateTime, string Text, bool Boolean.
    return static_cast<TVarKind>(FValue.index());
}

std::string TVariant::AsString() const {
    switch (Kind()) {
    case TVarKind::Empty:
    case TVarKind::Null:
        return {};
    case TVarKind::Integer:
        return std::to_string(std::get<int64_t>(FValue));
    case TVarKind::Float:
        return FormatFloat(std::get<double>(FValue));
    case TVarKind::DateTime:
        return FormatDateTime(std::get<TDateBox>(FValue).value);
    case TVarKind::Text:
        return std::get<std::string>(FValue);
    case TVarKind::Boolean:
        return std::get<bool>(FValue) ? "True" : "False";
    }
    return {};
}

bool TVariant::TryAsInteger(int64_t& result) const {
    switch (Kind()) {
    case TVarKind::Empty:
    case TVarKind::Null:
        result = 0;
        return true;
    case TVarKind::Integer:
        result = std::get<int64_t>(FValue);
        return true;
    case TVarKind::Boolean:
        result = std::get<bool>(FValue) ? 1 : 0;
        return true;
    case TVarKind::Float:
    case TVarKind::DateTime: {
        const double d =
            Kind() == TVarKind::Float ? std::get<double>(FValue) : std::get<TDateBox>(FValue).value;
        // 9.2e18 lies just under the int64_t limit of about 9.22e18, so the conversion below
        // cannot overflow; infinities and NaN fail here too.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return false;
        // Halves go to the even neighbour, as the platform rounds.
        result = static_cast<int64_t>(std::nearbyint(d));
        return true;
    }
    case TVarKind::Text: {
        // Integer text is tried first so that large integers keep every digit; other numeric text
        // goes through the float reading and is rounded, so " 2.5 " reads 2 and "1e3" reads 1000.
        const std::string text = Trim(std::get<std::string>(FValue));
        if (TryParseInteger(text, result))
            return true;
        double d;
        if (TryParseFloat(text, d) && std::isfinite(d) && std::fabs(d) < 9.2e18) {
            result = static_cast<int64_t>(std::nearbyint(d));
            return true;
        }
        return false;
    }
    }
    return false;
}

bool TVariant::TryAsFloat(double& result) const {
    switch (Kind()) {
    case TVarKind::Empty:
    case TVarKind::Null:
        result = 0;
        return true;
    case TVarKind::Integer:
        result = static_cast<double>(std::get<int64_t>(FValue));
        return true;
    case TVarKind::Boolean:
        result = std::get<bool>(FValue) ? 1 : 0;
        return true;
    case TVarKind::Float:
        result = std::get<double>(FValue);
        return true;
    case TVarKind::DateTime:
        result = std::get<TDateBox>(FValue).value;
        return true;
    case TVarKind::Text:
        // Text converts only when the whole trimmed text is a number; an empty text fails rather
        // than reading 0.
        return TryParseFloat(Trim(std::get<std::string>(FValue)), result);
    }
    return false;
}

bool TVariant::TryAsDateTime(TDateTime& result) const {
    switch (Kind()) {
    case TVarKind::Text: {
        const std::string text = Trim(std::get<std::string>(FValue));
        // The text is tried as a date with a time, then as a time alone; every other kind is read
        // by TryAsFloat, where Empty and Null give 0.
        if (TryParseDateTime(text, result) || TryParseTime(text, result))
            return true;
        return false;
    }
    default:
        return TryAsFloat(result);
    }
}

bool TVariant::TryAsBoolean(bool& result) const {
    switch (Kind()) {
    case TVarKind::Text: {
        // The words are matched after lowering, so "TRUE" is true; any numeric text also counts,
        // "0.0" as false and "2" as true, and any other text fails.
        const std::string text = LowerAscii(Trim(std::get<std::string>(FValue)));
        if (text == "true") {
            result = true;
            return true;
        }
        if (text == "false") {
            result = false;
            return true;
        }
        double d;
        if (TryParseFloat(text, d)) {
            result = d != 0;
            return true;
        }
        return false;
    }
    case TVarKind::Boolean:
        result = std::get<bool>(FValue);
        return true;
    default: {
        double d = 0;
        // TryAsFloat succeeds for each of these kinds, so the result is always set and the call
        // never fails: Empty, Null and 0 read false.
        TryAsFloat(d);
        result = d != 0;
        return true;
    }
    }
}

int64_t TVariant::AsInteger() const {
    int64_t r = 0;
    return TryAsInteger(r) ? r : 0;
}

double TVariant::AsFloat() const {
    double r = 0;
    return TryAsFloat(r) ? r : 0;
}

bool TVariant::AsBoolean() const {
    bool r = false;
    return TryAsBoolean(r) ? r : false;
}

TDateTime TVariant::AsDateTime() const {
    TDateTime r = 0;
    return TryAsDateTime(r) ? r : 0;
}

// std::variant compares the alternatives first, so Integer 1 differs from Float 1.0 and from
// Boolean true, while two Empty or two Null values are equal.
bool TVariant::operator==(const TVariant& other) const {
    return FValue == other.FValue;
}

bool TryParseInteger(const std::string& text, int64_t& result) {
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars takes a leading minus but not a plus, so the plus is stepped over here; a
    // lone "+" is then empty and fails.
    if (*first == '+')
        ++first;
    if (first == last)
        return false;
    // Trailing characters, as in "12a", or a value outside int64_t make the reading fail.
    auto [ptr, ec] = std::from_chars(first, last, result);
    return ec == std::errc() && ptr == last;
}

bool TryParseFloat(const std::string& text, double& result) {
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+')
        ++first;
    if (first == last)
        return false;
    // The general format takes both fixed and exponent notation; "inf" and "nan" parse, but the
    // finiteness test rejects them.
    auto [ptr, ec] = std::from_chars(first, last, result, std::chars_format::general);
    return ec == std::errc() && ptr == last && std::isfinite(result);
}

bool TryParseHex(std::string_view text, uint32_t& result) {
    // Eight digits at most fit in 32 bits, so the sum below cannot overflow; "FFFFFF" gives
    // 16777215.
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t value = 0;
    for (const char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    result = value;
    return true;
}

std::string FormatFloat(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    // Whole numbers below 1e15 are written with neither exponent nor decimals, so 3.0 gives "3"
    // and 1e14 gives "100000000000000" rather than "1e+14".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char buf[32];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
        return std::string(buf, ptr);
    }
    char buf[64];
    // The shortest text that reads back to the same double: 0.1 gives "0.1" and 1e20 gives
    // "1e+20".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, ptr);
}

} // namespace talvex
