/*
 * Turns dates into day numbers and counts whole 42-day cycles from 1.0.0 to get the newest stable
 * minor, from which `nightly_release` derives the nightly's. The functions that take a minor go
 * the other way, through `release_date`.
 */
#include "analysis/calendar.hpp"

namespace corvane::calendar {

namespace {

constexpr std::int64_t kCycle = 42;           // days from one release to the next
constexpr std::int64_t kFirstRelease = 16570; // 2015-05-15, the day of 1.0.0

// The release whose stable version is the newest on the day `days`; -1
// before 1.0.0.
std::int64_t stable_on(std::int64_t days) {
    // Division truncates toward zero, so without this test the 41 days before 1.0.0 would count as
    // release 0.
    if (days < kFirstRelease) return -1;
    return (days - kFirstRelease) / kCycle;
}

} // namespace

Date add_days(Date date, std::int64_t days) { return date::from_days(date::to_days(date) + days).value_or(date); }

Date release_date(std::uint16_t minor) { return *date::from_days(kFirstRelease + kCycle * minor); }

std::optional<NightlyRelease> nightly_release(Date date) {
    std::int64_t days = date::to_days(date);
    std::int64_t stable = stable_on(days);
    if (stable < 0 || stable + 3 > UINT16_MAX) return std::nullopt;
    NightlyRelease r{std::uint16_t(stable + 2), std::nullopt};
    std::int64_t next_release = kFirstRelease + kCycle * (stable + 1);
    // On day 16605 stable is 0 and the next release is on 16612, 7 days off: the answer is 2, or
    // 3.
    if (next_release - days <= kBranchWindow) r.alternative = std::uint16_t(stable + 3);
    return r;
}

bool before_first_release(Date date) { return stable_on(date::to_days(date)) < 0; }

Date first_nightly(std::uint16_t minor) {
    if (minor < 2) return release_date(0);
    return release_date(std::uint16_t(minor - 2));
}

Date earliest_nightly(std::uint16_t minor) {
    return minor <= 2 ? first_nightly(minor) : add_days(first_nightly(minor), -kBranchWindow);
}

Date last_nightly(std::uint16_t minor) {
    if (minor < 1) return release_date(0);
    return add_days(release_date(std::uint16_t(minor - 1)), -1);
}

} // namespace corvane::calendar
