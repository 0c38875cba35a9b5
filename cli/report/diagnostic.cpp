#include "report/diagnostic.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "text.hpp"

namespace corvane::cli {

namespace {

// rustc shows no more of a long multi-line range than its first lines and
// its last ones.
constexpr std::size_t kMaxLinesShown = 7;
constexpr std::size_t kHeadLines = 4;
constexpr std::size_t kTailLines = 2;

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

Shown show_line(std::string_view line) {
    Shown s;
    s.column.assign(line.size() + 1, 0);
    std::size_t col = 0;
    for (std::size_t i = 0; i < line.size();) {
        host::Decoded d = host::decode_utf8(line, i);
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
    s.column[line.size()] = col;
    return s;
}

struct Line {
    std::size_t number;
    std::size_t start; // byte offset of the line in the text
    std::string_view text;
};

std::vector<Line> lines_between(std::string_view text, const host::LineIndex& index, std::size_t begin,
                                std::size_t end) {
    std::vector<Line> out;
    host::LineIndex::Line first = index.line_of(begin);
    std::size_t number = first.number;
    std::size_t start = first.start;
    for (;;) {
        std::size_t eol = text.find('\n', start);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(start, eol - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back({number, start, line});
        if (eol >= end || eol >= text.size()) break;
        start = eol + 1;
        ++number;
    }
    return out;
}

// How much of long lines is shown, as rustc decides it for output that is
// not a terminal: the lines are cut to a window of display columns around
// the marked range and its label, with `...` where text was left out.
constexpr std::size_t kColumnWidth = 140;

struct Window {
    std::size_t left = 0;  // the first display column shown
    std::size_t right = 0; // one past the last, before the line's own end
    std::size_t width = 0; // the most columns a line may show

    // The line's text within the window, `...` over the columns at a side
    // where the line goes on.
    std::string cut(const Shown& s) const {
        std::size_t end_column = s.column.back();
        std::size_t stop = end_column - std::min(end_column, left) <= width ? end_column : std::min(end_column, right);
        struct Char {
            std::string_view bytes;
            std::size_t column; // from the window's left
            std::size_t width;
        };
        std::vector<Char> chars;
        for (std::size_t i = 0, column = 0; i < s.text.size();) {
            host::Decoded d = host::decode_utf8(s.text, i);
            std::size_t len = d.len ? d.len : 1;
            std::size_t w = d.len && is_wide(d.cp) ? 2 : 1;
            if (column >= left && column + w <= stop)
                chars.push_back({std::string_view(s.text).substr(i, len), column - left, w});
            column += w;
            i += len;
        }
        std::size_t taken = chars.empty() ? 0 : chars.back().column + chars.back().width;
        std::size_t from = 0; // the columns before it are dots (and blanks)
        std::size_t to = taken;
        if (left > 0) from = std::min<std::size_t>(3, taken);
        if (end_column > stop) to = taken >= 3 ? taken - 3 : 0;
        std::string out(left > 0 ? std::string_view("...").substr(0, from) : "");
        std::size_t column = from;
        for (const Char& c : chars) {
            if (c.column < from || c.column + c.width > to) continue;
            out.append(c.column - column, ' ');
            out += c.bytes;
            column = c.column + c.width;
        }
        if (end_column > stop) {
            out.append(to - std::min(to, column), ' ');
            out += std::string_view("...").substr(0, taken - to);
        }
        return out;
    }
};

// The line with the columns [from, to) replaced by `...`.
std::string splice_columns(const std::string& line, std::size_t from, std::size_t to) {
    std::string out;
    bool dots = false;
    for (std::size_t i = 0, column = 0; i < line.size();) {
        host::Decoded d = host::decode_utf8(line, i);
        std::size_t len = d.len ? d.len : 1;
        if (column < from || column >= to) {
            out.append(line, i, len);
        } else if (!dots) {
            out += "...";
            dots = true;
        }
        column += d.len && is_wide(d.cp) ? 2 : 1;
        i += len;
    }
    return out;
}

// rustc's margin: trims an indentation of more than 20 columns, and when
// the lines are still wider than the window, centres the window on the
// range and its label.
Window window_for(const std::vector<Shown>& shown, const std::vector<std::size_t>& bytes, std::size_t span_left,
                  std::size_t span_right, std::size_t label_right, std::size_t code_offset) {
    std::size_t whitespace = SIZE_MAX;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string& text = shown[i].text;
        std::size_t lead = text.find_first_not_of(' ');
        if (lead != std::string::npos) whitespace = std::min(whitespace, lead);
        longest = std::max(longest, bytes[i]);
    }
    if (whitespace == SIZE_MAX) whitespace = 0;
    Window w;
    w.width = kColumnWidth > code_offset ? kColumnWidth - code_offset : 0;
    // Room for the dots on either side.
    whitespace = whitespace > 6 ? whitespace - 6 : 0;
    span_left = span_left > 6 ? span_left - 6 : 0;
    span_right += 6;
    label_right += 6;
    w.left = whitespace > 20 ? whitespace - 16 : 0;
    w.right = std::max(longest, w.left);
    if (w.right - w.left > w.width) {
        if (label_right - std::min(label_right, whitespace) <= w.width) {
            w.left = whitespace;
        } else if (label_right - std::min(label_right, span_left) <= w.width) {
            std::size_t padding = (w.width - (label_right - span_left)) / 2;
            w.left = span_left > padding ? span_left - padding : 0;
        } else if (span_right - span_left <= w.width) {
            std::size_t padding = (w.width - (span_right - span_left)) / 5 * 2;
            w.left = span_left > padding ? span_left - padding : 0;
        } else {
            w.left = span_left;
            w.right = span_right;
            return w;
        }
        w.right = w.left + w.width;
    }
    return w;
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
        if (!color || text.empty()) return std::string(text);
        return std::string(style) + std::string(text) + std::string(kReset);
    }
};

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

LineColumn line_column(const Place& place, std::size_t offset) {
    if (!place.lines) return line_column(place.text, offset);
    host::Position p = place.lines->position(offset);
    return {p.line, p.column};
}

std::string paint_level(std::string_view level, bool color) { return Painter{color}(level_color(level), level); }

std::string paint_message(std::string_view message, bool color) { return Painter{color}(kBold, message); }

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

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
    std::optional<host::LineIndex> own_lines;
    const host::LineIndex& index = p.lines ? *p.lines : own_lines.emplace(p.text);
    std::size_t begin = std::min(p.begin, p.text.size());
    std::size_t end = std::clamp(p.end, begin, p.text.size());
    host::Position at = index.position(begin);
    // The last byte covered decides the last line: a range that ends with a
    // line's newline does not reach into the next one.
    std::vector<Line> lines = lines_between(p.text, index, begin, end > begin ? end - 1 : begin);
    std::size_t width = std::to_string(lines.back().number).size();
    std::string gutter = pad(width) + " " + paint(kFrame, "|");
    auto number = [&](std::size_t n) {
        return paint(kFrame, pad(width, std::to_string(n))) + " " + paint(kFrame, "|");
    };

