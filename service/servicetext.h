#pragma once

// The stand-in service's own small text helpers. It shares none with the client's core, so
// that a fault in the client's parsing cannot hide behind the same code on both ends of a test.
#include <cstdint>
#include <string>
#include <string_view>

namespace talvex::service {

// Without the bytes up to a space (control characters included) at either end.
std::string Trim(std::string_view text);
std::string LowerAscii(std::string_view text);
// A whole number, an optional "+" or "-" and digits only; false for anything else or out of range.
bool TryParseInteger(const std::string& text, int64_t& result);
// A date as the service stores it, "yyyy-mm-dd", from "y-m-d" with a four-digit year and a
// day the calendar has, optionally followed by a time ("hh:mm" or "hh:mm:ss", after a space
// or a "T") that is checked and dropped. Empty for anything else.
std::string StrictDate(std::string_view text);
// The MD5 of the text's GBK bytes in lowercase hex, as the client sends a password.
std::string Md5HexOfGbk(const std::string& text);

} // namespace talvex::service
