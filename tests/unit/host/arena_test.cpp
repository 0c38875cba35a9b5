/*
 * Exercises the arena through the same C table that the core calls, then inspects the result with
 * the arena's own helpers. The tests pin down the handle rules: a stream or tree is used up by the
 * operation that takes it, a group's inner stream can be requested again, and misuse records a
 * failure that can be read afterwards and makes the operation return zero or nothing. Since a
 * failure stays recorded until clear(), a test that provokes one does so last or uses a fresh
 * arena.
 */
#include "host_testing.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

using testing::lexed;
using testing::shown;

// The table as the core sees it.
struct Table {
    // Holds only pointers obtained from the arena and owns nothing, so the arena is declared
    // before it in each test.
    explicit Table(Arena& arena) : h(arena.host()), ctx(h->ctx) {}
    const cv_host* h;
    void* ctx;

    // Uses up `s`, because iter_new consumes its stream, and stops at the first zero tree handle.
    // The trees it returns are not consumed yet, so each can still be pushed once.
    std::vector<cv_token> drain(cv_stream s) const {
        std::vector<cv_token> out;
        cv_iter it = h->iter_new(ctx, s);
        for (cv_token t = h->iter_next(ctx, it); t.tree; t = h->iter_next(ctx, it))
            out.push_back(t);
        return out;
    }
    // The view points at the bytes the host returned; nothing is copied here.
    std::string_view ident(cv_tree t) const {
        cv_str s = h->ident_text(ctx, t);
        return {s.ptr, s.len};
    }
    std::string_view literal(cv_tree t) const {
        cv_str s = h->literal_text(ctx, t);
        return {s.ptr, s.len};
    }
};

// Borrows the text, which has to stay alive for the duration of the host call.
cv_str str(std::string_view s) { return {s.data(), s.size()}; }

TEST(HostArena, PushingConsumesTheTree) {
    Arena arena;
    Table t(arena);
    cv_tree x = arena.trees(lexed(arena, "x"))[0];
    cv_stream s = t.h->stream_new(t.ctx);
    t.h->stream_push(t.ctx, s, x);
    EXPECT_FALSE(t.h->failed(t.ctx));
    // The same handle again: the failure is recorded rather than thrown, and the size check below
    // shows that the stream still holds one tree.
    t.h->stream_push(t.ctx, s, x);
    EXPECT_TRUE(t.h->failed(t.ctx));
    EXPECT_EQ(arena.failure(), "stream_push: tree used after it was consumed");
    EXPECT_EQ(arena.size(s), 1u);
}

TEST(HostArena, IteratingAndExtendingConsumeTheirStreams) {
    Arena arena;
    Table t(arena);
    cv_stream a = lexed(arena, "a b");
    cv_stream b = lexed(arena, "c d");
    // Moves `c d` to the end of `a` and uses up `b`, while `a` itself stays usable.
    t.h->stream_extend(t.ctx, a, b);
    EXPECT_FALSE(t.h->failed(t.ctx));
    EXPECT_EQ(print(arena, a), "a b c d");
    // Even a question about a consumed stream counts as a use. The answer is ignored, as only the
    // recorded failure matters.
    t.h->stream_is_empty(t.ctx, b);
    EXPECT_EQ(arena.failure(), "stream_is_empty: stream used after it was consumed");

    // A second arena, because the first one already has a failure recorded.
    Arena second;
    Table u(second);
    cv_stream s = lexed(second, "x");
    u.h->iter_new(u.ctx, s);
    // Zero is the failure value that Host::checked turns into a HostFailure on the core's side.
    EXPECT_EQ(u.h->iter_new(u.ctx, s), 0u);
    EXPECT_EQ(second.failure(), "iter_new: stream used after it was consumed");
}

