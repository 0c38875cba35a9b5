// Today's date for the example in messages.
#include <gtest/gtest.h>

#include <cstdint>

#include "time.hpp"

namespace corvane {
namespace {

// Checks the conversion from epoch seconds to a calendar date, then the text form and ordering of
// dates. Expected instants come from a day-counting helper, which is itself tied to a literal
// timestamp. Dates before March 2016 and one particular name must give no date.
constexpr std::int64_t day = 86400;

// Seconds since the epoch at midnight UTC of a proleptic Gregorian date,
// counted independently of the code under test: whole days from 1970.
std::int64_t midnight(int year, int month, int d) {
    // The count starts at 1970, so an earlier year would skip the loop and be treated as 1970.
    std::int64_t days = 0;
    for (int y = 1970; y < year; ++y)
        days += date::is_leap_year(y) ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += date::days_in_month(year, m);
    // The day is 1-based, hence the minus one: 2016-03-01 gives 16801 + 60 + 1 - 1 = 16861 days,
    // or 1456790400 seconds.
    return (days + d - 1) * day;
}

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
    // Ties the helper to a fixed number, so an error in its day count can't go unnoticed.
    EXPECT_EQ(midnight(2016, 3, 1), 1456790400);
}

TEST(Time, NoDateBeforeMarch2016) {
    // One second below the earliest accepted instant, so the bound is inclusive.
    EXPECT_EQ(time::date_at(1456790400 - 1), std::nullopt);
    EXPECT_EQ(time::date_at(0), std::nullopt);
    EXPECT_EQ(time::try_today_from(std::nullopt, std::nullopt), std::nullopt);
}

TEST(Time, TheTestSuiteGetsTheFixedDate) {
    std::int64_t now = midnight(2026, 12, 20);
    // The name must match exactly: dropping the final "s" below yields the date again.
    EXPECT_EQ(time::try_today_from("corvane-tests", now), std::nullopt);
    EXPECT_EQ(time::try_today_from("corvane-test", now), (Date{2026, 12, 20}));
    EXPECT_EQ(time::try_today_from("my-crate", now), (Date{2026, 12, 20}));
}

TEST(DateDisplay, PadsToFourAndTwoDigits) {
    EXPECT_EQ((Date{2025, 2, 25}).to_string(), "2025-02-25");
    EXPECT_EQ((Date{987, 1, 5}).to_string(), "0987-01-05");
    // Formatting does no calendar validation, so zero month and day are printed as they are.
    EXPECT_EQ((Date{0, 0, 0}).to_string(), "0000-00-00");
    // Four digits is a minimum width; a longer year isn't cut.
    EXPECT_EQ((Date{65535, 12, 31}).to_string(), "65535-12-31");
}

TEST(DateOrder, YearThenMonthThenDay) {
    // The earlier date has the larger month and day, so comparing those before the year would
    // fail.
    EXPECT_LT((Date{2024, 12, 31}), (Date{2025, 1, 1}));
    EXPECT_LT((Date{2025, 1, 31}), (Date{2025, 2, 1}));
    EXPECT_EQ((Date{2025, 1, 1}), (Date{2025, 1, 1}));
    EXPECT_NE((Date{2025, 1, 1}), (Date{2025, 1, 2}));
    EXPECT_NE((Date{2025, 1, 1}), (Date{2025, 2, 1}));
}

} // namespace
} // namespace corvane
