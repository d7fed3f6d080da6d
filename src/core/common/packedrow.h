#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "variant.h"

namespace talvex {

// A record-set row packed into one allocation: a byte of kind for each value, numbers
// inline after it, text as its length and bytes (a text under 248 bytes takes a single
// byte besides its own). Twenty short texts then cost their text and twenty bytes, where
// twenty values would cost forty bytes each before any text.
class TPackedRow {
public:
    TPackedRow() = default;
    static TPackedRow Pack(const std::vector<TVariant>& values);
    // Texts, an empty one stored as null, padded with nulls to `count` values.
    static TPackedRow PackTexts(std::span<const std::string_view> texts, size_t count);

    // The value of field `field` of a row of `count` values (walks the row).
    TVariant Get(size_t field) const;
    std::vector<TVariant> Unpack(size_t count) const;
    bool Packed() const { return FBytes != nullptr; }

private:
    std::unique_ptr<uint8_t[]> FBytes;
};

} // namespace talvex
