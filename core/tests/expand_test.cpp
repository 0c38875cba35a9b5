// The entry, for every macro, through the C table, as the compiler calls them.
#include "abi.h"
#include "constfn.hpp"
#include "core_testing.hpp"
#include "macros.hpp"
#include "time.hpp"
#include "version.hpp"

namespace corvane::testing {
namespace {

using Attribute = cv_macro;

// Fixture for the tests of the entry. gtest builds a new object for each test, so handles and
// recorded failures in `arena` don't carry over from one test to the next; within a test
// everything shares that one arena.
class Entries : public CoreTest {
protected:
    // Lexes both sources into the fixture's arena, since the handles passed to the entry have
    // meaning only for the host whose table goes with them. A dropped item comes back as "", while
    // a returned handle of 0 reads as "internal error: …", so the two can't be confused.
    std::string attribute(Attribute entry, std::string_view args, std::string_view item) {
        return shown(corvane_expand(arena.table(), entry, lex(args).handle, lex(item).handle));
    }
    // A function-like macro has no item, so 0 is passed in its place.
    std::string cfg(std::string_view input) {
        return shown(corvane_expand(arena.table(), CV_MACRO_CFG, lex(input).handle, 0));
    }
};

// Written out by hand rather than taken from `macros::keyword_message`, so that the text built
// from the table is checked against something independent. A selector added to the table or moved
// in it has to be changed here too.
constexpr std::string_view keywords =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
// The trailing space belongs to the expectation: it separates the prefix from the item that the
// tests append. As trees the prefix is two, the `#` and its bracket group.
constexpr std::string_view allow = "#[allow(clippy::incompatible_msrv)] ";

// The rows have to hold for whichever compiler the core was built for. `since(1.0)` and
// `before(1.0)` do, as every 1.x release is at or after 1.0; the rows that turn on the channel or
// a date take their answer from COMPILER_VERSION.
TEST_F(Entries, SelectorAttributesKeepOrDrop) {
    struct Case {
        Attribute entry;
        std::string_view args;
        bool kept;
    } cases[] = {
        {CV_MACRO_SINCE, "1.0", true},
        {CV_MACRO_BEFORE, "1.0", false},
        {CV_MACRO_ALL, "", false}, // `all` without its group
        {CV_MACRO_ANY, "since(1.0), beta", true},
        {CV_MACRO_ALL, "since(1.0), before(1.0)", false},
        {CV_MACRO_NOT, "before(1.0)", true},
        {CV_MACRO_NOT, "since(1.0)", false},
        {CV_MACRO_SINCE, "2999-12-31", COMPILER_VERSION.channel.kind == Channel::Dev},
        {CV_MACRO_STABLE, "", COMPILER_VERSION.channel.kind == Channel::Stable},
        {CV_MACRO_BETA, "", COMPILER_VERSION.channel.kind == Channel::Beta},
        {CV_MACRO_NIGHTLY, "", COMPILER_VERSION.channel.kind >= Channel::Nightly},
    };
    // Spelled exactly as the compact printer writes it, so that the output can be compared with
    // the source text directly.
    const std::string item = "pub(crate) fn f(x: u8) -> u8 { x }";
    for (const Case& c : cases) {
        std::string out = attribute(c.entry, c.args, item);
        // Only the `all` row without arguments comes here, and its `kept` is not read: the bare
        // attribute is an error, not an empty condition that holds.
        if (c.args.empty() && c.entry == CV_MACRO_ALL) {
            EXPECT_EQ(out, "error: expected `(` after `all` @ <call site>");
        } else {
            EXPECT_EQ(out, c.kept ? std::string(allow) + item : "") << c.args;
        }
    }
}

TEST_F(Entries, KeptItemPassesThroughByHandle) {
    // The item's trees reach the output as they were: same spans, and the
    // prefix goes in front even when the item has the same attribute already.
    Stream item = lex("#[allow(clippy::incompatible_msrv)] struct S { a: u8 }");
    // The spans are noted before the call, to be compared by position with those of the output.
    std::vector<cv_tree> before = arena.trees(item.handle);
    std::vector<cv_span> spans;
    for (cv_tree t : before)
        spans.push_back(arena.span(t));
    cv_stream out = corvane_expand(arena.table(), CV_MACRO_SINCE, lex("1.0").handle, item.handle);
    std::vector<cv_tree> after = arena.trees(out);
    // Two more trees than the item had: the `#` and the bracket group of the prefix. This must
    // stop the test on a mismatch, because the loop below indexes `after` at i + 2.
    ASSERT_EQ(after.size(), before.size() + 2);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(arena.span(after[i + 2]), spans[i]);
    EXPECT_EQ(shown(out), std::string(allow) + "#[allow(clippy::incompatible_msrv)] struct S { a: u8 }");
    // The prefix itself is at the call site, with `::` glued.
    EXPECT_TRUE(arena.is_call_site(arena.span(after[0])));
    EXPECT_TRUE(arena.is_call_site(arena.span(after[1])));
}

TEST_F(Entries, SelectorAttributeArguments) {
    const std::string item = "fn f() {}";
    struct Case {
        Attribute entry;
        std::string_view name;
    } empty[] = {{CV_MACRO_SINCE, "since"},
                 {CV_MACRO_BEFORE, "before"},
                 {CV_MACRO_NOT, "not"},
                 {CV_MACRO_ANY, "any"},
                 {CV_MACRO_ALL, "all"}};
    for (const Case& c : empty) {
        // The keyword comes from the attribute's own name and there are no arguments, so no
        // written token can carry the error and it falls on the call site.
        EXPECT_EQ(attribute(c.entry, "", item),
                  "error: expected `(` after `" + std::string(c.name) + "` @ <call site>");
    }
    EXPECT_EQ(attribute(CV_MACRO_BETA, "1.34", item), "error: unexpected token @ <call site>");
    // `1.34` is a whole release by itself, as no `.` follows it, so the second literal is left
    // over and is the token reported.
    EXPECT_EQ(attribute(CV_MACRO_SINCE, "1.34 1.35", item), "error: unexpected token @ 1.35");
    EXPECT_EQ(attribute(CV_MACRO_NOT, "x", item), "error: " + std::string(keywords) + " @ x");
    EXPECT_EQ(attribute(CV_MACRO_ANY, "stable beta", item), "error: expected `,` @ beta");
    // The source arrives as `1.2`, `.` and `3.4`. Minor 2 is read, but `3.4` is not a decimal
    // patch number, so the release fails as a whole and the error covers all the arguments rather
    // than the last literal.
    EXPECT_EQ(attribute(CV_MACRO_SINCE, "1.2.3.4", item), "error: expected rustc release number, like 1.31 @ 1.2.3.4");
}

TEST_F(Entries, Cfg) {
    EXPECT_EQ(cfg("since(1.0)"), "true");
    EXPECT_EQ(cfg("before(1.0)"), "false");
    // True on every channel: a dev compiler is none of the three by name, but it counts as
    // nightly, as the `>= Channel::Nightly` row above also expects.
    EXPECT_EQ(cfg("any(stable, beta, nightly)"), "true");
    // A keyword inside an invisible group is still recognised, and `all` over an empty list holds
    // because nothing in it fails.
    EXPECT_EQ(cfg("«all»()"), "true");
    EXPECT_EQ(cfg("stable, beta"), "error: unexpected token @ ,");
    EXPECT_EQ(cfg(""), "error: " + std::string(keywords) + " @ <call site>");
    // Here the keyword is a token the user wrote, so the error stands on it and not on the call
    // site as it does for the attribute `since`.
    EXPECT_EQ(cfg("since"), "error: expected `(` after `since` @ since");
}

// When the selector fails the item comes back without even the `allow` prefix. The arguments are
// still parsed then, so `const inline` is an error after `before(1.0)`, but whether the item is a
// function is asked only when the selector holds: `before(1.0), const` leaves `struct S;` alone.
// Only the exact word `const` is special; `const_fn` is passed on like any other attribute.
TEST_F(Entries, Attr) {
    struct Case {
        std::string_view args;
        std::string_view item;
        std::string_view expected;
    } cases[] = {
        {"before(1.0), repr(packed)", "struct S;", "struct S;"},
        {"since(1.0), repr(packed)", "struct S;",
         "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), repr(packed))] struct S;"},
        {"since(1.0), derive(Debug), inline", "struct S;",
         "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), derive(Debug), inline)] struct S;"},
        {"since(1.0), inline,", "fn f() {}",
         "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), inline,)] fn f() {}"},
        {"since(1.0), const_fn", "fn f() {}",
         "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), const_fn)] fn f() {}"},
        {"since(1.0), «doc = \"x\"»", "fn f() {}",
         "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), doc = \"x\")] fn f() {}"},
        {"since(1.0), const", "pub fn f() {}", "#[allow(clippy::incompatible_msrv)] pub const fn f() {}"},
        {"since(1.0), const,", "fn f() {}", "#[allow(clippy::incompatible_msrv)] const fn f() {}"},
        {"before(1.0), const", "struct S;", "struct S;"},
        {"stable", "fn f() {}", "error: expected `,` @ <call site>"},
        {"stable x", "fn f() {}", "error: expected `,` @ x"},
        {"stable,", "fn f() {}", "error: expected one or more attrs @ <call site>"},
        {"before(1.0), const inline", "fn f() {}", "error: unexpected token @ inline"},
        {"since(1.0), const, x", "fn f() {}", "error: unexpected token @ x"},
        {"since(1.0), const", "struct S;", "error: only allowed on a fn item @ const"},
        {"since(1.0), const", "extern \"C\" { fn f(); }", "error: only allowed on a fn item @ const"},
        {"since(1.0), const", "impl S { fn f() {} }", "error: only allowed on a fn item @ const"},
        {"since(x), const", "fn f() {}",
         "error: expected rustc release number like 1.85, or nightly date like "
         "@ x"},
    };
    // The message for a malformed argument gives the current date as its example, so the expected
    // text can't be a constant.
    const std::string today = time::today(host).to_string();
    for (const Case& c : cases) {
        std::string expected(c.expected);
        // `date like ` is 10 characters, so the date goes in just before the `@`. The space added
        // after it restores the one that separates message and place.
        if (auto at = expected.find("date like @"); at != std::string::npos) expected.insert(at + 10, today + " ");
        EXPECT_EQ(attribute(CV_MACRO_ATTR, c.args, c.item), expected) << c.args << " on " << c.item;
    }
}

TEST_F(Entries, InsertedConstCarriesTheSpanOfTheArgument) {
    Stream args = lex("since(1.0), const");
    cv_stream out = corvane_expand(arena.table(), CV_MACRO_ATTR, args.handle, lex("fn f() {}").handle);
    std::vector<cv_tree> trees = arena.trees(out);
    // The `#` and bracket group of the prefix, then `const`, `fn`, `f`, `()` and `{}`, which puts
    // the inserted keyword at index 2.
    ASSERT_EQ(trees.size(), 7u);
    EXPECT_EQ(arena.text(trees[2]), "const");
    // The place is the word in the arguments and not the call site, so a compiler error about the
    // keyword points at what the user wrote.
    EXPECT_EQ(place({arena.span(trees[2])}), "const");
}

TEST_F(Entries, InvisibleGroupMadeAnewKeepsItsSpan) {
    Stream args = lex("since(1.0), const");
    cv_stream out = corvane_expand(arena.table(), CV_MACRO_ATTR, args.handle, lex("«pub fn f() {}»").handle);
    std::vector<cv_tree> trees = arena.trees(out);
    // The prefix's two trees and then the item, which is a single invisible group. `const` goes
    // inside it, so the group has to be built again and the span asked for below has to be carried
    // over.
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(arena.kind(trees[2]), CV_GROUP_NONE);
    EXPECT_EQ(place({arena.span(trees[2])}), "«pub fn f() {}»");
}

// Calls `insert_const` directly, so the expected texts have no `allow` prefix. `const` goes before
// the run of qualifiers when they stand in the order async, unsafe, extern, ABI string, and
// directly before `fn` when they don't: `unsafe async fn` becomes `unsafe async const fn`. A
// `const` already there is not noticed and ends up doubled.
TEST_F(Entries, ConstInsertion) {
    struct Case {
        std::string_view item;
        std::string_view expected;
    } cases[] = {
        {"pub fn f() {}", "pub const fn f() {}"},
        {"pub(crate) async unsafe extern \"C\" fn f() {}", "pub(crate) const async unsafe extern \"C\" fn f() {}"},
        {"#[inline] unsafe fn f() {}", "#[inline] const unsafe fn f() {}"},
        {"extern fn f() {}", "const extern fn f() {}"},
        {"unsafe async fn f() {}", "unsafe async const fn f() {}"},
        {"const fn f() {}", "const const fn f() {}"},
        {"/// doc\n#[inline(always)] pub unsafe fn f() {}",
         "#[doc = \" doc\"] #[inline(always)] pub const unsafe fn f() {}"},
        {"default unsafe fn f() {}", "default const unsafe fn f() {}"},
        {"async extern \"C\" unsafe fn f() {}", "async extern \"C\" unsafe const fn f() {}"},
        {"extern \"C\" \"C\" fn f() {}", "extern \"C\" \"C\" const fn f() {}"},
        // Invisible groups are kept; `const` goes into the one that holds
        // the start of the qualifiers, and a bounded type after it is put in
        // parentheses, since the compiler reads such a group as bare tokens.
        {"«pub» «unsafe fn» f() {}", "«pub» «const unsafe fn» f() {}"},
        {"«pub fn f() -> &'static «dyn A + B» {}»", "«pub const fn f() -> & 'static («dyn A + B») {}»"},
        {"«unsafe» fn f() {}", "«const unsafe» fn f() {}"},
        {"unsafe «extern \"C\" fn» f() {}", "const unsafe «extern \"C\" fn» f() {}"},
        {"«#[inline]» «» ««pub»» fn f() -> «u32» «{ 1 }»", "«#[inline]» «» ««pub»» const fn f() -> «u32» «{ 1 }»"},
        {"fn f<T: Into<«Box<dyn A + B>»>>() where «dyn A + «B»»: C, «T»: «X» {}",
         "const fn f < T: Into < «Box < dyn A + B >» >> () where («dyn A + «B»»): C, «T»: «X» {}"},
        {"«pub» «unsafe» fn f() -> «a + b» {}", "«pub» «const unsafe» fn f() -> («a + b») {}"},
        {"fn f() -> «& 'static «dyn A + «B»»» «{}»", "const fn f() -> «& 'static («dyn A + «B»»)» «{}»"},
        {"fn f() -> «Box<«««dyn A + B»»», «C»>» {}", "const fn f() -> «Box < ««(«dyn A + B»)»», «C» >» {}"},
        {"fn f() -> «dyn Fn(u8) -> «Vec<u8>» + Sync» {}", "const fn f() -> («dyn Fn(u8) -> «Vec < u8 >» + Sync») {}"},
        {"fn f() -> «impl Fn() -> u8 + Send» «{}»", "const fn f() -> («impl Fn() -> u8 + Send») «{}»"},
        {"fn f() -> «Result<Box<dyn A + B>, E>» {}", "const fn f() -> «Result < Box < dyn A + B >, E >» {}"},
        {"fn", "const fn"},
    };
    for (const Case& c : cases) {
        Stream item = lex(c.item);
        // Lexed only to get a token whose span can stand for the macro's `const` argument.
        IterImpl args = cursor("const");
        Span const_span = host.span(*args.next());
        Result<Stream> out = constfn::insert_const(host, item, const_span);
        ASSERT_TRUE(out.ok()) << c.item;
        EXPECT_EQ(print(out.value()), c.expected) << c.item;
    }
    // A `fn` inside braces doesn't make the item a function, and neither does the raw identifier
    // `r#fn`. An item with no tokens is refused in the same way, and the error stands on the
    // `const` argument, not on the item.
    for (std::string_view item :
         {"struct S;", "extern \"C\" { fn f(); }", "impl S { fn f() {} }", "", "r#fn x()", "«struct S;» «»"}) {
        IterImpl args = cursor("const");
        Result<Stream> out = constfn::insert_const(host, lex(item), host.span(*args.next()));
        ASSERT_FALSE(out.ok()) << item;
        EXPECT_EQ(failure(out.error()), "only allowed on a fn item @ const") << item;
    }
}

TEST_F(Entries, QualifiersInTheOrderTheLanguageWritesThem) {
    EXPECT_EQ(qualifiers::from_ident("async"), Qualifiers::Async);
    EXPECT_EQ(qualifiers::from_ident("unsafe"), Qualifiers::Unsafe);
    EXPECT_EQ(qualifiers::from_ident("extern"), Qualifiers::Extern);
    // `fn`, `const` and `pub` are keywords that may stand near the qualifiers without being one;
    // `Async` shows that case matters.
    for (std::string_view other : {"fn", "const", "pub", "Async", ""}) {
        EXPECT_EQ(qualifiers::from_ident(other), Qualifiers::None) << other;
    }
    // The order of the enumerators is part of the contract, since it is the order in which the
    // qualifiers must be written. `Abi` stands for the string after `extern`, so it comes last.
    EXPECT_LT(Qualifiers::None, Qualifiers::Async);
    EXPECT_LT(Qualifiers::Async, Qualifiers::Unsafe);
    EXPECT_LT(Qualifiers::Unsafe, Qualifiers::Extern);
    EXPECT_LT(Qualifiers::Extern, Qualifiers::Abi);
}

} // namespace
} // namespace corvane::testing

