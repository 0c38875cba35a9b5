/*
 * Converts dates to and from day counts that start at 1970-01-01, and places Rust releases on a
 * fixed cycle of 42 days. The release functions work in day counts and turn the result back into a
 * `Date` at the end.
 */
#include "calendar.hpp"

#include "digits.hpp"

namespace corvane::cli::calendar {

namespace {

constexpr std::int64_t kCycle = 42;           // days from one release to the next
constexpr std::int64_t kFirstRelease = 16570; // 2015-05-15, the day of 1.0.0

constexpr bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table directly.
constexpr int month_length(std::int64_t y, int m) {
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : lengths[m - 1];
}

// The release whose stable version is the newest on the day `days`; -1
// before 1.0.0.
std::int64_t stable_on(std::int64_t days) {
    // Division truncates towards zero, so without this test the 41 days before 1.0.0 would also
    // give release 0.
    if (days < kFirstRelease) return -1;
    return (days - kFirstRelease) / kCycle;
}

} // namespace

// Eras of 400 years that start on 1 March, so that the leap day ends a year.
std::int64_t days_from_date(Date date) {
    std::int64_t y = date.year, m = date.month, d = date.day;
    // January and February belong to the year that began the March before.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2015-05-15: era 5, year 15 of it, day 75 of that year, so day 5553 of the era; 730485 +
    // 5553 - 719468 = 16570.
    return era * 146097 + doe - 719468;
}

Date date_from_days(std::int64_t days) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Months count from March as 0, so 10 and 11 are January and February, which fall in the next
    // calendar year.
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2);
    return Date{std::uint16_t(year), std::uint8_t(month), std::uint8_t(day)};
}

Date add_days(Date date, std::int64_t days) { return date_from_days(days_from_date(date) + days); }

std::optional<Date> parse_date(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    auto y = parse_decimal<std::uint16_t>(s.substr(0, 4));
    auto m = parse_decimal<std::uint8_t>(s.substr(5, 2));
    auto d = parse_decimal<std::uint8_t>(s.substr(8, 2));
    // The month's range is tested before `month_length` uses it.
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > month_length(*y, *m)) return std::nullopt;
    return Date{*y, *m, *d};
}

Date release_date(std::uint16_t minor) { return date_from_days(kFirstRelease + kCycle * minor); }

std::optional<NightlyRelease> nightly_release(Date date) {
    std::int64_t days = days_from_date(date);
    std::int64_t stable = stable_on(days);
    // The upper bound covers `stable + 3` as well, so both casts below fit 16 bits.
    if (stable < 0 || stable + 3 > UINT16_MAX) return std::nullopt;
    // Nightly runs two releases ahead of stable: on 2015-05-15, with 1.0 stable, it is 1.2. Close
    // to the next release it may already be one further, hence the alternative.
    NightlyRelease r{std::uint16_t(stable + 2), std::nullopt};
    std::int64_t next_release = kFirstRelease + kCycle * (stable + 1);
    if (next_release - days <= kBranchWindow) r.alternative = std::uint16_t(stable + 3);
    return r;
}

Date first_nightly(std::uint16_t minor) {
    if (minor < 2) return release_date(0);
    return release_date(std::uint16_t(minor - 2));
}

// The day before nightly moves on: for 1.2 that is 2015-06-25, as 1.1 came out on 2015-06-26.
// Release 0 has no predecessor and gets its own release day.
Date last_nightly(std::uint16_t minor) {
    if (minor < 1) return release_date(0);
    return add_days(release_date(std::uint16_t(minor - 1)), -1);
}

} // namespace corvane::cli::calendar
