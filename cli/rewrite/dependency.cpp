/*
 * Scans a manifest line by line, with no full TOML parse, to tell whether corvane is a dependency
 * and, if not, to build the one insertion that adds it. Both public functions share a line walk
 * that pairs each line's trimmed view, used for matching, with its byte offsets in the untouched
 * text, which place the edit. The text itself is not changed here.
 */
#include "rewrite/dependency.hpp"

#include <string>

namespace corvane::cli::dependency {

namespace {

// A line of the manifest without its line break, comment or surrounding blanks.
std::string_view trimmed(std::string_view line) {
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    std::size_t e = line.find_last_not_of(" \t\r\n");
    return line.substr(b, e - b + 1);
}

// `[ dependencies ]` read as `dependencies`; the quotes of a key taken off.
std::string unquoted(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '"' && c != '\'') out += c;
    return out;
}

struct Line {
    std::size_t begin, end; // with its line break
    std::string_view text;  // trimmed
};

template <class Visit> void each_line(std::string_view text, Visit&& visit) {
    // A byte order mark would keep a header on the first line from starting with `[`.
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!visit(Line{at, end, trimmed(text.substr(at, end - at))})) return;
        at = end;
    }
}

bool is_header(std::string_view t) { return t.starts_with('[') && !t.starts_with("[["); }
// For `[ dependencies ]` the `]` is at 15, so 14 characters are taken from 1; with no `]` the rest
// of the line is.
std::string header_name(std::string_view t) { return unquoted(t.substr(1, t.find(']') - 1)); }

} // namespace

bool has_corvane(std::string_view manifest) {
    bool found = false;
    std::string table;
    each_line(manifest, [&](const Line& l) {
        if (is_header(l.text)) {
            table = header_name(l.text);
            found = table == "dependencies.corvane";
        } else if (table == "dependencies") {
            std::size_t eq = l.text.find('=');
            // Without an `=` the key is empty and matches nothing.
            std::string key = unquoted(l.text.substr(0, eq == std::string_view::npos ? 0 : eq));
            found = key == "corvane" || key.starts_with("corvane.");
        }
        // Stops at the first hit, as a later header would overwrite `found`.
        return !found;
    });
    return found;
}

std::optional<patch::Edit> add_corvane(std::string_view manifest) {
    if (has_corvane(manifest)) return std::nullopt;
    std::string br(patch::line_break(manifest, 0));
    std::optional<patch::Edit> edit;
    each_line(manifest, [&](const Line& l) {
        if (is_header(l.text) && header_name(l.text) == "dependencies") {
            std::string line = std::string(kLine) + br;
            // A header on the last line without a break gets one.
            if (l.end == manifest.size() && !manifest.ends_with('\n')) line = br + line;
            // An empty range, so a pure insertion, ahead of the table's existing entries.
            edit = patch::Edit{l.end, l.end, line};
            return false;
        }
        return true;
    });
    if (edit) return edit;
    std::string table;
    if (!manifest.empty() && !manifest.ends_with('\n')) table += br;
    std::size_t body = manifest.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // A blank line sets the new table apart, unless nothing but a byte order mark precedes it.
    if (manifest.size() > body) table += br;
    table += "[dependencies]" + br + std::string(kLine) + br;
    return patch::Edit{manifest.size(), manifest.size(), table};
}

} // namespace corvane::cli::dependency
