/*
 * Checks the calendar that ties release dates and nightly dates to minor versions. The tests go
 * from the release dates to the nightlies that fall between them, and then back from a version to
 * its first and last nightly.
 */
#include <gtest/gtest.h>

#include "analysis/calendar.hpp"

namespace corvane::calendar {
namespace {

TEST(Calendar, ReleasesEverySixWeeksFromTheFirst) {
    EXPECT_EQ(release_date(0), (Date{2015, 5, 15}));
    EXPECT_EQ(release_date(1), (Date{2015, 6, 26}));
    EXPECT_EQ(release_date(84), (Date{2025, 1, 10}));
    EXPECT_EQ(release_date(96), (Date{2026, 5, 29}));
    // Starts at 1 so that m - 1 does not go below 0; 42 days are six weeks, so 1.84 falls 84 * 42
    // = 3528 days after 1.0.
    for (std::uint16_t m = 1; m < 200; ++m)
        ASSERT_EQ(date::to_days(release_date(m)) - date::to_days(release_date(m - 1)), 42);
}

TEST(Calendar, NamesTheReleaseOfANightly) {
    struct Case {
        Date date;
        std::optional<std::uint16_t> minor;
        std::optional<std::uint16_t> alternative;
    } cases[] = {
        {{2015, 5, 14}, std::nullopt, std::nullopt}, // before 1.0.0
        {{2015, 5, 15}, 2, std::nullopt},            // 1.0 out, 1.1 in beta
        {{2025, 1, 1}, 85, std::nullopt},
        {{2025, 1, 2}, 85, std::nullopt}, // eight days before 1.84
        {{2025, 1, 3}, 85, 86},           // the week of the beta branch
        {{2025, 1, 9}, 85, 86},
        {{2025, 1, 10}, 86, std::nullopt}, // 1.84 out
        {{2025, 2, 20}, 86, 87},
        {{2025, 2, 21}, 87, std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<NightlyRelease> r = nightly_release(c.date);
        ASSERT_EQ(r.has_value(), c.minor.has_value()) << std::string(c.date.to_string());
        // Dates without a release end here; the rest also compare the alternative, which is empty
        // outside the week before a release.
        if (!r) continue;
        EXPECT_EQ(r->minor, *c.minor) << std::string(c.date.to_string());
        EXPECT_EQ(r->alternative, c.alternative) << std::string(c.date.to_string());
    }
}

TEST(Calendar, GivesEachReleaseItsNightlies) {
    for (std::uint16_t m = 2; m < 150; ++m) {
        Date first = first_nightly(m), last = last_nightly(m);
        ASSERT_LT(first, last);
        EXPECT_EQ(nightly_release(first)->minor, m) << std::string(first.to_string());
        EXPECT_EQ(nightly_release(last)->minor, m) << std::string(last.to_string());
        // Neighbouring ranges meet without a gap or an overlap.
        EXPECT_EQ(add_days(last, 1), first_nightly(m + 1));
    }
}

} // namespace
} // namespace corvane::calendar
