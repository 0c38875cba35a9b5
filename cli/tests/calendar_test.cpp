/*
 * Checks the conversion between calendar dates and day counts from 1970-01-01, and the release
 * calendar built on it. Fixed dates pin the absolute values, and loops then check what must hold
 * between neighbouring days or releases. Releases lie 42 days apart from 2015-05-15, and a
 * nightly's date gives the minor release it belongs to, with a second candidate in the week before
 * a release. The functions are called directly, with no state shared between tests.
 */
#include <gtest/gtest.h>

#include "calendar.hpp"

namespace corvane::cli::calendar {
namespace {

TEST(Calendar, CountsDaysBothWays) {
    struct Case {
        Date date;
        std::int64_t days;
    } cases[] = {
        {{1970, 1, 1}, 0},      {{1969, 12, 31}, -1},   {{2000, 2, 29}, 11016}, {{2000, 3, 1}, 11017},
        {{2015, 5, 15}, 16570}, {{2024, 2, 29}, 19782}, {{2100, 3, 1}, 47541},  {{2025, 1, 1}, 20089},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(days_from_date(c.date), c.days) << c.date.to_string();
        EXPECT_EQ(date_from_days(c.days), c.date) << c.days;
    }
    // The range starts before the first release, day 16570, and runs past 2025-01-01, day 20089.
    // An assertion ends the loop at the first bad day.
    for (std::int64_t d = 16000; d < 22000; ++d)
        ASSERT_EQ(days_from_date(date_from_days(d)), d);
    EXPECT_EQ(add_days(Date{2024, 12, 31}, 1), (Date{2025, 1, 1}));
    EXPECT_EQ(add_days(Date{2024, 3, 1}, -1), (Date{2024, 2, 29}));
}

TEST(Calendar, ReadsOnlyRealDates) {
    EXPECT_EQ(parse_date("2025-01-01"), (Date{2025, 1, 1}));
    EXPECT_EQ(parse_date("2024-02-29"), (Date{2024, 2, 29}));
    for (const char* bad : {"2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10", "2025-01-00", "2025-04-31",
                            "2025-1-01", "20250101", "2025/01/01", "", "2025-01-01x", " 2025-01-01"})
        EXPECT_EQ(parse_date(bad), std::nullopt) << bad;
}

TEST(Calendar, ReleasesEverySixWeeksFromTheFirst) {
    EXPECT_EQ(release_date(0), (Date{2015, 5, 15}));
    EXPECT_EQ(release_date(1), (Date{2015, 6, 26}));
    // 84 steps of 42 days are 3528, and 16570 + 3528 = 20098, nine days after 2025-01-01.
    EXPECT_EQ(release_date(84), (Date{2025, 1, 10}));
    EXPECT_EQ(release_date(96), (Date{2026, 5, 29}));
    for (std::uint16_t m = 1; m < 200; ++m)
        ASSERT_EQ(days_from_date(release_date(m)) - days_from_date(release_date(m - 1)), 42);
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
        ASSERT_EQ(r.has_value(), c.minor.has_value()) << c.date.to_string();
        // A date before the first release has no further fields to compare.
        if (!r) continue;
        EXPECT_EQ(r->minor, *c.minor) << c.date.to_string();
        EXPECT_EQ(r->alternative, c.alternative) << c.date.to_string();
    }
}

TEST(Calendar, GivesEachReleaseItsNightlies) {
    for (std::uint16_t m = 2; m < 150; ++m) {
        Date first = first_nightly(m), last = last_nightly(m);
        ASSERT_LT(first, last);
        EXPECT_EQ(nightly_release(first)->minor, m) << first.to_string();
        EXPECT_EQ(nightly_release(last)->minor, m) << last.to_string();
        // The ranges must meet without a gap or an overlap, so the day after one release's last
        // nightly opens the next.
        EXPECT_EQ(add_days(last, 1), first_nightly(m + 1));
    }
}

} // namespace
} // namespace corvane::cli::calendar
