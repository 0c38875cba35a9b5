/*
 * Exercises the arena through the calls the core makes on it: lexed source is read into token
 * arrays, steps are built into new streams, and the results are printed or read back. Most tests
 * use their own arena and end by checking that no failure was recorded, or that exactly the
 * expected message was. Running through them are the ownership rules: reading or building consumes
 * a handle, printing and asking for a size do not, and a failed build gives back what it took.
 * Token arrays and texts are views, so they are used while their arena lives and before it is
 * cleared.
 */
#include "host_testing.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

using namespace testing;

// The part of a token that can be written down in a test; the tree handle is left out because its
// value is up to the arena. The text is a view, so the token's text must outlive it.
struct Seen {
    std::uint32_t kind;
    std::string_view text;
};

std::vector<Seen> seen(std::span<const cv_token> tokens) {
    std::vector<Seen> out;
    for (const cv_token& t : tokens)
        out.push_back({t.kind, text(t.text)});
    return out;
}

// Lets EXPECT_EQ compare whole vectors of these; the texts compare by content, not by address.
bool operator==(const Seen& a, const Seen& b) { return a.kind == b.kind && a.text == b.text; }

// The source has nine top-level trees. `b`, `c` and `y` sit inside groups and so are absent from
// the array, and a group itself has an empty text.
TEST(HostArena, ReadingGivesEachTopLevelTreeWithItsText) {
    Arena arena;
    // The final argument turns on `«` and `»` as delimiters, without which the none-delimited
    // group could not be written.
    cv_stream s = lexed(arena, "a r#fn (b c) 1.5 + 'x' «y» \"q\" _", true);
    std::span<const cv_token> tokens = read(arena, s);
    const Seen want[] = {{CV_IDENT, "a"},     {CV_IDENT, "r#fn"},    {CV_GROUP_PAREN, ""},
                         {CV_LITERAL, "1.5"}, {CV_PUNCT, "+"},       {CV_LITERAL, "'x'"},
                         {CV_GROUP_NONE, ""}, {CV_LITERAL, "\"q\""}, {CV_IDENT, "_"}};
    EXPECT_EQ(seen(tokens), std::vector<Seen>(std::begin(want), std::end(want)));
    // Each tree is a new handle of its own, with the tree's span.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Compares each handle with all earlier ones, which covers every pair once.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(tokens[i].tree, tokens[j].tree);
        EXPECT_EQ(arena.kind(tokens[i].tree), static_cast<cv_kind>(tokens[i].kind));
    }
    // A group's span takes in its delimiters, although its token text is empty.
    EXPECT_EQ(arena.text_of(arena.span(tokens[2].tree)), "(b c)");
    EXPECT_TRUE(arena.is_raw(tokens[1].tree));
    EXPECT_FALSE(arena.failed()) << arena.failure();

    // The stream was consumed.
    EXPECT_EQ(read(arena, s).size(), 0u);
    EXPECT_EQ(arena.failure(), "stream_read: stream used after it was consumed");
}

// Keeps 200 arrays at once and checks them after the last read, so an arena that moved earlier
// arrays or their texts while growing would be caught. For i = 7 the source is `x7 + 7`: three
// tokens, with `x7` first and `7` last.
TEST(HostArena, ReadArraysStayValidUntilClear) {
    Arena arena;
    std::vector<std::span<const cv_token>> reads;
    for (int i = 0; i < 200; ++i)
        reads.push_back(read(arena, lexed(arena, "x" + std::to_string(i) + " + " + std::to_string(i))));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(reads[i].size(), 3u);
        EXPECT_EQ(text(reads[i][0].text), "x" + std::to_string(i));
        EXPECT_EQ(text(reads[i][2].text), std::to_string(i));
    }
    // An empty stream reads as an empty array that still points somewhere.
    cv_tokens none = arena.table()->stream_read(arena.table()->ctx, lexed(arena, ""));
    EXPECT_NE(none.ptr, nullptr);
    EXPECT_EQ(none.len, 0u);
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

