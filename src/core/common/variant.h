#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "datetime.h"

namespace talvex {

enum class TVarKind { Empty, Null, Integer, Float, DateTime, Text, Boolean };

// The value of a record-set field or of a conversion. An empty value reads as
// empty text, 0 or false; so does null, which is kept apart so that a record set
// can tell an unset field from an empty text.
class TVariant {
public:
    TVariant() = default;
    TVariant(int value) : FValue(static_cast<int64_t>(value)) {}
    TVariant(int64_t value) : FValue(value) {}
    TVariant(double value) : FValue(value) {}
    TVariant(bool value) : FValue(value) {}
    TVariant(std::string value) : FValue(std::move(value)) {}
    TVariant(const char* value) : FValue(std::string(value)) {}

    static TVariant Null();
    static TVariant FromDateTime(TDateTime value);

    TVarKind Kind() const;
    bool IsEmpty() const { return Kind() == TVarKind::Empty; }
    bool IsNull() const { return Kind() == TVarKind::Null; }
    bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }

    // Readings never fail: what does not convert reads as empty text or 0.
    std::string AsString() const;
    // The text of a Text value without a copy; empty for the other kinds.
    std::string_view TextView() const {
        const std::string* text = std::get_if<std::string>(&FValue);
        return text ? std::string_view(*text) : std::string_view();
    }
    int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;

    // Strict readings for the callers that must tell "0" from "not a number".
    bool TryAsInteger(int64_t& result) const;
    bool TryAsFloat(double& result) const;
    bool TryAsDateTime(TDateTime& result) const;
    bool TryAsBoolean(bool& result) const;

    bool operator==(const TVariant& other) const;

private:
    struct TNullTag {
        bool operator==(const TNullTag&) const = default;
    };
    struct TDateBox {
        double value;
        bool operator==(const TDateBox&) const = default;
    };
    std::variant<std::monostate, TNullTag, int64_t, double, TDateBox, std::string, bool> FValue;
};

// Text helpers shared by the value conversions.
bool TryParseInteger(const std::string& text, int64_t& result); // whole text, optional sign
bool TryParseFloat(const std::string& text, double& result);    // "." as separator, exponent allowed
bool TryParseHex(std::string_view text, uint32_t& result);      // 1 to 8 hexadecimal digits, either case
std::string FormatFloat(double value);                          // shortest text that reads back exactly

} // namespace talvex
