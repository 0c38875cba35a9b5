/*
 * Turns the system clock into a UTC calendar date, with a fixed date as the fallback when the
 * clock reads before March 2016 or the package name is that of the tests.
 */
#include "time.hpp"

#include <chrono>
#include <cstdlib>

namespace corvane::time {

namespace {

constexpr std::int64_t march_2016 = 1456790400; // 2016-03-01T00:00:00Z
constexpr Date fallback{2025, 2, 25};

// 1456790400 / 86400 is exactly 16861 days, so the limit falls on a midnight.
static_assert(date::from_days(march_2016 / 86400) == Date{2016, 3, 1});

} // namespace

std::optional<Date> date_at(std::int64_t seconds) {
    if (seconds < march_2016) return std::nullopt;
    return date::from_days(seconds / 86400);
}

std::optional<Date> try_today_from(std::optional<std::string_view> package, std::optional<std::int64_t> seconds) {
    if (package == "corvane-tests") return std::nullopt;
    if (!seconds) return std::nullopt;
    return date_at(*seconds);
}

std::optional<Date> try_today() {
    const char* package = std::getenv("CARGO_PKG_NAME");
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::optional<std::int64_t> seconds;
    // A clock before the epoch leaves this empty, which ends in the fallback.
    if (since_epoch.count() >= 0) seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    return try_today_from(package ? std::optional<std::string_view>(package) : std::nullopt, seconds);
}

Date today() { return try_today().value_or(fallback); }

} // namespace corvane::time
