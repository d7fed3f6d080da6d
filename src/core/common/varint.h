#pragma once

#include <cstddef>
#include <cstdint>

namespace talvex {

// Unsigned numbers in seven-bit groups, lowest first, the high bit saying that another
// follows: the lengths of the compact row stores, one byte for anything under 128.
inline size_t VarintSize(uint64_t value) {
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++n;
    }
    return n;
}

inline uint8_t* WriteVarint(uint8_t* at, uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<uint8_t>(value);
    return at;
}

// Reads what WriteVarint wrote; the bytes are the store's own, never outside input.
template <typename T> const uint8_t* ReadVarint(const uint8_t* at, T& value) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *at++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80))
            break;
    }
    value = static_cast<T>(v);
    return at;
}

} // namespace talvex
