/*
 * Tests the date-time and variant helpers. A TDateTime counts days from 1899-12-30 in its whole
 * part and holds the time of day in its fraction. Parsing, formatting, and the clock behind Now
 * and Today all work on that value. TVariant converts between empty, null, integers, floats,
 * booleans, dates and text. TClockGuard installs a fixed clock for one scope and restores the real
 * one on exit.
 */
#include <gtest/gtest.h>

#include "common/datetime.h"
#include "common/variant.h"
#include "support/testdate.h"

using namespace talvex;
using talvex::test::Date;

namespace {

// The destructor resets the clock even when an assertion ends a test early, so a fixed time never
// leaks into later tests.
struct TClockGuard {
    explicit TClockGuard(TDateTime now) {
        SetClock([now] { return now; });
    }
    ~TClockGuard() { SetClock(nullptr); }
};

} // namespace

// Day 0 is 1899-12-30 and 1899-12-31 is day 1, so 1900-01-01 is day 2. 1900-03-01 is day 61
// because there is no 1900-02-29 in between.
TEST(DateTime, SerialsCountDaysFrom18991230) {
    struct {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0},   {1900, 1, 1, 2},    {1900, 3, 1, 61},        {2000, 2, 29, 36585},
        {2012, 5, 3, 41032}, {1899, 12, 29, -1}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(Date(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        const TDateParts p = DecodeDateTime(c.serial);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
    }
}

// 1900 is not a leap year, being a century not divisible by 400, while 2000 is. Month 13, April 31
// and year 0 are refused.
TEST(DateTime, InvalidDatesAreRefused) {
    TDateTime r;
    for (auto [y, m, d] : {std::tuple{2013, 2, 29}, {2012, 13, 1}, {2012, 4, 31}, {0, 1, 1}, {1900, 2, 29}})
        EXPECT_FALSE(TryEncodeDate(y, m, d, r)) << y << "-" << m << "-" << d;
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, r));
}

TEST(DateTime, TimeOfDayIsTheFraction) {
    // 0.5 of a day is 12:00, and 1/24/60*30 adds 30 minutes, giving 12:30:00. A value with no
    // fraction formats as the date alone.
    const TDateTime t = Date(2012, 5, 3) + 0.5 + 1.0 / 24 / 60 * 30;
    EXPECT_EQ(FormatDateTime(t), "2012-05-03 12:30:00");
    EXPECT_EQ(FormatDate(t), "2012-05-03");
    EXPECT_EQ(FormatTime(t), "12:30:00");
    EXPECT_EQ(FormatDateTime(Date(2012, 5, 3)), "2012-05-03");
    // Before the epoch the day counts down while the time of day counts up.
    TDateParts p{1899, 12, 29, 6, 0, 0, 0};
    // The date 1899-12-29 is day -1, and 06:00 is a quarter day, so the encoding is -1 - 0.25 =
    // -1.25.
    EXPECT_DOUBLE_EQ(EncodeDateTime(p), -1.25);
    EXPECT_EQ(FormatDateTime(-1.25), "1899-12-29 06:00:00");
}

// With the clock fixed in 2026, "12" reads as 2012 and "85" as 1985. Only '-' separates the date.
// A space or T may precede the time, and seconds are optional. Impossible dates, hours past 23,
// missing parts and trailing text all fail.
TEST(DateTime, ParsesYearMonthDayWithOptionalTime) {
    TClockGuard clock(Date(2026, 12, 12));
    struct {
        const char* text;
        bool ok;
        const char* expected;
    } cases[] = {
        {"2012-5-3", true, "2012-05-03"},
        {"2012-05-03 08:30:00", true, "2012-05-03 08:30:00"},
        {"2012-05-03T08:30:00", true, "2012-05-03 08:30:00"},
        {"2012-05-03 08:30", true, "2012-05-03 08:30:00"},
        {"12-5-3", true, "2012-05-03"},
        {"85-1-1", true, "1985-01-01"},
        {"2012-02-30", false, ""},
        {"2012-5", false, ""},
        {"2012/5/3", false, ""},
        {"abc", false, ""},
        {"2012-5-3 25:00", false, ""},
        {"2012-5-3x", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // r starts at -1, so a success that failed to write r would show in the formatted result.
        TDateTime r = -1;
        EXPECT_EQ(TryParseDateTime(c.text, r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(FormatDateTime(r), c.expected) << c.text;
        }
    }
}

TEST(DateTime, TestsCanSetTheClock) {
    TClockGuard clock(Date(2024, 2, 29) + 0.75);
    EXPECT_EQ(FormatDateTime(Now()), "2024-02-29 18:00:00");
    EXPECT_EQ(Today(), Date(2024, 2, 29));
}

// Empty and null both convert to empty text, zero and false, yet a null does not equal an empty
// text.
TEST(Variant, EmptyAndNullReadAsEmptyTextOrZero) {
    for (const TVariant& v : {TVariant(), TVariant::Null()}) {
        EXPECT_EQ(v.AsString(), "");
        EXPECT_EQ(v.AsInteger(), 0);
        EXPECT_EQ(v.AsFloat(), 0.0);
        EXPECT_FALSE(v.AsBoolean());
        EXPECT_EQ(v.AsDateTime(), 0.0);
    }
    EXPECT_TRUE(TVariant().IsEmpty());
    EXPECT_TRUE(TVariant::Null().IsNull());
    EXPECT_FALSE(TVariant("") == TVariant::Null());
}

// Floats print in their shortest form with no trailing zeros. Booleans print as True and False. A
// date-time variant prints as FormatDateTime would.
TEST(Variant, TextForms) {
    struct {
        TVariant value;
        const char* text;
    } cases[] = {
        {TVariant(3000.0), "3000"},
        {TVariant(0.1), "0.1"},
        {TVariant(-2.5), "-2.5"},
        {TVariant(int64_t{123456789012345}), "123456789012345"},
        {TVariant(true), "True"},
        {TVariant(false), "False"},
        {TVariant::FromDateTime(41032.5), "2012-05-03 12:00:00"},
        {TVariant("文本"), "文本"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.AsString(), c.text) << "the variant of " << c.text;
}

// The TryAs readings report whether text is a number, while the As readings fall back to 0. "2.5"
// gives 2 and 3.5 gives 4. A comma is not a decimal point. "-1" counts as true.
TEST(Variant, StrictReadingsTellNumbersFromText) {
    int64_t n = 7;
    EXPECT_FALSE(TVariant("abc").TryAsInteger(n));
    EXPECT_EQ(TVariant("abc").AsInteger(), 0);
    EXPECT_TRUE(TVariant(" 42 ").TryAsInteger(n));
    EXPECT_EQ(n, 42);
    EXPECT_TRUE(TVariant("2.5").TryAsInteger(n));
    EXPECT_EQ(n, 2); // halves to even
    EXPECT_EQ(TVariant(3.5).AsInteger(), 4);
    double d;
    EXPECT_FALSE(TVariant("1,5").TryAsFloat(d));
    EXPECT_TRUE(TVariant("1e3").TryAsFloat(d));
    EXPECT_EQ(d, 1000.0);
    EXPECT_EQ(TVariant("2012-05-03").AsDateTime(), 41032.0);
    EXPECT_TRUE(TVariant("True").AsBoolean());
    EXPECT_TRUE(TVariant("-1").AsBoolean());
    EXPECT_FALSE(TVariant("0").AsBoolean());
}
