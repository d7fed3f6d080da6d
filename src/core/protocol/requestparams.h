#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/datetime.h"

namespace talvex {

// A text argument: UTF-8 bytes, letters, digits and *@._-$!'() as they are, a
// space as "+", every other byte as %XX. Texts made only of letters, digits
// and -_. therefore go out unchanged.
std::string EncodeParam(const std::string& text);
// A whole number ("%d").
std::string IntParam(int64_t value);
// An identifier number ("%g"): up to 15 significant digits, no trailing zeros,
// "." whatever the locale; whole numbers below 10^15 as plain digits.
std::string IdParam(double value);
// A date: the default text when the date is not later than 1900-01-01 00:00,
// else the date in the format (yyyy, mm, dd, hh, nn, ss).
std::string DateToParam(const std::string& format, const std::string& defaultText, TDateTime value);

// Puts the arguments, already converted, in place of the template's %s, %d and
// %g, in order.
std::string FillTemplate(const char* tmpl, std::initializer_list<std::string> args);

} // namespace talvex
