/*
 * Tests the lexer from source text to arena nodes, and the errors it gives for text that does not
 * lex. Many tests compare the plain printing with invisible groups shown, where a missing space
 * after punctuation means it is joint; others read kinds, spacing and spans from the arena or
 * through its table. Wherever a lexed group may be folded, the result is compared with the same
 * source lexed whole in a second arena. Most cases get an arena of their own, so that nodes and
 * recorded failures do not carry over to the next.
 */
#include "host_testing.hpp"

#include <string>
#include <vector>

namespace corvane::host {
namespace {

using testing::lexed;
using testing::read;
using testing::shown;
using testing::text;

// `expected` is what `shown` prints: one space between tokens, but none just inside delimiters or
// after joint punctuation.
struct Case {
    std::string_view source;
    std::string_view expected;
};

void expect_tokens(const std::vector<Case>& cases, bool invisible_groups = false) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Arena arena;
        cv_stream s = lexed(arena, c.source, invisible_groups);
        EXPECT_EQ(shown(arena, s), c.expected);
        // A bad handle prints as nothing and only leaves a failure in the arena, so the text alone
        // would not show that reading went well.
        EXPECT_FALSE(arena.failed()) << arena.failure();
    }
}

TEST(HostLexer, EveryLiteralFormIsOneTokenWithItsSourceText) {
    // Lexed in the default edition, 2021; the `c"…"` and `cr"…"` forms would be two tokens in an
    // earlier one.
    const std::string_view literals[] = {
        // integers in every base, with separators and suffixes
        "0",
        "01",
        "1_000",
        "1u8",
        "1_usize",
        "0x1F",
        "0xdead_BEEF_u64",
        "0o17",
        "0o7_7i16",
        "0b1010_1010",
        "0b1u8",
        "1f32",
        "0xABCDEFu32",
        // floats
        "1.34",
        "1.",
        "0.5",
        "1e10",
        "1E+10",
        "1e-3",
        "1.5e-3f64",
        "2.0f32",
        "1_000.000_1",
        "1e1_0",
        // characters and bytes
        "'a'",
        "'\\n'",
        "'\\''",
        "'\"'",
        "'\\\\'",
        "'\\x7f'",
        "'\\u{1F600}'",
        "'\\u{1_F600}'",
        "'é'",
        "'日'",
        "' '",
        "'/'",
        "b'a'",
        "b'\\xff'",
        "b'\\''",
        "'a'suffix",
        // strings and byte strings
        "\"\"",
        "\"abc\"",
        "\"a\\\"b\"",
        "\"line\nbreak\"",
        "\"\\u{48}\\x41\\0\\t\\r\\\\\"",
        "\"cont\\\n   inued\"",
        "\"é日本\"",
        "b\"bytes\\xff\"",
        "\"s\"suffix",
        "b\"x\"_s",
        // raw strings
        "r\"raw\"",
        "r#\"a \"quoted\" b\"#",
        "r##\"a\"#b\"##",
        "r\"\\n\"",
        "br\"x\"",
        "br#\"x\"#",
        "r\"x\"suf",
        // C strings
        "c\"cstr\"",
        "c\"\\u{e9}\\xff\"",
        "cr\"x\"",
        "cr#\"x\"#",
        "c\"x\"suf",
    };
    for (std::string_view source : literals) {
        SCOPED_TRACE(source);
        Arena arena;
        cv_stream s = lexed(arena, source);
        std::vector<cv_tree> trees = arena.trees(s);
        // Has to stop the test, not just report, since the checks after it index `trees[0]`.
        ASSERT_EQ(trees.size(), 1u);
        EXPECT_EQ(arena.kind(trees[0]), CV_LITERAL);
        EXPECT_EQ(arena.text(trees[0]), source);
        // The text and the span are checked apart: both must cover the whole literal, with its
        // prefix, its `#`s and its suffix.
        EXPECT_EQ(arena.text_of(arena.span(trees[0])), source);
    }
}

TEST(HostLexer, NumbersSplitWhereRustcSplitsThem) {
    // A number takes at most one `.`, and not one followed by another `.` or by an identifier:
    // `1.34.2` gives `1.34`, `.`, `2`, and `1.foo` gives three tokens. The lexer knows nothing of
    // field access, so `x.0.1` holds the float `0.1`. A minus sign is punctuation of its own.
    expect_tokens({
        {"1.34.2", "1.34 . 2"},
        {"1.foo", "1 . foo"},
        {"1..2", "1 .. 2"},
        {"1..=2", "1 ..= 2"},
        {"1...2", "1 ... 2"},
        {"x.0.1", "x . 0.1"},
        {"1.e3", "1 . e3"},
        {"1.0.0", "1.0 . 0"},
        {"tuple.0", "tuple . 0"},
        {"(1.)", "(1.)"},
        {"0.5f32.max(1.)", "0.5f32 . max (1.)"},
        {"1.é", "1 . é"},
        {"0x1.foo", "0x1 . foo"},
        {"-1", "- 1"},
    });
}

