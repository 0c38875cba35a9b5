// Character-level facts about Rust source text, shared by the lexer (which reads
// source), the arena (which checks made identifiers) and the escaper.
#ifndef CORVANE_HOST_TEXT_HPP
#define CORVANE_HOST_TEXT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// One decoded code point and the number of bytes it took (0 when the bytes at
// that place are not valid UTF-8, or the text has ended).
struct Decoded {
    char32_t cp = 0;
    std::size_t len = 0;
};

Decoded decode_utf8(std::string_view text, std::size_t at);

// The offset of the first byte that is not part of valid UTF-8 (overlong
// forms, surrogates and values past U+10FFFF are invalid), or npos.
std::size_t find_invalid_utf8(std::string_view text);

// Appends the UTF-8 form of a valid code point.
void append_utf8(std::string& out, char32_t cp);

// Rust's Pattern_White_Space.
bool is_whitespace(char32_t cp);

// Identifier characters. ASCII follows Rust exactly. Beyond ASCII this is an
// approximation of XID_Start/XID_Continue without Unicode tables: every
// non-ASCII code point counts as a letter except whitespace, controls,
// noncharacters and the blocks that hold punctuation, symbols, arrows,
// mathematical operators, box drawing, dingbats and emoji; combining marks
// (and the joiners) may continue an identifier but not start one.
// Identifiers are not NFC-normalised.
bool is_ident_start(char32_t cp);
bool is_ident_continue(char32_t cp);

// Whether `text` is one identifier as `proc_macro::Ident::new` accepts it
// (an ordinary identifier or `_`; keywords included).
bool is_identifier(std::string_view text);

// What each ASCII byte is to the lexer, looked up once per byte rather than
// tested against lists: the lexer reads every byte of a file through this.
enum AsciiClass : std::uint8_t {
    kIdentStart = 1,    // a letter or `_`
    kIdentContinue = 2, // a letter, digit or `_`
    kPunct = 4,         // a punctuation character of Rust's token set
    kSpace = 8,         // Pattern_White_Space
};

inline constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

// Indexed by any byte: those past ASCII have no class.
inline constexpr std::array<std::uint8_t, 256> kAsciiClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = classes[c - 'a' + 'A'] = kIdentStart | kIdentContinue;
    classes['_'] = kIdentStart | kIdentContinue;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = kIdentContinue;
    for (char c : kPunctChars)
        classes[static_cast<unsigned char>(c)] = kPunct;
    for (char c : std::string_view("\t\n\v\f\r "))
        classes[static_cast<unsigned char>(c)] = kSpace;
    return classes;
}();

// Whether an ASCII byte is of the class; false for every other byte.
inline bool is_ascii_class(std::uint32_t ch, AsciiClass c) { return ch < 0x80 && (kAsciiClasses[ch] & c) != 0; }

// The punctuation characters of Rust's token set.
inline bool is_punct_char(std::uint32_t ch) { return is_ascii_class(ch, kPunct); }

// A place in a source text for error reports: 1-based line, and 1-based column
// counted in code points (as rustc shows them).
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

// For one place; a scan of the text up to it.
Position position_at(std::string_view text, std::size_t offset);

// Where every line of a text starts, found in one scan, so that the
// positions of the many places a command reports in one file cost a search
// each rather than a scan from the start of the file. The scan is made when
// a position is first asked for: most files have nothing to report.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);

    Position position(std::size_t offset) const;
    // The 1-based line that holds `offset`, and the offset where it starts.
    struct Line {
        std::uint32_t number = 1;
        std::size_t start = 0;
    };
    Line line_of(std::size_t offset) const;

private:
    const std::vector<std::size_t>& starts() const;

    std::string_view text_;
    // Of every line, the first at 0; found once, by whichever thread asks.
    mutable std::once_flag scanned_;
    mutable std::vector<std::size_t> starts_;
};

} // namespace corvane::host

#endif
