#include "time.hpp"

#include <chrono>
#include <cstdlib>

namespace corvane::time {

namespace {

constexpr std::int64_t march_2016 = 1456790400; // 2016-03-01T00:00:00Z
constexpr Date fallback{2025, 2, 25};

// Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year
// eras that start on 1 March so that the leap day ends each year.
constexpr std::optional<Date> civil_from_days(std::int64_t days) {
    days += 719468;
    std::int64_t era = days / 146097;
    std::int64_t doe = days - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year > UINT16_MAX) return std::nullopt;
    return Date{std::uint16_t(year), std::uint8_t(month), std::uint8_t(day)};
}

static_assert(civil_from_days(0) == Date{1970, 1, 1});
static_assert(civil_from_days(march_2016 / 86400) == Date{2016, 3, 1});

} // namespace

std::optional<Date> date_at(std::int64_t seconds) {
    if (seconds < march_2016) return std::nullopt;
    return civil_from_days(seconds / 86400);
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
    if (since_epoch.count() >= 0) seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    return try_today_from(package ? std::optional<std::string_view>(package) : std::nullopt, seconds);
}

Date today() { return try_today().value_or(fallback); }

} // namespace corvane::time
