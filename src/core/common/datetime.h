#pragma once

#include <functional>
#include <string>

namespace talvex {

// Days since 1899-12-30 00:00; the fraction is the time of day. 0 means "no date".
using TDateTime = double;

struct TDateParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDateTime(const TDateParts& parts); // the parts must be valid
TDateParts DecodeDateTime(TDateTime value);        // rounded to the millisecond

// The local clock. Tests replace it; an empty function restores the system clock.
using TClockFunc = std::function<TDateTime()>;
void SetClock(TClockFunc clock);
TDateTime Now();
TDateTime Today(); // Now() without its time of day

std::string FormatDate(TDateTime value);     // "yyyy-mm-dd"
std::string FormatDateTime(TDateTime value); // "yyyy-mm-dd hh:mm:ss", or "yyyy-mm-dd" at midnight
std::string FormatTime(TDateTime value);     // "hh:mm:ss"

// Reads "year-month-day" with "-" as separator and an optional time of day
// ("hh:mm" or "hh:mm:ss", after a space or a "T"). A year of one or two digits
// is taken in the window of fifty years around the current year.
bool TryParseDateTime(const std::string& text, TDateTime& result);
// Reads "hh:mm[:ss]".
bool TryParseTime(const std::string& text, TDateTime& result);

} // namespace talvex
