// Reply envelopes: parse, then read members the way the operations do.
#include "fuzzcommon.h"

#include <nlohmann/json.hpp>

#include "protocol/jsonreply.h"

int FuzzReply(const uint8_t* data, size_t size) {
    using namespace talvex;
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json reply;
    const bool parsed = ParseJsonReply(text, reply);
    // The envelope read alone must agree with the whole reply.
    TReplyEnvelope envelope;
    if (ReadReplyEnvelope(text, envelope) != parsed)
        __builtin_trap();
    if (!parsed)
        return 0;
    // Yields nullopt for an absent member or a reply that is not an object, empty text for a null
    // info, and otherwise the member's JsonText; the envelope's flag and info must match these.
    const auto member = [&](const char* name) -> std::optional<std::string> {
        if (!reply.is_object() || !reply.contains(name))
            return std::nullopt;
        const nlohmann::json& v = reply[name];
        return std::string(name) == "info" && v.is_null() ? std::string() : JsonText(v);
    };
    if (envelope.isObject != reply.is_object() || envelope.flag != member("flag") ||
        envelope.info != member("info"))
        __builtin_trap();
    // Every kind is asked of both members, fitting or not, so each conversion path runs on
    // whatever the input holds; the results are ignored.
    for (const char* member : {"flag", "info"})
        for (TValueKind kind : {vkInteger, vkDouble, vkDateTime, vkString, vkObject})
            GetJsonValue(&reply, member, kind);
    // Each element of the data array is read for name in the same way.
    if (const nlohmann::json* rows = GetJsonArray(&reply, "data"))
        for (const nlohmann::json& row : *rows)
            for (TValueKind kind : {vkInteger, vkDouble, vkDateTime, vkString, vkObject})
                GetJsonValue(&row, "name", kind);
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzReply)
