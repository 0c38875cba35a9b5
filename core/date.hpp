// A calendar date: the date of a nightly compiler, and the example date in
// messages about malformed dates.
#pragma once

#include "error.hpp"
#include "iter.hpp"

namespace corvane {

struct Date {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;

    friend constexpr bool operator==(const Date& a, const Date& b) { return a.key() == b.key(); }
    friend constexpr bool operator!=(const Date& a, const Date& b) { return !(a == b); }
    // Year, then month, then day: the order of nightlies. Written out rather
    // than a defaulted <=>, whose <compare> costs every file of the core more
    // to parse than its own code.
    friend constexpr bool operator<(const Date& a, const Date& b) { return a.key() < b.key(); }
    friend constexpr bool operator>(const Date& a, const Date& b) { return b < a; }
    friend constexpr bool operator<=(const Date& a, const Date& b) { return !(b < a); }
    friend constexpr bool operator>=(const Date& a, const Date& b) { return !(a < b); }

    // The fields in one number that orders as the date does.
    constexpr uint32_t key() const {
        return static_cast<uint32_t>(year) << 16 | static_cast<uint32_t>(month) << 8 | day;
    }

    // 2025-02-25; the year has at least four digits, all of them when more.
    String to_string() const;
};

namespace date {

constexpr bool is_leap_year(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr uint8_t days_in_month(uint32_t year, uint32_t month) {
    constexpr uint8_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[(month - 1) % 12];
}

constexpr bool is_valid(Date d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

// year-month-day from the tokens: three literals separated by `-`.
Optional<Date> try_parse(IterImpl& cursor);
// As try_parse, with every failure reported over `group` with today's date
// as the example.
Result<Date> parse(Tree group, IterImpl& cursor);

} // namespace date

} // namespace corvane
