// Quoting and unquoting of Rust character, string, byte string and C string
// literals. The arena quotes the string literals it makes; the lexer checks
// the escapes of the literals it reads; tests read a literal's value back.
#ifndef CORVANE_HOST_ESCAPE_HPP
#define CORVANE_HOST_ESCAPE_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

enum class QuoteKind { Str, ByteStr, CStr, Char, Byte };

struct EscapeError {
    const char* message;
    std::size_t offset; // from the start of the body
};

// Checks the body (between the quotes) of a literal that is not raw, and when
// `out` is given appends its value (UTF-8 for Str and Char, bytes otherwise).
std::optional<EscapeError> unescape(std::string_view body, QuoteKind kind, std::string* out);

// Appends `\u{..}` with the code point in lower-case hex, no leading zeros.
void append_unicode_escape(char32_t cp, std::string& out);

// Appends `value` escaped as Rust's `char::escape_debug` does, except that the
// single quote is escaped only on request (doc comments escape it, made string
// literals do not). Non-ASCII text stays as it is but for control and format
// characters, which become `\u{..}`. Bytes that are not UTF-8 become U+FFFD.
void escape_debug(std::string_view value, bool escape_single_quote, std::string& out);

// The text of a string literal whose value is `value`: `"` + escaped + `"`.
std::string quote_string(std::string_view value);

// The value of a string literal of any form (`"…"`, `r#"…"#`, `b"…"`, `br"…"`,
// `c"…"`, `cr"…"`, with or without a suffix), or nothing when `text` is not a
// well-formed string literal.
std::optional<std::string> string_value(std::string_view text);

} // namespace corvane::host

#endif
