/*
 * Builds the help texts from the command and option tables, so names, defaults and exit codes are
 * not repeated by hand. main_help() lists every command with its usage and summary, and
 * command_help() describes one command and its options. Both end with status_help(). They return
 * strings and print nothing themselves.
 */
#include "flags/help.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane::cli {

namespace {

// Ends in a newline, so callers add one more to get a blank line after it. Its lines are broken by
// hand and do not pass through wrapped().
constexpr std::string_view kVersionText =
    R"(VERSION is 1.70, 1.70.0, 1.70.0-beta.3, 1.86.0-dev, nightly-2025-01-01 (its
release by the six-week calendar) or 1.85.0-nightly-2025-01-01; `stable`,
`beta`, `nightly` or `+TOOLCHAIN` for what `rustc +TOOLCHAIN -vV` says (rustup's
toolchains); or `-` to read the output of `rustc -vV` from standard input.
Without --rustc, the rustc on PATH is asked.
)";

// `text` broken into lines of at most `width` columns, at spaces.
std::string wrapped(const std::string& text, std::size_t width) {
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string word = text.substr(at, end - at);
        // The extra 1 is the space before the word. At width 7, `ab cde fg` gives `ab cde` (6) and
        // then `fg`, because 6 + 1 + 2 is 9. A word longer than the width is kept whole on a line
        // of its own.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return out + line + "\n";
}

std::string usage_line(const Command& c) {
    std::string line = "corvane " + std::string(c.name) + " " + std::string(c.operands);
    if (takes(c, kRustc)) line += " [--rustc " + std::string(value_name(kRustc.value)) + "]";
    return line + " [OPTIONS]";
}

} // namespace

std::string status_help() {
    std::string text = "Exit status:";
    for (const StatusMeaning& s : kStatusMeanings)
        text += " " + std::to_string(int(s.status)) + " " + std::string(s.meaning) + ";";
    // Each meaning was added with a semicolon after it; the last one becomes the full stop.
    text.back() = '.';
    return wrapped(text + " " + std::string(kClosedPipe), 80);
}

std::string main_help() {
    std::string s = "corvane: the selectors of the corvane macros, decided without compiling\n\n"
                    "Usage:\n";
    for (const Command& c : all_commands()) {
        s += "  " + usage_line(c) + "\n      ";
        // Every line of the summary needs the six-space indent, so it is added again after each
        // line break.
        for (char ch : c.summary)
            s += ch == '\n' ? std::string("\n      ") : std::string(1, ch);
        s += "\n";
    }
    s += "\nRun `corvane COMMAND --help` for the options of a command.\n\n";
    return s + std::string(kVersionText) + "\n" + status_help();
}

std::string command_help(const Command& c) {
    std::string s = std::string(c.summary) + "\n\nUsage: " + usage_line(c) + "\n\nOptions:\n";
    // Rows are collected first because the help column can be placed only once the widest left
    // part is known.
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t width = 0;
    for (const Option* o : all_options()) {
        if (!takes(c, *o)) continue;
        // Four spaces stand in for a short name such as `-j, `, so the long names line up. The
        // braces matter: with parentheses, std::string would read the dash as a repeat count.
        std::string left =
            (o->short_name ? std::string{'-', o->short_name} + ", " : std::string("    ")) + std::string(o->name);
        if (o->value != Value::None) left += " " + std::string(value_name(o->value));
        std::string help(o->help);
        // default_text may be null, and then no default is mentioned.
        if (o->default_text) help += " (default: " + o->default_text() + ")";
        width = std::max(width, left.size());
        rows.emplace_back(std::move(left), std::move(help));
    }
    // The widest entry is followed by two spaces and shorter ones by more: at width 14, a left
    // part of 10 gets 6.
    for (auto& [left, help] : rows)
        s += "  " + left + std::string(width - left.size() + 2, ' ') + help + "\n";
    if (takes(c, kRustc)) s += "\n" + std::string(kVersionText);
    return s + "\n" + status_help();
}

} // namespace corvane::cli
