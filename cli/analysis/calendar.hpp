// The six-week release train of Rust: the calendar that tells which release
// number a nightly of a given date carries.
//
// 1.0.0 came out on 2015-05-15 and every release since has followed six weeks
// after the one before. While 1.N is the newest stable release, 1.(N+1) is in
// beta and the nightlies are 1.(N+2); a few days before 1.(N+1) comes out, the
// beta branch is cut and the nightlies move on to 1.(N+3). The exact day of
// that move varies, so near it the calendar gives two candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "days.hpp"
#include "use.hpp"

namespace corvane::calendar {

// `date` moved by `days`, which keeps it within the years a Date holds.
Date add_days(Date date, std::int64_t days);

// The day stable 1.`minor`.0 came out, by the calendar.
Date release_date(std::uint16_t minor);

// How many days before a release the nightlies may already carry the number
// after the next beta.
inline constexpr int kBranchWindow = 7;

// The release number of the nightly of `date` (the date in the toolchain's
// name), and, near a beta branch, the other one it may carry. Nothing before
// 1.0.0, nor once the number would pass the largest a release can carry:
// `before_first_release` tells which.
struct NightlyRelease {
    std::uint16_t minor = 0;
    std::optional<std::uint16_t> alternative;
};
std::optional<NightlyRelease> nightly_release(Date date);
bool before_first_release(Date date);

// The nightlies that carry 1.`minor`, earliest and latest, by the calendar
// alone (without the window around the beta branch).
Date first_nightly(std::uint16_t minor);
Date last_nightly(std::uint16_t minor);
// The earliest nightly that may carry 1.`minor`: `first_nightly`, less the
// window around the beta branch (from 1.3 on: 1.2's came with 1.0.0).
Date earliest_nightly(std::uint16_t minor);

} // namespace corvane::calendar
