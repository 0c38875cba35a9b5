#include "time.hpp"

#include "days.hpp"

namespace corvane::time {

namespace {

constexpr int64_t march_2016 = 1456790400; // 2016-03-01T00:00:00Z
constexpr Date fallback{2025, 2, 25};

static_assert(date::from_days(march_2016 / 86400) == Date{2016, 3, 1});

} // namespace

Optional<Date> date_at(int64_t seconds) {
    if (seconds < march_2016) return none;
    return date::from_days(seconds / 86400);
}

Optional<Date> try_today_from(Optional<Str> package, Optional<int64_t> seconds) {
    if (package == "corvane-tests") return none;
    if (!seconds) return none;
    return date_at(*seconds);
}

Optional<Date> try_today(const Host& host) {
    // The clock and the environment come through the host: the core has no
    // C library of its own to ask (on Windows `time` is not even a function
    // that the C runtime exports, but one that its header defines).
    Str package = host.env_var("CARGO_PKG_NAME");
    return try_today_from(package.empty() ? Optional<Str>() : Optional<Str>(package), host.unix_time());
}

Date today(const Host& host) { return try_today(host).value_or(fallback); }

} // namespace corvane::time