TEST(HostLexer, PunctuationIsJointOnlyBeforePunctuation) {
    // Only punctuation directly behind counts. A comment between two `+` makes the first one lone,
    // as does a doc comment, although that one becomes a `#`. The quote of a lifetime does not
    // count either, so `&'a` prints as `& 'a`. `(+)` shows only the tokens: the layout puts no
    // space before a closing delimiter, whatever the spacing.
    expect_tokens({
        {"a::b", "a :: b"},
        {"a : : b", "a : : b"},
        {"-> => <= ..= ...", "-> => <= ..= ..."},
        {"a+=b", "a += b"},
        {"x;;", "x ;;"},
        {"&'a T", "& 'a T"},
        {"<'a>", "< 'a >"},
        {"x+//c\n+y", "x + + y"},
        {"x+/**/+y", "x + + y"},
        {"+///d\n", "+ # [doc = \"d\"]"},
        {"$x #!", "$ x #!"},
        {"(+)", "(+)"},
        {"a/b", "a / b"},
        {"@~?", "@~?"},
    });
    // Reads the spacing itself rather than its printing. In `::+ x` both colons are joint, the
    // second because of the `+`, while the `+` is lone because a space follows it; each character
    // is its own tree.
    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "::+ x"));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(arena.spacing(t[0]), CV_JOINT);
    EXPECT_EQ(arena.spacing(t[1]), CV_JOINT);
    EXPECT_EQ(arena.spacing(t[2]), CV_ALONE);
    EXPECT_EQ(arena.text(t[1]), ":");
}

TEST(HostLexer, RawIdentifiersKeepTheirFlag) {
    // `text` is the name as the arena keeps it, without `r#`; the flag alone tells `r#type` from
    // `type`.
    struct Ident {
        std::string_view source, text;
        bool raw;
    };
    // `r` and `br` can start raw literals, and `r` a raw identifier, but with nothing behind them
    // they are plain identifiers.
    for (const Ident& c : std::vector<Ident>{{"r#type", "type", true},
                                             {"r#fn", "fn", true},
                                             {"r#r", "r", true},
                                             {"r#since", "since", true},
                                             {"type", "type", false},
                                             {"r", "r", false},
                                             {"br", "br", false},
                                             {"_", "_", false},
                                             {"_x1", "_x1", false}}) {
        SCOPED_TRACE(c.source);
        Arena arena;
        cv_stream s = lexed(arena, c.source);
        std::vector<cv_tree> t = arena.trees(s);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(arena.kind(t[0]), CV_IDENT);
        EXPECT_EQ(arena.text(t[0]), c.text);
        EXPECT_EQ(arena.is_raw(t[0]), c.raw);
        // The span still covers the `r#` that the text leaves out.
        EXPECT_EQ(arena.text_of(arena.span(t[0])), c.source);
        // The table gives the text as proc_macro does: with `r#` for a raw one.
        std::span<const cv_token> via_table = read(arena, s);
        ASSERT_EQ(via_table.size(), 1u);
        // The conditional yields a view, for a raw identifier into a temporary string. That string
        // lives until the comparison is done, so the view must not be kept beyond it.
        EXPECT_EQ(text(via_table[0].text), c.raw ? "r#" + std::string(c.text) : c.text);
    }
}

TEST(HostLexer, LifetimesAreAJointQuoteAndAnIdentifier) {
    // `name` is the text of the second token, without the quote and without `r#`.
    struct Lifetime {
        std::string_view source, name;
        bool raw;
    };
    for (const Lifetime& c : std::vector<Lifetime>{
             {"'a", "a", false}, {"'static", "static", false}, {"'_", "_", false}, {"'r#fn", "fn", true}}) {
        SCOPED_TRACE(c.source);
        Arena arena;
        std::vector<cv_tree> t = arena.trees(lexed(arena, c.source));
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(arena.kind(t[0]), CV_PUNCT);
        EXPECT_EQ(arena.text(t[0]), "'");
        EXPECT_EQ(arena.spacing(t[0]), CV_JOINT);
        EXPECT_EQ(arena.text_of(arena.span(t[0])), "'");
        EXPECT_EQ(arena.kind(t[1]), CV_IDENT);
        EXPECT_EQ(arena.text(t[1]), c.name);
        EXPECT_EQ(arena.is_raw(t[1]), c.raw);
        // Given two spans, `text_of` returns the text from the start of the first to the end of
        // the second; for `'r#fn` this shows that the quote and the identifier together leave no
        // byte out.
        EXPECT_EQ(arena.text_of(arena.span(t[0]), arena.span(t[1])), c.source);
    }
    // The closing quote decides: `'a'` is one character literal, while the `'a` in `<'a>` is a
    // lifetime. A loop label is lexed as a lifetime too.
    expect_tokens({
        {"'a'", "'a'"},
        {"fn f<'a>(x: &'a str) -> &'a str", "fn f < 'a > (x : & 'a str) -> & 'a str"},
        {"'outer: loop { break 'outer; }", "'outer : loop {break 'outer ;}"},
    });
}

