// The cursor, the parsing primitives and the error record.
#include <deque>

#include "builder.hpp"
#include "core_testing.hpp"
#include "token.hpp"

namespace corvane::testing {
namespace {

// The names live in the fixture, so they outlast every builder a test creates.
struct TokenLayer : CoreTest {
    // Texts given to a builder are borrowed until it finishes.
    std::deque<std::string> names;
};

// Everything the cursor yields, printed one tree at a time.
std::vector<std::string> drain(CoreTest& t, IterImpl& cursor) {
    // Each tree goes through a builder of its own, so the result shows where one tree ends and the
    // next begins. The cursor is exhausted afterwards.
    std::vector<std::string> out;
    while (std::optional<Tree> tree = cursor.next()) {
        out.push_back(t.print(Builder(t.host).tree(*tree).finish()));
    }
    return out;
}

TEST_F(TokenLayer, CursorReadsThroughInvisibleGroups) {
    const std::vector<std::string> plain = {"a", "(b c)", "d", "[e]", "f"};
    // The same five trees each time: with no invisible groups, with groups around several trees,
    // with nested groups, and with empty groups between trees and at the end.
    for (std::string_view source :
         {"a (b c) d [e] f", "«a (b c)» d «[e] f»", "««a» «(b c) ««d»»»» [e] f", "a «» (b c) «««»»» d [e] f «»"}) {
        IterImpl c = cursor(source);
        EXPECT_EQ(drain(*this, c), plain) << source;
    }
    // Groups with a visible delimiter are single trees; the cursor never enters them.
    IterImpl c = cursor("(«a»)");
    // The invisible group is still there in the printed text, since only the cursor's own level is
    // flattened.
    EXPECT_EQ(drain(*this, c), std::vector<std::string>{"(«a»)"});
}

// Short streams are built without an allocation, longer ones on the heap:
// either way every step arrives, in order.
TEST_F(TokenLayer, BuilderKeepsEveryStepOfAStreamOfAnyLength) {
    // Every item takes three steps (open, ident, close), so 24 items make 72 steps and 200 make
    // 600. A count of 0 covers finishing a builder that was given nothing.
    for (int count : {0, 1, 23, 24, 25, 200}) {
        Builder out(host);
        std::string expected;
        for (int i = 0; i < count; ++i) {
            // A deque does not move its elements when it grows at the end, so text borrowed from
            // earlier names stays valid. A vector could relocate the strings while the builder
            // still refers to them.
            const std::string& name = names.emplace_back("x" + std::to_string(i));
            out.open(Delimiter::Parenthesis).ident(name).close();
            expected += (i ? " (" : "(") + name + ")";
        }
        EXPECT_EQ(print(out.finish()), expected) << count;
    }
}

TEST_F(TokenLayer, ExhaustedCursorStaysExhausted) {
    // Empty invisible groups hold no tree, so these sources count as empty however the groups are
    // nested.
    for (std::string_view source : {"", "«»", "««»«»»"}) {
        IterImpl c = cursor(source);
        // Repeated because reaching the end once is not enough: neither a peek nor a next at the
        // end may disturb the cursor.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.peek(), nullptr) << source;
            EXPECT_FALSE(c.next().has_value()) << source;
        }
    }
}

TEST_F(TokenLayer, PeekDoesNotConsume) {
    IterImpl c = cursor("a b");
    const Tree* first = c.peek();
    ASSERT_NE(first, nullptr);
    // The handle is copied out, so the later comparisons are about the identity of the tree and do
    // not go through the peeked pointer again.
    cv_tree handle = first->handle;
    EXPECT_EQ(c.peek()->handle, handle);
    EXPECT_EQ(c.next()->handle, handle);
    EXPECT_EQ(host.ident_text(*c.next()), "b");
    EXPECT_FALSE(c.next().has_value());
}

// Peeking has to step into the invisible group to find `x`. Draining must then neither lose `x`,
// nor repeat it, nor skip the rest of the group.
TEST_F(TokenLayer, DrainingAfterPeekStartsWithThePeekedToken) {
    IterImpl c = cursor("«x y» z");
    ASSERT_NE(c.peek(), nullptr);
    EXPECT_EQ(drain(*this, c), (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(TokenLayer, ParseParen) {
    IterImpl keyword_cursor = cursor("since");
    Tree since = *keyword_cursor.next();

    IterImpl empty = cursor("");
    // With no token left to point at, the error takes both its wording and its place from the
    // introducer.
    Result<Tree> missing = token::parse_paren(since, empty);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(failure(missing.error()), "expected `(` after `since` @ since");

    IterImpl bracket = cursor("[1.34]");
    // When some other token is there, the error points at that token and no longer mentions the
    // introducer.
    Result<Tree> wrong = token::parse_paren(since, bracket);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(failure(wrong.error()), "expected `(` @ [1.34]");
    // The wrong group was only looked at, so the caller can still read it.
    ASSERT_NE(bracket.peek(), nullptr);
    EXPECT_TRUE(bracket.peek()->is_group(Delimiter::Bracket));

    IterImpl invisible = cursor("«(1.34)» x");
    Result<Tree> found = token::parse_paren(since, invisible);
    ASSERT_TRUE(found.ok());
    // The result is the parenthesis group itself, not the invisible group around it.
    EXPECT_EQ(place(host.span(found.value())), "(1.34)");
    EXPECT_EQ(host.ident_text(*invisible.next()), "x");
}

// Only a parenthesis group is consumed. An identifier or a brace group gives no value and stays
// next in the cursor.
TEST_F(TokenLayer, ParseOptionalParen) {
    IterImpl ident = cursor("x");
    EXPECT_FALSE(token::parse_optional_paren(ident).has_value());
    EXPECT_EQ(host.ident_text(*ident.next()), "x");

    IterImpl brace = cursor("{x}");
    EXPECT_FALSE(token::parse_optional_paren(brace).has_value());
    EXPECT_NE(brace.next(), none);

    IterImpl paren = cursor("(x) y");
    EXPECT_TRUE(token::parse_optional_paren(paren).has_value());
    EXPECT_EQ(host.ident_text(*paren.next()), "y");
}

TEST_F(TokenLayer, ParsePunct) {
    IterImpl semi = cursor("; x");
    // Unlike parse_optional_punct, this takes the token before judging it, so a caller cannot try
    // another reading after a failure.
    Status wrong = token::parse_punct(semi, ',');
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(failure(wrong.error()), "expected `,` @ ;");
    EXPECT_EQ(host.ident_text(*semi.next()), "x"); // the `;` was taken

    IterImpl end = cursor("");
    Status missing = token::parse_punct(end, ',');
    ASSERT_FALSE(missing.ok());
    // At the end of the input there is no token to blame, so the error falls back to the call
    // site.
    EXPECT_EQ(failure(missing.error()), "expected `,` @ <call site>");

    // Spacing is not looked at: the first `:` of `::` is joint.
    IterImpl joint = cursor(":: -");
    EXPECT_TRUE(token::parse_punct(joint, ':').ok());
    EXPECT_TRUE(token::parse_punct(joint, ':').ok());
    EXPECT_TRUE(token::parse_punct(joint, '-').ok());
}

// A failed check leaves the `.` in place, which is why asking for `.` next succeeds. The last call
// finds an exhausted cursor and returns false without an error.
TEST_F(TokenLayer, ParseOptionalPunct) {
    IterImpl dot = cursor(". ,");
    EXPECT_FALSE(token::parse_optional_punct(dot, ','));
    EXPECT_TRUE(token::parse_optional_punct(dot, '.'));
    EXPECT_TRUE(token::parse_optional_punct(dot, ','));
    EXPECT_FALSE(token::parse_optional_punct(dot, ','));
}

TEST_F(TokenLayer, ParseOptionalKeyword) {
    // Near misses: different case, a string literal, no token at all, and a raw identifier with a
    // longer name.
    for (std::string_view source : {"Const", "\"const\"", "", "r#const_"}) {
        IterImpl c = cursor(source);
        EXPECT_FALSE(token::parse_optional_keyword(c, "const").has_value()) << source;
        // A mismatch must leave the token unread. The empty source is the one case with nothing to
        // peek at.
        EXPECT_EQ(c.peek() != nullptr, !source.empty()) << source;
    }
    IterImpl c = cursor("const fn");
    std::optional<Span> span = token::parse_optional_keyword(c, "const");
    ASSERT_TRUE(span.has_value());
    EXPECT_EQ(place(*span), "const");
    EXPECT_EQ(host.ident_text(*c.next()), "fn");
}

TEST_F(TokenLayer, ParseLiteral) {
    IterImpl ident = cursor("x");
    Result<Tree> wrong = token::parse_literal(ident);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(failure(wrong.error()), "expected literal @ x");

    IterImpl end = cursor("");
    Result<Tree> missing = token::parse_literal(end);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(failure(missing.error()), "expected literal @ <call site>");

    IterImpl number = cursor("«01»");
    Result<Tree> found = token::parse_literal(number);
    ASSERT_TRUE(found.ok());
    // The literal keeps its source spelling, leading zero included, and is found inside the
    // invisible group.
    EXPECT_EQ(host.literal_text(found.value()), "01");
}

TEST_F(TokenLayer, NextLiteralAndPunctConsumeWithoutAnError) {
    // Each consumes one tree whatever it is: the readers that use them
    // replace every failure by their own message.
    struct Case {
        std::string_view source;
        bool literal, dash; // `next_literal`, then `next_punct(..., '-')`
    } cases[] = {{"2025 - 01", true, true}, {"x - 01", false, true}, {"«01» + 02", true, false}, {"", false, false}};
    // In "x - 01" the failed literal read still takes `x`, so the dash is found next. In "«01» +
    // 02" the `+` is taken although it is not a dash.
    for (const Case& c : cases) {
        IterImpl it = cursor(c.source);
        Optional<Tree> literal = token::next_literal(it);
        EXPECT_EQ(literal.has_value(), c.literal) << c.source;
        EXPECT_EQ(token::next_punct(it, '-'), c.dash) << c.source;
        if (!c.source.empty()) {
            // Two trees are gone whatever their kinds, so the two-digit literal at the end of the
            // source must be next. The empty source is skipped because it has no tree left to read
            // and no last two characters.
            EXPECT_EQ(std::string_view(host.literal_text(*it.next())), c.source.substr(c.source.size() - 2))
                << c.source;
        }
    }
}

TEST_F(TokenLayer, ParseEnd) {
    IterImpl rest = cursor("a b");
    Status left = token::parse_end(rest);
    ASSERT_FALSE(left.ok());
    // The error points at the first leftover token, not at the whole rest.
    EXPECT_EQ(failure(left.error()), "unexpected token @ a");

    IterImpl empty = cursor("«»");
    EXPECT_TRUE(token::parse_end(empty).ok());
}

// The error covers the contents of the group from first to last tree, without the delimiters. An
// empty group has no contents, so the error covers the group itself.
TEST_F(TokenLayer, ErrorOverAGroup) {
    struct Case {
        std::string_view source;
        std::string_view covered;
    } cases[] = {
        {"()", "()"},
        {"(x)", "x"},
        {"(a - b)", "a - b"},
        {"(x,)", "x,"},
        // An invisible group inside is one tree with its own span.
        {"(«a b»)", "«a b»"},
        {"(1.34 «c»)", "1.34 «c»"},
    };
    for (const Case& c : cases) {
        IterImpl outer = cursor(c.source);
        Error e = Error::group(host, *outer.next(), "bad");
        EXPECT_EQ(failure(e), "bad @ " + std::string(c.covered)) << c.source;
    }
}

TEST_F(TokenLayer, CompileErrorCarriesTheMessageUnchanged) {
    IterImpl c = cursor("first second");
    Span first = host.span(*c.next());
    Span second = host.span(*c.next());
    // These messages would show faults in escaping quotes, backslashes and control characters, in
    // handling non-ASCII text, and in any limit on length.
    for (std::string message :
         std::vector<std::string>{"unexpected token", "quote \" and backslash \\ here", "non-ASCII: ünïcødé ✓",
                                  "newline\nand tab\t", std::string(10000, 'x')}) {
        // Two separate spans go in, and the place shown must run from the first to the second.
        Stream out = Error::spanning(first, second, message).into_compile_error(host);
        EXPECT_EQ(shown(out.handle), "error: " + message + " @ first second");
    }
}

} // namespace
} // namespace corvane::testing
