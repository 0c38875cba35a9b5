/*
 * Checks how a selector is settled by a minimum release: whether it holds for every compiler the
 * minimum admits, for none, or depends on the compiler, and which shorter selector then does the
 * same work. The table tests send text through the fixture's parsing helpers and compare the
 * classification as a string. The property test generates selectors from a seeded generator,
 * enumerates the admitted compilers, and compares the classification and any simpler selector with
 * direct evaluation. That enumeration is bounded at 1.200, so the generator has to keep the
 * releases and dates it names below it.
 */
#include <random>

#include "analysis/calendar.hpp"
#include "analysis/settling.hpp"
#include "core_testing.hpp"
#include "expr.hpp"
#include "token.hpp"

namespace corvane::testing {
namespace {

// Turns text into parsed values for the tests. A helper that cannot parse its text records a
// failure and still returns a usable value, so the test runs on to its other cases.
class SettlingTest : public CoreTest {
public:
    Expr selector(std::string_view text) {
        IterImpl c = cursor(text);
        Result<Expr> e = expr::parse(c);
        if (!e.ok()) {
            ADD_FAILURE() << text << ": " << failure(e.error());
            return Expr::leaf(Expr::All);
        }
        // The parser may stop before the end of the text; without this check `nightly junk` could
        // pass for `nightly`.
        EXPECT_TRUE(token::parse_end(c).ok()) << text;
        return std::move(e).value();
    }

    static Release minimum(std::string_view text) {
        std::optional<Release> r = settling::parse_minimum(text);
        EXPECT_TRUE(r) << text;
        return r.value_or(Release{});
    }