TEST(HostLexer, EditionsBefore2021SplitWhatLaterOnesReserve) {
    struct EditionCase {
        std::string_view source;
        Edition edition;
        std::string_view expected; // the tokens, or the error
    };
    // The same source stands under several editions to pin where the change falls. In 2018
    // `#kind#value` is four tokens; from 2021 on `kind` directly before `#` is an error.
    const EditionCase cases[] = {
        {"#name = #kind#value", Edition::E2018, "# name = # kind # value"},
        {"#name = #kind#value", Edition::E2015, "# name = # kind # value"},
        {"#name = #kind#value", Edition::E2021, "prefix `kind` is unknown"},
        {"#name = #kind#value", Edition::E2024, "prefix `kind` is unknown"},
        {"f\"s\" g'c'", Edition::E2018, "f \"s\" g 'c'"},
        {"f\"s\"", Edition::E2021, "prefix `f` is unknown"},
        {"c\"s\" cr\"t\"", Edition::E2018, "c \"s\" cr \"t\""},
        {"c\"s\" cr\"t\"", Edition::E2021, "c\"s\" cr\"t\""},
        {"'r#a", Edition::E2018, "'r # a"},
        {"'r#a", Edition::E2021, "'r#a"},
        // What every edition has.
        {"r#fn b\"x\" br\"y\" r\"z\" b'q'", Edition::E2015, "r#fn b\"x\" br\"y\" r\"z\" b'q'"},
    };
    for (const EditionCase& c : cases) {
        // The number in the trace is the enumerator's position, not the year: `E2018` shows as 1.
        SCOPED_TRACE(std::string(c.source) + " in edition " + std::to_string(int(c.edition)));
        Arena arena;
        LexOptions options;
        options.edition = c.edition;
        Lexed r = lex(arena, c.source, options);
        // One string stands for both outcomes, so a case that should fail but lexes shows its
        // tokens in the report, and the other way round.
        EXPECT_EQ(r.ok() ? shown(arena, r.stream) : r.error->message, c.expected);
    }
    // Goes over the table itself, so an edition added there is checked without a change here.
    for (const EditionName& e : kEditions)
        EXPECT_EQ(edition_named(e.name), e.edition);
    EXPECT_EQ(edition_named("2019"), std::nullopt);
}

TEST(HostLexer, CommentsAreSkipped) {
    expect_tokens({
        {"a // c\nb", "a b"},
        {"a // c", "a"},
        {"a /* x /* y */ z */ b", "a b"},
        {"a/**/b", "a b"},
        {"a/***/b", "a b"},
        {"a /*** x */ b", "a b"},
        {"//// not a doc\nb", "b"},
        {"a /* // */ b", "a b"},
        {"/* \"unterminated in a comment */ x", "x"},
    });
}

