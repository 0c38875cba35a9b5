/*
 * Converts between the written form of quoted literals and the values they stand for.
 * `string_value` takes off prefix, quotes and hashes, then copies a raw body as it is or hands any
 * other body to `unescape`, which checks and decodes it in one pass. `quote_string` goes the other
 * way through `escape_debug`. No state is kept between calls; the decoder and the escapers append
 * to a string the caller owns.
 */
#include "escape.hpp"

#include "text.hpp"

namespace corvane::host {

namespace {

// Takes both letter cases; callers must test for -1 before doing arithmetic with the result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `Byte` is in both groups, so `unescape` applies the byte rules and the character rules to it;
// `Str` and `CStr` are in neither.
bool is_byte_kind(QuoteKind k) { return k == QuoteKind::ByteStr || k == QuoteKind::Byte; }
bool is_char_kind(QuoteKind k) { return k == QuoteKind::Char || k == QuoteKind::Byte; }

// Puts a decoded value into `out`: a code point as UTF-8, or a byte as is.
void put(std::string* out, char32_t cp, bool as_byte) {
    // With a null `out`, `unescape` runs the same checks but builds no value.
    if (!out) return;
    if (as_byte)
        *out += static_cast<char>(static_cast<unsigned char>(cp));
    else
        append_utf8(*out, cp);
}

} // namespace

// Returns nothing on success, and otherwise the first error with its offset within `body`, not
// within the whole literal. On an error `out` keeps what was decoded before it. The number of
// characters is not checked: an empty or longer `Char` body passes too.
std::optional<EscapeError> unescape(std::string_view body, QuoteKind kind, std::string* out) {
    const bool bytes = is_byte_kind(kind);
    const bool chars = is_char_kind(kind);
    std::size_t i = 0;
    while (i < body.size()) {
        // `at` stays on the start of the character or escape while `i` moves on, so an error can
        // point at the backslash; errors about one bad digit use that digit's offset instead.
        const std::size_t at = i;
        char c = body[i];
        if (c != '\\') {
            Decoded d = decode_utf8(body, i);
            if (d.len == 0) return EscapeError{"invalid UTF-8", at};
            if (chars && (c == '\'' || c == '\n' || c == '\r' || c == '\t'))
                return EscapeError{c == '\''   ? "character constant must be escaped: `'`"
                                   : c == '\n' ? "character constant must be escaped: `\\n`"
                                   : c == '\r' ? "character constant must be escaped: `\\r`"
                                               : "character constant must be escaped: `\\t`",
                                   at};
            // A CR directly before LF passes, and both bytes go into the value: line endings are
            // not normalised.
            if (c == '\r' && !(i + 1 < body.size() && body[i + 1] == '\n'))
                return EscapeError{"bare CR not allowed in string, use `\\r` instead", at};
            if (bytes && d.cp >= 0x80)
                return EscapeError{kind == QuoteKind::Byte ? "non-ASCII character in byte literal"
                                                           : "non-ASCII character in byte string literal",
                                   at};
            if (kind == QuoteKind::CStr && d.cp == 0)
                return EscapeError{"null characters in C string literals are not supported", at};
            if (out) out->append(body.substr(i, d.len));
            i += d.len;
            continue;
        }
        if (i + 1 >= body.size()) return EscapeError{"unterminated escape", at};
        char e = body[i + 1];
        i += 2;
        char32_t value;
        bool as_byte = false;
        switch (e) {
        case 'n': value = '\n'; break;
        case 'r': value = '\r'; break;
        case 't': value = '\t'; break;
        case '\\': value = '\\'; break;
        case '0': value = 0; break;
        case '\'': value = '\''; break;
        case '"': value = '"'; break;
        case 'x': {
            // `i` is already past the `x`. For the body `\x4`, `i` is 2 and the size 3, so the two
            // reads below would run past the end.
            if (i + 2 > body.size()) return EscapeError{"numeric character escape is too short", at};
            int h = hex_digit(body[i]), l = hex_digit(body[i + 1]);
            if (h < 0 || l < 0) {
                std::size_t bad = h < 0 ? i : i + 1;
                // A quote where a digit belongs means the escape ended early, so `\x4'` is
                // reported as too short rather than as holding a bad character.
                if (body[bad] == '\'' || body[bad] == '"')
                    return EscapeError{"numeric character escape is too short", at};
                return EscapeError{"invalid character in numeric character escape", bad};
            }
            i += 2;
            value = static_cast<char32_t>(h * 16 + l);
            if (value >= 0x80) {
                if (kind == QuoteKind::Str || kind == QuoteKind::Char)
                    return EscapeError{"out of range hex escape", at};
                as_byte = true;
            }
            break;
        }
        case 'u': {
            if (i >= body.size() || body[i] != '{') return EscapeError{"incorrect unicode escape sequence", at};
            ++i;
            std::size_t digits = 0;
            char32_t v = 0;
            bool closed = false;
            while (i < body.size()) {
                char d = body[i];
                if (d == '}') {
                    ++i;
                    closed = true;
                    break;
                }
                if (d == '_') {
                    if (digits == 0) return EscapeError{"invalid start of unicode escape: `_`", i};
                    ++i;
                    continue;
                }
                int h = hex_digit(d);
                if (h < 0) return EscapeError{"invalid character in unicode escape", i};
                // Underscores don't count but leading zeros do. Six digits keep `v` at or below
                // 0xFFFFFF, so the multiplication cannot overflow.
                if (++digits > 6) return EscapeError{"overlong unicode escape", at};
                v = v * 16 + static_cast<char32_t>(h);
                ++i;
            }
            if (!closed) return EscapeError{"unterminated unicode escape", at};
            if (digits == 0) return EscapeError{"empty unicode escape", at};
            // Tested after the syntax, so a malformed escape in a byte literal reports its own
            // error first.
            if (bytes)
                return EscapeError{
                    kind == QuoteKind::Byte ? "unicode escape in byte literal" : "unicode escape in byte string", at};
            // Six digits can exceed the last code point, and surrogates have no valid UTF-8 form.
            if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
                return EscapeError{"invalid unicode character escape", at};
            value = v;
            break;
        }
        case '\n':
        case '\r':
            // A CR counts only as part of CR LF. The loop below also swallows blank lines, and its
            // `continue` resumes the outer loop, so nothing is put into `out`.
            if (chars || (e == '\r' && !(i < body.size() && body[i] == '\n')))
                return EscapeError{"unknown character escape", at};
            // A line continuation: the newline and the indentation after it vanish.
            while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r'))
                ++i;
            continue;
        default: return EscapeError{"unknown character escape", at};
        }
        if (kind == QuoteKind::CStr && value == 0)
            return EscapeError{"null characters in C string literals are not supported", at};
        put(out, value, as_byte || bytes);
    }
    return std::nullopt;
}

void append_unicode_escape(char32_t cp, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    int shift = 20;
    while (shift > 0 && ((cp >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        out += kHex[(cp >> shift) & 0xF];
    out += '}';
}

void escape_debug(std::string_view value, bool escape_single_quote, std::string& out) {
    std::size_t i = 0;
    while (i < value.size()) {
        // Most of a doc comment is printable ASCII that stands for itself:
        // it is copied a run at a time.
        std::size_t plain = i;
        // The single quote ends a run as well, since its form depends on `escape_single_quote`.
        while (plain < value.size() && value[plain] >= 0x20 && value[plain] < 0x7F && value[plain] != '"' &&
               value[plain] != '\\' && value[plain] != '\'')
            ++plain;
        if (plain > i) {
            out.append(value.substr(i, plain - i));
            i = plain;
            continue;
        }
        Decoded d = decode_utf8(value, i);
        // An invalid byte is replaced by U+FFFD and counts as length 1, so the loop moves on by
        // one byte.
        if (d.len == 0) d = {0xFFFD, 1};
        char32_t cp = d.cp;
        switch (cp) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        // Safe before a digit: NUL followed by `1` is written `\01`, and `unescape` takes just the
        // one `0` as the escape.
        case 0: out += "\\0"; break;
        case '\'': out += escape_single_quote ? "\\'" : "'"; break;
        default: {
            // Control characters, the soft hyphen, zero-width characters, line separators and
            // direction marks are invisible or change how the text around them displays, so they
            // are written as escapes.
            bool hidden = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
                          (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
            if (!hidden) {
                // A U+FFFD really present in the input is three bytes long and is copied; length 1
                // marks the replacement, which has no source bytes to copy.
                if (d.cp == 0xFFFD && d.len == 1)
                    append_utf8(out, cp);
                else
                    out.append(value.substr(i, d.len));
                break;
            }
            append_unicode_escape(cp, out);
        }
        }
        i += d.len;
    }
}

std::string quote_string(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    escape_debug(value, false, out);
    out += '"';
    return out;
}

// Gives nothing for literals other than strings and for malformed ones. The `b` or `c` must come
// before the `r`, and text after the closing quote is ignored.
std::optional<std::string> string_value(std::string_view text) {
    std::size_t i = 0;
    QuoteKind kind = QuoteKind::Str;
    if (i < text.size() && text[i] == 'b') {
        kind = QuoteKind::ByteStr;
        ++i;
    } else if (i < text.size() && text[i] == 'c') {
        kind = QuoteKind::CStr;
        ++i;
    }
    bool raw = i < text.size() && text[i] == 'r';
    if (raw) {
        ++i;
        std::size_t hashes = 0;
        while (i < text.size() && text[i] == '#')
            ++hashes, ++i;
        if (i >= text.size() || text[i] != '"') return std::nullopt;
        ++i;
        // The body ends at the first quote followed by enough hashes. In `r#"a"b"#` the quote at 4
        // is followed by `b` and passed over; the one at 6 closes, leaving `a"b`.
        for (std::size_t j = i; j < text.size(); ++j) {
            if (text[j] != '"' || text.size() - j - 1 < hashes) continue;
            if (text.substr(j + 1, hashes).find_first_not_of('#') != std::string_view::npos) continue;
            std::string_view body = text.substr(i, j - i);
            // Raw bodies bypass `unescape`, so the encoding, ASCII and NUL rules are applied here.
            if (find_invalid_utf8(body) != std::string_view::npos) return std::nullopt;
            if (kind == QuoteKind::ByteStr)
                for (char c : body)
                    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            if (kind == QuoteKind::CStr && body.find('\0') != std::string_view::npos) return std::nullopt;
            return std::string(body);
        }
        return std::nullopt;
    }
    if (i >= text.size() || text[i] != '"') return std::nullopt;
    ++i;
    std::size_t j = i;
    // Stepping over the character after a backslash keeps `\"` from closing the string. A
    // backslash at the very end takes `j` past the size, hence the `>=` below.
    while (j < text.size() && text[j] != '"')
        j += text[j] == '\\' ? 2 : 1;
    if (j >= text.size()) return std::nullopt;
    std::string value;
    // A result here is an error, so the partly built `value` is dropped.
    if (unescape(text.substr(i, j - i), kind, &value)) return std::nullopt;
    return value;
}

} // namespace corvane::host
