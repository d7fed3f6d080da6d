#pragma once

#include <cstdint>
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

// A request's parameters as (name, value) pairs, in the order the service lists them:
// TQuery(site, "/Service.nd").Text("name", name).Int("gender", 1).Act("insertResume").Url().
// Each value is converted by its kind, so a value cannot land in another's place.
class TQuery {
public:
    // Parameters after the address's "?"; the first goes without "&".
    TQuery(const std::string& site, const char* path) : FText(site + path + "?"), FAmpersand(false) {}
    // Parameters of a form body or a tail, each as "&name=value".
    TQuery() = default;

    TQuery& Text(const char* name, const std::string& value) { return Raw(name, EncodeParam(value)); }
    TQuery& Int(const char* name, int64_t value) { return Raw(name, IntParam(value)); }
    TQuery& Id(const char* name, double value) { return Raw(name, IdParam(value)); }
    TQuery& Act(const char* value) { return Raw("act", value); }
    // A value already in the form the service reads.
    TQuery& Raw(const char* name, const std::string& value);

    const std::string& Url() const { return FText; }

private:
    std::string FText;
    bool FAmpersand = true; // before the next parameter
};

} // namespace talvex
