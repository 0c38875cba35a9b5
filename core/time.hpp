// Today's UTC date, shown as the example in messages about malformed dates.
#pragma once

#include "date.hpp"

namespace corvane::time {

// The Gregorian UTC date at `seconds` since the Unix epoch; nullopt before
// 2016-03-01, from which on the example date is meaningful.
Optional<Date> date_at(int64_t seconds);

// The date for the example: nullopt when the package being built is the
// test suite (so expected messages stay fixed) or the clock is unusable.
Optional<Date> try_today_from(Optional<Str> package, Optional<int64_t> seconds);

// From the host's clock and its CARGO_PKG_NAME.
Optional<Date> try_today(const Host& host);
// try_today, or 2025-02-25.
Date today(const Host& host);

} // namespace corvane::time
