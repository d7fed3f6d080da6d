/*
 * Converts between civil dates and times and TDateTime, a double whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day. Negative values count days down while the
 * fraction still counts time up by its magnitude, so encoding and decoding both work on the sign
 * and magnitude separately. Dates pass through a day count from 1970-01-01 and are then shifted by
 * kEpochOffset. Now reads the system clock unless SetClock installed a replacement, and Today and
 * the two-digit-year window of TryParseDateTime both go through it. Parsing accepts "y-m-d" with
 * an optional "h:m[:s[.fff]]" and must consume the whole text.
 */
#include "datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace talvex {

namespace {

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day is the last day of the year; for example,
    // 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468=0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    // Reverses DaysFromCivil: doe is the day within a 400-year era (0 to 146096), and yoe strips
    // the leap days out of it before dividing by 365.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted at the end of the previous March-based year, so they move
    // to the next civil year.
    y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr long long kEpochOffset = -25569;

std::mutex clockMutex;
// An empty function means the system clock is used; the function is read and written only under
// clockMutex.
TClockFunc clockOverride;

TDateTime SystemNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // to_time_t drops the fraction of a second, so the milliseconds are taken from the same time
    // point.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    TDateParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,       local.tm_hour,
                 local.tm_min,         local.tm_sec,     static_cast<int>(ms)};
    return EncodeDateTime(p);
}

// Stops after maxDigits, so "12345" read with a limit of 4 gives 1234 and leaves pos on '5' for
// the caller to reject; returns false when there is no digit at all.
bool ReadNumber(const std::string& text, size_t& pos, int maxDigits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < maxDigits) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

// Parses "h:m[:s]" from pos to the end of text.
bool ParseClock(const std::string& text, size_t pos, TDateTime& time) {
    int h = 0, mi = 0, s = 0, digits = 0;
    if (!ReadNumber(text, pos, 2, h, digits) || pos >= text.size() || text[pos] != ':')
        return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, mi, digits))
        return false;
    int ms = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!ReadNumber(text, pos, 2, s, digits))
            return false;
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            int fraction = 0;
            if (!ReadNumber(text, pos, 3, fraction, digits))
                return false;
            // Scales by the count of digits read, so ".5" gives 500 ms and ".05" gives 50 ms.
            ms = fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
                ++pos; // finer than a millisecond is not kept
        }
    }
    // Any trailing character makes the whole text invalid.
    if (pos != text.size())
        return false;
    return TryEncodeTime(h, mi, s, ms, time);
}

} // namespace

bool IsValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 1900 is not a leap year (divisible by 100) and 2000 is (divisible by 400).
    const int limit = month == 2 && leap ? 29 : days[month - 1];
    return day <= limit;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (!IsValidDate(year, month, day))
        return false;
    // 1970-01-01 is day 0 from 1970, so 0 - (-25569) = 25569.
    result = static_cast<double>(
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return false;
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
    return true;
}

TDateTime EncodeDateTime(const TDateParts& p) {
    TDateTime date = 0, time = 0;
    TryEncodeDate(p.year, p.month, p.day, date);
    TryEncodeTime(p.hour, p.minute, p.second, p.msec, time);
    // Before 1899-12-30 the day counts down while the time of day still counts up.
    return date < 0 ? date - time : date + time;
}

TDateParts DecodeDateTime(TDateTime value) {
    TDateParts p;
    // trunc rounds toward zero and the fraction is taken by magnitude, which mirrors
    // EncodeDateTime: -1.25 gives day -1 (1899-12-29) at 06:00.
    double days = std::trunc(value);
    long long ms = std::llround(std::fabs(value - days) * 86400000.0);
    // Rounding can reach a whole day (for example 0.99999999999), so it carries one day away from
    // zero instead of giving hour 24.
    if (ms >= 86400000LL) {
        ms -= 86400000LL;
        days += value < 0 ? -1 : 1;
    }
    CivilFromDays(static_cast<long long>(days) + kEpochOffset, p.year, p.month, p.day);
    p.msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.second = static_cast<int>(ms % 60);
    ms /= 60;
    p.minute = static_cast<int>(ms % 60);
    p.hour = static_cast<int>(ms / 60);
    return p;
}

void SetClock(TClockFunc clock) {
    std::lock_guard lock(clockMutex);
    clockOverride = std::move(clock);
}

TDateTime Now() {
    {
        std::lock_guard lock(clockMutex);
        // The override runs while the non-recursive mutex is held, so it must not call Now or
        // SetClock.
        if (clockOverride)
            return clockOverride();
    }
    return SystemNow();
}

TDateTime Today() {
    TDateParts p = DecodeDateTime(Now());
    TDateTime d = 0;
    // Re-encodes only the date parts, which drops the time of day.
    TryEncodeDate(p.year, p.month, p.day, d);
    return d;
}

std::string FormatDate(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

std::string FormatTime(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    return buf;
}

std::string FormatDateTime(TDateTime value) {
    const TDateParts p = DecodeDateTime(value);
    // Milliseconds are ignored here, so 00:00:00.500 also prints as a date alone.
    if (p.hour == 0 && p.minute == 0 && p.second == 0)
        return FormatDate(value);
    return FormatDate(value) + " " + FormatTime(value);
}

bool TryParseDateTime(const std::string& text, TDateTime& result) {
    size_t pos = 0;
    int y = 0, m = 0, d = 0, yearDigits = 0, digits = 0;
    if (!ReadNumber(text, pos, 4, y, yearDigits) || pos >= text.size() || text[pos] != '-')
        return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, m, digits) || pos >= text.size() || text[pos] != '-')
        return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, d, digits))
        return false;
    // One- or two-digit years fall in the 100 years from 50 before the current year: if Now is in
    // 2030, the window starts at 1980, so 45 becomes 2045 and 85 becomes 1985.
    if (yearDigits <= 2) {
        const int currentYear = DecodeDateTime(Now()).year;
        const int windowStart = currentYear - 50;
        y += windowStart / 100 * 100;
        if (y < windowStart)
            y += 100;
    }
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(y, m, d, date))
        return false;
    // The separator is one or more spaces, a 'T', or spaces followed by a 'T'; a date with no time
    // keeps time 0.
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T')
            return false;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos < text.size() && text[pos] == 'T')
            ++pos;
        if (!ParseClock(text, pos, time))
            return false;
    }
    // Before 1899-12-30 the day counts down while the time of day still counts up.
    result = date < 0 ? date - time : date + time;
    return true;
}

bool TryParseTime(const std::string& text, TDateTime& result) {
    // Gives the time as a fraction of a day with no date part, so the result is always between 0
    // and 1.
    return ParseClock(text, 0, result);
}

} // namespace talvex
