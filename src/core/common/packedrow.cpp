/*
 * Encodes a row of variants into one byte buffer. Each value starts with a tag byte; an integer
 * follows as a zigzag varint, a float or date-time as the eight bytes of a double, and a text
 * either inside the tag itself or after a varint length. Pack and PackTexts first add up the sizes
 * and then write into a buffer of exactly that size, so ValueSize and TextSize must agree byte for
 * byte with WriteValue and WriteText. Values have no offsets, so reading always walks from the
 * first value.
 */
#include "packedrow.h"

#include "varint.h"

#include <cstring>

namespace talvex {

namespace {

// Every tag from kShortText up is a text whose length is the tag minus kShortText. kShortText is
// 8, so kMaxShortText is 247: a 247-byte text takes tag 255, and a 248-byte text needs kLongText
// plus a varint length.
enum : uint8_t { kEmpty, kNull, kInteger, kFloat, kDateTime, kFalse, kTrue, kLongText, kShortText };
constexpr size_t kMaxShortText = 255 - kShortText;

// Small values of either sign get small codes, 0→0, -1→1, 1→2, -2→3, so their varints stay short.
uint64_t ZigZag(int64_t v) {
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t UnZigZag(uint64_t v) {
    // The inverse mapping: 3 has low bit 1 and 3>>1 is 1, and 1 ^ -1 gives -2.
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

size_t TextSize(std::string_view text) {
    return text.size() <= kMaxShortText ? 1 + text.size() : 1 + VarintSize(text.size()) + text.size();
}

uint8_t* WriteText(uint8_t* at, std::string_view text) {
    if (text.size() <= kMaxShortText) {
        *at++ = static_cast<uint8_t>(kShortText + text.size());
    } else {
        *at++ = kLongText;
        at = WriteVarint(at, text.size());
    }
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

size_t ValueSize(const TVariant& v) {
    switch (v.Kind()) {
    case TVarKind::Integer:
        return 1 + VarintSize(ZigZag(v.AsInteger()));
    case TVarKind::Float:
    case TVarKind::DateTime:
        return 1 + sizeof(double);
    case TVarKind::Text:
        return TextSize(v.TextView());
    default:
        // Empty, Null and Boolean values are a single tag byte.
        return 1;
    }
}

uint8_t* WriteDouble(uint8_t* at, uint8_t tag, double d) {
    *at++ = tag;
    // The buffer offers no alignment, so the double is copied byte-wise in the machine's byte
    // order; rows are read back on the same machine.
    std::memcpy(at, &d, sizeof d);
    return at + sizeof d;
}

uint8_t* WriteValue(uint8_t* at, const TVariant& v) {
    switch (v.Kind()) {
    case TVarKind::Empty:
        *at++ = kEmpty;
        return at;
    case TVarKind::Null:
        *at++ = kNull;
        return at;
    case TVarKind::Integer:
        *at++ = kInteger;
        return WriteVarint(at, ZigZag(v.AsInteger()));
    case TVarKind::Float:
        return WriteDouble(at, kFloat, v.AsFloat());
    case TVarKind::DateTime:
        return WriteDouble(at, kDateTime, v.AsDateTime());
    case TVarKind::Boolean:
        *at++ = v.AsBoolean() ? kTrue : kFalse;
        return at;
    case TVarKind::Text:
        return WriteText(at, v.TextView());
    }
    return at;
}

// Reads the value at `at` into `out` when given; returns where the next one starts.
const uint8_t* ReadValue(const uint8_t* at, TVariant* out) {
    const uint8_t tag = *at++;
    // Text tags are tested first because every tag from kShortText up is text. For kLongText the
    // wrapped length computed from the tag is overwritten by the varint that follows.
    if (tag >= kShortText || tag == kLongText) {
        uint64_t length = tag - kShortText;
        if (tag == kLongText)
            at = ReadVarint(at, length);
        if (out)
            *out = TVariant(std::string(reinterpret_cast<const char*>(at), length));
        return at + length;
    }
    switch (tag) {
    case kInteger: {
        uint64_t raw;
        at = ReadVarint(at, raw);
        if (out)
            *out = TVariant(UnZigZag(raw));
        return at;
    }
    case kFloat:
    case kDateTime: {
        double d;
        std::memcpy(&d, at, sizeof d);
        if (out)
            *out = tag == kFloat ? TVariant(d) : TVariant::FromDateTime(d);
        return at + sizeof d;
    }
    case kFalse:
    case kTrue:
        if (out)
            *out = TVariant(tag == kTrue);
        return at;
    case kNull:
        if (out)
            *out = TVariant::Null();
        return at;
    default:
        // kEmpty, and any tag not listed, reads as a default variant and consumes no further
        // bytes.
        if (out)
            *out = TVariant();
        return at;
    }
}

} // namespace

TPackedRow TPackedRow::Pack(const std::vector<TVariant>& values) {
    size_t size = 0;
    for (const TVariant& v : values)
        size += ValueSize(v);
    TPackedRow row;
    // The size is at least one byte so an empty row still owns a buffer and Packed() is true; the
    // uninitialized bytes are all overwritten by WriteValue.
    row.FBytes = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(size, 1));
    uint8_t* at = row.FBytes.get();
    for (const TVariant& v : values)
        at = WriteValue(at, v);
    return row;
}

TPackedRow TPackedRow::PackTexts(std::span<const std::string_view> texts, size_t count) {
    size_t size = 0;
    for (size_t i = 0; i < count; ++i)
        size += i < texts.size() && !texts[i].empty() ? TextSize(texts[i]) : 1;
    TPackedRow row;
    row.FBytes = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(size, 1));
    uint8_t* at = row.FBytes.get();
    for (size_t i = 0; i < count; ++i) {
        if (i < texts.size() && !texts[i].empty())
            at = WriteText(at, texts[i]);
        else
            *at++ = kNull;
    }
    return row;
}

// field must be below the number of values packed, since nothing marks the end of the buffer; a
// row with no buffer returns a default variant.
TVariant TPackedRow::Get(size_t field) const {
    TVariant value;
    if (!FBytes)
        return value;
    const uint8_t* at = FBytes.get();
    for (size_t i = 0; i < field; ++i)
        at = ReadValue(at, nullptr);
    ReadValue(at, &value);
    return value;
}

std::vector<TVariant> TPackedRow::Unpack(size_t count) const {
    // The vector is sized to count before reading, so a row with no buffer gives count default
    // values; count must not exceed the number packed.
    std::vector<TVariant> values(count);
    if (!FBytes)
        return values;
    const uint8_t* at = FBytes.get();
    for (TVariant& v : values)
        at = ReadValue(at, &v);
    return values;
}

} // namespace talvex
