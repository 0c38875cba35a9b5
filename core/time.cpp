#include "time.hpp"

#include <ctime>

#ifdef _LIBCPP_VERSION
// LLVM's C++ library reads it with <new> already.
#include <cstdlib>
#else
// The C library's, declared here rather than with <cstdlib>, which costs the
// compiler more than this file's own code. Without `noexcept`: the C
// library's own declaration may carry it or not, and C functions do not throw.
extern "C" char* getenv(const char* name);
#endif

namespace corvane::time {

namespace {

constexpr std::int64_t march_2016 = 1456790400; // 2016-03-01T00:00:00Z
constexpr Date fallback{2025, 2, 25};

static_assert(date::from_days(march_2016 / 86400) == Date{2016, 3, 1});

} // namespace

Optional<Date> date_at(std::int64_t seconds) {
    if (seconds < march_2016) return none;
    return date::from_days(seconds / 86400);
}

Optional<Date> try_today_from(Optional<Str> package, Optional<std::int64_t> seconds) {
    if (package == "corvane-tests") return none;
    if (!seconds) return none;
    return date_at(*seconds);
}

Optional<Date> try_today() {
    const char* package = ::getenv("CARGO_PKG_NAME");
    // Seconds since the Unix epoch, as POSIX defines time_t; <ctime>
    // rather than <chrono>, which takes the compiler longer than the rest of
    // this file.
    std::time_t now = std::time(nullptr);
    Optional<std::int64_t> seconds;
    if (now >= 0) seconds = static_cast<std::int64_t>(now);
    return try_today_from(package ? Optional<Str>(package) : none, seconds);
}

Date today() { return try_today().value_or(fallback); }

} // namespace corvane::time
