#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/variant.h"

namespace talvex {

enum TValueKind { vkInteger, vkDouble, vkDateTime, vkString, vkObject };

// Parses the first JSON value of a reply; what follows it is ignored. A reply
// nested deeper than the service ever answers is refused before parsing.
bool ParseJsonReply(const std::string& text, nlohmann::json& value);

// What every reply's verdict rests on: whether it is an object, and its top-level
// "flag" and "info" members as text (JsonText; a null "info" is empty).
struct TReplyEnvelope {
    bool isObject = false;
    std::optional<std::string> flag, info;
};
// Reads the envelope as ParseJsonReply would, without building the reply's data;
// false when ParseJsonReply would refuse the reply.
bool ReadReplyEnvelope(const std::string& text, TReplyEnvelope& envelope);

// One member of an object, read by kind; empty when the object is none or lacks
// the member. vkObject gives the member's JSON text.
TVariant GetJsonValue(const nlohmann::json* object, const std::string& name, TValueKind kind);
// The member as an array; null when the object is none or the member is absent or not an array.
const nlohmann::json* GetJsonArray(const nlohmann::json* object, const std::string& name);
// A JSON value as text: a string as itself, anything else as its JSON text.
std::string JsonText(const nlohmann::json& value);

// A value of the reply that must become a number and is text that is not one.
struct TConvertError {};

// The conversions of a read value into a record field: empty gives 0, no date or
// empty text; a text that is not a number throws TConvertError.
double VarToDouble(const TVariant& value);
int64_t VarToInt64(const TVariant& value);
TDateTime VarToDate(const TVariant& value);
std::string VarToText(const TVariant& value);

} // namespace talvex
