// Rust source text to arena token streams, as rustc's `proc_macro` hands
// them to a macro: comments dropped, doc comments turned into `#[doc = "…"]`,
// lifetimes split into a joint `'` and an identifier, punctuation joint when
// the next character is punctuation.
//
// Lexing follows rustc's rules for the edition it is given (2021 unless
// told), including its token-level errors (unterminated literals and
// comments, bad escapes, unbalanced delimiters, unknown prefixes, malformed
// numbers). It does not recurse per nesting level; nesting deeper than
// `LexOptions::max_depth` is an error.
#ifndef CORVANE_HOST_LEXER_HPP
#define CORVANE_HOST_LEXER_HPP

#include "arena.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

inline constexpr std::uint32_t kMaxNesting = 100'000;

// The editions differ in their tokens: from 2021 on, an identifier
// directly before `#`, `"` or `'` is a reserved prefix (an error; before
// 2021, `kind#value` is three tokens), `c"…"` is a C string literal and
// `'r#a` a raw lifetime. 2024 lexes as 2021: its reservation of `#"…"#`
// and `##` is not refused.
enum class Edition { E2015, E2018, E2021, E2024 };

// As cargo and rustc name them.
struct EditionName {
    std::string_view name;
    Edition edition;
};
inline constexpr EditionName kEditions[] = {
    {"2015", Edition::E2015},
    {"2018", Edition::E2018},
    {"2021", Edition::E2021},
    {"2024", Edition::E2024},
};
std::optional<Edition> edition_named(std::string_view name);

struct LexOptions {
    Edition edition = Edition::E2021;
    // `«` and `»` delimit a none-delimited group, so that tests can write the
    // invisible groups that rustc puts around substituted tokens.
    bool invisible_groups = false;
    // Deeper nesting of delimiters is an error rather than a slow death.
    std::uint32_t max_depth = kMaxNesting;
    // The arena keeps a view of the source instead of a copy: the caller
    // keeps the text alive and unchanged while the arena holds it.
    bool borrow_source = false;
    // Groups whose tokens hold none of these identifiers are folded: read
    // through without making their tokens, kept as one node, their inside
    // lexed when it is read (Arena::children). None: nothing is folded.
    std::vector<std::string> fold_unless{};
};

struct LexError {
    // What failed, for callers that answer the kinds differently: rustc
    // cannot read bytes that are not UTF-8 at all, while text it can read
    // but not lex is an error placed in it.
    enum class Kind : std::uint8_t {
        Tokens,   // text that does not lex
        NotUtf8,  // bytes that are not UTF-8; the text was not copied
        TooLarge, // more bytes than a span can address; the text was not copied
    };

    std::string message;
    std::size_t offset = 0; // byte offset into the source
    std::size_t end = 0;    // of the range rustc marks: the character at `offset`, or more
    Position position;      // line and column of `offset`
    Kind kind = Kind::Tokens;
};

// The lexed stream, or the first error (and no stream). On error the arena
// may hold nodes of the partial input; they are unreachable.
struct Lexed {
    cv_stream stream = 0;
    std::optional<LexError> error;
    bool ok() const { return !error; }
};

// The source is copied into the arena, which owns it for the spans (unless
// the options borrow it).
Lexed lex(Arena& arena, std::string_view source, const LexOptions& options = {});

// The same lexing, with the same first error, that keeps no token: whether
// the text is Rust's tokens, at the cost of reading it, and no memory.
struct Scanned {
    std::optional<LexError> error;
    bool ok() const { return !error; }
};
Scanned scan(std::string_view source, const LexOptions& options = {});

} // namespace corvane::host

#endif