TEST(HostLexer, DocCommentsBecomeDocAttributes) {
    expect_tokens({
        {"/// x", "# [doc = \" x\"]"},
        {"///x\r\nfn", "# [doc = \"x\"] fn"},
        {"///", "# [doc = \"\"]"},
        {"//! x", "# ! [doc = \" x\"]"},
        {"/** x */", "# [doc = \" x \"]"},
        {"/*! x */", "# ! [doc = \" x \"]"},
        {"/** a /* b */ c */", "# [doc = \" a /* b */ c \"]"},
        {"/// a\"b\\c'd\tz", "# [doc = \" a\\\"b\\\\c\\'d\\tz\"]"},
        {"/// é", "# [doc = \" é\"]"},
        {"/// x\nstruct S;", "# [doc = \" x\"] struct S ;"},
    });

    // Takes one comment apart, since the printing does not show spans. The blanks before it and
    // the line break after it belong to no token.
    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "  //! it's\n"));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(arena.text(t[0]), "#");
    EXPECT_EQ(arena.spacing(t[0]), CV_ALONE);
    EXPECT_EQ(arena.text(t[1]), "!");
    EXPECT_EQ(arena.spacing(t[1]), CV_ALONE);
    EXPECT_EQ(arena.kind(t[2]), CV_GROUP_BRACKET);
    std::vector<cv_tree> body = arena.trees(arena.inner(t[2]));
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(arena.kind(body[0]), CV_IDENT);
    EXPECT_EQ(arena.text(body[0]), "doc");
    EXPECT_EQ(arena.spacing(body[1]), CV_ALONE);
    EXPECT_EQ(arena.kind(body[2]), CV_LITERAL);
    // `string_value` undoes the escaping: the quote that the literal's text holds as `\'` is a
    // plain one again.
    EXPECT_EQ(arena.string_value(body[2]), " it's");
    // None of these tokens stands in the source, so each of them has the span of the whole
    // comment.
    for (cv_tree tree : {t[0], t[1], t[2], body[0], body[1], body[2]})
        EXPECT_EQ(arena.text_of(arena.span(tree)), "//! it's");

    // A CRLF's `\r` is part of the line break, not of the comment.
    for (std::string_view source : {"/// crlf\r\n", "/// crlf\r\nfn"}) {
        std::vector<cv_tree> crlf = arena.trees(lexed(arena, source));
        // At least two: the `#` and its bracket group come from the comment, and the second source
        // adds `fn`.
        ASSERT_GE(crlf.size(), 2u) << source;
        EXPECT_EQ(arena.text_of(arena.span(crlf[0])), "/// crlf") << source;
    }
}

TEST(HostLexer, DelimitersMakeGroupsSpanningThem) {
    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "f(a, b) [x] {y {z}} ()"));
    // `f` and the four groups beside it; what is inside a group is not counted at this level.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(arena.kind(t[1]), CV_GROUP_PAREN);
    EXPECT_EQ(arena.kind(t[2]), CV_GROUP_BRACKET);
    EXPECT_EQ(arena.kind(t[3]), CV_GROUP_BRACE);
    EXPECT_EQ(arena.kind(t[4]), CV_GROUP_PAREN);
    EXPECT_EQ(arena.text_of(arena.span(t[1])), "(a, b)");
    EXPECT_EQ(arena.text_of(arena.span(t[3])), "{y {z}}");
    // The comma is a token too: `a`, `,` and `b`.
    EXPECT_EQ(arena.size(arena.inner(t[1])), 3u);
    EXPECT_EQ(arena.size(arena.inner(t[4])), 0u);
    // The nested group is a tree of its parent's stream, with a span that again takes in its own
    // delimiters.
    std::vector<cv_tree> inner = arena.trees(arena.inner(t[3]));
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(arena.text_of(arena.span(inner[1])), "{z}");
}

TEST(HostLexer, GuillemetsDelimitInvisibleGroupsWhenAskedTo) {
    // The same text is expected back because `shown` writes none-delimited groups with these
    // marks.
    expect_tokens({{"«a b» c", "«a b» c"}, {"««x»»", "««x»»"}, {"«»", "«»"}, {"(«[x]»)", "(«[x]»)"}}, true);

    Arena arena;
    std::vector<cv_tree> t = arena.trees(lexed(arena, "«1.34» x", true));
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(arena.kind(t[0]), CV_GROUP_NONE);
    EXPECT_EQ(arena.text_of(arena.span(t[0])), "«1.34»");
    // With the default options the marks are left out and the group's contents stand bare; the
    // space before `x` comes from the two tokens around the group's end.
    EXPECT_EQ(print(arena, arena.make_stream({t[0], t[1]})), "1.34 x");

    // The option is off by default, and then `«` starts no token.
    Lexed plain = lex(arena, "«a»");
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error->message, "unknown start of token: «");
}

TEST(HostLexer, UnicodeIdentifiersAndWhitespace) {
    for (std::string_view ident : {"café", "日本語", "ñ_1", "a\u0303", "ℕ", "Σx", "ª"}) {
        SCOPED_TRACE(ident);
        Arena arena;
        std::vector<cv_tree> t = arena.trees(lexed(arena, ident));
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(arena.kind(t[0]), CV_IDENT);
        // The bytes are kept as written: `a` with a combining tilde is not composed into one
        // character.
        EXPECT_EQ(arena.text(t[0]), ident);
    }
    // U+2028, U+0085 and U+200E separate tokens as a space does, and a byte order mark at the
    // start is skipped. The mark is a string literal of its own because a hex escape takes every
    // hex digit it finds, and would swallow the `f` of `fn`.
    expect_tokens({
        {"a\u2028b\u0085c\u200Ed", "a b c d"},
        {"\xEF\xBB\xBF"
         "fn",
         "fn"},
    });
}