    // "always", "never", "depends" or "depends: SIMPLER".
    std::string verdict(std::string_view text, std::string_view min) {
        // A simpler selector belongs only to a verdict of Depends. The `?` forms match no row of
        // the tables, so one that comes with Always or Never fails the test.
        settling::Classification c = settling::classify(selector(text), minimum(min));
        switch (c.verdict) {
        case settling::Verdict::Always: return c.simpler ? "always?" : "always";
        case settling::Verdict::Never: return c.simpler ? "never?" : "never";
        case settling::Verdict::Depends: return c.simpler ? "depends: " + settling::to_text(*c.simpler) : "depends";
        }
        return "?";
    }
};

// The rows around a patch show the edges. Under 1.70, `since(1.70.1)` depends, because 1.70.0 is
// admitted and fails it; under 1.70.1 it always holds. `stable(1.70)` still depends under 1.70.1,
// since 1.70.1 matches and 1.71 does not. Nightlies count as patch 0, so a nightly of 1.70 is
// below a minimum of 1.70.1. The last two rows put the first nightly of 1.70 at 2023-03-03:
// `before` that day leaves no admitted nightly, `before` the next day leaves one.
TEST_F(SettlingTest, SettlesWhatTheMinimumDecides) {
    struct Case {
        const char* selector;
        const char* minimum;
        const char* verdict;
    } cases[] = {
        {"since(1.61)", "1.70", "always"},
        {"since(1.70)", "1.70", "always"},
        {"before(1.70)", "1.70", "never"},
        {"stable(1.65)", "1.70", "never"},
        {"not(before(1.60))", "1.70", "always"},
        {"any()", "1.70", "never"},
        {"all()", "1.70", "always"},
        {"since(1.70.1)", "1.70", "depends"},
        {"since(1.70.1)", "1.70.1", "always"},
        {"stable(1.70.0)", "1.70.1", "never"},
        {"stable(1.70)", "1.70.1", "depends"},
        {"before(1.71)", "1.70", "depends"},
        {"since(1.96)", "1.70", "depends"},
        // Channels stay open whatever the minimum.
        {"nightly", "1.70", "depends"},
        {"any(stable, beta)", "1.70", "depends"},
        {"any(stable, beta, nightly)", "1.70", "always"},
        // A nightly of 1.70 only, and one near the beta branch that 1.71 may
        // carry too.
        {"nightly(2023-03-10)", "1.70", "depends"},
        {"nightly(2023-03-10)", "1.70.1", "never"},
        {"nightly(2023-04-15)", "1.70.1", "depends"},
        {"nightly(2019-01-01)", "1.70", "never"},
        {"since(2025-01-01)", "1.70", "depends"},
        {"all(nightly, before(2023-03-03))", "1.70", "never"},
        {"all(nightly, before(2023-03-04))", "1.70", "depends"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(c.selector, c.minimum), c.verdict) << c.selector << " under " << c.minimum;
}

// Parts that the minimum settles drop out: under 1.70, `since(1.70)` is true and leaves an `all`,
// `stable(1.60)` is false and leaves an `any`. With a date older than the admitted nightlies,
// `since` holds for nightlies alone and `before` for the other channels, hence `nightly` and
// `not(nightly)`. A bare "depends" means that no simpler selector was offered, even where a lone
// `all` or a double `not` could be shortened.
TEST_F(SettlingTest, OffersTheSimplerSelectorWhenThereIsOne) {
    struct Case {
        const char* selector;
        const char* minimum;
        const char* verdict;
    } cases[] = {
        {"all(since(1.70), before(1.80))", "1.70", "depends: before(1.80)"},
        {"any(before(1.65), nightly)", "1.70", "depends: nightly"},
        {"all(stable, not(before(1.56)))", "1.63", "depends: stable"},
        {"any(stable(1.60), stable(1.75), beta)", "1.70", "depends: any(stable(1.75), beta)"},
        // A date before every admitted nightly only tells the channels apart.
        {"since(2019-01-01)", "1.70", "depends: nightly"},
        {"before(2019-01-01)", "1.70", "depends: not(nightly)"},
        {"all(nightly, since(2019-01-01))", "1.70", "depends: nightly"},
        {"not(since(2019-01-01))", "1.70", "depends: not(nightly)"},
        {"not(before(2019-01-01))", "1.70", "depends: nightly"},
        {"all(any(since(1.50), beta), not(stable(1.40)), since(1.90))", "1.70", "depends: since(1.90)"},
        // Nothing to settle: left as written.
        {"all(since(1.75), before(1.80))", "1.70", "depends"},
        {"all(since(1.75))", "1.70", "depends"},
        {"not(not(since(1.75)))", "1.70", "depends"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(c.selector, c.minimum), c.verdict) << c.selector << " under " << c.minimum;
}

// Only releases of the form 1.x or 1.x.y are read. A missing patch stays missing, so "1.70" does
// not come back as "1.70.0", and 99999 is refused as more than 16 bits hold.
TEST_F(SettlingTest, ReadsMinimumsAsRustVersionWritesThem) {
    struct Case {
        const char* text;
        std::optional<std::string> release;
    } cases[] = {
        {"1.70", "1.70"},           {"1.70.2", "1.70.2"},      {"1.0", "1.0"},        {"2.0", std::nullopt},
        {"1.70.", std::nullopt},    {"1.", std::nullopt},      {"1.x", std::nullopt}, {"", std::nullopt},
        {"1.70.0.1", std::nullopt}, {"1.99999", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Release> r = settling::parse_minimum(c.text);
        EXPECT_EQ(r ? std::optional(settling::release_text(*r)) : std::nullopt, c.release) << c.text;
    }
}

TEST_F(SettlingTest, HandlesSelectorsAsDeepAsTheCompilerDoes) {
    std::string text;
    // An even number of `not`s cancels out, so the answer is that of `since(1.50)` under 1.60; an
    // odd depth would turn Always into Never. Parsing, classifying, printing and destroying the
    // expression all have to cope with this depth, where one stack frame per level could exhaust
    // the stack.
    constexpr int depth = 20000;
    for (int i = 0; i < depth; ++i)
        text += "not(";
    text += "since(1.50)";
    text += std::string(depth, ')');
    Expr e = selector(text);
    settling::Classification c = settling::classify(e, minimum("1.60"));
    EXPECT_EQ(c.verdict, settling::Verdict::Always);
    EXPECT_EQ(settling::to_text(e), text);
}

// Random selectors and minimums, checked against the selector's own answer
// for every compiler the minimum admits up to 1.200.
class SettlingProperty : public SettlingTest {
public:
    // A fixed seed makes a failure repeat from run to run. Another standard library may still draw
    // other numbers, as the algorithm of uniform_int_distribution is left open.
    std::mt19937 random{20261221};

    // Both ends are included.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Near the minimum half of the time, where the answers change.
    int near(int around) {
        int spread = between(0, 1) ? 2 : 12;
        // Clamped because a minor release cannot be negative: 5 with a spread of 12 could give -7,
        // which becomes 0.
        return std::max(0, around + between(-spread, spread));
    }
    std::string release(int around) {
        std::string s = "1." + std::to_string(near(around));
        // One release in three names a patch, at most 2, so that patch 3 in `admitted` lies above
        // any patch named.
        if (between(0, 2) == 0) s += "." + std::to_string(between(0, 2));
        return s;
    }
    std::string date(int around) {
        // The range of days reaches from before the release's first nightly to past its roughly
        // six weeks of nightlies, so dates fall on both sides of the change to the next release.
        return calendar::add_days(calendar::first_nightly(std::uint16_t(near(around))), between(-10, 50)).to_string();
    }
    std::string generate(int around, int depth) {
        // At depth 0 only the leaves, 0 to 8, can be drawn, which ends the recursion. Above it 9
        // is `not`, 10 is `any`, and both 11 and 12 are `all`.
        int pick = between(0, depth > 0 ? 12 : 8);
        switch (pick) {
        case 0: return "stable";
        case 1: return "beta";
        case 2: return "nightly";
        case 3: return "stable(" + release(around) + ")";
        case 4: return "nightly(" + date(around) + ")";
        case 5: return "since(" + release(around) + ")";
        case 6: return "before(" + release(around) + ")";
        case 7: return "since(" + date(around) + ")";
        case 8: return "before(" + date(around) + ")";
        case 9: return "not(" + generate(around, depth - 1) + ")";
        default: {
            std::string s = pick == 10 ? "any(" : "all(";
            // No operands is a valid draw: `any()` holds for nothing and `all()` for everything.
            int n = between(0, 3);
            for (int i = 0; i < n; ++i)
                s += (i ? ", " : "") + generate(around, depth - 1);
            return s + ")";
        }
        }
    }

    // Every compiler the minimum admits from it to 1.200: each channel at
    // patches 0 to 3, and a nightly for every day of the calendar, of each
    // release that day may carry.
    static std::vector<Version> admitted(Release minimum) {
        // A minimum without a patch counts as patch 0. Under 1.70.1 this turns away 1.70.0 and
        // admits 1.71.0.
        auto at_least = [&](std::uint16_t minor, std::uint16_t patch) {
            return minor > minimum.minor || (minor == minimum.minor && patch >= minimum.patch.value_or(0));
        };
        std::vector<Version> out;
        for (std::uint16_t m = minimum.minor; m <= 200; ++m)
            for (std::uint16_t p = 0; p <= 3; ++p)
                if (at_least(m, p))
                    for (Channel c : {Channel::stable(), Channel::beta(), Channel::dev()})
                        out.push_back(Version{m, p, c});
        // Nightlies of a release come out well before its stable release, so the days start three
        // releases early, at 1.67 for a minimum of 1.70. Days that are too early add nothing, as
        // `at_least` filters their releases.
        Date day = calendar::release_date(std::uint16_t(std::max(0, minimum.minor - 3)));
        for (; day < calendar::release_date(200); day = calendar::add_days(day, 1)) {
            std::optional<calendar::NightlyRelease> r = calendar::nightly_release(day);
            if (!r) continue;
            // A day near a branch may carry either of two releases, and both are listed. The last
            // days before 1.200 comes out carry later releases, which the bound drops.
            for (std::optional<std::uint16_t> m : {std::optional(r->minor), r->alternative})
                if (m && *m <= 200 && at_least(*m, 0)) out.push_back(Version{*m, 0, Channel::nightly(day)});
        }
        return out;
    }
};

TEST_F(SettlingProperty, AgreesWithTheSelectorForEveryAdmittedCompiler) {
    int simplified = 0, settled = 0;
    for (int round = 0; round < 500; ++round) {
        // With 185 as the highest centre, `near` gives at most 197, which stays under the
        // enumeration's end at 1.200.
        int around = between(1, 185);
        std::string min = "1." + std::to_string(around);
        if (between(0, 3) == 0) min += "." + std::to_string(between(0, 2));
        std::string text = generate(around, 3);
        SCOPED_TRACE(text + " under " + min);
        Expr e = selector(text);
        settling::Classification c = settling::classify(e, minimum(min));
        std::optional<Expr> reread;
        if (c.simpler) {
            ASSERT_EQ(c.verdict, settling::Verdict::Depends);
            // The simpler selector has to be strictly shorter as text. It is parsed again from
            // that text, so the comparison below covers the printed form as well as the
            // expression.
            std::string simpler = settling::to_text(*c.simpler);
            EXPECT_LT(simpler.size(), settling::to_text(e).size()) << simpler;
            reread = selector(simpler);
            ++simplified;
        }
        settled += c.verdict != settling::Verdict::Depends;
        // Indexed by the answer. Always must leave seen[false] unset, Never must leave seen[true]
        // unset, and Depends must set both.
        bool seen[2] = {false, false};
        for (const Version& v : admitted(minimum(min))) {
            bool holds = e.eval(v);
            seen[holds] = true;
            if (reread) {
                // Stops at the first disagreement, as one wrong simplification could otherwise
                // report thousands of compilers.
                ASSERT_EQ(reread->eval(v), holds)
                    << "1." << v.minor << "." << v.patch << " channel " << int(v.channel.kind) << " "
                    << std::string_view(v.channel.date.to_string()) << " simpler " << settling::to_text(*reread);
            }
        }
        // Every release and date the selector names lies below 1.200, so a
        // selector that depends shows both answers there.
        EXPECT_EQ(seen[true], c.verdict != settling::Verdict::Never);
        EXPECT_EQ(seen[false], c.verdict != settling::Verdict::Always);
    }
    // The random selectors reach every kind of answer.
    EXPECT_GT(simplified, 10);
    // Without these floors the test could pass on selectors that never exercise a settled verdict
    // or a simplification.
    EXPECT_GT(settled, 10);
}

} // namespace
} // namespace corvane::testing
