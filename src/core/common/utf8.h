#pragma once

// The one UTF-8 codec of the program: strict (no overlong forms, no surrogates, nothing above
// U+10FFFF), header-only so that the sheet scanner's hot loop keeps it inline, and usable on a
// stream: a sequence cut by the end of the buffer is told apart from an invalid one.
#include <cstddef>
#include <cstdint>

namespace talvex {

// The length (1 to 4) of the UTF-8 sequence at p, before end, with its code point; 0 when the
// buffer ends inside a sequence that may still be valid (a stream reads on and tries again);
// -1 when the bytes are not UTF-8.
inline int DecodeUtf8(const char* p, const char* end, char32_t& point) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    unsigned low = 0x80, high = 0xBF;
    int length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0; // no overlong form
        else if (lead == 0xED)
            high = 0x9F; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90; // no overlong form
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i == end)
            return 0;
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < low || b > high)
            return -1;
        low = 0x80;
        high = 0xBF;
        point = (point << 6) | (b & 0x3Fu);
    }
    return length;
}

// Writes the code point (at most U+10FFFF) as UTF-8 to out, which has room for 4 bytes; its length.
inline size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace talvex