TEST(HostArena, IteratorsYieldTopLevelTreesThenNothingForever) {
    Arena arena;
    Table t(arena);
    cv_iter it = t.h->iter_new(t.ctx, lexed(arena, "a (b c) 1 +", true));
    const std::uint32_t kinds[] = {CV_IDENT, CV_GROUP_PAREN, CV_LITERAL, CV_PUNCT};
    // The parenthesized group comes out as one tree and its content is not visited, so seven lexed
    // trees' worth of text gives four steps here: `a`, `(b c)`, `1` and `+`.
    for (std::uint32_t kind : kinds) {
        cv_token tok = t.h->iter_next(t.ctx, it);
        EXPECT_NE(tok.tree, 0u);
        EXPECT_EQ(tok.kind, kind);
    }
    // Asking past the end is not misuse: it gives zero each time and records no failure.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.h->iter_next(t.ctx, it).tree, 0u);
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostArena, StreamsKeepOrderAcrossPushAndExtend) {
    Arena arena;
    Table t(arena);
    cv_stream out = t.h->stream_new(t.ctx);
    EXPECT_TRUE(t.h->stream_is_empty(t.ctx, out));
    t.h->stream_extend(t.ctx, out, lexed(arena, "a b"));
    t.h->stream_push(t.ctx, out, t.h->punct_new(t.ctx, ',', CV_ALONE));
    t.h->stream_extend(t.ctx, out, lexed(arena, "c"));
    // Extending by an empty stream is allowed and adds nothing between or after the tokens.
    t.h->stream_extend(t.ctx, out, t.h->stream_new(t.ctx));
    EXPECT_FALSE(t.h->stream_is_empty(t.ctx, out));
    // The group takes over `out` as its content, so `out` is not touched after this line.
    cv_tree g = t.h->group_new(t.ctx, CV_GROUP_PAREN, out);
    cv_stream wrapped = t.h->stream_new(t.ctx);
    t.h->stream_push(t.ctx, wrapped, g);
    EXPECT_EQ(print(arena, wrapped), "(a b , c)");
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostArena, GroupStreamIsANewHandleAndLeavesTheGroupAlone) {
    Arena arena;
    Table t(arena);
    cv_tree g = arena.trees(lexed(arena, "(a b)"))[0];
    // Asking for the inner stream does not consume the group, which is why the same handle can be
    // asked twice.
    cv_stream first = t.h->group_stream(t.ctx, g);
    cv_stream second = t.h->group_stream(t.ctx, g);
    EXPECT_NE(first, second);
    // Appending to one inner stream changes neither the other nor the group.
    t.h->stream_push(t.ctx, first, t.h->punct_new(t.ctx, ';', CV_ALONE));
    EXPECT_EQ(print(arena, first), "a b ;");
    // Still `a` and `b` only: the `;` went to the other stream.
    EXPECT_EQ(t.drain(second).size(), 2u);
    EXPECT_EQ(print_tree(arena, g), "(a b)");
    // The trees read through an inner stream are new handles, each one usable once.
    std::vector<cv_token> again = t.drain(t.h->group_stream(t.ctx, g));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(t.ident(again[0].tree), "a");
    EXPECT_FALSE(arena.failed()) << arena.failure();

    // The misuse comes last, since its failure stays recorded and would break the check above.
    t.h->group_stream(t.ctx, arena.trees(lexed(arena, "x"))[0]);
    EXPECT_EQ(arena.failure(), "group_stream: not a group");
}