// Mixes steps that carry a span with steps that do not, at several depths: a given span must stay
// with its own tree, and a step without one must get the call site rather than the span of the
// group around it.
TEST(HostArena, BuildingNestsGroupsWithTheirSpans) {
    Arena arena;
    // These three trees are never built in; they only supply spans that can be recognised by their
    // text.
    std::vector<cv_tree> src = arena.trees(lexed(arena, "one [two] three"));
    ASSERT_EQ(src.size(), 3u);
    cv_span one = arena.span(src[0]), two = arena.span(src[1]), three = arena.span(src[2]);
    const cv_op ops[] = {
        punct_op('#', CV_ALONE, one),
        open_op(CV_GROUP_BRACKET, two),
        ident_op("allow"),
        open_op(CV_GROUP_PAREN),
        ident_op("a", three),
        punct_op(':', CV_JOINT),
        punct_op(':'),
        ident_op("b"),
        close_op(),
        close_op(),
        open_op(CV_GROUP_NONE, three),
        open_op(CV_GROUP_BRACE),
        close_op(),
        close_op(),
    };
    cv_stream s = build(arena, ops);
    ASSERT_NE(s, 0u) << arena.failure();
    // Printed before the read below, because printing leaves the stream usable and reading does
    // not.
    EXPECT_EQ(shown(arena, s), "# [allow (a :: b)] «{}»");

    std::span<const cv_token> top = read(arena, s);
    EXPECT_EQ(seen(top), (std::vector<Seen>{{CV_PUNCT, "#"}, {CV_GROUP_BRACKET, ""}, {CV_GROUP_NONE, ""}}));
    EXPECT_EQ(arena.text_of(arena.span(top[0].tree)), "one");
    EXPECT_EQ(arena.text_of(arena.span(top[1].tree)), "[two]");
    EXPECT_EQ(arena.text_of(arena.span(top[2].tree)), "three");
    std::span<const cv_token> attr = read(arena, arena.inner(top[1].tree));
    ASSERT_EQ(attr.size(), 2u);
    // `allow` and the parenthesised group were given no span, though the bracket group around them
    // has one.
    EXPECT_TRUE(arena.is_call_site(arena.span(attr[0].tree)));
    EXPECT_TRUE(arena.is_call_site(arena.span(attr[1].tree)));
    std::span<const cv_token> path = read(arena, arena.inner(attr[1].tree));
    EXPECT_EQ(seen(path), (std::vector<Seen>{{CV_IDENT, "a"}, {CV_PUNCT, ":"}, {CV_PUNCT, ":"}, {CV_IDENT, "b"}}));
    // The span of an inner token survives two levels of nesting: `a` still points at `three`.
    EXPECT_EQ(arena.text_of(arena.span(path[0].tree)), "three");
    EXPECT_EQ(arena.spacing(path[1].tree), CV_JOINT);
    EXPECT_EQ(arena.spacing(path[2].tree), CV_ALONE);
    EXPECT_FALSE(arena.is_raw(path[3].tree));
    std::span<const cv_token> braces = read(arena, arena.inner(top[2].tree));
    ASSERT_EQ(braces.size(), 1u);
    // The outer none-delimited group has the span of `three`, but the braces inside it do not
    // inherit it.
    EXPECT_TRUE(arena.is_call_site(arena.span(braces[0].tree)));
    EXPECT_EQ(arena.size(arena.inner(braces[0].tree)), 0u);
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostArena, BuildingTakesTreesAndStreamsInOrderAndConsumesThem) {
    Arena arena;
    std::span<const cv_token> xy = read(arena, lexed(arena, "x y"));
    cv_stream ab = lexed(arena, "a b"), c = lexed(arena, "c"), none = lexed(arena, "");
    // The stream `a b` is spliced in first and `y` follows it. Inside the parentheses come an
    // empty stream, `c`, `x` and another empty stream; the empty ones add nothing, which leaves `a
    // b y (c x)`.
    const cv_op ops[] = {stream_op(ab), tree_op(xy[1].tree), open_op(CV_GROUP_PAREN),        stream_op(none),
                         stream_op(c),  tree_op(xy[0].tree), stream_op(arena.make_stream()), close_op()};
    cv_stream s = build(arena, ops);
    ASSERT_NE(s, 0u) << arena.failure();
    EXPECT_EQ(print(arena, s), "a b y (c x)");
    // Still readable after being printed.
    EXPECT_NE(arena.size(s), 0u);
    // No steps at all is a valid build: it gives an empty stream and records no failure.
    EXPECT_EQ(arena.size(build(arena, {})), 0u);
    EXPECT_FALSE(arena.failed()) << arena.failure();

    // `x` went into the parentheses above, so its old handle is spent even for a plain question
    // such as its span.
    arena.span(xy[0].tree);
    EXPECT_EQ(arena.failure(), "span: tree used after it was consumed");
    // A fresh arena, since the first one already holds a failure.
    Arena second;
    cv_stream taken = lexed(second, "a");
    const cv_op pass[] = {stream_op(taken)};
    build(second, pass);
    second.table()->stream_read(second.table()->ctx, taken);
    EXPECT_EQ(second.failure(), "stream_read: stream used after it was consumed");
}