// `offset` and `end` count bytes from 0, `line` and `column` count from 1, and columns count
// characters. In `é €` the `€` is at byte 3, since `é` takes two, but in column 3.
struct ErrorCase {
    std::string_view source;
    std::string_view message;
    std::size_t offset;
    std::uint32_t line, column;
    // Where the range the error marks ends, when it is more than the
    // character at `offset`.
    std::size_t end = 0;
};

TEST(HostLexer, ErrorsAreValuesWithTheirPlace) {
    const ErrorCase cases[] = {
        {"\"abc", "unterminated double quote string", 0, 1, 1},
        {"a\n  \"x", "unterminated double quote string", 4, 2, 3},
        {"b\"x", "unterminated double quote byte string", 0, 1, 1},
        {"c\"x", "unterminated C string", 0, 1, 1},
        {"r#\"x\"", "unterminated raw string", 0, 1, 1},
        {"r#", "unterminated raw string", 0, 1, 1},
        {"r##x", "found invalid character; only `#` is allowed in raw string delimitation", 3, 1, 4},
        {"'a", "", 0, 0, 0}, // a lifetime, not an error: skipped below
        {"'\\n", "unterminated character literal", 0, 1, 1},
        {"''", "empty character literal", 0, 1, 1},
        {"'ab'", "character literal may only contain one codepoint", 0, 1, 1},
        {"'\\q'", "unknown character escape", 1, 1, 2},
        {"'''", "character constant must be escaped: `'`", 1, 1, 2},
        {"b'é'", "non-ASCII character in byte literal", 2, 1, 3},
        {"b\"\\u{41}\"", "unicode escape in byte string", 2, 1, 3},
        {"\"\\x80\"", "out of range hex escape", 1, 1, 2},
        {"\"\\u{110000}\"", "invalid unicode character escape", 1, 1, 2},
        {"\"\\u{}\"", "empty unicode escape", 1, 1, 2},
        {"\"\\u{1234567}\"", "overlong unicode escape", 1, 1, 2},
        {"c\"a\\0\"", "null characters in C string literals are not supported", 3, 1, 4},
        {"\"a\rb\"", "bare CR not allowed in string, use `\\r` instead", 2, 1, 3},
        {"/* a /* b */", "unterminated block comment", 0, 1, 1},
        {"x\n/** a", "unterminated block doc-comment", 2, 2, 1},
        {"(]", "mismatched closing delimiter: `]`", 1, 1, 2},
        {"{(})", "mismatched closing delimiter: `}`", 2, 1, 3},
        {")", "unexpected closing delimiter: `)`", 0, 1, 1},
        {"a (b", "this file contains an unclosed delimiter", 2, 1, 3},
        {"(\n [", "this file contains an unclosed delimiter", 3, 2, 2},
        {"a \\ b", "unknown start of token: \\", 2, 1, 3},
        {"é €", "unknown start of token: €", 3, 1, 3},
        {"x`", "unknown start of token: `", 1, 1, 2},
        {"\x01", "unknown start of token: \\u{1}", 0, 1, 1},
        {"a\u00A0", "unknown start of token: \\u{a0}", 1, 1, 2},
        {"😀", "unknown start of token: 😀", 0, 1, 1},
        {"a\xFF", "invalid UTF-8", 1, 1, 2},
        {"\xC0\x80", "invalid UTF-8", 0, 1, 1},
        {"\xED\xA0\x80", "invalid UTF-8", 0, 1, 1},
        {"0x", "no valid digits found for number", 0, 1, 1},
        {"0b_u8", "no valid digits found for number", 0, 1, 1},
        {"0b102", "invalid digit for a base 2 literal", 4, 1, 5},
        {"0o8", "invalid digit for a base 8 literal", 2, 1, 3},
        {"1e", "expected at least one digit in exponent", 0, 1, 1},
        {"1.0e+_", "expected at least one digit in exponent", 0, 1, 1},
        {"0x1.5", "hexadecimal float literal is not supported", 0, 1, 1},
        {"0b1e3", "binary float literal is not supported", 0, 1, 1},
        {"'1", "lifetimes cannot start with a number", 0, 1, 1},
        {"r#_", "`_` cannot be a raw identifier", 0, 1, 1},
        {"r#self", "`self` cannot be a raw identifier", 0, 1, 1},
        {"r#crate", "`crate` cannot be a raw identifier", 0, 1, 1},
        {"foo\"x\"", "prefix `foo` is unknown", 0, 1, 1, 3},
        {"  rb\"x\"", "prefix `rb` is unknown", 2, 1, 3, 4},
        {"k#x", "prefix `k` is unknown", 0, 1, 1, 1},
        {"a kind#value", "prefix `kind` is unknown", 2, 1, 3, 6},
    };
    for (const ErrorCase& c : cases) {
        // An empty message marks a source that lexes, kept in the table beside the cases it
        // resembles.
        if (c.message.empty()) continue;
        SCOPED_TRACE(c.source);
        Arena arena;
        Lexed r = lex(arena, c.source);
        EXPECT_EQ(r.stream, 0u);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->message, c.message);
        // Bad UTF-8 has a kind of its own, which callers answer differently from text that does
        // not lex.
        EXPECT_EQ(r.error->kind, c.message == "invalid UTF-8" ? LexError::Kind::NotUtf8 : LexError::Kind::Tokens);
        EXPECT_EQ(r.error->offset, c.offset);
        EXPECT_EQ(r.error->position, (Position{c.line, c.column}));
        // Without an `end` of its own, an error marks one character, counted as at least one byte
        // even where none can be decoded. For `é €` that is bytes 3 to 6; for `foo"x"` the table
        // says 3, the end of the prefix.
        std::size_t one_character = c.offset + std::max<std::size_t>(1, decode_utf8(c.source, c.offset).len);
        EXPECT_EQ(r.error->end, c.end ? c.end : std::min(one_character, c.source.size()));
        // A scan that keeps no token fails in the same way.
        Scanned scanned = scan(c.source);
        // Stops here if the scan succeeds, since the lines below read its error.
        ASSERT_FALSE(scanned.ok());
        EXPECT_EQ(scanned.error->message, r.error->message);
        EXPECT_EQ(scanned.error->kind, r.error->kind);
        EXPECT_EQ(scanned.error->offset, r.error->offset);
        EXPECT_EQ(scanned.error->end, r.error->end);
        EXPECT_EQ(scanned.error->position, r.error->position);
    }
}