// A 50,000-token item goes through as the selector attributes pass it: a
// prefix and the item's trees, one of which is a group holding nearly all.
TEST(HostArena, PassingABigItemThroughCopiesNoTrees) {
    // Each function gives five trees: `fn`, its name, `()`, `{}` and the `x` inside. 10,000 of
    // them make 50,000, and `impl`, `X` and the outer braces add three.
    std::string item = "impl X {";
    for (int i = 0; i < 10000; ++i)
        item += " fn f" + std::to_string(i) + "() { x }";
    item += " }";
    Arena arena;
    Table t(arena);
    cv_stream in = lexed(arena, item);
    ArenaStats before = arena.stats();
    ASSERT_GE(before.pool, 50'000u); // a node id for every lexed tree

    cv_stream out = t.h->stream_new(t.ctx);
    t.h->stream_push(t.ctx, out, t.h->punct_new(t.ctx, '#', CV_ALONE));
    cv_stream attr = t.h->stream_new(t.ctx);
    t.h->stream_push(t.ctx, attr, t.h->ident_new(t.ctx, str("allow"), t.h->call_site(t.ctx)));
    t.h->stream_push(t.ctx, out, t.h->group_new(t.ctx, CV_GROUP_BRACKET, attr));
    // Only three trees come out at the top level: `impl`, `X` and the brace group that holds all
    // the functions.
    for (cv_token tok : t.drain(in)) {
        if (tok.kind == CV_GROUP_BRACE) {
            // Enter the body and rebuild it around its own inner stream.
            cv_tree body = t.h->group_new(t.ctx, CV_GROUP_BRACE, t.h->group_stream(t.ctx, tok.tree));
            t.h->stream_push(t.ctx, out, body);
        } else {
            t.h->stream_push(t.ctx, out, tok.tree);
        }
    }
    // Taken before the comparison below, which lexes the item a second time and would add its
    // nodes to the count.
    ArenaStats after = arena.stats();
    // The steps above make only a handful of trees (`#`, `allow` and two groups), so the small
    // limit leaves room for those, while copying the 50,000 trees of the body would go far beyond
    // it.
    EXPECT_LT(after.nodes - before.nodes, 10u);
    EXPECT_LT(after.pool - before.pool, 10u);
    EXPECT_EQ(print(arena, out), "# [allow] " + print(arena, lexed(arena, item)));
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostArena, MadeTokensTakeTheCallSiteSpan) {
    Arena arena;
    Table t(arena);
    cv_span site = t.h->call_site(t.ctx);
    EXPECT_TRUE(arena.is_call_site(site));
    cv_tree p = t.h->punct_new(t.ctx, ':', CV_JOINT);
    cv_tree g = t.h->group_new(t.ctx, CV_GROUP_NONE, t.h->stream_new(t.ctx));
    cv_tree l = t.h->literal_string(t.ctx, str("m"));
    // None of these three operations takes a span argument, unlike ident_new, so the host has to
    // supply the call site itself.
    for (cv_tree tree : {p, g, l})
        EXPECT_TRUE(arena.is_call_site(t.h->tree_span(t.ctx, tree)));
    EXPECT_EQ(arena.spacing(p), CV_JOINT);
    EXPECT_EQ(t.h->punct_char(t.ctx, p), static_cast<std::uint32_t>(':'));
    EXPECT_EQ(arena.kind(g), CV_GROUP_NONE);

    cv_tree x = arena.trees(lexed(arena, "  x"))[0];
    cv_span xs = t.h->tree_span(t.ctx, x);
    EXPECT_FALSE(arena.is_call_site(xs));
    // An identifier takes the span it is given, not one of its own text: it reads `compile_error`
    // but points at the `x` in the source. That lets an error be shown at the user's token.
    cv_tree made = t.h->ident_new(t.ctx, str("compile_error"), xs);
    EXPECT_EQ(t.ident(made), "compile_error");
    EXPECT_FALSE(arena.is_raw(made));
    EXPECT_EQ(arena.text_of(t.h->tree_span(t.ctx, made)), "x");
    // Until set_call_site is used, the call site is a valid span with no source text or position
    // behind it.
    EXPECT_EQ(arena.text_of(site), std::nullopt);
    EXPECT_EQ(arena.position(site), std::nullopt);
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostArena, SettingASpanChangesThatTreeOnly) {
    Arena arena;
    Table t(arena);
    cv_stream s = lexed(arena, "(a) b");
    std::vector<cv_tree> trees = arena.trees(s);
    cv_tree g = trees[0];
    cv_span b_span = t.h->tree_span(t.ctx, trees[1]);
    // Two separate reads of the group give two handles for the same `a`, so a change through one
    // can be checked against the other.
    cv_tree a1 = t.drain(t.h->group_stream(t.ctx, g))[0].tree;
    cv_tree a2 = t.drain(t.h->group_stream(t.ctx, g))[0].tree;
    t.h->tree_set_span(t.ctx, a1, b_span);
    EXPECT_EQ(arena.text_of(t.h->tree_span(t.ctx, a1)), "b");
    EXPECT_EQ(arena.text_of(t.h->tree_span(t.ctx, a2)), "a");

    t.h->tree_set_span(t.ctx, g, b_span);
    EXPECT_EQ(arena.text_of(t.h->tree_span(t.ctx, g)), "b");
    // Reading the stream again gives the group with its old span: the change belonged to the
    // handle `g`, not to the tree stored in `s`.
    EXPECT_EQ(arena.text_of(arena.span(arena.trees(s)[0])), "(a)");
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostArena, StringLiteralsAreQuotedAndKeepTheirValue) {
    // `value` is what goes in; `text` is the literal as source code, with its quotes and escapes.
    struct Quoted {
        std::string_view value, text;
    };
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
        Table t(arena);
        cv_tree lit = t.h->literal_string(t.ctx, str(c.value));
        EXPECT_EQ(arena.kind(lit), CV_LITERAL);
        EXPECT_EQ(t.literal(lit), c.text);
        EXPECT_EQ(arena.string_value(lit), std::string(c.value));
        // What the host wrote must read back as the same value.
        std::vector<cv_tree> again = arena.trees(lexed(arena, t.literal(lit)));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(arena.string_value(again[0]), std::string(c.value));
        EXPECT_FALSE(arena.failed()) << arena.failure();
    }
}

