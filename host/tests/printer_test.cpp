/*
 * Feeds Rust snippets and hand-built token streams to the printer and compares the text with exact
 * strings. A test lexes or builds a stream inside an Arena, then prints it plainly, compactly or
 * with invisible groups shown as `«»`. Several tests lex the printed text again, because output
 * that looks right is still wrong if it reads back as other tokens. One test asks the spacing rule
 * directly about pairs of pieces.
 */
#include "host_testing.hpp"

#include <string>
#include <vector>

namespace corvane::host {
namespace {

using testing::build;
using testing::close_op;
using testing::compact;
using testing::ident_op;
using testing::lexed;
using testing::open_op;
using testing::punct_op;
using testing::shown;
using testing::string_op;

struct Case {
    std::string_view source;
    std::string_view expected;
};

TEST(HostPrinter, PlainTextLexesBackToTheSameTokens) {
    // The number cases show where the lexer cuts: `1.34.2` is `1.34`, `.`, `2`, while `1..2` keeps
    // the range operator whole and `x.0.1` ends in the single literal `0.1`. Comments leave no
    // trace, but a doc comment becomes a `doc` attribute.
    const Case cases[] = {
        {"#[allow(clippy::incompatible_msrv)] fn f() {}", "# [allow (clippy :: incompatible_msrv)] fn f () {}"},
        {"a::b->c", "a :: b -> c"},
        {"fn f<'a>(x:&'a str)", "fn f < 'a > (x :& 'a str)"},
        {"r#type r#fn", "r#type r#fn"},
        {"1.34.2 1..2 x.0.1", "1.34 . 2 1 .. 2 x . 0.1"},
        {"\"a\\\"b\" r#\"x\"# b'\\'' 'c' 1u8", "\"a\\\"b\" r#\"x\"# b'\\'' 'c' 1u8"},
        {"/// doc\nstruct S;", "# [doc = \" doc\"] struct S ;"},
        {"{ [ ( ) ] }", "{[()]}"},
        {"«a «» b» c", "«a «» b» c"},
        {"x /* gone */ y // gone", "x y"},
        {"a+ +b && !c", "a + + b && ! c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // A fresh arena for each case keeps trees and failures of one source out of the next.
        Arena arena;
        cv_stream s = lexed(arena, c.source, true);
        std::string text = shown(arena, s);
        EXPECT_EQ(text, c.expected);
        // The printed text must be a fixed point: lexing and printing it again changes nothing. A
        // missing space that merged two tokens would show here.
        EXPECT_EQ(shown(arena, lexed(arena, text, true)), text);
    }
}

TEST(HostPrinter, CompactTextReadsLikeRust) {
    // The last case has no space in its source, yet one must be printed: without the invisible
    // delimiters, `a` and `b` would run together as the identifier `ab`.
    const Case cases[] = {
        {"#[allow(clippy::incompatible_msrv)] fn f() {}", "#[allow(clippy::incompatible_msrv)] fn f() {}"},
        {"#![doc = \"x\"]", "#![doc = \"x\"]"},
        {"#[cfg_attr(all(), must_use)] pub(crate) const fn f(x: u8) -> u8 { x }",
         "#[cfg_attr(all(), must_use)] pub(crate) const fn f(x: u8) -> u8 { x }"},
        {"compile_error! { \"expected `(`\" }", "compile_error! { \"expected `(`\" }"},
        {"let (a, b) = t.0; if (a) {} println!(\"{}\", a);", "let (a, b) = t.0; if (a) {} println!(\"{}\", a);"},
        {"::std::vec![1, 2]", "::std::vec![1, 2]"},
        {"a /* c */ . /* c */ b", "a.b"},
        {"«a»«b»", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Arena arena;
        EXPECT_EQ(compact(arena, lexed(arena, c.source, true)), c.expected);
    }
}

TEST(HostPrinter, InvisibleGroupsPrintAsTheirContentsUnlessShown) {
    Arena arena;
    // One stream is printed three times, so the test also relies on printing leaving it usable.
    cv_stream s = lexed(arena, "f(«1.34», ««x»»)", true);
    EXPECT_EQ(print(arena, s), "f (1.34 , x)");
    EXPECT_EQ(shown(arena, s), "f («1.34» , ««x»»)");
    EXPECT_EQ(compact(arena, s), "f(1.34, x)");
}

TEST(HostPrinter, MadeStringLiteralsPrintEscaped) {
    Arena arena;
    // The value holds quotes and a backslash, the characters that must gain a backslash when
    // printed as a literal.
    std::string_view message = "expected \"x\" \\ here";
    const cv_op ops[] = {ident_op("compile_error"), punct_op('!'), open_op(CV_GROUP_BRACE), string_op(message),
                         close_op()};
    cv_stream out = build(arena, ops);
    EXPECT_EQ(print(arena, out), "compile_error ! {\"expected \\\"x\\\" \\\\ here\"}");
    EXPECT_EQ(compact(arena, out), "compile_error! { \"expected \\\"x\\\" \\\\ here\" }");
    std::vector<cv_tree> again = arena.trees(lexed(arena, print(arena, out)));
    // Identifier, `!` and brace group make three top-level trees; the string sits inside the
    // group. ASSERT stops the test before an index could go out of range.
    ASSERT_EQ(again.size(), 3u);
    std::vector<cv_tree> inner = arena.trees(arena.inner(again[2]));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(arena.string_value(inner[0]), std::string(message));
}

TEST(HostPrinter, MadeJointPunctuationNeverOpensAComment) {
    Arena arena;
    cv_span site = arena.call_site();
    // Joint spacing asks for the next character to be glued on. That is honoured for `+=`, but the
    // slashes must be kept apart.
    cv_stream s = arena.make_stream({arena.make_punct('/', CV_JOINT, site), arena.make_punct('/', CV_JOINT, site),
                                     arena.make_punct('*', CV_ALONE, site), arena.make_punct('+', CV_JOINT, site),
                                     arena.make_punct('=', CV_ALONE, site)});
    EXPECT_EQ(print(arena, s), "/ / * +=");
    // A glued `//` would turn the rest into a comment and the count would fall below five.
    EXPECT_EQ(arena.size(lexed(arena, print(arena, s))), 5u);
}

// What a writer asks where it writes tokens among a file's text: no
// layout glues two pieces that would lex back as others.
TEST(HostPrinter, NoLayoutGluesPiecesIntoOtherTokens) {
    using spacing::Piece;
    const Piece slash{Piece::Punct, '/', true}, star{Piece::Punct, '*', false};
    const Piece colon{Piece::Punct, ':', false}, path_head{Piece::Punct, ':', true};
    const struct {
        Piece before, after;
        const char* what;
    } pairs[] = {{slash, slash, "`//` opens a comment"},
                 {slash, star, "`/*` opens a comment"},
                 {colon, path_head, "`:` before `::` reads as `::` `:`"}};
    // Three layouts by three pairs give nine checks, and each must ask for a space.
    for (spacing::Layout layout : {spacing::Layout::Plain, spacing::Layout::Compact, spacing::Layout::Source})
        for (const auto& p : pairs)
            EXPECT_TRUE(spacing::space(p.before, p.after, layout)) << p.what << ", layout " << int(layout);
}

TEST(HostPrinter, SingleTreesAndDeepNesting) {
    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "x [a, (b)]"));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(print_tree(arena, t[1]), "[a , (b)]");
    PrintOptions options;
    options.compact = true;
    EXPECT_EQ(print_tree(arena, t[1], options), "[a, (b)]");

    // Nesting exactly as deep as kMaxNesting must still lex and print without a failure. Nested
    // braces print with no spaces, so the text comes back unchanged.
    std::string deep = std::string(kMaxNesting, '{') + std::string(kMaxNesting, '}');
    EXPECT_EQ(print(arena, lexed(arena, deep)), deep);
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

} // namespace
} // namespace corvane::host
