#pragma once

// The shape every request of TDataSync shares; included by its source files only.
#include <new>

#include <nlohmann/json.hpp>

#include "protocol/datasync.h"

namespace talvex {

template <typename TWork> bool TDataSync::Guarded(const char* failure, TWork&& work) {
    const auto fail = [&] {
        if (failure)
            SetLastErr(failure);
        return false;
    };
    try {
        return work();
    } catch (const TConvertError&) {
        return fail();
    } catch (const nlohmann::json::exception&) {
        return fail();
    } catch (const std::bad_alloc&) {
        return fail();
    } catch (...) {
        // The last resort: a fault of this program must not end the clerk's run.
        return fail();
    }
}

template <typename TItem, typename TRead>
bool TDataSync::DownloadList(const std::string& url, const char* failure, int32_t& count,
                             std::vector<TItem>& items, TRead read) {
    return Guarded(failure, [&] {
        std::string reply;
        SendRequest(url, reply);
        if (!CheckResponse(reply))
            return false;
        nlohmann::json parsed;
        std::vector<TItem> found;
        if (const nlohmann::json* data = ReplyData(reply, parsed))
            for (const nlohmann::json& e : *data)
                found.push_back(read(e));
        SetListItems(count, items, std::move(found));
        return true;
    });
}

} // namespace talvex
