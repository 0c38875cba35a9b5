// Dates as days since 1970-01-01, and dates as rustc prints them: the
// arithmetic of the clock, of rustc's commit dates and of the command line's
// release calendar. Apart from date.hpp, which every parser of the core
// includes: these functions and their checks cost each unity unit that
// reads them more than the code it compiles of them.
#pragma once

#include "date.hpp"
#include "digits.hpp"

namespace corvane::date {

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year
// eras that start on 1 March so that the leap day ends each year.
constexpr int64_t to_days(Date d) {
    int64_t y = int64_t(d.year) - (d.month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t m = d.month;
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of to_days; nullopt outside the years 0 to 65535.
constexpr Optional<Date> from_days(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > uint16_t(-1)) return none;
    return Date{uint16_t(year), uint8_t(month), uint8_t(day)};
}

// The day after a valid date; nullopt for an invalid one or past year 65535.
constexpr Optional<Date> next_day(Date d) {
    if (!is_valid(d)) return none;
    return from_days(to_days(d) + 1);
}

// A date written YYYY-MM-DD, as rustc prints its commit date.
constexpr Optional<Date> parse_iso(Str s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return none;
    auto y = parse_decimal<uint16_t>(s.substr(0, 4));
    auto m = parse_decimal<uint8_t>(s.substr(5, 2));
    auto d = parse_decimal<uint8_t>(s.substr(8, 2));
    if (!y || !m || !d || !is_valid(Date{*y, *m, *d})) return none;
    return Date{*y, *m, *d};
}

static_assert(from_days(0) == Date{1970, 1, 1});
static_assert(to_days(Date{2016, 3, 1}) == 1456790400 / 86400);
static_assert(next_day(Date{2024, 2, 28}) == Date{2024, 2, 29});
static_assert(next_day(Date{2100, 2, 28}) == Date{2100, 3, 1});

} // namespace corvane::date