TEST(HostArena, MisuseIsAHostFailure) {
    struct Misuse {
        const char* what;
        // Returns the result of the misused operation as a number, so that one loop can check that
        // each case gives zero.
        std::function<std::uint32_t(Arena&, const cv_host*)> run;
        std::string_view failure;
    };
    const Misuse cases[] = {
        {"a number as identifier",
         [](Arena&, const cv_host* h) { return h->ident_new(h->ctx, str("1x"), h->call_site(h->ctx)); },
         "ident_new: not an identifier: `1x`"},
        {"an empty identifier",
         [](Arena&, const cv_host* h) { return h->ident_new(h->ctx, str(""), h->call_site(h->ctx)); },
         "ident_new: not an identifier: ``"},
        {"a raw prefix",
         [](Arena&, const cv_host* h) { return h->ident_new(h->ctx, str("r#x"), h->call_site(h->ctx)); },
         "ident_new: not an identifier: `r#x`"},
        {"an invalid span", [](Arena&, const cv_host* h) { return h->ident_new(h->ctx, str("x"), 0); },
         "ident_new: invalid span handle"},
        {"a letter as punctuation", [](Arena&, const cv_host* h) { return h->punct_new(h->ctx, 'a', CV_ALONE); },
         "punct_new: not a punctuation character"},
        {"a bad spacing", [](Arena&, const cv_host* h) { return h->punct_new(h->ctx, ':', 2); },
         "punct_new: not a spacing"},
        {"a bad delimiter", [](Arena&, const cv_host* h) { return h->group_new(h->ctx, 4, h->stream_new(h->ctx)); },
         "group_new: not a group delimiter"},
        {"a tree as a stream",
         [](Arena& a, const cv_host* h) { return h->iter_new(h->ctx, a.trees(lexed(a, "x"))[0]); },
         "iter_new: invalid stream handle"},
        {"a stream as a tree", [](Arena& a, const cv_host* h) { return h->tree_span(h->ctx, lexed(a, "x")); },
         "tree_span: invalid tree handle"},
        {"handle zero", [](Arena&, const cv_host* h) { return h->group_stream(h->ctx, 0); },
         "group_stream: invalid tree handle"},
        {"text of a punctuation",
         [](Arena& a, const cv_host* h) {
             // This operation returns text rather than a handle, so its length stands for the
             // result: a failure gives an empty text, which Host::text in the core treats as a
             // host failure.
             return static_cast<std::uint32_t>(h->ident_text(h->ctx, a.trees(lexed(a, "+"))[0]).len);
         },
         "ident_text: not an identifier"},
        {"invalid UTF-8", [](Arena&, const cv_host* h) { return h->literal_string(h->ctx, str("\xFF")); },
         "literal_string: the value is not UTF-8"},
        {"an iterator that was never made",
         [](Arena&, const cv_host* h) { return h->iter_next(h->ctx, 0x80000005).tree; },
         "iter_next: invalid iterator handle"},
        {"a stream extended by itself",
         [](Arena& a, const cv_host* h) {
             cv_stream s = lexed(a, "x");
             h->stream_extend(h->ctx, s, s);
             // stream_extend returns nothing, so the zero is supplied by hand and this case rests
             // on the failure checks in the loop.
             return 0u;
         },
         "stream_extend: a stream cannot be extended by itself"},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh arena for each case keeps the failure of one from showing up in the next.
        Arena arena;
        EXPECT_EQ(c.run(arena, arena.host()), 0u);
        EXPECT_TRUE(arena.host()->failed(arena.host()->ctx));
        EXPECT_EQ(arena.failure(), c.failure);
        // Misuse of the table is not reported as an internal error; the two records are separate.
        EXPECT_EQ(arena.internal_error(), std::nullopt);
    }
}

TEST(HostArena, InternalErrorsAreRecordedApartFromHostFailures) {
    Arena arena;
    const cv_host* h = arena.host();
    h->internal_error(h->ctx, str("first"));
    h->internal_error(h->ctx, str("second"));
    // The first message is kept and the second does not replace it.
    EXPECT_EQ(arena.internal_error(), "first");
    EXPECT_FALSE(arena.failed());
}