    out += pad(width) + paint(kFrame, "--> ") + p.name + ":" + std::to_string(at.line) + ":" +
           std::to_string(at.column) + "\n";
    out += gutter + "\n";
    std::string label = d.label.empty() ? "" : " " + paint(marks, d.label);

    // Only the lines drawn in full take part in the window: the first, the
    // last, and those between them that are not elided.
    bool elided = lines.size() > kMaxLinesShown;
    std::vector<Shown> shown;
    std::vector<std::size_t> bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (elided && i >= kHeadLines && i < lines.size() - kTailLines) continue;
        shown.push_back(show_line(lines[i].text));
        bytes.push_back(lines[i].text.size());
    }
    const Shown& s = shown.front();
    const Shown& e = shown.back();
    const Line& first = lines.front();
    const Line& last = lines.back();
    std::size_t from_col = s.column[std::min(begin - first.start, first.text.size())];
    std::size_t to = std::min(end - last.start, last.text.size());
    std::size_t label_width = d.label.empty() ? 0 : d.label.size() + 1;

    if (lines.size() == 1) {
        std::size_t to_col = std::max(s.column[to], from_col + 1);
        std::size_t code_offset = width + 3;
        Window w = window_for(shown, bytes, from_col, to_col, to_col + label_width, code_offset);
        std::size_t col = from_col - std::min(from_col, w.left);
        std::string code = w.cut(s);
        std::string carets(to_col - from_col, '^');
        if (to_col - from_col > 2 * w.width) {
            // A range twice as wide as the window loses its middle, in
            // the source line and under it alike: a third of the window
            // is kept at either end.
            std::size_t pad = w.width / 3;
            std::size_t cut_from = col + pad;
            std::size_t cut_to = col + (to_col - from_col) - pad;
            if (cut_from < cut_to) {
                code = splice_columns(code, cut_from, cut_to);
                std::string under = splice_columns(std::string(col, ' ') + carets, cut_from, cut_to);
                carets = under.substr(std::min(col, under.size()));
            }
        }
        out += number(first.number) + " " + code + "\n";
        out += gutter + " " + std::string(col, ' ') + paint(marks, carets) + label + "\n";
    } else {
        // Under the last character of the range.
        std::size_t last_char = to > 0 ? to - 1 : 0;
        while (last_char > 0 && (static_cast<unsigned char>(last.text[last_char]) & 0xC0) == 0x80)
            --last_char;
        std::size_t last_col = e.column[last_char];
        // The lines between are marked from the first column.
        std::size_t span_left = lines.size() > 2 ? 0 : std::min(from_col, last_col);
        std::size_t span_right = std::max(from_col + 1, last_col + 1);
        Window w = window_for(shown, bytes, span_left, span_right, last_col + 1 + label_width, width + 3 + 2);
        auto shift = [&](std::size_t col) { return col - std::min(col, w.left); };
        bool at_indent = first.text.substr(0, begin - first.start).find_first_not_of(" \t") == std::string_view::npos;
        if (at_indent) {
            out += number(first.number) + " " + paint(marks, "/") + " " + w.cut(s) + "\n";
        } else {
            out += number(first.number) + "   " + w.cut(s) + "\n";
            out += gutter + " " + paint(marks, " " + std::string(shift(from_col) + 1, '_') + "^") + "\n";
        }
        std::size_t next = 1; // in `shown`
        auto body_line = [&](const Line& l) {
            out += number(l.number) + " " + paint(marks, "|") + " " + w.cut(shown[next++]) + "\n";
        };
        if (!elided) {
            for (std::size_t i = 1; i < lines.size(); ++i)
                body_line(lines[i]);
        } else {
            for (std::size_t i = 1; i < kHeadLines; ++i)
                body_line(lines[i]);
            out += paint(kFrame, "...") + std::string(width > 0 ? width : 0, ' ') + paint(kFrame, "|") + "\n";
            for (std::size_t i = lines.size() - kTailLines; i < lines.size(); ++i)
                body_line(lines[i]);
        }
        out += gutter + " " + paint(marks, "|" + std::string(shift(last_col) + 1, '_') + "^") + label + "\n";
    }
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
