// Today's date for the example in messages.
#include <gtest/gtest.h>

#include <cstdint>

#include "days.hpp"
#include "time.hpp"

namespace corvane {
namespace {

// All instants below are whole seconds, so adding day - 1 to a midnight gives the last second of
// the same date.
constexpr std::int64_t day = 86400;

// Seconds since the epoch at midnight UTC of a proleptic Gregorian date,
// counted independently of the code under test: whole days from 1970.
std::int64_t midnight(int year, int month, int d) {
    // Both loops count only completed units and stay empty for January 1970, so years before 1970
    // are out of range. For 2016-03-01: 46 years with 11 leap days give 16801, January and
    // February add 60, and 16861 * 86400 is 1456790400.
    std::int64_t days = 0;
    for (int y = 1970; y < year; ++y)
        days += date::is_leap_year(y) ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += date::days_in_month(year, m);
    // The day of the month counts from 1, so the first of a month adds no days.
    return (days + d - 1) * day;
}

// Both ends of a day must give the same date, because date_at drops the remainder of the division
// by 86400. The later rows cross the end of February in a leap year, a common century year and a
// leap century year.
TEST(Time, DateAtAGivenInstant) {
    struct Case {
        std::int64_t seconds;
        Date expected;
    } cases[] = {
        {1456790400, {2016, 3, 1}},
        {1456790400 + day - 1, {2016, 3, 1}},
        {midnight(2024, 2, 29), {2024, 2, 29}},
        {midnight(2024, 2, 29) + 12 * 3600, {2024, 2, 29}},
        {midnight(2024, 3, 1), {2024, 3, 1}},
        {midnight(2024, 12, 31) + day - 1, {2024, 12, 31}},
        {midnight(2025, 1, 1), {2025, 1, 1}},
        {midnight(2026, 12, 20), {2026, 12, 20}},
        // 2100 is not a leap year; 2400 is.
        {midnight(2100, 2, 28), {2100, 2, 28}},
        {midnight(2100, 2, 28) + day, {2100, 3, 1}},
        {midnight(2400, 2, 28) + day, {2400, 2, 29}},
        {midnight(2400, 2, 29) + day, {2400, 3, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(time::date_at(c.seconds), c.expected) << c.seconds;
    }
    // Ties the helper to a literal, so that a mistake in its counting cannot silently shift the
    // expected values above.
    EXPECT_EQ(midnight(2016, 3, 1), 1456790400);
}

TEST(Time, NoDateBeforeMarch2016) {
    // One second before the first accepted instant, which pins the bound as inclusive together
    // with the first row of the table above.
    EXPECT_EQ(time::date_at(1456790400 - 1), none);
    EXPECT_EQ(time::date_at(0), none);
    // No package name does not count as the test suite, so this case gets as far as the missing
    // clock.
    EXPECT_EQ(time::try_today_from(none, none), none);
}

// The package name is compared whole: "corvane-test", one letter shorter, still gets the real
// date.
TEST(Time, TheTestSuiteGetsTheFixedDate) {
    std::int64_t now = midnight(2026, 12, 20);
    EXPECT_EQ(time::try_today_from("corvane-tests", now), none);
    EXPECT_EQ(time::try_today_from("corvane-test", now), (Date{2026, 12, 20}));
    EXPECT_EQ(time::try_today_from("my-crate", now), (Date{2026, 12, 20}));
}

TEST(DateDisplay, PadsToFourAndTwoDigits) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Date{2025, 2, 25}).to_string(), "2025-02-25");
    EXPECT_EQ((Date{987, 1, 5}).to_string(), "0987-01-05");
    EXPECT_EQ((Date{0, 0, 0}).to_string(), "0000-00-00");
    // Four digits are a minimum width: 987 gains a zero, while 65535 keeps all five digits.
    // Nothing is validated either, as 0000-00-00 shows.
    EXPECT_EQ((Date{65535, 12, 31}).to_string(), "65535-12-31");
}

TEST(DateOrder, YearThenMonthThenDay) {
    EXPECT_LT((Date{2024, 12, 31}), (Date{2025, 1, 1}));
    EXPECT_LT((Date{2025, 1, 31}), (Date{2025, 2, 1}));
    // 255 and 256 differ in the high byte, so an ordering that looked at low bytes alone would
    // fail here.
    EXPECT_LT((Date{255, 12, 31}), (Date{256, 1, 1}));
    EXPECT_GT((Date{65535, 1, 1}), (Date{2025, 12, 31}));
    EXPECT_LE((Date{2025, 1, 1}), (Date{2025, 1, 1}));
    EXPECT_GE((Date{2025, 1, 2}), (Date{2025, 1, 1}));
    EXPECT_FALSE((Date{2025, 1, 2}) < (Date{2025, 1, 1}));
    EXPECT_EQ((Date{2025, 1, 1}), (Date{2025, 1, 1}));
    EXPECT_NE((Date{2025, 1, 1}), (Date{2025, 1, 2}));
    EXPECT_NE((Date{2025, 1, 1}), (Date{2025, 2, 1}));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// Day 0 is 1970-01-01 and earlier dates are negative. For 2000-02-29, 30 years with 7 leap days
// make 10957, and 59 more days give 11016.
TEST(DateDays, CountsDaysBothWays) {
    struct Case {
        Date date;
        std::int64_t days;
    } cases[] = {
        {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},        {{2000, 2, 29}, 11016}, {{2000, 3, 1}, 11017},
        {{2015, 5, 15}, 16570}, {{2024, 2, 29}, 19782},      {{2100, 3, 1}, 47541},  {{2025, 1, 1}, 20089},
        {{0, 1, 1}, -719528},   {{65535, 12, 31}, 23217003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(date::to_days(c.date), c.days) << std::string(c.date.to_string());
        EXPECT_EQ(date::from_days(c.days), c.date) << c.days;
    }
    // A gapless round trip from 2013 into 2030. ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (std::int64_t d = 16000; d < 22000; ++d)
        ASSERT_EQ(date::to_days(*date::from_days(d)), d);
    // Each value lies one day outside the extremes in the table, 0000-01-01 and 65535-12-31.
    EXPECT_EQ(date::from_days(-719529), none);
    EXPECT_EQ(date::from_days(23217004), none);
    // There is no next day either when the range ends or when the given date does not exist.
    EXPECT_EQ(date::next_day({65535, 12, 31}), none);
    EXPECT_EQ(date::next_day({2025, 2, 29}), none);
}

TEST(DateDays, ReadsOnlyRealIsoDates) {
    EXPECT_EQ(date::parse_iso("2025-01-01"), (Date{2025, 1, 1}));
    EXPECT_EQ(date::parse_iso("2024-02-29"), (Date{2024, 2, 29}));
    // The entries fail for different reasons: a day or month that does not exist, a missing zero,
    // wrong separators, and extra characters at either end. The input has to match as a whole.
    for (const char* bad : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-01-00", "2025-04-31",
                            "2025-1-01", "20250101", "2025/01/01", "", "2025-01-01x", " 2025-01-01", "unknown"})
        EXPECT_EQ(date::parse_iso(bad), none) << bad;
}

} // namespace
} // namespace corvane