namespace corvane::testing {
namespace {

TEST_F(Entries, AHostFailureEndsTheCallWithoutOutput) {
    // Handles that the host never gave out: the host records the misuse and
    // the entry returns nothing rather than a half-built stream.
    EXPECT_EQ(corvane_expand(arena.table(), CV_MACRO_SINCE, 0xdead, 0xbeef), 0u);
    // A misuse the host has recorded stays the host's failure. The core must not report an
    // internal error of its own on top of it, which the next line checks.
    EXPECT_TRUE(arena.failed());
    EXPECT_FALSE(arena.internal_error().has_value());
}

TEST_F(Entries, WhatNoHostGivesEndsTheCallAsAnInternalError) {
    // A host that hands out what none of its operations may, and records
    // nothing: the core stops at it, without output, and says so.
    static const cv_token nameless{1, CV_IDENT, {"", 0}};
    struct Case {
        const char* name;
        // Replaces one operation in the table it is given and leaves the others working.
        void (*fault)(cv_host&);
    };
    const Case cases[] = {
        {"a build that gives no stream",
         [](cv_host& table) { table.stream_build = [](void*, const cv_op*, cv_size) -> cv_stream { return 0; }; }},
        {"a read that gives an identifier without text",
         [](cv_host& table) { table.stream_read = [](void*, cv_stream) {
                                  // The table holds plain function pointers, so the lambda can't
                                  // capture anything; it reaches `nameless` only because that is
                                  // static.
                                  return cv_tokens{&nameless, 1};
                              }; }},
    };
    for (const Case& c : cases) {
        // Both cases share one arena, so the internal error recorded by the first has to be
        // cleared before the second is judged.
        arena.clear();
        // A copy, so that the fault doesn't reach the arena's own table or the next case.
        cv_host table = *arena.table();
        c.fault(table);
        // `nightly` is valid input that gives a stream whether it holds or not, so 0 can come only
        // from the fault.
        EXPECT_EQ(corvane_expand(&table, CV_MACRO_CFG, lex("nightly").handle, 0), 0u) << c.name;
        EXPECT_FALSE(arena.failed()) << c.name;
        EXPECT_EQ(arena.internal_error().value_or("none"), "host operation failed") << c.name;
    }
}

TEST_F(Entries, AnUnknownMacroIsAnInternalError) {
    // The first number past the table and the largest one there is. `macros::of` indexes the table
    // without a check, so the entry has to refuse such numbers before it looks up a row.
    for (std::uint32_t macro : {std::uint32_t(CV_MACRO_COUNT), std::uint32_t(0xffffffff)}) {
        arena.clear();
        EXPECT_EQ(corvane_expand(arena.table(), macro, lex("1.0").handle, lex("fn f() {}").handle), 0u);
        ASSERT_TRUE(arena.internal_error().has_value()) << macro;
        EXPECT_EQ(*arena.internal_error(), "no macro numbered " + std::to_string(macro));
    }
}

TEST_F(Entries, TheMacroTableIsTheCratesOrder) {
    // The order and forms the crate's macro table and the fuzzers' seed
    // files rely on; the keyword message lists the selector attributes.
    std::string names;
    // Each row adds its name, a mark for its form and a space, so `cfg` gives `cfg! ` and a
    // selector only its name. A change of name, form or order all show up in one comparison.
    for (const Macro& m : kMacros)
        names += std::string(m.name) +
                 (m.form == Form::Selector ? ""
                  : m.form == Form::Attr   ? "[attr]"
                  : m.form == Form::Nested ? "[nested]"
                                           : "!") +
                 " ";
    EXPECT_EQ(names, "stable beta nightly since before not any all attr[attr] cfg! nested[nested] ");
    // The text is an array without a terminating NUL, sized to the message exactly, so it has to
    // be compared by length and not as a C string.
    EXPECT_EQ(std::string_view(macros::keyword_message), keywords);
    // CV_MACRO_COUNT is the number of no macro, so a name that isn't found fails the comparison
    // instead of reading an empty optional.
    EXPECT_EQ(macros::find("attr").value_or(CV_MACRO_COUNT), CV_MACRO_ATTR);
    EXPECT_FALSE(macros::find("cfg_attr").has_value());
    // `attr` is in the table, as the `find` above shows, but `keyword` accepts only rows of the
    // selector form, so it can't begin a selector.
    EXPECT_FALSE(macros::keyword("attr").has_value());
    EXPECT_EQ(macros::keyword("all"), CV_MACRO_ALL);
}

} // namespace
} // namespace corvane::testing