// Both streams come from the same group and are used in different ways: one is consumed by a
// build, the other by a read. Neither use may show in the group, which is then printed and opened
// a third time.
TEST(HostArena, GroupStreamIsANewHandleAndLeavesTheGroupAlone) {
    Arena arena;
    cv_tree g = arena.trees(lexed(arena, "(a b)"))[0];
    cv_stream first = arena.table()->group_stream(arena.table()->ctx, g);
    cv_stream second = arena.table()->group_stream(arena.table()->ctx, g);
    EXPECT_NE(first, second);
    // Building on one inner stream changes neither the other nor the group.
    const cv_op ops[] = {stream_op(first), punct_op(';')};
    EXPECT_EQ(print(arena, build(arena, ops)), "a b ;");
    EXPECT_EQ(read(arena, second).size(), 2u);
    EXPECT_EQ(print_tree(arena, g), "(a b)");
    std::span<const cv_token> again = read(arena, arena.inner(g));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(text(again[0].text), "a");
    EXPECT_FALSE(arena.failed()) << arena.failure();

    // Asking for the inside of a tree that is not a group is a recorded failure.
    arena.table()->group_stream(arena.table()->ctx, arena.trees(lexed(arena, "x"))[0]);
    EXPECT_EQ(arena.failure(), "group_stream: not a group");
}

