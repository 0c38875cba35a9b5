// Selectors: parsing, errors and evaluation against given compiler versions.
#include "core_testing.hpp"
#include "expr.hpp"
#include "runtime.hpp"
#include "time.hpp"
#include "token.hpp"

namespace corvane::testing {
namespace {

constexpr Version stable_1_96{96, 0, Channel::stable()};

class Selectors : public CoreTest {
protected:
    // "true"/"false" for a whole selector against `version`, or its failure.
    std::string eval(std::string_view source, const Version& version = stable_1_96) {
        IterImpl c = cursor(source);
        // Parsing stops after one selector and leaves the cursor on what follows, so parse_end
        // must run next to refuse leftovers such as the `, beta` in `stable, beta`. Evaluation
        // comes after both, so a failure does not depend on `version`.
        Result<Expr> expr = expr::parse(c);
        if (!expr.ok()) return failure(expr.error());
        Status end = token::parse_end(c);
        if (!end.ok()) return failure(end.error());
        return expr.value().eval(version) ? "true" : "false";
    }
};

struct Case {
    std::string_view selector;
    std::string_view expected;
};

// With no operands `any` is false and `all` is true, so `not(any())` holds. One trailing comma is
// allowed, in `not` too, and invisible groups around a keyword or an operand are read through.
TEST_F(Selectors, ChannelsAndCombinators) {
    const Case cases[] = {
        {"stable", "true"},
        {"beta", "false"},
        {"nightly", "false"},
        {"not(nightly)", "true"},
        {"any()", "false"},
        {"all()", "true"},
        {"not(any())", "true"},
        {"any(beta, stable)", "true"},
        {"all(stable, beta)", "false"},
        {"any(stable,)", "true"},
        {"all(stable, not(beta), any(nightly, stable))", "true"},
        {"not(not(not(beta)))", "true"},
        {"not(stable,)", "false"},
        {"«any»(«stable», beta)", "true"},
        {"any(«not(stable)», «all()»)", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.selector), c.expected) << c.selector;
}

// The place in each error shows which rule was broken. A keyword without its group is blamed on
// the keyword, a group of the wrong kind on the group, and an empty selector on the call site, as
// it has no token. Keywords match exactly, so `Stable` and `r#stable` are refused.
TEST_F(Selectors, MalformedSelectors) {
    const std::string keywords = "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
    const Case cases[] = {
        {"not(stable, beta)", "unexpected token @ beta"},
        {"not()", "@ <call site>"},
        {"", "@ <call site>"},
        {"any(,)", "@ ,"},
        {"any(stable,,beta)", "@ ,"},
        {"any(stable beta)", "expected `,` @ beta"},
        {"Stable", "@ Stable"},
        {"STABLE", "@ STABLE"},
        {"\"stable\"", "@ \"stable\""},
        {"1.34", "@ 1.34"},
        {"(stable)", "@ (stable)"},
        {"r#stable", "@ r#stable"},
        {"beta(1.34)", "unexpected token @ (1.34)"},
        {"any(beta(1.34))", "expected `,` @ (1.34)"},
        {"stable[1.34]", "unexpected token @ [1.34]"},
        {"nightly{x}", "unexpected token @ {x}"},
        {"not", "expected `(` after `not` @ not"},
        {"any", "expected `(` after `any` @ any"},
        {"all[stable]", "expected `(` @ [stable]"},
        {"stable, beta", "unexpected token @ ,"},
        {"all(stable, any(beta nightly))", "expected `,` @ nightly"},
        {"not(not(not(x)))", "@ x"},
    };
    for (const Case& c : cases) {
        std::string expected(c.expected);
        // A row beginning with `@` gives the place alone: `@ x` is compared as the full keyword
        // list followed by ` @ x`.
        if (expected.starts_with("@")) expected = keywords + " " + expected;
        EXPECT_EQ(eval(c.selector), expected) << c.selector;
    }
}

// `stable` and `beta` hold on their own channel alone, while `nightly` holds on nightly and dev
// builds.
TEST_F(Selectors, OtherChannels) {
    const Version beta{96, 0, Channel::beta()};
    const Version nightly{97, 0, Channel::nightly({2026, 6, 1})};
    const Version dev{97, 0, Channel::dev()};
    struct VersionCase {
        std::string_view selector;
        Version version;
        std::string_view expected;
    } cases[] = {
        {"stable", beta, "false"},
        {"beta", beta, "true"},
        {"nightly", beta, "false"},
        {"stable", nightly, "false"},
        {"nightly", nightly, "true"},
        {"beta", nightly, "false"},
        {"nightly", dev, "true"},
        {"stable", dev, "false"},
        {"beta", dev, "false"},
        {"any(stable, beta)", beta, "true"},
        {"not(any(stable, beta))", dev, "true"},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(eval(c.selector, c.version), c.expected) << c.selector;
}

// A release bound compares minor and then patch, so 1.96.0 is not yet `since(1.96.1)`, while
// `stable(1.96)` leaves the patch open. A stable compiler reaches no date bound: `since` a date is
// false and `before` it true, even for a date already past. Leading zeros count for nothing:
// `1.096` is minor 96 and `1.097` is minor 97.
TEST_F(Selectors, BoundsAgainstStable196) {
    const Case cases[] = {
        {"since(1.96)", "true"},
        {"since(1.96.0)", "true"},
        {"since(1.34)", "true"},
        {"since(1.0)", "true"},
        {"since(1.96.1)", "false"},
        {"since(1.97)", "false"},
        {"before(1.97)", "true"},
        {"before(1.96.1)", "true"},
        {"before(1.96)", "false"},
        {"before(1.96.0)", "false"},
        {"since(2025-01-01)", "false"},
        {"before(2025-01-01)", "true"},
        {"stable(1.96)", "true"},
        {"stable(1.96.0)", "true"},
        {"stable(1.96.1)", "false"},
        {"stable(1.95)", "false"},
        {"stable(1.97)", "false"},
        {"nightly(2025-01-01)", "false"},
        {"all(since(1.31), before(1.97))", "true"},
        {"since(1.34,)", "true"},
        {"nightly(2025-01-01,)", "false"},
        {"since(«1.34»)", "true"},
        {"since(«1.96».«1»)", "false"},
        {"since(1.030)", "true"},
        {"since(1.096)", "true"},
        {"since(1.097)", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.selector), c.expected) << c.selector;
}

// Release bounds ignore the channel: a 1.34 beta, nightly or dev build meets `since(1.34)`. On
// nightly a date bound compares days, and `nightly(...)` wants that very day, so 2025-01-02 passes
// `since(2025-01-01)` but not `nightly(2025-01-01)`. A dev build passes `since` a date yet matches
// no exact one. `stable(1.34)` takes 1.34.2 because the patch was left open; `stable(1.34.0)` does
// not.
TEST_F(Selectors, BoundsAgainstOtherVersions) {
    const Version beta_1_34{34, 0, Channel::beta()};
    const Version nightly_0101{34, 0, Channel::nightly({2025, 1, 1})};
    const Version nightly_0102{34, 0, Channel::nightly({2025, 1, 2})};
    const Version nightly_1231{34, 0, Channel::nightly({2024, 12, 31})};
    const Version dev_1_34{34, 0, Channel::dev()};
    const Version stable_1_34_2{34, 2, Channel::stable()};
    struct VersionCase {
        std::string_view selector;
        Version version;
        std::string_view expected;
    } cases[] = {
        {"since(1.34)", beta_1_34, "true"},
        {"stable(1.34)", beta_1_34, "false"},
        {"since(1.34)", nightly_0101, "true"},
        {"before(1.34)", nightly_0101, "false"},
        {"since(2025-01-01)", nightly_0101, "true"},
        {"before(2025-01-01)", nightly_0101, "false"},
        {"nightly(2025-01-01)", nightly_0101, "true"},
        {"since(2025-01-01)", nightly_0102, "true"},
        {"nightly(2025-01-01)", nightly_0102, "false"},
        {"since(2025-01-01)", nightly_1231, "false"},
        {"before(2025-01-01)", nightly_1231, "true"},
        {"since(2025-01-01)", dev_1_34, "true"},
        {"nightly(2025-01-01)", dev_1_34, "false"},
        {"since(1.35)", dev_1_34, "false"},
        {"stable(1.34)", stable_1_34_2, "true"},
        {"stable(1.34.2)", stable_1_34_2, "true"},
        {"stable(1.34.0)", stable_1_34_2, "false"},
        {"since(1.34.3)", stable_1_34_2, "false"},
        {"since(1.34.2)", stable_1_34_2, "true"},
        {"stable(1.34)", dev_1_34, "false"},
        {"stable(1.34)", nightly_0101, "false"},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(eval(c.selector, c.version), c.expected) << c.selector;
}

TEST_F(Selectors, BeforeIsTheNegationOfSince) {
    const Version versions[] = {
        stable_1_96, {34, 2, Channel::beta()}, {34, 0, Channel::nightly({2025, 1, 1})}, {34, 0, Channel::dev()}};
    // The bounds include the very versions under test, 1.34.2, 1.96 and 2025-01-01, where an error
    // at the point of equality in one of the two comparisons would make both selectors agree.
    for (std::string_view bound : {"1.34", "1.34.2", "1.96", "1.97", "2025-01-01", "2024-12-31", "2999-12-31"}) {
        for (const Version& v : versions) {
            std::string since = eval("since(" + std::string(bound) + ")", v);
            std::string before = eval("before(" + std::string(bound) + ")", v);
            EXPECT_NE(since, before) << bound;
            EXPECT_TRUE(since == "true" || since == "false") << since;
        }
    }
}

TEST_F(Selectors, MalformedBounds) {
    // CARGO_PKG_NAME is not set in the unit tests, so the example is today's date.
    const std::string today = time::today(host).to_string();
    const std::string bound = "expected rustc release number like 1.85, or nightly date like " + today;
    const std::string release = "expected rustc release number, like 1.31";
    const std::string date = "expected nightly date, like " + today;
    // The first token picks the message in `since` and `before`: a number with a point, like
    // `2025.01`, is taken as a release, a whole number like `1` as the start of a date, and the
    // other rows get the text that names both. `stable(...)` and `nightly(...)` take one kind each
    // and say so. The place of a malformed bound covers all the group's contents, or the group
    // itself when it is empty.
    struct ErrorCase {
        std::string selector;
        std::string expected;
    } cases[] = {
        {"since(1.34, 1.35)", "unexpected token @ 1.35"},
        {"since()", bound + " @ ()"},
        {"since(x)", bound + " @ x"},
        {"since(\"1.34\")", bound + " @ \"1.34\""},
        {"since(-1)", bound + " @ -1"},
        {"since(x y z)", bound + " @ x y z"},
        {"since(1)", date + " @ 1"},
        {"since(2025.01)", release + " @ 2025.01"},
        {"since", "expected `(` after `since` @ since"},
        {"before", "expected `(` after `before` @ before"},
        {"since[1.34]", "expected `(` @ [1.34]"},
        {"stable(1.34, beta)", "unexpected token @ beta"},
        {"stable()", release + " @ ()"},
        {"nightly()", date + " @ ()"},
        {"before(1.34.)", release + " @ 1.34."},
        {"stable(1.34.x)", release + " @ 1.34.x"},
        {"nightly(2025-01-01 x)", "unexpected token @ x"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(eval(c.selector), c.expected) << c.selector;
}

TEST_F(Selectors, ReleaseNumbers) {
    const std::string release = "expected rustc release number, like 1.31";
    const Version v1_30{30, 0, Channel::stable()};
    const Case cases[] = {
        {"stable(1.30)", "true"},                              // minor 30, not 3
        {"stable(1.3)", "false"},   {"stable(1.030)", "true"}, // leading zeros
        {"stable(1.30.0)", "true"}, {"stable(1.30.00)", "true"}, {"stable(1.30.1)", "false"}, {"stable(1.30,)", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.selector, v1_30), c.expected) << c.selector;

    // 65535 is the largest value a uint16_t holds, so it must parse both as minor and as patch;
    // 65536 is refused below.
    const Version v1_65535{65535, 65535, Channel::stable()};
    EXPECT_EQ(eval("stable(1.65535)", v1_65535), "true");
    EXPECT_EQ(eval("stable(1.65535.65535)", v1_65535), "true");
    EXPECT_EQ(eval("stable(1.0)", Version{0, 7, Channel::stable()}), "true");

    // Each of these leaves release::try_parse with none. `2.0`, `1` and the quoted string do not
    // begin with `1.`; `1.` has no digits after it; `1.65536` overflows sixteen bits; a suffix,
    // underscore or exponent is no decimal digit; and `1.34.` finds no literal after its second
    // point.
    for (std::string_view bad : {"1.65536", "1.34f32", "1.3_4", "1.", "2.0", "1", "\"1.34\"", "x", "1.34e1",
                                 "1.34.65536", "1.34.0u8", "1.34.x", "1.34.", "1.99999999999999999999999"}) {
        EXPECT_EQ(eval("stable(" + std::string(bad) + ")", v1_30), release + " @ " + std::string(bad)) << bad;
    }
}

// Only ranges are checked, up to year 2999, month 12 and day 31, and no calendar: 2025-02-31 and
// month 0 are accepted. The parts may be spaced, grouped or written with leading zeros, so
// `002025-001-0001` is 2025-01-01.
TEST_F(Selectors, NightlyDates) {
    const std::string date = "expected nightly date, like " + time::today(host).to_string();
    struct DateCase {
        std::string_view written;
        Date date;
    } accepted[] = {
        {"2025-01-01", {2025, 1, 1}},   {"2025 - 01 - 01", {2025, 1, 1}},  {"2999-12-31", {2999, 12, 31}},
        {"2025-00-00", {2025, 0, 0}},   {"2025-02-31", {2025, 2, 31}},     {"0-1-1", {0, 1, 1}},
        {"«2025-01»-01", {2025, 1, 1}}, {"002025-001-0001", {2025, 1, 1}},
    };
    for (const DateCase& c : accepted) {
        Version v{90, 0, Channel::nightly(c.date)};
        EXPECT_EQ(eval("nightly(" + std::string(c.written) + ")", v), "true") << c.written;
        Version other{90, 0, Channel::nightly({2025, 1, 2})};
        if (!(c.date == Date{2025, 1, 2})) {
            EXPECT_EQ(eval("nightly(" + std::string(c.written) + ")", other), "false");
        }
    }
    for (std::string_view bad : {"3000-01-01", "2025-13-01", "2025-01-32", "2025-01", "2025/01/01", "2025-01-01u8",
                                 "2025-01-x", "18446744073709551616-01-01", "2025--01-01", "2025-01-1.0"}) {
        EXPECT_EQ(eval("nightly(" + std::string(bad) + ")"), date + " @ " + std::string(bad)) << bad;
    }
    // A number beyond 64 bits is refused, not wrapped to a small year.
    EXPECT_EQ(eval("nightly(18446744073709553617-01-01)", Version{90, 0, Channel::nightly({2001, 1, 1})}),
              date + " @ 18446744073709553617-01-01");
}

// Parsing, evaluation and the destruction of the result when `eval` returns all have to cope with
// 100000 levels. Recursing once per level in one of them could exhaust the stack.
TEST_F(Selectors, DeepNestingUsesNoMachineStackPerLevel) {
    constexpr int depth = 100000;
    for (std::string_view combinator : {"not", "any", "all"}) {
        std::string source;
        for (int i = 0; i < depth; ++i)
            source.append(combinator).append("(");
        source += "stable";
        source.append(depth, ')');
        // `any` and `all` around one operand pass its value on, while each `not` flips it; 100000
        // is an even number of flips, so `stable` comes out true.
        bool holds = combinator != "not" || depth % 2 == 0;
        EXPECT_EQ(eval(source), holds ? "true" : "false") << combinator;
    }
    // Here parsing fails at the innermost level, with 100000 groups still open, so the unfinished
    // selectors are given up at full depth too.
    std::string broken;
    for (int i = 0; i < depth; ++i)
        broken += "any(";
    broken += "stable beta";
    broken.append(depth, ')');
    EXPECT_EQ(eval(broken), "expected `,` @ beta");
}

TEST_F(Selectors, AreDroppedWithoutAllocating) {
    // A destructor that allocates fails where memory has run out, inside the
    // compiler, with no way to report it.
    // `open` nested `depth` times around `stable`, each closed by `close`.
    auto nested = [](std::string_view open, std::string_view close, int depth) {
        std::string source;
        for (int i = 0; i < depth; ++i)
            source += open;
        source += "stable";
        for (int i = 0; i < depth; ++i)
            source += close;
        return source;
    };
    // A mixed selector, 1000 levels of `not`, and 700 rounds of `any` around `all`, which makes
    // 1400 levels with an operand before each nested one.
    for (const std::string& source : {std::string("any(not(all(stable, since(1.2))), beta, not(not(nightly)))"),
                                      nested("not(", ")", 1000), nested("any(beta, all(nightly, ", "))", 700)}) {
        IterImpl c = cursor(source);
        // Held in an Optional so that `reset` can destroy the expression between the two readings
        // of the counter. Left to the end of the scope, the destructor would run after the check.
        Optional<Result<Expr>> parsed(expr::parse(c));
        ASSERT_TRUE(parsed->ok()) << failure(parsed->error());
        std::size_t before = host::core_allocations();
        parsed.reset();
        EXPECT_EQ(host::core_allocations(), before) << source;
    }
}

} // namespace
} // namespace corvane::testing
