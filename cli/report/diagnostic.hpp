// Messages about source text, laid out the way rustc lays out its own: the
// level and message, the file with line and column, the source lines, and
// carets under the range they are about.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text.hpp"

namespace corvane::cli {

struct Place {
    std::string name;      // the file as given, or what stands for it
    std::string_view text; // the whole source text
    std::size_t begin = 0; // byte range in `text`
    std::size_t end = 0;
    // The lines of `text`, when its owner keeps them (a file with many
    // places in it); without them each place scans the text up to it.
    std::shared_ptr<const host::LineIndex> lines = nullptr;
};

struct Diagnostic {
    std::string level = "error"; // "error", "warning" or "note"
    std::string message;
    std::optional<Place> place;
    std::string label;              // after the carets
    std::vector<std::string> notes; // `= note: …` lines
    std::vector<std::string> helps; // `= help: …` lines, after the notes
};

// The diagnostic with a blank line after it; in rustc's colours when
// `color` is set.
std::string render(const Diagnostic& diagnostic, bool color = false);

// rustc's colours for the parts of a diagnostic: `level` (`error`,
// `warning`, `note`, `help`) in its own, a message in bold. Without `color`
// the text as it is.
std::string paint_level(std::string_view level, bool color);
std::string paint_message(std::string_view message, bool color);
// `error: message` and a newline: a diagnostic of one line.
std::string heading(std::string_view level, std::string_view message, bool color);

// Source text on one line, as reports quote it: each run of blanks and line
// breaks one space, none at either end.
std::string one_line(std::string_view text);

// `1 file`, `2 files`: a count as the summaries say it.
std::string plural(std::size_t n, std::string_view one, std::string_view many);

// Line (1-based) and column (1-based, in characters) of a byte offset.
struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;
};
LineColumn line_column(std::string_view text, std::size_t offset);
// The same in the text of a place.
LineColumn line_column(const Place& place, std::size_t offset);

} // namespace corvane::cli
