/*
 * Draws compiler-style diagnostics as text: a heading, a `-->` location, the source lines with
 * marks under the range, then notes and helps. render() clamps the byte range to the text, has
 * lines_between() cut out the lines it touches and passes those through show_line(). Offsets stay
 * in bytes until show_line's table turns them into display columns, so tabs and wide characters do
 * not shift the marks. Widths are counted on plain text before Painter wraps it in colour codes,
 * because the codes take no room on screen.
 */
#include "diagnostic.hpp"

#include <algorithm>

#include "text.hpp"

namespace corvane::cli {

namespace {

// rustc shows no more of a long multi-line range than its first lines and
// its last ones.
constexpr std::size_t kMaxLinesShown = 7;
constexpr std::size_t kHeadLines = 4;
constexpr std::size_t kTailLines = 2;

// Code points counted as two display columns. Whatever lies outside these ranges counts as one,
// combining marks included.
bool is_wide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
           (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// One source line as shown (a tab as four spaces, as rustc does) and the
// display column at which each of its bytes starts.
struct Shown {
    std::string text;
    std::vector<std::size_t> column; // by byte offset within the line, one past the end included
};

// Bytes of one character share its column, so an offset inside a character still maps to where it
// starts. For a tab followed by `x`, the text is four spaces and `x`, and the columns are 0, 4 and
// 5.
Shown show_line(std::string_view line) {
    Shown s;
    s.column.assign(line.size() + 1, 0);
    std::size_t col = 0;
    for (std::size_t i = 0; i < line.size();) {
        host::Decoded d = host::decode_utf8(line, i);
        // A byte that does not decode has length 0. It is stepped over as one byte of one column,
        // since otherwise the loop would not advance.
        std::size_t len = d.len ? d.len : 1;
        for (std::size_t k = 0; k < len && i + k <= line.size(); ++k)
            s.column[i + k] = col;
        if (line[i] == '\t') {
            s.text += "    ";
            col += 4;
        } else {
            s.text.append(line.substr(i, len));
            col += d.len && is_wide(d.cp) ? 2 : 1;
        }
        i += len;
    }
    // The entry past the end lets a range that runs to the end of the line look up its exclusive
    // end.
    s.column[line.size()] = col;
    return s;
}

struct Line {
    std::size_t number;
    std::size_t start; // byte offset of the line in the text
    std::string_view text;
};

// Here `end` is the last byte that counts, not one past it. In `ab\ncd`, end 2 is the newline
// itself and gives one line, while end 3 gives two. The result has at least one line, which
// render() relies on when it calls back() and front().
std::vector<Line> lines_between(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<Line> out;
    std::size_t number = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < begin && i < text.size(); ++i)
        if (text[i] == '\n') {
            ++number;
            start = i + 1;
        }
    for (;;) {
        std::size_t eol = text.find('\n', start);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(start, eol - start);
        // The view loses the carriage return but `start` is unchanged, so an offset into the line
        // can exceed its text; render() clamps for that.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back({number, start, line});
        if (eol >= end || eol >= text.size()) break;
        start = eol + 1;
        ++number;
    }
    return out;
}

std::string_view level_color(std::string_view level) {
    if (level == "error") return "\x1b[1m\x1b[91m";
    if (level == "warning") return "\x1b[1m\x1b[33m";
    if (level == "note") return "\x1b[1m\x1b[92m";
    if (level == "help") return "\x1b[1m\x1b[96m";
    return "\x1b[1m";
}

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kFrame = "\x1b[1m\x1b[94m"; // arrows, gutters, line numbers
constexpr std::string_view kReset = "\x1b[0m";

// The text in a style, when colours are on.
struct Painter {
    bool color;
    std::string operator()(std::string_view style, std::string_view text) const {
        // Empty text gets no codes, so an absent piece leaves no stray escape sequences in the
        // output.
        if (!color || text.empty()) return std::string(text);
        return std::string(style) + std::string(text) + std::string(kReset);
    }
};

// Pads on the left, counting bytes, and never cuts: text wider than `width` comes back whole.
std::string pad(std::size_t width, std::string_view s = {}) {
    std::string out(s);
    if (out.size() < width) out.insert(0, width - out.size(), ' ');
    return out;
}

} // namespace

LineColumn line_column(std::string_view text, std::size_t offset) {
    host::Position p = host::position_at(text, offset);
    return {p.line, p.column};
}

std::string paint_level(std::string_view level, bool color) { return Painter{color}(level_color(level), level); }

std::string paint_message(std::string_view message, bool color) { return Painter{color}(kBold, message); }

// Turns each run of blanks into one space and drops those at both ends: ` a \n b ` becomes `a b`.
// A space is only noted when seen and written before the next visible character, so trailing ones
// never reach the output.
std::string one_line(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string heading(std::string_view level, std::string_view message, bool color) {
    return paint_level(level, color) + paint_message(": " + std::string(message), color) + "\n";
}

std::string render(const Diagnostic& d, bool color) {
    Painter paint{color};
    std::string_view marks = level_color(d.level); // the carets and their label
    auto note_line = [&](std::string_view indent, const std::string& note) {
        return std::string(indent) + paint(kFrame, "= ") + paint(kBold, "note") + ": " + note + "\n";
    };
    auto help_line = [&](std::string_view indent, const std::string& help) {
        return std::string(indent) + paint(kFrame, "= ") + paint(kBold, "help") + ": " + help + "\n";
    };
    std::string out = paint_level(d.level, color) + paint_message(": " + d.message, color) + "\n";
    if (!d.place) {
        for (const std::string& note : d.notes)
            out += note_line("  ", note);
        for (const std::string& help : d.helps)
            out += help_line("  ", help);
        return out + "\n";
    }
    const Place& p = *d.place;
    // `begin` has to be clamped first because it is the lower bound for `end`; std::clamp needs
    // its bounds in order. A reversed range becomes an empty one at `begin`.
    std::size_t begin = std::min(p.begin, p.text.size());
    std::size_t end = std::clamp(p.end, begin, p.text.size());
    LineColumn at = line_column(p.text, begin);
    // The last byte covered decides the last line: a range that ends with a
    // line's newline does not reach into the next one.
    std::vector<Line> lines = lines_between(p.text, begin, end > begin ? end - 1 : begin);
    std::size_t width = std::to_string(lines.back().number).size();
    std::string gutter = pad(width) + " " + paint(kFrame, "|");
    auto number = [&](std::size_t n) {
        return paint(kFrame, pad(width, std::to_string(n))) + " " + paint(kFrame, "|");
    };

    out += pad(width) + paint(kFrame, "--> ") + p.name + ":" + std::to_string(at.line) + ":" +
           std::to_string(at.column) + "\n";
    out += gutter + "\n";
    std::string label = d.label.empty() ? "" : " " + paint(marks, d.label);

    if (lines.size() == 1) {
        Shown s = show_line(lines[0].text);
        std::size_t from = std::min(begin - lines[0].start, lines[0].text.size());
        std::size_t to = std::min(end - lines[0].start, lines[0].text.size());
        std::size_t col = s.column[from];
        // An empty range, or one that covers just the line's newline, still gets one caret.
        std::size_t carets = std::max<std::size_t>(1, s.column[to] - col);
        out += number(lines[0].number) + " " + s.text + "\n";
        out += gutter + " " + std::string(col, ' ') + paint(marks, std::string(carets, '^')) + label + "\n";
    } else {
        const Line& first = lines.front();
        const Line& last = lines.back();
        Shown s = show_line(first.text);
        std::size_t from = std::min(begin - first.start, first.text.size());
        // When only blanks precede the range, a `/` beside the first line is enough to show the
        // start. Otherwise an underscore arrow on a line of its own points at the exact column.
        bool at_indent = first.text.substr(0, from).find_first_not_of(" \t") == std::string_view::npos;
        if (at_indent) {
            out += number(first.number) + " " + paint(marks, "/") + " " + s.text + "\n";
        } else {
            out += number(first.number) + "   " + s.text + "\n";
            // The source text starts two places after the mark column. With the range at column 4,
            // one space, five underscores and the caret put `^` right under column 4. The closing
            // arrow below uses the same sum, with `|` in place of the space.
            out += gutter + " " + paint(marks, " " + std::string(s.column[from] + 1, '_') + "^") + "\n";
        }
        auto body_line = [&](const Line& l) {
            out += number(l.number) + " " + paint(marks, "|") + " " + show_line(l.text).text + "\n";
        };
        if (lines.size() <= kMaxLinesShown) {
            for (std::size_t i = 1; i < lines.size(); ++i)
                body_line(lines[i]);
        } else {
            for (std::size_t i = 1; i < kHeadLines; ++i)
                body_line(lines[i]);
            // Three dots and `width` spaces take as much room as a line number, its bar and the
            // blanks around it, so this bar falls in the mark column.
            out += paint(kFrame, "...") + std::string(width > 0 ? width : 0, ' ') + paint(kFrame, "|") + "\n";
            for (std::size_t i = lines.size() - kTailLines; i < lines.size(); ++i)
                body_line(lines[i]);
        }
        Shown e = show_line(last.text);
        std::size_t to = std::min(end - last.start, last.text.size());
        // Under the last character of the range.
        std::size_t last_char = to > 0 ? to - 1 : 0;
        // UTF-8 continuation bytes have the form 10xxxxxx; this steps back to the byte that starts
        // the character. An empty last line leaves `last_char` at 0, and the first test then keeps
        // the text from being indexed.
        while (last_char > 0 && (static_cast<unsigned char>(last.text[last_char]) & 0xC0) == 0x80)
            --last_char;
        std::size_t last_col = e.column[last_char];
        out += gutter + " " + paint(marks, "|" + std::string(last_col + 1, '_') + "^") + label + "\n";
    }
    // The indent of width plus one puts each `=` straight below the gutter's bar.
    if (!d.notes.empty() || !d.helps.empty()) {
        out += gutter + "\n";
        for (const std::string& note : d.notes)
            out += note_line(pad(width) + " ", note);
        for (const std::string& help : d.helps)
            out += help_line(pad(width) + " ", help);
    }
    return out + "\n";
}

} // namespace corvane::cli