TEST(HostArena, ClearStartsAFreshCall) {
    Arena arena;
    const cv_host* h = arena.host();
    lexed(arena, "a b c");
    h->internal_error(h->ctx, str("boom"));
    // Handle zero provokes a failure, so that clear() has both kinds of record to remove.
    h->group_stream(h->ctx, 0);
    // Stops the test if no failure was recorded, as the checks after clear() would then prove
    // nothing.
    ASSERT_TRUE(arena.failed());
    arena.clear();
    EXPECT_FALSE(arena.failed());
    EXPECT_EQ(arena.failure(), "");
    EXPECT_EQ(arena.internal_error(), std::nullopt);
    EXPECT_EQ(arena.stats().nodes, 0u);
    EXPECT_TRUE(arena.is_call_site(h->call_site(h->ctx)));
    // The arena can be used again after clear(), with none of the earlier tokens showing up.
    EXPECT_EQ(print(arena, lexed(arena, "d")), "d");
}

TEST(HostArena, TextOfCoversARangeOfOneSource) {
    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "(a - b) c"));
    std::vector<cv_tree> in = arena.trees(arena.inner(t[0]));
    ASSERT_EQ(in.size(), 3u);
    // The range runs from the start of the first span to the end of the second, including the text
    // and spaces between them.
    EXPECT_EQ(arena.text_of(arena.span(in[0]), arena.span(in[2])), "a - b");
    // The order matters: an end that lies before the start gives no text.
    EXPECT_EQ(arena.text_of(arena.span(in[2]), arena.span(in[0])), std::nullopt);
    EXPECT_EQ(arena.text_of(arena.span(t[0]), arena.span(t[1])), "(a - b) c");
    // The call site has no source text here, so no range can reach it.
    EXPECT_EQ(arena.text_of(arena.span(in[0]), arena.call_site()), std::nullopt);
}

TEST(HostArena, TheCallSiteCanBePlacedOnSourceText) {
    Arena arena;
    std::vector<cv_tree> use = arena.trees(lexed(arena, "#[corvane::since(1.34)]"));
    // The attribute lexes as `#` and one bracket group, so use[1] is the whole `[...]`.
    ASSERT_EQ(use.size(), 2u);
    arena.set_call_site(arena.span(use[1]));
    cv_span site = arena.host()->call_site(arena.host()->ctx);
    EXPECT_TRUE(arena.is_call_site(site));
    // The call site covers the same text as the span it was placed on, yet is told apart from it.
    EXPECT_FALSE(arena.is_call_site(arena.span(use[1])));
    EXPECT_EQ(arena.text_of(site), "[corvane::since(1.34)]");
    // The bracket is the second character of the first line, after `#`.
    EXPECT_EQ(arena.position(site), (Position{1, 2}));
    arena.clear();
    // clear() also undoes the placement, so the call site has no text again.
    EXPECT_EQ(arena.text_of(arena.call_site()), std::nullopt);
}

TEST(HostArena, TestsCanBuildStreamsDirectly) {
    Arena arena;
    std::uint32_t src = arena.add_source("r#type :: x 1");
    // Offsets 0 to 6 cover `r#type`, with the end not included.
    cv_span sp = arena.new_span(src, 0, 6);
    // The name is passed without its prefix; the last argument makes it print as `r#type`. A joint
    // colon followed by one that stands alone forms `::`.
    cv_stream inner = arena.make_stream({arena.make_ident("type", sp, true), arena.make_punct(':', CV_JOINT, sp),
                                         arena.make_punct(':', CV_ALONE, sp), arena.make_ident("x", sp)});
    cv_stream s = arena.make_stream({arena.make_group(CV_GROUP_NONE, inner, sp), arena.make_literal("1", sp)});
    // shown() marks the invisible group with `«»`, while print() leaves it out, so only the first
    // reveals that the group is there.
    EXPECT_EQ(shown(arena, s), "«r#type :: x» 1");
    EXPECT_EQ(print(arena, s), "r#type :: x 1");
    std::vector<cv_tree> t = arena.trees(s);
    // The arena keeps the invisible group as one tree, whereas the core's IterImpl would read
    // straight through it.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(arena.kind(t[0]), CV_GROUP_NONE);
    EXPECT_EQ(arena.text_of(arena.span(t[0])), "r#type");
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

} // namespace
} // namespace corvane::host
