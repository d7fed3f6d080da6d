// The worksheet scanner: one pass over each chunk with a table of byte classes; see sheetscanner.h.
#include "sheetscanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/utf8.h"

namespace talvex {

namespace {

// Byte classes, so that each hot loop tests one bit of one table.
enum : uint8_t {
    kNameStart = 1, // may start a name (ASCII only; other name characters are checked by code point)
    kNameChar = 2,  // may continue a name
    kSpace = 4,
    kTextStop = 8,   // ends a run of plain character data
    kCDataStop = 16, // ends a run of plain data inside a CDATA section
    kValueStop = 32, // ends a run of plain attribute value
    kCheck = 64,     // a control character XML does not allow, or the start of a UTF-8 sequence
};

constexpr std::array<uint8_t, 256> kClasses = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        // Below 0x20 XML allows only tab, line feed and carriage return; bytes from 0x80 start UTF-8
        // sequences.
        const bool unusual = (c < 0x20 && c != '\t' && c != '\n') || c >= 0x80;
        uint8_t k = 0;
        if (letter)
            k |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            k |= kNameChar;
        if (space)
            k |= kSpace;
        if (unusual || c == ']')
            k |= kCDataStop;
        if (unusual || c == ']' || c == '<' || c == '&')
            k |= kTextStop;
        if (unusual || c == '\t' || c == '\n' || c == '<' || c == '&' || c == '"' || c == '\'')
            k |= kValueStop;
        if (unusual && c != '\r')
            k |= kCheck;
        table[static_cast<size_t>(c)] = k;
    }
    return table;
}();

inline uint8_t Class(char c) {
    return kClasses[static_cast<unsigned char>(c)];
}

// A byte that can continue a name: an end tag whose name goes on past the open one's does not match it.
inline bool NameByte(char c) {
    return (Class(c) & kNameChar) || static_cast<unsigned char>(c) >= 0x80;
}

