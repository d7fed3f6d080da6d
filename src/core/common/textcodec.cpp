/*
 * Converts text between UTF-8, UTF-16, GBK and other iconv charsets, checks and repairs UTF-8,
 * judges a file's encoding from its bytes, and offers ASCII-only case helpers. Byte scanning goes
 * through the local DecodeUtf8 and SkipAscii. Charset conversion goes through TIconv, which writes
 * a replacement for each unconvertible sequence instead of failing. Invalid UTF-8 is handled one
 * byte at a time: RepairUtf8 and Utf8ToUtf16 turn each bad byte into U+FFFD, and Utf16Length
 * counts it as one unit.
 */
#include "textcodec.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

#include "utf8.h"

namespace talvex {

namespace {

// Decodes one code point at pos and moves past it; false for an invalid or cut sequence.
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) {
    // The qualified call reaches the pointer-range overload. A result of zero or below is treated
    // as an invalid or cut sequence; otherwise it is the sequence length in bytes.
    const int n = talvex::DecodeUtf8(s.data() + pos, s.data() + s.size(), cp);
    if (n <= 0)
        return false;
    pos += static_cast<size_t>(n);
    return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

class TIconv {
public:
    TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
    ~TIconv() {
        if (FHandle != reinterpret_cast<iconv_t>(-1))
            iconv_close(FHandle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open signals failure with (iconv_t)-1, not null, so that value marks an unusable
    // handle.
    bool ok() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    // Converts in; on a sequence it cannot convert it skips skipLength(...) bytes
    // of input and writes replacement instead.
    template <typename SkipFn>
    std::string Convert(std::string_view in, std::string_view replacement, SkipFn skipLength) {
        std::string out;
        if (!ok())
            return out;
        out.reserve(in.size() * 3 / 2 + 4);
        char buf[4096];
        auto* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            const size_t rc = iconv(FHandle, &src, &srcLeft, &dst, &dstLeft);
            // Whatever iconv wrote before stopping is kept, whether it finished, ran out of room
            // or hit a bad sequence.
            out.append(buf, static_cast<size_t>(dst - buf));
            if (rc == static_cast<size_t>(-1)) {
                // E2BIG only means buf is full. It has just been flushed, so iconv is called again
                // from where it stopped.
                if (errno == E2BIG)
                    continue;
                // EILSEQ or EINVAL (truncated at the end): replace and go on.
                const size_t skip = std::min(srcLeft, std::max<size_t>(1, skipLength(src, srcLeft)));
                out.append(replacement);
                src += skip;
                srcLeft -= skip;
                // Resets the shift state so that a stateful charset resumes cleanly after the
                // skipped bytes.
                iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t FHandle;
};

// The end of the run of ASCII bytes from pos, eight at a time: pages and scripts are mostly ASCII.
size_t SkipAscii(std::string_view bytes, size_t pos) {
    while (pos + 8 <= bytes.size()) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + pos, 8);
        // A set top bit in any byte means this word holds a non-ASCII byte; the byte loop below
        // finds which one.
        if (word & 0x8080808080808080ull)
            break;
        pos += 8;
    }
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80)
        ++pos;
    return pos;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    char32_t cp;
    while ((pos = SkipAscii(bytes, pos)) < bytes.size()) {
        if (!DecodeUtf8(bytes, pos, cp))
            return false;
    }
    return true;
}

std::string RepairUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        char32_t cp;
        if (DecodeUtf8(bytes, pos, cp)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD";
            pos = start + 1;
        }
    }
    return out;
}

void Utf8Census(std::string_view bytes, size_t& multibyte, size_t& invalid) {
    multibyte = invalid = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        char32_t cp;
        if (!DecodeUtf8(bytes, pos, cp)) {
            ++invalid;
            pos = start + 1;
        } else if (pos - start > 1) {
            ++multibyte;
        }
    }
}

bool IsPlausibleGbk(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80)
            continue;
        // A lead byte must lie in 0x81–0xFE and have a trail byte after it.
        if (b == 0x80 || b == 0xFF || i + 1 == bytes.size())
            return false;
        const auto t = static_cast<unsigned char>(bytes[++i]);
        // Trail bytes run from 0x40 to 0xFE, except 0x7F.
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
    }
    return true;
}

std::string Utf8ToGbk(std::string_view utf8) {
    TIconv cd("GBK", "UTF-8");
    return cd.Convert(utf8, "?", [](const char* p, size_t left) {
        size_t pos = 0;
        char32_t cp;
        std::string_view rest(p, left);
        // A character that GBK cannot hold becomes one "?" for all of its bytes, so a four-byte
        // emoji gives a single "?". A broken sequence skips one byte.
        return DecodeUtf8(rest, pos, cp) ? pos : size_t{1};
    });
}

std::string GbkToUtf8(std::string_view gbk) {
    TIconv cd("UTF-8", "GBK");
    return cd.Convert(gbk, "\xEF\xBF\xBD", [](const char* p, size_t left) {
        // A lead byte with a trail byte is one character; anything else one byte.
        const auto b = static_cast<unsigned char>(*p);
        return b >= 0x81 && b <= 0xFE && left >= 2 ? size_t{2} : size_t{1};
    });
}

