/*
 * Checks the host's text helpers: reading a string literal's source into its value, quoting a
 * value so that it reads back, and the UTF-8, identifier and position functions. Inputs and
 * expected answers sit in tables or short lists, and each loop over them attaches the input to a
 * failure. The tests share no state, so they can run in any order.
 */
#include "escape.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::host {
namespace {

TEST(HostEscape, StringValueReadsEveryStringForm) {
    struct Value {
        std::string_view literal;
        // Empty when the source gives no string value: a character, a number, an unterminated
        // string, an unknown escape, or a raw string with a closing hash missing.
        std::optional<std::string> value;
    };
    // The length 7 keeps the embedded NUL in the expected value; built from the pointer alone, the
    // string would stop after `HA`.
    const Value cases[] = {
        {"\"a\\nb\"", "a\nb"},     {"\"\\u{48}\\x41\\0\\t\\\\\\'\\\"\"", std::string("HA\0\t\\'\"", 7)},
        {"\"a\\\n    b\"", "ab"},  {"r\"\\n\"", "\\n"},
        {"r#\"a\"b\"#", "a\"b"},   {"r##\"\"#\"##", "\"#"},
        {"b\"\\xff\"", "\xff"},    {"br\"x\"", "x"},
        {"c\"\\u{e9}\"", "é"},     {"cr#\"x\"#", "x"},
        {"\"s\"suffix", "s"},      {"'a'", std::nullopt},
        {"1", std::nullopt},       {"\"unterminated", std::nullopt},
        {"\"\\q\"", std::nullopt}, {"r#\"x\"", std::nullopt},
    };
    for (const Value& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(string_value(c.literal), c.value);
    }
}

TEST(HostEscape, QuotingIsUndoneByReading) {
    std::string every_byte_value;
    // Below 0x800 lie all code points of one or two UTF-8 bytes, among them the controls, quotes
    // and backslash. The two appended afterwards take three and four bytes.
    for (char32_t cp = 0; cp < 0x800; ++cp)
        append_utf8(every_byte_value, cp);
    append_utf8(every_byte_value, 0xFEFF);
    append_utf8(every_byte_value, 0x10FFFF);
    EXPECT_EQ(string_value(quote_string(every_byte_value)), every_byte_value);
}

TEST(HostText, IdentifiersAsProcMacroAcceptsThem) {
    for (std::string_view ok : {"x", "_", "_x", "r", "fn", "Self", "café", "x1", "a\u0303"})
        EXPECT_TRUE(is_identifier(ok)) << ok;
    // U+0303 is a combining mark: it may continue an identifier but not start one, so it passes
    // after `a` and fails before it.
    for (std::string_view bad : {"", "1x", "r#x", "a-b", "a b", "\u0303a", "€", "\xff", "x\xC0"})
        EXPECT_FALSE(is_identifier(bad)) << bad;
}

TEST(HostText, PositionsCountLinesAndCodePoints) {
    struct Case {
        std::string_view text;
        // Counted in bytes from 0, while lines and columns count from 1. In `éé x`, offset 5 is
        // the `x`, the fourth code point.
        std::size_t offset;
        Position expected;
    };
    const Case cases[] = {
        {"abc", 0, {1, 1}},    {"abc", 2, {1, 3}},
        {"a\nbc", 3, {2, 2}},  {"a\nbc", 2, {2, 1}},      // the first byte of a line
        {"a\nbc", 1, {1, 2}},                             // the newline is the line's own
        {"éé x", 5, {1, 4}},   {"x\né\nyé z", 9, {3, 4}}, // code points counted from the line's start
        {"\n\n\n", 3, {4, 1}}, {"a\n", 99, {2, 1}},       // past the end: the end
        {"", 0, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(position_at(c.text, c.offset), c.expected) << c.text << " at " << c.offset;
        // The index must agree with the direct scan on every row, offsets past the end included.
        EXPECT_EQ(LineIndex(c.text).position(c.offset), c.expected) << c.text << " at " << c.offset;
    }
}

TEST(HostText, Utf8DecodingRefusesWhatIsNotUtf8) {
    // Holds sequences of one, two, three and four bytes.
    EXPECT_EQ(find_invalid_utf8("plain é 日 😀"), std::string_view::npos);
    EXPECT_EQ(find_invalid_utf8("ab\x80"), 2u);           // a lone continuation byte
    EXPECT_EQ(find_invalid_utf8("\xE6\x97"), 0u);         // cut short
    EXPECT_EQ(find_invalid_utf8("\xF4\x90\x80\x80"), 0u); // past U+10FFFF
    EXPECT_EQ(find_invalid_utf8("\xE0\x80\xAF"), 0u);     // overlong
    EXPECT_EQ(decode_utf8("😀", 0).cp, U'\U0001F600');
    EXPECT_EQ(decode_utf8("😀", 0).len, 4u);
}

} // namespace
} // namespace corvane::host