// A 50,000-token item goes through as the selector attributes pass it: a
// prefix and the item's trees, one of which is a group holding nearly all.
TEST(HostArena, PassingABigItemThroughCopiesNoTrees) {
    // Each function adds five trees: `fn`, its name, `()`, `{}` and the `x` within. With 10,000 of
    // them that is 50,000, plus `impl`, `X` and the outer braces.
    std::string item = "impl X {";
    for (int i = 0; i < 10000; ++i)
        item += " fn f" + std::to_string(i) + "() { x }";
    item += " }";
    Arena arena;
    cv_stream in = lexed(arena, item);
    // Taken after lexing, so that the difference measured later covers only reading and building.
    ArenaStats before = arena.stats();
    ASSERT_GE(before.pool, 50'000u); // a node id for every lexed tree

    std::vector<cv_op> ops = {punct_op('#'), open_op(CV_GROUP_BRACKET), ident_op("allow"), close_op()};
    // The loop sees three trees: `impl` and `X` are passed on as they are, and the braces hold
    // everything else.
    for (const cv_token& tok : read(arena, in)) {
        if (tok.kind == CV_GROUP_BRACE) {
            // Rebuild the body around its own inner stream.
            ops.push_back(open_op(CV_GROUP_BRACE, arena.span(tok.tree)));
            ops.push_back(stream_op(arena.table()->group_stream(arena.table()->ctx, tok.tree)));
            ops.push_back(close_op());
        } else {
            ops.push_back(tree_op(tok.tree));
        }
    }
    cv_stream out = build(arena, ops);
    ArenaStats after = arena.stats();
    // The steps ask for four new trees: `#`, the bracket group, `allow` and the rebuilt braces.
    // Copying the body's direct children alone would add 40,000 entries, so the small bounds tell
    // sharing from copying without fixing an exact count.
    EXPECT_LT(after.nodes - before.nodes, 10u);
    EXPECT_LT(after.pool - before.pool, 10u);
    // Lexes the item a second time for the comparison, which adds nodes and so has to come after
    // the second set of figures.
    EXPECT_EQ(print(arena, out), "# [allow] " + print(arena, lexed(arena, item)));
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

// Checks both directions for each value: the literal text that a string step writes, and the value
// that is read back out of it.
TEST(HostArena, StringStepsAreQuotedAndKeepTheirValue) {
    struct Quoted {
        std::string_view value, text;
    };
    // Quotes, backslashes and control characters are escaped, and so is the invisible U+200B,
    // while a single quote and visible non-ASCII text stay as they are. The value with a NUL gives
    // its length, 5, because a view made from the bare literal would stop at the NUL.
    const Quoted cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"it's", "\"it's\""},
        {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
        {std::string_view("nul\0x", 5), "\"nul\\0x\""},
        {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
        {"é日本 😀", "\"é日本 😀\""},
        {"\u200B\u0085", "\"\\u{200b}\\u{85}\""},
        {"expected `(` after `since`", "\"expected `(` after `since`\""},
        {"{}", "\"{}\""},
    };
    for (const Quoted& c : cases) {
        SCOPED_TRACE(c.text);
        Arena arena;
        const cv_op ops[] = {string_op(c.value)};
        std::span<const cv_token> lit = read(arena, build(arena, ops));
        ASSERT_EQ(lit.size(), 1u) << arena.failure();
        EXPECT_EQ(lit[0].kind, static_cast<std::uint32_t>(CV_LITERAL));
        EXPECT_EQ(text(lit[0].text), c.text);
        EXPECT_TRUE(arena.is_call_site(arena.span(lit[0].tree)));
        // Undoes the quoting: the value comes back without quotes or escapes.
        EXPECT_EQ(arena.string_value(lit[0].tree), std::string(c.value));
        // What the host wrote must read back as the same value.
        std::vector<cv_tree> again = arena.trees(lexed(arena, text(lit[0].text)));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(arena.string_value(again[0]), std::string(c.value));
        EXPECT_FALSE(arena.failed()) << arena.failure();
    }
}

// A build that fails makes nothing and consumes nothing: the tree and the
// stream it named are as they were.
TEST(HostArena, ABadStepFailsTheWholeBuild) {
    struct Bad {
        const char* what;
        // A function rather than a list, because the tree and stream handles exist only once the
        // arena of the case has been made.
        std::function<std::vector<cv_op>(cv_tree, cv_stream)> ops;
        std::string_view failure;
    };
    const Bad cases[] = {
        {"a number as identifier", [](cv_tree, cv_stream) { return std::vector{ident_op("1x")}; },
         "stream_build: step 0: not an identifier: `1x`"},
        {"an empty identifier", [](cv_tree, cv_stream) { return std::vector{ident_op("")}; },
         "stream_build: step 0: not an identifier: ``"},
        {"a raw prefix", [](cv_tree, cv_stream) { return std::vector{ident_op("r#x")}; },
         "stream_build: step 0: not an identifier: `r#x`"},
        {"a text with no bytes",
         [](cv_tree, cv_stream) {
             // Written out by hand: a length of 3 with a null pointer must be refused before the
             // text is touched.
             return std::vector{cv_op{CV_OP_STRING, 0, 0, CV_ALONE, {nullptr, 3}}};
         },
         "stream_build: step 0: a text with a length but no bytes"},
        {"an unknown span", [](cv_tree, cv_stream) { return std::vector{ident_op("x", 0x80000077)}; },
         "stream_build: step 0: invalid span handle"},
        {"a tree as a span",
         [](cv_tree t, cv_stream) {
             return std::vector{open_op(CV_GROUP_PAREN, t), close_op()};
         },
         "stream_build: step 0: invalid span handle"},
        {"a letter as punctuation", [](cv_tree, cv_stream) { return std::vector{punct_op('a')}; },
         "stream_build: step 0: not a punctuation character"},
        {"a bad spacing",
         [](cv_tree, cv_stream) {
             return std::vector{cv_op{CV_OP_PUNCT, ':', 0, 2, {}}};
         },
         "stream_build: step 0: not a spacing"},
        {"invalid UTF-8", [](cv_tree, cv_stream) { return std::vector{string_op("\xFF")}; },
         "stream_build: step 0: the value is not UTF-8"},
        {"a kind that is no delimiter",
         [](cv_tree, cv_stream) {
             return std::vector{open_op(CV_IDENT), close_op()};
         },
         "stream_build: step 0: not a group delimiter"},
        {"an unknown step",
         [](cv_tree, cv_stream) {
             return std::vector{cv_op{7, 0, 0, 0, {}}};
         },
         "stream_build: step 0: unknown step code 7"},
        {"a close too many",
         [](cv_tree t, cv_stream) {
             // The tree is taken at step 2 and the surplus close is found at step 3, so this case
             // also needs the tree to be given back.
             return std::vector{open_op(CV_GROUP_PAREN), close_op(), tree_op(t), close_op()};
         },
         "stream_build: step 3: a close without an open group"},
        {"a group left open",
         [](cv_tree, cv_stream s) {
             // The one close ends the braces and leaves the parentheses open. This shows only
             // after the last step, so the message names no step.
             return std::vector{open_op(CV_GROUP_PAREN), open_op(CV_GROUP_BRACE), stream_op(s), close_op()};
         },
         "stream_build: a group is left open"},
        {"a tree twice",
         [](cv_tree t, cv_stream) {
             // Step 0 already counts as consuming the tree, although the build has not finished.
             return std::vector{tree_op(t), tree_op(t)};
         },
         "stream_build: step 1: tree used after it was consumed"},
        {"a stream twice",
         [](cv_tree, cv_stream s) {
             return std::vector{stream_op(s), stream_op(s)};
         },
         "stream_build: step 1: stream used after it was consumed"},
        {"a stream as a tree", [](cv_tree, cv_stream s) { return std::vector{tree_op(s)}; },
         "stream_build: step 0: invalid tree handle"},
        {"a tree as a stream", [](cv_tree t, cv_stream) { return std::vector{stream_op(t)}; },
         "stream_build: step 0: invalid stream handle"},
        {"handle zero", [](cv_tree, cv_stream) { return std::vector{tree_op(0)}; },
         "stream_build: step 0: invalid tree handle"},
        {"a bad step after good ones",
         [](cv_tree t, cv_stream s) {
             // The fullest test of undoing: by step 6 the build has taken the stream and the tree,
             // closed a group, and accepted a string and an identifier.
             return std::vector{stream_op(s), open_op(CV_GROUP_BRACE), tree_op(t),   string_op("m"),
                                close_op(),   ident_op("ok"),          punct_op('a')};
         },
         "stream_build: step 6: not a punctuation character"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        Arena arena;
        cv_tree t = arena.trees(lexed(arena, "t"))[0];
        cv_stream s = lexed(arena, "s (u)");
        // Taken after the tree and the stream are lexed, so any growth seen below would come from
        // the failed build.
        ArenaStats before = arena.stats();
        // Zero is the result of a failed build and is not a usable stream.
        EXPECT_EQ(build(arena, c.ops(t, s)), 0u);
        EXPECT_TRUE(arena.table()->failed(arena.table()->ctx));
        EXPECT_EQ(arena.failure(), c.failure);
        // The nodes and pool entries of the steps before the bad one must be gone too.
        EXPECT_EQ(arena.stats().nodes, before.nodes);
        EXPECT_EQ(arena.stats().pool, before.pool);
        // Given back: both still build, and read as they did.
        const cv_op again[] = {tree_op(t), stream_op(s)};
        // The same handles build again, and an arena with a recorded failure still does the work.
        EXPECT_EQ(print(arena, build(arena, again)), "t s (u)");
        // The success does not wipe the failure: it stays until the arena is cleared.
        EXPECT_EQ(arena.failure(), c.failure);
    }
}

// Makes wrong calls straight through the function table and expects a zero result with a recorded
// failure instead of a crash.
TEST(HostArena, MisuseIsAHostFailure) {
    struct Misuse {
        const char* what;
        // Results of different types are reduced to one number, so that a single check for zero
        // serves for a length, a span and a stream.
        std::function<std::uint32_t(Arena&, const cv_host*)> run;
        std::string_view failure;
    };
    const Misuse cases[] = {
        {"a tree as a stream",
         [](Arena& a, const cv_host* h) {
             return static_cast<std::uint32_t>(h->stream_read(h->ctx, a.trees(lexed(a, "x"))[0]).len);
         },
         "stream_read: invalid stream handle"},
        {"a stream as a tree", [](Arena& a, const cv_host* h) { return h->tree_span(h->ctx, lexed(a, "x")); },
         "tree_span: invalid tree handle"},
        {"handle zero", [](Arena&, const cv_host* h) { return h->group_stream(h->ctx, 0); },
         "group_stream: invalid tree handle"},
        {"steps without an array", [](Arena&, const cv_host* h) { return h->stream_build(h->ctx, nullptr, 2); },
         "stream_build: no steps given"},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.what);
        Arena arena;
        EXPECT_EQ(c.run(arena, arena.table()), 0u);
        EXPECT_TRUE(arena.table()->failed(arena.table()->ctx));
        EXPECT_EQ(arena.failure(), c.failure);
        // The two kinds of error are kept apart: a failed host call must not appear as an internal
        // error.
        EXPECT_EQ(arena.internal_error(), std::nullopt);
    }
}

// When two internal errors are reported the first one is kept, and neither makes the arena count
// as failed.
TEST(HostArena, InternalErrorsAreRecordedApartFromHostFailures) {
    Arena arena;
    const cv_host* h = arena.table();
    h->internal_error(h->ctx, str("first"));
    h->internal_error(h->ctx, str("second"));
    EXPECT_EQ(arena.internal_error(), "first");
    EXPECT_FALSE(arena.failed());
}

// Fills the arena with nodes, an internal error and a failure before clearing it, so that each
// later check has something to have been reset.
TEST(HostArena, ClearStartsAFreshCall) {
    Arena arena;
    const cv_host* h = arena.table();
    read(arena, lexed(arena, "a b c"));
    h->internal_error(h->ctx, str("boom"));
    h->group_stream(h->ctx, 0);
    // Guards the test itself: without a failure here, the check after clearing would prove
    // nothing.
    ASSERT_TRUE(arena.failed());
    arena.clear();
    EXPECT_FALSE(arena.failed());
    EXPECT_EQ(arena.failure(), "");
    EXPECT_EQ(arena.internal_error(), std::nullopt);
    EXPECT_EQ(arena.stats().nodes, 0u);
    // The call site has to work at once after a clear, before any source is added.
    EXPECT_TRUE(arena.is_call_site(h->call_site(h->ctx)));
    EXPECT_EQ(seen(read(arena, lexed(arena, "d +"))), (std::vector<Seen>{{CV_IDENT, "d"}, {CV_PUNCT, "+"}}));
}

TEST(HostArena, TextOfCoversARangeOfOneSource) {
    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "(a - b) c"));
    std::vector<cv_tree> in = arena.trees(arena.inner(t[0]));
    ASSERT_EQ(in.size(), 3u);
    // The text runs from the start of the first span to the end of the second, with the spaces
    // between them; `in` holds `a`, `-` and `b`.
    EXPECT_EQ(arena.text_of(arena.span(in[0]), arena.span(in[2])), "a - b");
    // Spans in reverse order give no text rather than an empty one.
    EXPECT_EQ(arena.text_of(arena.span(in[2]), arena.span(in[0])), std::nullopt);
    EXPECT_EQ(arena.text_of(arena.span(t[0]), arena.span(t[1])), "(a - b) c");
    // The call site has not been placed on any source here, so no range can end at it.
    EXPECT_EQ(arena.text_of(arena.span(in[0]), arena.call_site()), std::nullopt);
}