bool CharsetToUtf8(std::string_view bytes, std::string_view charset, std::string& utf8) {
    const std::string name = LowerAscii(Trim(charset));
    if (name == "utf-8" || name == "utf8") {
        utf8 = RepairUtf8(bytes);
        return true;
    }
    // Pages that say GB2312 are written in its superset by every program that saves them.
    if (name == "gbk" || name == "gb2312" || name == "x-gbk" || name == "cp936" || name == "euc-cn" ||
        name == "gb_2312-80" || name == "windows-936") {
        utf8 = GbkToUtf8(bytes);
        return true;
    }
    // Only names made of letters, digits and -_:. reach iconv_open. An empty or unknown name
    // returns false and leaves utf8 untouched.
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_:.") != std::string::npos)
        return false;
    TIconv cd("UTF-8", name == "gb18030" ? "GB18030" : name.c_str());
    if (!cd.ok())
        return false;
    // Unconvertible input is replaced one byte at a time, since this charset's sequence lengths
    // are not known here.
    utf8 = cd.Convert(bytes, "\xEF\xBF\xBD", [](const char*, size_t) { return size_t{1}; });
    return true;
}

TByteOrderMark DetectBom(std::string_view bytes, size_t* markLength) {
    auto set = [&](size_t n, TByteOrderMark m) {
        if (markLength)
            *markLength = n;
        return m;
    };
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return set(3, TByteOrderMark::Utf8);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return set(2, TByteOrderMark::Utf16LE);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
        return set(2, TByteOrderMark::Utf16BE);
    return set(0, TByteOrderMark::None);
}

std::string DecodeTextFile(std::string_view bytes, bool* wasUtf8) {
    size_t markLength = 0;
    const TByteOrderMark bom = DetectBom(bytes, &markLength);
    const std::string_view body = bytes.substr(markLength);
    if (wasUtf8)
        *wasUtf8 = false;
    switch (bom) {
    case TByteOrderMark::Utf8:
        if (wasUtf8)
            *wasUtf8 = true;
        // A marked file with bad bytes goes through UTF-16 and back, which turns each bad byte
        // into U+FFFD.
        return IsValidUtf8(body) ? std::string(body) : Utf16ToUtf8(Utf8ToUtf16(body));
    case TByteOrderMark::Utf16LE:
    case TByteOrderMark::Utf16BE: {
        std::u16string units;
        units.reserve(body.size() / 2);
        // An odd trailing byte has no partner and is dropped.
        for (size_t i = 0; i + 1 < body.size(); i += 2) {
            const auto a = static_cast<unsigned char>(body[i]);
            const auto b = static_cast<unsigned char>(body[i + 1]);
            // The bytes 41 00 read as LE, and the bytes 00 41 read as BE, both give U+0041.
            units += bom == TByteOrderMark::Utf16LE ? static_cast<char16_t>(a | (b << 8))
                                                    : static_cast<char16_t>((a << 8) | b);
        }
        return Utf16ToUtf8(units);
    }
    case TByteOrderMark::None:
        break;
    }
    if (IsValidUtf8(body)) {
        // Pure ASCII reads the same either way; call it GBK so that a rewrite stays GBK.
        bool ascii = true;
        for (const char c : body)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (wasUtf8)
            *wasUtf8 = !ascii;
        return std::string(body);
    }
    // Anything that is not valid UTF-8 is taken as GBK, with bad sequences replaced.
    return GbkToUtf8(body);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp;
        if (!DecodeUtf8(utf8, pos, cp)) {
            cp = 0xFFFD;
            ++pos;
        }
        // Above U+FFFF a surrogate pair is written. U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        // A high surrogate joins the next unit only if that unit is a low surrogate. 0xD83D
        // followed by 0xDE00 gives 0x10000 + (0x3D<<10) + 0x200, which is U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    // Counts the units Utf8ToUtf16 would produce without building them. An ASCII byte counts one,
    // a code point from U+10000 counts two, and a bad byte counts one.
    size_t count = 0, pos = 0;
    while (pos < utf8.size()) {
        const size_t ascii = SkipAscii(utf8, pos);
        count += ascii - pos;
        pos = ascii;
        if (pos == utf8.size())
            break;
        char32_t cp;
        if (!DecodeUtf8(utf8, pos, cp)) {
            cp = 0xFFFD;
            ++pos;
        }
        count += cp >= 0x10000 ? 2 : 1;
    }
    return count;
}

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    // Every byte up to the space, control characters included, is trimmed. Bytes from 0x80 never
    // are, so multibyte text stays whole.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    LowerAsciiInPlace(out.data(), out.size());
    return out;
}

void LowerAsciiInPlace(char* text, size_t size) {
    // Eight bytes at a time: a byte below 0x80 from 'A' to 'Z' gains 0x20; the others stay.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        // Clearing the top bits keeps each byte under 0x80, so the additions below never carry
        // into the next byte.
        const uint64_t low7 = word & ~kHigh;
        // A byte reaches 0x80 exactly when it is at least 'A' (0x41): 0x41 plus 0x3F is 0x80.
        const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
        // Adding 0x25 sets the top bit only for bytes above 'Z' (0x5A).
        const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
        // ~word drops bytes whose own top bit was set, so UTF-8 bytes are never changed.
        const uint64_t upper = atLeastA & ~aboveZ & ~word & kHigh;
        if (upper == 0)
            continue;
        // Shifting each 0x80 flag right by two gives 0x20. 'Q' (0x51) passes both tests and
        // becomes 0x71, 'q'.
        word |= upper >> 2;
        std::memcpy(text + i, &word, 8);
    }
    for (; i < size; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

// Compares byte by byte and folds only A–Z, so non-ASCII bytes must match exactly.
bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

size_t TAsciiCaseHash::operator()(std::string_view text) const noexcept {
    // Folds case the same way SameTextAscii does, so strings that compare equal always hash equal.
    // The two can therefore key one unordered container that ignores ASCII case.
    size_t h = 14695981039346656037ull; // FNV-1a over the lowered bytes
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

} // namespace talvex
