// Reply envelopes: parse, then read members the way the operations do.
#include "fuzzcommon.h"

#include <nlohmann/json.hpp>

#include "protocol/jsonreply.h"

int FuzzReply(const uint8_t* data, size_t size) {
    using namespace talvex;
    nlohmann::json reply;
    if (!ParseJsonReply(std::string(reinterpret_cast<const char*>(data), size), reply))
        return 0;
    for (const char* member : {"flag", "info"})
        for (TValueKind kind : {vkInteger, vkDouble, vkDateTime, vkString, vkObject})
            GetJsonValue(&reply, member, kind);
    if (const nlohmann::json* rows = GetJsonArray(&reply, "data"))
        for (const nlohmann::json& row : *rows)
            for (TValueKind kind : {vkInteger, vkDouble, vkDateTime, vkString, vkObject})
                GetJsonValue(&row, "name", kind);
    return 0;
}

TALVEX_FUZZ_TARGET(FuzzReply)