// How many groups of the stream are folded now, at any depth, without
// unfolding any.
std::size_t folded_groups(const Arena& arena, std::span<const NodeId> nodes) {
    std::size_t n = 0;
    for (NodeId id : nodes) {
        const Node& node = arena.node(id);
        // Asked before the children are touched: `children` lexes a folded group, which would
        // change what is being counted. A folded group counts as one, whatever it holds. Group
        // kinds are the values up to `CV_GROUP_NONE`, so tokens are passed over.
        if (arena.folded(id))
            ++n;
        else if (node.kind <= CV_GROUP_NONE)
            n += folded_groups(arena, arena.children(node));
    }
    return n;
}

TEST(HostLexer, FoldedGroupsReadAsIfLexedWhole) {
    // Owns its source, unlike the table type above, because one of the sources is built at run
    // time.
    struct Case {
        std::string source;
        std::size_t folded; // groups folded at first
    };
    // Deep nesting, a kept word at the bottom and a group to fold beside
    // each level: lexed again once, not once per level.
    std::string deep;
    // Each of the 2000 parentheses holds `keep` somewhere below and so stays, while the `[y]`
    // beside each level lacks it and folds: 2000 folded groups.
    for (int i = 0; i < 2000; ++i)
        deep += "(x, [y]";
    deep += " keep";
    for (int i = 0; i < 2000; ++i)
        deep += ")";
    // In the first source the body of `f` folds, and `g(1)` inside it is not counted apart; the
    // body of `k` is kept, but its `(a, b)` folds. Together that makes 2, as the empty `()` stay
    // unfolded.
    const Case cases[] = {
        // Groups that hold the word are kept; the others fold, empty ones aside.
        {"fn f() { g(1) } fn k() { keep(a, b); let this_is = a_long + enough_body + of_tokens + that_would_fold; }", 2},
        // The body is folded, and within it, when read, the inner call.
        {"fn f() {\n    let x = [1, 2, 3];\n    /// doc\n    g(a_long_enough_list_of(tokens, that, fold, too, "
         "'a'));\n}",
         1},
        // Kept: the word is deep inside; its neighbour folds.
        {"mod m { fn a() { call(first_argument, second_argument, third_argument, fourth_one) } fn k() { { { keep } } } "
         "}",
         1},
        {deep, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The reference: the same source lexed without folding, in an arena of its own.
        Arena whole;
        Lexed plain = lex(whole, c.source);
        ASSERT_TRUE(plain.ok());
        Arena arena;
        LexOptions options;
        options.fold_unless = {"keep"};
        Lexed folded = lex(arena, c.source, options);
        ASSERT_TRUE(folded.ok());
        std::optional<StreamView> top = arena.view(folded.stream);
        ASSERT_TRUE(top);
        // Must come before the printing below, which reads the groups and thereby unfolds them.
        EXPECT_EQ(folded_groups(arena, top->head), c.folded);
        EXPECT_EQ(arena.folds_lack("keep"), true);
        // False although no source holds this word: only the words in `fold_unless` were looked
        // for when the groups were folded, so nothing is known of others.
        EXPECT_EQ(arena.folds_lack("other"), false);
        // Every tree, read through the table, is what lexing it whole made.
        EXPECT_EQ(shown(arena, folded.stream), shown(whole, plain.stream));
        EXPECT_FALSE(arena.failed()) << arena.failure();
    }
}

// A folded group is read through by a quicker path for words and plain
// punctuation; what starts a prefix, a raw identifier or a lifetime takes
// the whole path, so the same tokens and the same errors come out.
TEST(HostLexer, AFoldedGroupLexesWordsNextToPrefixesAsAWholeOneDoes) {
    // The first sources put words that begin like a prefix next to real prefixes. Most of the
    // later ones fail, some of them only from 2021 on: `x#y` is three tokens before that, while
    // `r#crate` is an error in each edition.
    const std::string_view sources[] = {
        "fn f() { rb rr br bb cr cb crab bool r.name b.c c::d r; b, c + x1 y_2 _ }",
        "fn f() { r#x r#keep b'a' br\"x\" br#\"x\"# cr\"x\" c\"x\" r\"x\" r#\"x\"# 'a: loop {} }",
        "fn f() { (r)(b)[c]{rb}, b'\\'' }",
        "fn f() { é x\u00e9 y }",
        "fn f() { rb\"x\" }",
        "fn f() { bad'x' }",
        "fn f() { r#crate }",
        "fn f() { x#y }",
        "fn f() { cr#x }",
        "fn f() { b'ab' }",
        "fn f() { rust# }",
    };
    for (std::string_view source : sources) {
        // No outcome is written down, since it varies with the edition; lexing the source whole
        // says what is right.
        for (const EditionName& edition : kEditions) {
            SCOPED_TRACE(std::string(source) + " in " + std::string(edition.name));
            LexOptions options;
            options.edition = edition.edition;
            Arena whole;
            Lexed plain = lex(whole, source, options);
            // Set only after the plain lexing, which uses the same options object and must not
            // fold.
            options.fold_unless = {"keep"};
            Arena arena;
            Lexed folded = lex(arena, source, options);
            // An error inside a group has to come out of `lex` itself, not later when the group is
            // read.
            ASSERT_EQ(folded.ok(), plain.ok());
            if (!plain.ok()) {
                EXPECT_EQ(folded.error->message, plain.error->message);
                EXPECT_EQ(folded.error->offset, plain.error->offset);
                continue;
            }
            EXPECT_EQ(shown(arena, folded.stream), shown(whole, plain.stream));
            EXPECT_FALSE(arena.failed()) << arena.failure();
        }
    }
}

TEST(HostLexer, AFoldedGroupIsReadThroughTheTableToo) {
    const std::string_view source = "fn f() { g(a_long_enough_list_of(tokens, that, would, fold, the, body), 2) }";
    Arena arena;
    LexOptions options;
    // The word does not occur in the source, so nothing keeps the function's body from folding.
    options.fold_unless = {"corvane"};
    Lexed lexed = lex(arena, source, options);
    ASSERT_TRUE(lexed.ok());
    std::span<const cv_token> trees = read(arena, lexed.stream);
    ASSERT_EQ(trees.size(), 4u);
    // Makes sure that the reads below really start from a folded group; otherwise the test would
    // pass without trying anything.
    ASSERT_TRUE(arena.folded(arena.node_of(trees[3].tree)));
    const cv_host* table = arena.table();
    // Asking for the group's stream is what lexes its inside. The body holds `g` and its argument
    // group, and that group holds four trees: a name, its arguments, the comma and `2`.
    std::span<const cv_token> body = read(arena, table->group_stream(table->ctx, trees[3].tree));
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(text(body[0].text), "g");
    std::span<const cv_token> call = read(arena, table->group_stream(table->ctx, body[1].tree));
    ASSERT_EQ(call.size(), 4u);
    EXPECT_EQ(text(call[3].text), "2");
    // Their spans are the source's.
    EXPECT_EQ(arena.text_of(table->tree_span(table->ctx, call[3].tree)), "2");
    EXPECT_FALSE(arena.failed()) << arena.failure();
}

TEST(HostLexer, ABorrowedSourceIsReadInPlace) {
    // Declared before the arena and so destroyed after it: the arena keeps a view of this string.
    const std::string text = "fn f() { g(\"x\") }";
    Arena arena;
    LexOptions options;
    options.borrow_source = true;
    Lexed borrowed = lex(arena, text, options);
    ASSERT_TRUE(borrowed.ok());
    std::optional<StreamView> top = arena.view(borrowed.stream);
    ASSERT_TRUE(top && !top->head.empty());
    std::optional<SpanRange> r = arena.range(arena.node(top->head[0]).span);
    ASSERT_TRUE(r);
    // Compares addresses, not contents, as a copy would have the same contents.
    EXPECT_EQ(arena.source_text(r->source).data(), text.data());
    EXPECT_EQ(arena.node(top->head[0]).text, text.data()); // `fn`
    // Nothing was copied, neither the source nor the text of its tokens.
    EXPECT_EQ(arena.stats().text_bytes, 0u);
    // Given back whole, the arena starts again as new.
    arena.release();
    EXPECT_EQ(arena.stats().nodes, 0u);
    // After the release the arena takes a new source, this time with the default options, which
    // copy it.
    EXPECT_EQ(shown(arena, lexed(arena, "a b")), "a b");
}

TEST(HostLexer, AnyDepthUpToTheLimitWithoutRecursion) {
    const std::size_t depth = kMaxNesting;
    // 100,000 parentheses around one identifier, exactly the limit. The printer has to cope
    // without recursion too, and its plain layout puts no space inside delimiters, so the text
    // must come back unchanged.
    std::string source = std::string(depth, '(') + "x" + std::string(depth, ')');
    Arena arena;
    cv_stream s = lexed(arena, source);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(print(arena, s), source);
    // Walk down to the identifier through the table, one group at a time.
    const cv_host* h = arena.table();
    std::span<const cv_token> level = read(arena, s);
    std::size_t levels = 0;
    // Ends at the first level that is not a single parenthesis group, which should be the one with
    // `x`.
    while (level.size() == 1 && level[0].kind == CV_GROUP_PAREN) {
        ++levels;
        level = read(arena, h->group_stream(h->ctx, level[0].tree));
    }
    EXPECT_EQ(levels, depth);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0].kind, static_cast<std::uint32_t>(CV_IDENT));
    EXPECT_FALSE(arena.failed()) << arena.failure();

    std::string deeper = std::string(depth + 1, '[') + std::string(depth + 1, ']');
    Lexed r = lex(arena, deeper);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "delimiters nested more than 100000 levels deep");
    // With 100,001 openers counted from byte 0, the first one too many stands at byte 100,000: the
    // error marks it, not the end of the text.
    EXPECT_EQ(r.error->offset, depth);
}