// Names are short: a loop costs less than a call to memcmp.
inline bool Same(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The length (2 to 4) of the UTF-8 sequence at p, a byte from 0x80, with its code point; 0 when the buffer
// ends inside a sequence that may still be valid; -1 when it is not UTF-8 or is U+FFFE or U+FFFF, which
// XML does not allow.
int Utf8(const char* p, const char* end, uint32_t& point) {
    char32_t c = 0;
    const int n = DecodeUtf8(p, end, c);
    point = c;
    return n > 0 && (c == 0xFFFE || c == 0xFFFF) ? -1 : n;
}

bool XmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool NameStartPoint(uint32_t c) {
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool NamePoint(uint32_t c) {
    return NameStartPoint(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// When the unfinished tail of a chunk is carried, this much of the next chunk is added to it at first, and
// as much as the carry already holds each time after: a tag cut in two costs a small copy, and a huge one is
// rescanned a bounded number of times.
constexpr size_t kCarryStep = 4096;

} // namespace

TSheetScanner::TSheetScanner(THandler& handler) : FHandler(handler) {
    FStack.reserve(32);
    FStackNames.reserve(256);
}

bool TSheetScanner::Parse(const char* data, size_t length, bool final) {
    if (FFailed || FStopped)
        return false;
    if (FFinished) {
        FailAt("data after the final chunk", FOffset);
        return false;
    }
    static const char kNothing = 0;
    if (!data) {
        data = &kNothing;
        length = 0;
    }
    try {
        size_t used = 0;
        // A construct cut by the end of the last chunk is finished in the carry, and scanning goes on in the
        // chunk itself from where that construct ended.
        while (!FCarry.empty()) {
            const size_t kept = FCarry.size();
            const size_t take = std::min(length - used, std::max(kept, kCarryStep));
            const bool last = final && used + take == length;
            if (take == 0 && !last)
                return true;
            // A tag cannot end before a '>' nor a reference before a ';': while none comes, the carry grows
            // without being scanned again, so that a long tag fed in small chunks does not cost their square.
            // Past nine bytes a carried '<' is a tag or a processing instruction, which ends with '>' too:
            // every other kind of markup is told apart by then.
            const char awaited = FMode != TMode::Content         ? 0
                                 : FCarry[0] == '&'              ? ';'
                                 : FCarry[0] == '<' && kept >= 9 ? '>'
                                                                 : 0;
            FCarry.append(data + used, take);
            used += take;
            if (awaited && !last && kept < kMaxTag && !std::memchr(data + used - take, awaited, take))
                continue;
            const char* begin = FCarry.data();
            const char* stop = Scan(begin, begin + FCarry.size(), last);
            if (FFailed || FStopped)
                return false;
            FOffset += static_cast<uint64_t>(stop - begin);
            const size_t left = FCarry.size() - static_cast<size_t>(stop - begin);
            if (left <= take) {
                used -= left;
                FCarry.clear();
                break;
            }
            FCarry.erase(0, static_cast<size_t>(stop - begin));
        }
        const char* begin = data + used;
        const char* stop = Scan(begin, data + length, final);
        if (FFailed || FStopped)
            return false;
        FOffset += static_cast<uint64_t>(stop - begin);
        FCarry.assign(stop, data + length);
        if (final) {
            Finish();
            if (FFailed)
                return false;
            FFinished = true;
        }
        return true;
    } catch (const std::bad_alloc&) {
        FFailed = true;
        FStatus = TScanStatus::OutOfMemory;
        FErrorOffset = FOffset;
        FError = "out of memory at byte " + std::to_string(FOffset);
        return false;
    } catch (...) {
        // The handler's own exception goes on to the caller; the scanner is left where nothing can resume it.
        FFailed = true;
        if (FError.empty()) {
            FStatus = TScanStatus::HandlerFailed;
            FError = "the handler failed";
        }
        throw;
    }
}

const char* TSheetScanner::Scan(const char* p, const char* end, bool final) {
    FBegin = p;
    if (!FStarted) {
        // A byte order mark may start the input; it is not text before the root element.
        static constexpr char kBom[] = "\xEF\xBB\xBF";
        const size_t have = std::min<size_t>(static_cast<size_t>(end - p), 3);
        if (have == 0)
            return p;
        if (std::memcmp(p, kBom, have) == 0) {
            if (have < 3 && !final)
                return p;
            if (have == 3) {
                p += 3;
                FDeclarationAt = 3;
            }
        }
        FStarted = true;
    }
    if (FAfterCR && p < end) {
        FAfterCR = false;
        if (*p == '\n')
            ++p;
    }
    while (p < end) {
        const char* next = nullptr;
        switch (FMode) {
        case TMode::Content:
            if (*p == '<')
                next = Markup(p, end);
            else if (FStack.empty())
                next = Outside(p, end);
            else
                next = Chars<false>(p, end, final);
            break;
        case TMode::CData:
            next = Chars<true>(p, end, final);
            break;
        case TMode::Comment:
            next = SkipUntil("-->", p, end);
            break;
        case TMode::Instruction:
            next = SkipUntil("?>", p, end);
            break;
        }
        if (!next)
            return FFailed || FStopped || !FShort ? p : Incomplete(FShort, end, final);
        p = next;
    }
    return p;
}

const char* TSheetScanner::Incomplete(const char* at, const char* end, bool final) {
    FShort = nullptr;
    if (final) {
        const char* what = "unexpected end of data";
        if (at < end && static_cast<unsigned char>(*at) >= 0x80)
            what = "truncated UTF-8 sequence";
        else if (FMode == TMode::Comment)
            what = "unclosed comment";
        else if (FMode == TMode::CData)
            what = "unclosed CDATA section";
        else if (FMode == TMode::Instruction)
            what = "unclosed processing instruction";
        else if (at < end && *at == '<')
            what = end - at > 1 && at[1] == '?' ? "unclosed processing instruction" : "unclosed tag";
        else if (at < end && *at == '&')
            what = "unclosed reference";
        Fail(what, at);
        return at;
    }
    if (static_cast<size_t>(end - at) > kMaxTag)
        Fail("markup longer than allowed", at);
    return at;
}

const char* TSheetScanner::Short(const char* at) {
    FShort = at;
    return nullptr;
}

const char* TSheetScanner::Fail(const char* what, const char* at) {
    FailAt(what, FOffset + static_cast<uint64_t>(at - FBegin));
    return nullptr;
}

void TSheetScanner::FailAt(std::string what, uint64_t offset) {
    FFailed = true;
    FShort = nullptr;
    FStatus = FDoctype ? TScanStatus::Doctype : TScanStatus::Malformed;
    FErrorOffset = offset;
    FError = std::move(what) + " at byte " + std::to_string(offset);
}

TScanResult TSheetScanner::Result() const {
    if (FStatus != TScanStatus::Ok)
        return {FStatus, FErrorOffset, FError};
    if (FStopped)
        return {TScanStatus::Stopped, 0, {}};
    return {};
}

bool TSheetScanner::Emit(const char* text, size_t length) {
    if (length == 0)
        return true;
    FHandler.Text(text, length);
    return !FStopped;
}

void TSheetScanner::Finish() {
    if (FMode == TMode::Comment) {
        FailAt("unclosed comment", FOffset);
    } else if (FMode == TMode::CData) {
        FailAt("unclosed CDATA section", FOffset);
    } else if (FMode == TMode::Instruction) {
        FailAt("unclosed processing instruction", FOffset);
    } else if (!FStack.empty()) {
        const TOpen open = FStack.back();
        FailAt(open.length <= 64 ? "unclosed element <" + FStackNames.substr(open.offset, open.length) + ">"
                                 : std::string("unclosed element"),
               FOffset);
    } else if (!FRootSeen) {
        FailAt("no root element", FOffset);
    }
}

// Whitespace around the root element is allowed and not reported; anything else there is an error.
const char* TSheetScanner::Outside(const char* p, const char* end) {
    while (p < end && (Class(*p) & kSpace))
        ++p;
    if (p < end && *p != '<')
        return Fail(FRootDone ? "content after the root element" : "content before the root element", p);
    return p;
}

const char* TSheetScanner::Markup(const char* p, const char* end) {
    if (end - p < 2)
        return Short(p);
    switch (p[1]) {
    case '/':
        return EndTag(p, end);
    case '?':
        return Instruction(p, end);
    case '!': {
        static constexpr std::string_view kComment = "<!--", kCData = "<![CDATA[", kDoctype = "<!DOCTYPE";
        const std::string_view have(p, std::min<size_t>(static_cast<size_t>(end - p), kCData.size()));
        if (have.starts_with(kComment)) {
            FMode = TMode::Comment;
            return p + kComment.size();
        }
        if (have.starts_with(kCData)) {
            if (FStack.empty())
                return Fail("CDATA section outside the root element", p);
            FMode = TMode::CData;
            return p + kCData.size();
        }
        if (have.starts_with(kDoctype)) {
            // A worksheet never has one; refusing it refuses every entity it could declare.
            FDoctype = true;
            return Fail("document type declaration", p);
        }
        if (kComment.starts_with(have) || kCData.starts_with(have) || kDoctype.starts_with(have))
            return Short(p);
        return Fail("malformed markup", p);
    }
    default:
        return StartTag(p, end);
    }
}

// A byte the comment and instruction loops stopped at for a look: a UTF-8 sequence or a forbidden character.
const char* TSheetScanner::CheckChar(const char* p, const char* end) {
    if (static_cast<unsigned char>(*p) < 0x80)
        return Fail("invalid character", p);
    uint32_t point;
    const int n = Utf8(p, end, point);
    if (n == 0)
        return Short(p);
    return n < 0 ? Fail("invalid UTF-8", p) : p + n;
}

// Moves to the next `mark`, checking every character passed over: the mark, end when
// the buffer ends first, null on a character that is not allowed (or cut short).
const char* TSheetScanner::SeekChecked(char mark, const char* p, const char* end) {
    for (;;) {
        while (p < end && *p != mark && !(Class(*p) & kCheck))
            ++p;
        if (p == end || *p == mark)
            return p;
        p = CheckChar(p, end);
        if (!p)
            return nullptr;
    }
}

// Skips to the end of a comment ("-->") or an instruction ("?>"); in a comment "--" may only close it.
const char* TSheetScanner::SkipUntil(std::string_view close, const char* p, const char* end) {
    for (;; ++p) {
        p = SeekChecked(close[0], p, end);
        if (!p || p == end)
            return p;
        if (static_cast<size_t>(end - p) < close.size())
            return Short(p);
        if (p[1] == close[1]) {
            if (close.size() == 3 && p[2] != close[2])
                return Fail("'--' inside a comment", p);
            FMode = TMode::Content;
            return p + close.size();
        }
    }
}

// "<?target": the target must be a name, and "xml" is the XML declaration, allowed only at the very start.
const char* TSheetScanner::Instruction(const char* p, const char* end) {
    const char* limit = static_cast<size_t>(end - p) > kMaxTag ? p + kMaxTag : end;
    auto more = [&]() -> const char* {
        if (FFailed)
            return nullptr;
        return limit < end ? Fail("a processing instruction longer than allowed", p) : Short(p);
    };
    const char* target = p + 2;
    const char* q = ScanName<false>(target, limit, "invalid processing instruction target", nullptr);
    if (!q)
        return more();
    if (q - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
        if (std::memcmp(target, "xml", 3) != 0)
            return Fail("reserved processing instruction target", target);
        if (FOffset + static_cast<uint64_t>(p - FBegin) != FDeclarationAt)
            return Fail("XML declaration not at the start", p);
        return Declaration(p, q, limit, end);
    }
    if (*q == '?') {
        if (q + 1 == limit)
            return more();
        if (q[1] != '>')
            return Fail("malformed processing instruction", q);
        return q + 2;
    }
    if (!(Class(*q) & kSpace))
        return Fail("malformed processing instruction", q);
    FMode = TMode::Instruction;
    return q + 1;
}

// <?xml version="1.0" encoding="UTF-8" standalone="yes"?>: checked as expat checks it. The encoding it names
// is not used: the input is read as UTF-8, as expat was told to.
const char* TSheetScanner::Declaration(const char* p, const char* q, const char* limit, const char* end) {
    auto more = [&]() -> const char* {
        return limit < end ? Fail("an XML declaration longer than allowed", p) : Short(p);
    };
    auto bad = [&](const char* at) { return Fail("malformed XML declaration", at); };
    int seen = 0; // 1 after version, 2 after encoding, 3 after standalone
    for (;;) {
        const char* space = q;
        while (q < limit && (Class(*q) & kSpace))
            ++q;
        if (q == limit)
            return more();
        if (*q == '?') {
            if (q + 1 == limit)
                return more();
            return q[1] == '>' && seen > 0 ? q + 2 : bad(q);
        }
        if (q == space)
            return bad(q);
        const char* key = q;
        while (q < limit && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')))
            ++q;
        const std::string_view name(key, static_cast<size_t>(q - key));
        while (q < limit && (Class(*q) & kSpace))
            ++q;
        if (q == limit)
            return more();
        if (*q != '=')
            return bad(q);
        ++q;
        while (q < limit && (Class(*q) & kSpace))
            ++q;
        if (q == limit)
            return more();
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            return bad(q);
        const char* value = ++q;
        while (q < limit && *q != quote) {
            const char c = *q;
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_'))
                return bad(q);
            ++q;
        }
        if (q == limit)
            return more();
        const std::string_view text(value, static_cast<size_t>(q - value));
        ++q;
        if (name == "version" && seen == 0)
            seen = 1;
        else if (name == "encoding" && seen == 1 && !text.empty() &&
                 ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z'))
            seen = 2;
        else if (name == "standalone" && (seen == 1 || seen == 2) && (text == "yes" || text == "no"))
            seen = 3;
        else
            return bad(key);
    }
}

// A reference at p ('&'): its character goes to out (at most 4 bytes, never more than the reference's own
// length).
const char* TSheetScanner::Reference(const char* p, const char* end, char* out, size_t& length) {
    const char* q = p + 1;
    if (q == end)
        return Short(p);
    if (*q == '#') {
        ++q;
        uint32_t base = 10;
        if (q < end && *q == 'x') {
            base = 16;
            ++q;
        }
        const char* digits = q;
        const char* limit = static_cast<size_t>(end - p) > kMaxTag ? p + kMaxTag : end;
        uint32_t value = 0;
        for (; q < limit; ++q) {
            const auto c = static_cast<unsigned char>(*q);
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                digit = (c | 0x20u) - 'a' + 10;
            else
                break;
            if (value <= 0x10FFFF) // past that it is refused anyway; leading zeros are allowed
                value = value * base + digit;
        }
        if (q == limit)
            return limit < end ? Fail("a reference longer than allowed", p) : Short(p);
        if (*q != ';' || q == digits)
            return Fail("malformed character reference", p);
        if (!XmlChar(value))
            return Fail("reference to a character XML does not allow", p);
        length = EncodeUtf8(value, out);
        return q + 1;
    }
    // Only the five entities XML predefines: there is no document type to declare others.
    for (size_t i = 0; i <= 4; ++i) {
        if (q + i == end)
            return Short(p);
        if (q[i] != ';')
            continue;
        const std::string_view name(q, i);
        const char c = name == "amp"    ? '&'
                       : name == "lt"   ? '<'
                       : name == "gt"   ? '>'
                       : name == "quot" ? '"'
                       : name == "apos" ? '\''
                                        : 0;
        if (!c)
            break;
        out[0] = c;
        length = 1;
        return q + i + 1;
    }
    return Fail("undefined entity or malformed reference", p);
}

template <bool InCData> const char* TSheetScanner::Chars(const char* p, const char* end, bool final) {
    constexpr uint8_t stopAt = InCData ? kCDataStop : kTextStop;
    const char* run = p;
    // Text before an error is still reported, so that what a handler sees does not depend on the chunks.
    auto fail = [&](const char* what) {
        return Emit(run, static_cast<size_t>(p - run)) ? Fail(what, p) : nullptr;
    };
    for (;;) {
        while (p < end && !(Class(*p) & stopAt))
            ++p;
        if (p == end)
            return Emit(run, static_cast<size_t>(p - run)) ? p : nullptr;
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            uint32_t point;
            const int n = Utf8(p, end, point);
            if (n > 0) {
                p += n;
                continue;
            }
            if (n < 0)
                return fail("invalid UTF-8");
            return Emit(run, static_cast<size_t>(p - run)) ? Short(p) : nullptr;
        }
        switch (c) {
        case '<':
            return Emit(run, static_cast<size_t>(p - run)) ? p : nullptr;
        case '&': {
            if (!Emit(run, static_cast<size_t>(p - run)))
                return nullptr;
            char decoded[4];
            size_t n = 0;
            const char* next = Reference(p, end, decoded, n);
            if (!next || !Emit(decoded, n))
                return nullptr;
            p = run = next;
            continue;
        }
        case '\r':
            // A line end is a line feed whatever the file was written with.
            if (!Emit(run, static_cast<size_t>(p - run)) || !Emit("\n", 1))
                return nullptr;
            ++p;
            if (p == end)
                FAfterCR = true;
            else if (*p == '\n')
                ++p;
            run = p;
            continue;
        case ']':
            if (end - p < 3) {
                // "]]>" may be cut by the end of the chunk.
                if (!final && (end - p == 1 || p[1] == ']'))
                    return Emit(run, static_cast<size_t>(p - run)) ? Short(p) : nullptr;
                ++p;
                continue;
            }
            if (p[1] != ']' || p[2] != '>') {
                ++p;
                continue;
            }
            if (!InCData)
                return fail("']]>' in text");
            if (!Emit(run, static_cast<size_t>(p - run)))
                return nullptr;
            FMode = TMode::Content;
            return p + 3;
        default:
            return fail("invalid character");
        }
    }
}

// The end of the name at p; with Copy it also goes to out, NUL-terminated, a byte at a time as it is checked
// (names are short: a call to memcpy would cost more). Out is not a reference, so that the caller's write
// pointer can stay in a register: it moves on by the name's length and one.
template <bool Copy>
const char* TSheetScanner::ScanName(const char* p, const char* end, const char* what, char* out) {
    bool first = true;
    for (;;) {
        if (p == end)
            return Short(p);
        if (static_cast<unsigned char>(*p) < 0x80) {
            if (!(Class(*p) & (first ? kNameStart : kNameChar))) {
                if (first)
                    return Fail(what, p);
                if constexpr (Copy)
                    *out++ = 0;
                return p;
            }
            first = false;
            do {
                if constexpr (Copy)
                    *out++ = *p;
                ++p;
            } while (p < end && (Class(*p) & kNameChar));
            continue;
        }
        uint32_t point;
        const int n = Utf8(p, end, point);
        if (n == 0)
            return Short(p);
        if (n < 0)
            return Fail("invalid UTF-8", p);
        if (!(first ? NameStartPoint(point) : NamePoint(point)))
            return Fail(what, p);
        for (int i = 0; i < n; ++i) {
            if constexpr (Copy)
                *out++ = *p;
            ++p;
        }
        first = false;
    }
}

bool TSheetScanner::DuplicateAttribute() {
    const size_t count = FAtts.size() / 2;
    if (count <= 16) {
        for (size_t i = 1; i < count; ++i)
            for (size_t j = 0; j < i; ++j)
                if (FAtts[2 * i][0] == FAtts[2 * j][0] && std::strcmp(FAtts[2 * i], FAtts[2 * j]) == 0)
                    return true;
        return false;
    }
    // A hostile tag may hold thousands of attributes: sorting keeps that from costing their square.
    FNames.clear();
    for (size_t i = 0; i < count; ++i)
        FNames.emplace_back(FAtts[2 * i]);
    std::sort(FNames.begin(), FNames.end());
    return std::adjacent_find(FNames.begin(), FNames.end()) != FNames.end();
}

const char* TSheetScanner::StartTag(const char* p, const char* end) {
    if (FStack.empty() && FRootDone)
        return Fail("a second root element", p);
    // A tag is parsed whole from the buffer; what it decodes to is never longer than it is, so one buffer as
    // large as the rest of the chunk (at most kMaxTag) holds it without a check per byte.
    const size_t room = std::min(static_cast<size_t>(end - p), kMaxTag);
    const char* limit = p + room;
    if (FTag.size() < room + 2)
        FTag.resize(room + 2);
    auto more = [&]() -> const char* {
        if (FFailed)
            return nullptr;
        if (limit < end)
            return Fail("a tag longer than allowed", p);
        return Short(p);
    };
    char* w = FTag.data();
    FAtts.clear();
    const char* name = w;
    const char* q = ScanName<true>(p + 1, limit, "invalid element name", w);
    if (!q)
        return more();
    const auto nameLength = static_cast<size_t>(q - (p + 1));
    w += nameLength + 1;
    bool empty = false;
    for (;;) {
        const char* space = q;
        while (q < limit && (Class(*q) & kSpace))
            ++q;
        if (q == limit)
            return more();
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == limit)
                return more();
            if (q[1] != '>')
                return Fail("malformed tag", q);
            q += 2;
            empty = true;
            break;
        }
        if (q == space)
            return Fail(*q == '<' ? "'<' inside a tag" : "malformed tag", q);
        FAtts.push_back(w);
        const char* attribute = q;
        q = ScanName<true>(q, limit, *q == '<' ? "'<' inside a tag" : "invalid attribute name", w);
        if (!q)
            return more();
        w += q - attribute + 1;
        while (q < limit && (Class(*q) & kSpace))
            ++q;
        if (q == limit)
            return more();
        if (*q != '=')
            return Fail("attribute without a value", q);
        ++q;
        while (q < limit && (Class(*q) & kSpace))
            ++q;
        if (q == limit)
            return more();
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            return Fail("attribute value without quotes", q);
        ++q;
        FAtts.push_back(w);
        for (;;) {
            while (q < limit && !(Class(*q) & kValueStop))
                *w++ = *q++;
            if (q == limit)
                return more();
            const char c = *q;
            if (c == quote) {
                ++q;
                break;
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                uint32_t point;
                const int n = Utf8(q, limit, point);
                if (n == 0)
                    return more();
                if (n < 0)
                    return Fail("invalid UTF-8", q);
                std::memcpy(w, q, static_cast<size_t>(n));
                w += n;
                q += n;
                continue;
            }
            switch (c) {
            case '"':
            case '\'':
                *w++ = c;
                ++q;
                break;
            case '<':
                return Fail("'<' in an attribute value", q);
            case '&': {
                size_t n = 0;
                const char* next = Reference(q, limit, w, n);
                if (!next)
                    return more();
                w += n;
                q = next;
                break;
            }
            case '\r':
                // As in any attribute without a declared type: a line end, tab or line feed is one space.
                *w++ = ' ';
                if (++q == limit)
                    return more();
                if (*q == '\n')
                    ++q;
                break;
            case '\t':
            case '\n':
                *w++ = ' ';
                ++q;
                break;
            default:
                return Fail("invalid character", q);
            }
        }
        *w++ = 0;
    }
    if (FAtts.size() > 2 && DuplicateAttribute())
        return Fail("duplicate attribute", p);
    FAtts.push_back(nullptr);
    if (FStack.size() >= kMaxDepth)
        return Fail("elements nested deeper than allowed", p);
    if (!empty) {
        if (FStackNames.size() + nameLength + 1 > kMaxTag)
            return Fail("open element names longer than allowed", p);
        FStack.push_back({static_cast<uint32_t>(FStackNames.size()), static_cast<uint32_t>(nameLength)});
        for (size_t i = 0; i <= nameLength; ++i) // no call to memcpy for a name of a few bytes
            FStackNames.push_back(name[i]);
    }
    FRootSeen = true;
    FHandler.Start(name, FAtts.data());
    if (FStopped)
        return nullptr;
    if (empty) {
        FHandler.End(name);
        if (FStopped)
            return nullptr;
        if (FStack.empty())
            FRootDone = true;
    }
    return q;
}

const char* TSheetScanner::EndTag(const char* p, const char* end) {
    if (FStack.empty())
        return Fail("end tag without a start tag", p);
    const TOpen open = FStack.back();
    const char* name = FStackNames.data() + open.offset;
    const char* q = p + 2;
    const auto have = static_cast<size_t>(end - q);
    if (have <= open.length)
        return Same(q, name, have) ? Short(p) : Fail("mismatched tag", p);
    if (!Same(q, name, open.length) || NameByte(q[open.length]))
        return Fail("mismatched tag", p);
    q += open.length;
    const char* limit = static_cast<size_t>(end - p) > kMaxTag ? p + kMaxTag : end;
    while (q < limit && (Class(*q) & kSpace))
        ++q;
    if (q >= limit)
        return limit < end ? Fail("a tag longer than allowed", p) : Short(p);
    if (*q != '>')
        return Fail("malformed end tag", q);
    FHandler.End(name);
    if (FStopped)
        return nullptr;
    FStack.pop_back();
    FStackNames.resize(open.offset);
    if (FStack.empty())
        FRootDone = true;
    return q + 1;
}

} // namespace talvex
