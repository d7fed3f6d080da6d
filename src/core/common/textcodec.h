#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvex {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Invalid sequences become U+FFFD, one for each byte that starts none.
std::string RepairUtf8(std::string_view bytes);
// Counts the valid sequences of more than one byte and the bytes that begin no valid sequence.
void Utf8Census(std::string_view bytes, size_t& multibyte, size_t& invalid);
// Every byte above 0x7F is a GBK lead byte followed by a trail byte.
bool IsPlausibleGbk(std::string_view bytes);

// GBK stands for the workstation's ANSI code page. Characters that GBK lacks
// become "?", as the platform's conversion does; undecodable GBK bytes become U+FFFD.
std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
// Bytes in the named character set (a MIME or HTML charset name) as UTF-8, unconvertible
// sequences replaced; false for a name this system does not know.
bool CharsetToUtf8(std::string_view bytes, std::string_view charset, std::string& utf8);

enum class TByteOrderMark { None, Utf8, Utf16LE, Utf16BE };
// Also gives the number of bytes the mark takes.
TByteOrderMark DetectBom(std::string_view bytes, size_t* markLength = nullptr);

// Text files written by the platform are GBK; files edited on Linux are UTF-8,
// with or without a byte-order mark. UTF-16 files carry a mark.
std::string DecodeTextFile(std::string_view bytes, bool* wasUtf8 = nullptr);

std::u16string Utf8ToUtf16(std::string_view utf8);  // invalid sequences become U+FFFD
std::string Utf16ToUtf8(std::u16string_view utf16); // lone surrogates become U+FFFD

// Length in UTF-16 code units, the way the platform counts characters.
size_t Utf16Length(std::string_view utf8);

std::string Trim(std::string_view text); // ASCII blanks and control characters
std::string LowerAscii(std::string_view text);
// The same in place, over size bytes at text.
void LowerAsciiInPlace(char* text, size_t size);
bool SameTextAscii(std::string_view a, std::string_view b) noexcept; // case-insensitive for ASCII letters

// Hash and equality of names that differ only in ASCII letter case, for unordered
// containers looked up with a string_view: no lowered copy per lookup.
struct TAsciiCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept;
};
struct TAsciiCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return SameTextAscii(a, b); }
};

} // namespace talvex
