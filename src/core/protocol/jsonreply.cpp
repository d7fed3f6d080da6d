#include "jsonreply.h"

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/textcodec.h"

namespace talvex {

namespace {

constexpr int kMaxDepth = 256;

// The deepest nesting of arrays and objects in the first value, strings skipped; stops
// counting past the limit and where that value ends, since what follows is never read.
// end: one past the first value's last byte when it is an array or an object that closes.
bool NestingWithin(const std::string& text, int limit, size_t& end) {
    end = std::string::npos;
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || (text[i] != '[' && text[i] != '{'))
        return true; // a scalar nests nothing
    int depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            end = i + 1;
            return true;
        }
    }
    return true;
}

// Collects the envelope's top-level "flag" and "info" while the parser walks the
// reply; everything else is only checked. Gives up (compound) when either member
// is an array or object, whose JSON text only the whole document gives.
class TEnvelopeReader {
public:
    using json = nlohmann::json;
    explicit TEnvelopeReader(TReplyEnvelope& out) : FOut(out) {}
    bool compound = false;

    bool null() { return Scalar(json(nullptr)); }
    bool boolean(bool v) { return Scalar(json(v)); }
    bool number_integer(json::number_integer_t v) { return Scalar(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Scalar(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Scalar(json(v)); }
    bool string(json::string_t& v) {
        if (std::optional<std::string>* member = Member())
            *member = std::move(v);
        return true;
    }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return Open(true); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_object() { return --FDepth, true; }
    bool end_array() { return --FDepth, true; }
    bool key(json::string_t& name) {
        if (FDepth == 1)
            FKey = name == "flag" ? &FOut.flag : name == "info" ? &FOut.info : nullptr;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::optional<std::string>* Member() const { return FDepth == 1 && FOut.isObject ? FKey : nullptr; }
    bool Scalar(const json& v) {
        if (std::optional<std::string>* member = Member())
            *member = member == &FOut.info && v.is_null() ? std::string() : JsonText(v);
        return true;
    }
    bool Open(bool object) {
        if (Member()) {
            compound = true;
            return false;
        }
        if (FDepth == 0)
            FOut.isObject = object;
        ++FDepth;
        return true;
    }

    TReplyEnvelope& FOut;
    std::optional<std::string>* FKey = nullptr;
    int FDepth = 0;
};

int64_t RoundHalfEven(double d) {
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return 0;
    return static_cast<int64_t>(std::nearbyint(d)); // the default rounding mode: halves to even
}

} // namespace

bool ParseJsonReply(const std::string& text, nlohmann::json& value) {
    size_t end = 0;
    if (!NestingWithin(text, kMaxDepth, end))
        return false;
    try {
        // A stray invalid byte in a message must not make an accepted row look refused.
        if (end != std::string::npos) {
            // Only the first value is read, straight from the reply (a stream costs more than the parse).
            const std::string_view first(text.data(), end);
            if (IsValidUtf8(first))
                value = nlohmann::json::parse(first.begin(), first.end());
            else
                value = nlohmann::json::parse(RepairUtf8(first));
            return true;
        }
        std::istringstream in(RepairUtf8(text));
        in >> value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadReplyEnvelope(const std::string& text, TReplyEnvelope& envelope) {
    envelope = TReplyEnvelope{};
    size_t end = 0;
    if (!NestingWithin(text, kMaxDepth, end))
        return false;
    if (end != std::string::npos) {
        const std::string_view first(text.data(), end);
        const std::string repaired = IsValidUtf8(first) ? std::string() : RepairUtf8(first);
        const std::string_view input = repaired.empty() ? first : std::string_view(repaired);
        TEnvelopeReader reader(envelope);
        try {
            if (nlohmann::json::sax_parse(input.begin(), input.end(), &reader))
                return true;
        } catch (const std::exception&) {
        }
        if (!reader.compound)
            return false;
    }
    // A scalar or unclosed reply, or a compound flag or info: rare, read whole.
    envelope = TReplyEnvelope{};
    nlohmann::json value;
    if (!ParseJsonReply(text, value))
        return false;
    envelope.isObject = value.is_object();
    if (envelope.isObject) {
        if (const auto flag = value.find("flag"); flag != value.end())
            envelope.flag = JsonText(*flag);
        if (const auto info = value.find("info"); info != value.end())
            envelope.info = info->is_null() ? std::string() : JsonText(*info);
    }
    return true;
}

std::string JsonText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get_ref<const std::string&>();
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TVariant GetJsonValue(const nlohmann::json* object, const std::string& name, TValueKind kind) {
    if (!object || !object->is_object())
        return {};
    const auto it = object->find(name);
    if (it == object->end())
        return {};
    const nlohmann::json& v = *it;
    // A null member is an unset value: reading it as the text "null" would be
    // stored and sent back as if it were data.
    if (v.is_null())
        return {};
    switch (kind) {
    case vkInteger: {
        if (v.is_number_integer())
            return TVariant(v.get<int64_t>());
        if (v.is_number_unsigned())
            return TVariant(static_cast<int64_t>(v.get<uint64_t>()));
        if (v.is_number_float())
            return TVariant(RoundHalfEven(v.get<double>()));
        if (v.is_boolean())
            return TVariant(int64_t{v.get<bool>() ? 1 : 0});
        if (v.is_string()) {
            int64_t n = 0;
            return TVariant(TryParseInteger(v.get_ref<const std::string&>(), n) ? n : int64_t{0});
        }
        return TVariant(int64_t{0});
    }
    case vkDouble: {
        if (v.is_number())
            return TVariant(v.get<double>());
        if (v.is_boolean())
            return TVariant(v.get<bool>() ? 1.0 : 0.0);
        if (v.is_string()) {
            double d = 0;
            return TVariant(TryParseFloat(v.get_ref<const std::string&>(), d) ? d : 0.0);
        }
        return TVariant(0.0);
    }
    case vkDateTime: {
        const std::string text = JsonText(v);
        if (text.empty())
            return {};
        TDateTime d = 0;
        return TVariant::FromDateTime(TryParseDateTime(Trim(text), d) ? d : 0.0);
    }
    case vkString:
    case vkObject:
        return TVariant(JsonText(v));
    }
    return {};
}

const nlohmann::json* GetJsonArray(const nlohmann::json* object, const std::string& name) {
    if (!object || !object->is_object())
        return nullptr;
    const auto it = object->find(name);
    if (it == object->end() || !it->is_array())
        return nullptr;
    return &*it;
}

double VarToDouble(const TVariant& value) {
    double d = 0;
    if (value.Kind() == TVarKind::Text ? !TryParseFloat(value.AsString(), d) : !value.TryAsFloat(d))
        throw TConvertError{};
    return d;
}

int64_t VarToInt64(const TVariant& value) {
    if (value.Kind() == TVarKind::Text) {
        int64_t n = 0;
        if (!TryParseInteger(value.AsString(), n))
            throw TConvertError{};
        return n;
    }
    int64_t n = 0;
    if (!value.TryAsInteger(n))
        throw TConvertError{};
    return n;
}

TDateTime VarToDate(const TVariant& value) {
    return value.IsEmptyOrNull() ? 0 : value.AsDateTime();
}

std::string VarToText(const TVariant& value) {
    return value.AsString();
}

} // namespace talvex