TEST(HostArena, TheCallSiteCanBePlacedOnSourceText) {
    Arena arena;
    // Two trees: `#` and the bracket group, which is the one the call site is placed on.
    std::vector<cv_tree> use = arena.trees(lexed(arena, "#[corvane::since(1.34)]"));
    ASSERT_EQ(use.size(), 2u);
    arena.set_call_site(arena.span(use[1]));
    cv_span site = arena.table()->call_site(arena.table()->ctx);
    EXPECT_TRUE(arena.is_call_site(site));
    // Only the call site's own handle counts as the call site; the span it was placed on covers
    // the same text but stays an ordinary span.
    EXPECT_FALSE(arena.is_call_site(arena.span(use[1])));
    EXPECT_EQ(arena.text_of(site), "[corvane::since(1.34)]");
    // The bracket follows the one-character `#`, hence column 2: lines and columns count from one.
    EXPECT_EQ(arena.position(site), (Position{1, 2}));
    arena.clear();
    // Clearing also removes the placement, so the call site has no text again.
    EXPECT_EQ(arena.text_of(arena.call_site()), std::nullopt);
}

TEST(HostArena, TestsCanBuildStreamsDirectly) {
    Arena arena;
    std::uint32_t src = arena.add_source("r#type :: x 1");
    // Bytes 0 up to but not including 6, which is `r#type` without the space after it. Every tree
    // below shares this span, whatever its own text is.
    cv_span sp = arena.new_span(src, 0, 6);
    // The identifier is given as `type` with the raw flag set; the prefix is added on printing.
    cv_stream inner = arena.make_stream({arena.make_ident("type", sp, true), arena.make_punct(':', CV_JOINT, sp),
                                         arena.make_punct(':', CV_ALONE, sp), arena.make_ident("x", sp)});
    cv_stream s = arena.make_stream({arena.make_group(CV_GROUP_NONE, inner, sp), arena.make_literal("1", sp)});
    EXPECT_EQ(shown(arena, s), "«r#type :: x» 1");
    // The same stream without the marks: the invisible group prints as its bare contents.
    EXPECT_EQ(print(arena, s), "r#type :: x 1");
    std::vector<cv_tree> t = arena.trees(s);
    ASSERT_EQ(t.size(), 2u);
    // The group counts as one tree even though plain printing does not show it.
    EXPECT_EQ(arena.kind(t[0]), CV_GROUP_NONE);
    EXPECT_EQ(arena.text_of(arena.span(t[0])), "r#type");
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

} // namespace
} // namespace corvane::host
