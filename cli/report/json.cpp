/*
 * Turns diagnostics into JSON text, one object to a line. `of` takes over a diagnostic's place,
 * level and message, and the selector and result keep their defaults until a caller sets them.
 * `line` passes the strings through `quote` but inserts `result` as it stands, so that must
 * already be valid JSON.
 */
#include "report/json.hpp"

#include <algorithm>
#include <cstdio>

#include "text.hpp"

namespace corvane::cli::json {

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            host::Decoded d = host::decode_utf8(text, i);
            // Steps over one byte only, so decoding resumes at the next: 0xFF followed by `A`
            // gives U+FFFD and then `A`.
            if (d.len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(text.substr(i, d.len));
            i += d.len;
            continue;
        }
        ++i;
    }
    return out + "\"";
}

Record of(const Diagnostic& d) {
    Record r;
    if (d.place) {
        r.file = d.place->name;
        r.place = d.place;
    }
    r.level = d.level;
    r.message = d.message;
    return r;
}

std::string line(const Record& r) {
    auto text = [](const std::optional<std::string>& s) { return s ? quote(*s) : std::string("null"); };
    std::string out = "{\"file\":" + text(r.file);
    if (r.place) {
        // Keeps the range inside the text and in order: 12 to 5 in a text of 10 bytes becomes 10
        // to 10.
        std::size_t begin = std::min(r.place->begin, r.place->text.size());
        std::size_t end = std::clamp(r.place->end, begin, r.place->text.size());
        // Lines and columns count from 1, columns in characters, while the span's `begin` and
        // `end` are byte offsets.
        LineColumn at = line_column(*r.place, begin), to = line_column(*r.place, end);
        out += ",\"line\":" + std::to_string(at.line) + ",\"column\":" + std::to_string(at.column) +
               ",\"span\":{\"begin\":" + std::to_string(begin) + ",\"end\":" + std::to_string(end) +
               ",\"end_line\":" + std::to_string(to.line) + ",\"end_column\":" + std::to_string(to.column) + "}";
    } else {
        out += ",\"line\":null,\"column\":null,\"span\":null";
    }
    out += ",\"level\":" + text(r.level) + ",\"message\":" + text(r.message) + ",\"selector\":" + text(r.selector) +
           ",\"result\":" + r.result + "}\n";
    return out;
}

} // namespace corvane::cli::json
