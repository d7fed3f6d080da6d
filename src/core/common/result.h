#pragma once

#include <cstdint>
#include <string>

namespace talvex {

// What a parse, a read or a transfer came to, as one value: a status to act on, where in the
// input it stopped (a byte offset, when the reader knows one; 0 otherwise) and its words in
// English for logs and tests. The texts a clerk sees are made from the status by the caller.
// TStatus's first enumerator (value 0) is success.
template <typename TStatus> struct TResult {
    TStatus status{};
    uint64_t offset = 0;
    std::string text;

    bool Ok() const { return status == TStatus{}; }
};

} // namespace talvex
