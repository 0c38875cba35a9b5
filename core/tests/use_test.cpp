// The use API: a use parsed once, then expanded for any compiler, as the
// command line asks about compilers other than the one that built corvane.
#include <algorithm>

#include "core_testing.hpp"
#include "forms.hpp"
#include "use.hpp"

namespace corvane::testing {
namespace {

// Runs a use through both stages, parsing and expansion. The prefix of the result tells which one
// failed: "malformed: " for parsing, "error: " for expansion.
class Uses : public CoreTest {
protected:
    // The use's output for `version`, shown as the entry tests show it.
    std::string expanded(cv_macro macro, std::string_view args, std::string_view item, const Version& version) {
        Result<use::Use> parsed = use::parse(host, macro, lex(args));
        if (!parsed.ok()) return "malformed: " + failure(parsed.error());
        // Only attribute macros are given the item; the others expand with an empty stream, so the
        // item in the table has no effect on their rows.
        Stream on = macros::of(macro).is_attribute() ? lex(item) : Stream{};
        // Expansion consumes the parsed use, so `parsed` must not be read after this line.
        Result<Stream> out = use::expand(host, std::move(parsed).value(), on, version);
        if (!out.ok()) return "error: " + failure(out.error());
        return print(out.value());
    }
};

// A version holds minor, patch and channel: {60, 0, stable} is 1.60.0.
constexpr Version v1_60{60, 0, Channel::stable()};
constexpr Version v1_61{61, 0, Channel::stable()};
constexpr Version nightly_2025{85, 0, Channel::nightly(Date{2025, 1, 1})};
constexpr std::string_view allow = "#[allow(clippy::incompatible_msrv)] ";

// An attribute whose selector fails drops the item, while CV_MACRO_ATTR drops only its addition
// and keeps the item. The nightly here is dated 2025-01-01, so the date 2025-01-02 is still ahead
// of it: `before` holds and `nightly` does not.
TEST_F(Uses, ExpandForTheCompilerAskedAbout) {
    struct Case {
        cv_macro macro;
        std::string_view args;
        // A reference is enough because the versions are constants at namespace scope and outlive
        // the table.
        const Version& version;
        std::string expected;
    } cases[] = {
        {CV_MACRO_SINCE, "1.61", v1_60, ""},
        {CV_MACRO_SINCE, "1.61", v1_61, std::string(allow) + "fn f() {}"},
        {CV_MACRO_NIGHTLY, "", nightly_2025, std::string(allow) + "fn f() {}"},
        {CV_MACRO_NIGHTLY, "2025-01-02", nightly_2025, ""},
        {CV_MACRO_CFG, "before(2025-01-02)", nightly_2025, "true"},
        {CV_MACRO_CFG, "before(2025-01-02)", v1_61, "true"},
        {CV_MACRO_CFG, "nightly", v1_61, "false"},
        {CV_MACRO_ATTR, "since(1.61), const", v1_61, std::string(allow) + "const fn f() {}"},
        {CV_MACRO_ATTR, "since(1.61), const", v1_60, "fn f() {}"},
        {CV_MACRO_ATTR, "stable, inline", v1_60, std::string(allow) + "#[cfg_attr(all(), inline)] fn f() {}"},
        {CV_MACRO_ANY, "since(1.61)", v1_60, ""},
        {CV_MACRO_NOT, "", v1_60, "malformed: expected `(` after `not` @ <call site>"},
        {CV_MACRO_CFG, "stable stable", v1_60, "malformed: unexpected token @ stable"},
    };
    for (const Case& c : cases) {
        // Cleared before the row lexes anything, so no stream may be carried over from one row to
        // the next.
        arena.clear();
        EXPECT_EQ(expanded(c.macro, c.args, "fn f() {}", c.version), c.expected)
            << std::string_view(macros::of(c.macro).name) << "(" << c.args << ")";
    }
}

TEST_F(Uses, TheEntryDecidesCfgAsTheParsedUse) {
    // The entry takes a path of its own for `cfg!`, which decides a lone
    // channel without the parser: for every compiler, it must give what the
    // parsed use gives, its errors (message and place) included.
    const Version versions[] = {v1_60, {96, 0, Channel::beta()}, nightly_2025, {97, 0, Channel::dev()}};
    // Covers the three channel names, other words of the language, near misses in spelling,
    // malformed arguments, and full selectors that need the parser.
    const std::string_view inputs[] = {
        "stable",
        "beta",
        "nightly",
        "since",
        "before",
        "not",
        "any",
        "all",
        "cfg",
        "attr",
        "nested",
        "Nightly",
        "r#nightly",
        "x",
        "",
        "nightly()",
        "nightly(2025-01-01)",
        "stable(1.60)",
        "stable stable",
        "nightly,",
        "«nightly»",
        "(nightly)",
        "\"nightly\"",
        "since(1.60)",
        "any(beta, nightly)",
    };
    for (const Version& version : versions) {
        for (std::string_view input : inputs) {
            arena.clear();
            // The input is lexed separately for each path, so neither works on a stream that the
            // other has already read.
            std::string entry = shown(use::expand_or_error(host, CV_MACRO_CFG, lex(input), {}, version).handle);
            Result<use::Use> parsed = use::parse(host, CV_MACRO_CFG, lex(input));
            // A parse error is written in the form that `shown` gives a compile error, so one
            // string comparison covers the message and its place.
            std::string used = parsed.ok()
                                   ? shown(use::expand(host, std::move(parsed).value(), {}, version).value().handle)
                                   : "error: " + failure(parsed.error());
            EXPECT_EQ(entry, used) << "cfg!(" << input << ") on minor " << version.minor;
            // The binding decides a lone identifier by `corvane_cfg_word`
            // when the core decides it alone, which must agree too.
            Slice<const cv_token> tokens = host.read(lex(input));
            // The word path applies to a single identifier only. `stable(1.60)` has further tokens
            // and the quoted "nightly" is a literal, so both are skipped.
            if (tokens.size() != 1 || tokens.front().kind != CV_IDENT) continue;
            Str word{tokens.front().text.ptr, tokens.front().text.len};
            std::string alone(forms::lone_word_value(word, version));
            bool channel = input == "stable" || input == "beta" || input == "nightly";
            // An empty answer means that the word is not decided alone. It is required for every
            // identifier except the three channel names in their exact spelling, so `Nightly` and
            // `since` must both give it.
            EXPECT_EQ(alone.empty(), !channel) << "cfg!(" << input << ") on minor " << version.minor;
            if (!alone.empty()) {
                EXPECT_EQ(alone, entry) << "cfg!(" << input << ") on minor " << version.minor;
            }
        }
    }
}

TEST_F(Uses, TheWordEntryIsTheCompilersLoneWord) {
    // `corvane_cfg_word` answers for the compiler that built the core, with
    // static text, and for nothing but a word it decides alone.
    for (std::string_view word : {"stable", "beta", "nightly", "since", "r#nightly", "nightlyx", "", "x"}) {
        // The word and the answer both travel as a pointer with a length, so the answer is rebuilt
        // from both parts without relying on a terminator.
        cv_str answer = corvane_cfg_word({word.data(), word.size()});
        EXPECT_EQ(std::string(answer.ptr, answer.len), std::string(forms::lone_word_value(word))) << word;
    }
    // A null pointer with length 0 is accepted as an empty word and gets the empty answer.
    cv_str none = corvane_cfg_word({nullptr, 0});
    EXPECT_EQ(none.len, 0u);
}

// `before(1.0)` would leave the addition out, yet `const` on a struct is still refused, because
// check_item takes no version and never looks at the selector. With `inline` there is no `const`
// to place, so the same struct passes.
TEST_F(Uses, TheItemDecidesConstWhateverTheCompiler) {
    struct Case {
        std::string_view args, item, checked;
    } cases[] = {
        {"before(1.0), const", "struct S;", "only allowed on a fn item @ const"},
        {"since(1.0), const", "unsafe fn f() {}", "ok"},
        {"before(1.0), inline", "struct S;", "ok"},
    };
    for (const Case& c : cases) {
        arena.clear();
        Result<use::Use> parsed = use::parse(host, CV_MACRO_ATTR, lex(c.args));
        ASSERT_TRUE(parsed.ok()) << c.args;
        Status checked = use::check_item(host, parsed.value(), lex(c.item));
        EXPECT_EQ(checked.ok() ? "ok" : failure(checked.error()), c.checked) << c.args << " on " << c.item;
    }
}

// The releases and dates sit at different depths, under `not` and `all` as well, and all of them
// must be found.
TEST_F(Uses, NamedReleasesAndDates) {
    Result<use::Use> parsed = use::parse(
        host, CV_MACRO_CFG, lex("any(stable(1.2.3), not(since(1.40)), all(before(2024-05-06), nightly(2025-01-01)))"));
    ASSERT_TRUE(parsed.ok());
    use::Named named = use::named(parsed.value().selector);
    std::vector<std::string> releases, dates;
    // Only the minor and an optional patch are printed: 1.2.3 gives "2.3" and 1.40 gives "40".
    for (const Release& r : named.releases)
        releases.push_back(std::to_string(r.minor) + (r.patch ? "." + std::to_string(*r.patch) : ""));
    for (const Date& d : named.dates)
        dates.push_back(d.to_string());
    // named() takes the last operand first, so 2025-01-01 comes out before 2024-05-06. Sorting
    // keeps the expectation independent of the order of the walk.
    std::sort(releases.begin(), releases.end());
    std::sort(dates.begin(), dates.end());
    EXPECT_EQ(releases, (std::vector<std::string>{"2.3", "40"}));
    EXPECT_EQ(dates, (std::vector<std::string>{"2024-05-06", "2025-01-01"}));
}

} // namespace
} // namespace corvane::testing