TEST(HostLexer, TheNestingLimitIsAnOption) {
    LexOptions options;
    options.max_depth = 2;
    Arena arena;
    // The limit is on depth, not on the number of groups: four groups, but never more than two
    // open at once.
    EXPECT_TRUE(lex(arena, "(()) [{}]", options).ok());
    Lexed r = lex(arena, "(()) [{()}]", options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "delimiters nested more than 2 levels deep");
    // The third level opens with the `(` at byte 7, inside `[` at 5 and `{` at 6. The two groups
    // closed before them no longer count.
    EXPECT_EQ(r.error->offset, 7u);
}

TEST(HostLexer, SpansGiveLinesAndColumns) {
    Arena arena;
    // Columns count characters: `é` takes two bytes but one column, so `bc` is in column 5, and a
    // tab is one column, which puts `z` in column 2. The text between two spans keeps the line
    // break and the indentation.
    std::vector<cv_tree> t = arena.trees(lexed(arena, "a\n  é bc\n\tz"));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(arena.position(arena.span(t[0])), (Position{1, 1}));
    EXPECT_EQ(arena.position(arena.span(t[1])), (Position{2, 3}));
    EXPECT_EQ(arena.position(arena.span(t[2])), (Position{2, 5}));
    EXPECT_EQ(arena.position(arena.span(t[3])), (Position{3, 2}));
    EXPECT_EQ(arena.text_of(arena.span(t[0]), arena.span(t[2])), "a\n  é bc");
}

TEST(HostLexer, EachLexedSourceIsItsOwnText) {
    Arena arena;
    // Both sources go into one arena, and the handles from the first stay good after the second is
    // lexed.
    std::vector<cv_tree> a = arena.trees(lexed(arena, "x y"));
    std::vector<cv_tree> b = arena.trees(lexed(arena, "\nz"));
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(arena.position(arena.span(b[0])), (Position{2, 1}));
    EXPECT_EQ(arena.text_of(arena.span(a[0]), arena.span(a[1])), "x y");
    // Spans of different sources have no text in common, so there is no range from one to the
    // other.
    EXPECT_EQ(arena.text_of(arena.span(a[0]), arena.span(b[0])), std::nullopt);
}

} // namespace
} // namespace corvane::host
