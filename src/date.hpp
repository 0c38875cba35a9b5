// A calendar date: the date of a nightly compiler, and the example date in
// messages about malformed dates.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "error.hpp"
#include "iter.hpp"

namespace corvane {

struct Date {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;

    // Year, then month, then day: the order of nightlies.
    friend constexpr auto operator<=>(const Date&, const Date&) = default;

    // 2025-02-25; the year has at least four digits, all of them when more.
    std::string to_string() const;
};

namespace date {

constexpr bool is_leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr std::uint8_t days_in_month(std::uint32_t year, std::uint32_t month) {
    constexpr std::uint8_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[(month - 1) % 12];
}

// The day after a valid Gregorian date; nullopt past the 16-bit year.
constexpr std::optional<Date> next_day(Date d) {
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month)) return std::nullopt;
    if (d.day < days_in_month(d.year, d.month)) return Date{d.year, d.month, std::uint8_t(d.day + 1)};
    if (d.month < 12) return Date{d.year, std::uint8_t(d.month + 1), 1};
    if (d.year == UINT16_MAX) return std::nullopt;
    return Date{std::uint16_t(d.year + 1), 1, 1};
}

// year-month-day from the tokens: three literals separated by `-`.
std::optional<Date> try_parse(IterImpl& cursor);
// As try_parse, with every failure reported over `group` with today's date
// as the example.
Result<Date> parse(Tree group, IterImpl& cursor);

} // namespace date

} // namespace corvane
