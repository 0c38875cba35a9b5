// Changes to a file's bytes given as edits, and the unified diff that shows
// them: everything the edits do not touch stays byte for byte, line endings
// and a missing final newline included.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::cli::patch {

// Bytes `begin` to `end` of the file become `text`.
struct Edit {
    Edit() = default;
    Edit(std::size_t from, std::size_t to, std::string with) : begin(from), end(to), text(std::move(with)) {}

    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    // The bytes the edit is made for, when they are not its own: an
    // insertion before an item's attributes, made for the removal of a use
    // that stands among them, goes where that removal goes.
    struct Owner {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::optional<Owner> owner;
};

// Where the line holding `at` begins (the first after a byte order mark).
std::size_t line_start(std::string_view text, std::size_t at);
// The line break that ends the line holding `at`, as the file writes it
// there; the file's first one when that line has none.
std::string_view line_break(std::string_view text, std::size_t at);

// The edit that takes bytes `begin` to `end` out of the text: the whole lines
// they stand on when nothing else does, or else them and the blanks after.
// An `item` removed from between blank lines (or from the top of a block)
// takes one of them along, so that no run of blank lines is left where it
// stood.
Edit removal(std::string_view text, std::size_t begin, std::size_t end, bool item);

// The arranged edits, with each run of whole lines they take out that ends
// a block or the file (nothing but `}` or blanks after it) widened over the
// blank line above it: there the blank line goes with the last item, as one
// of two goes with an item from their middle.
std::vector<Edit> close_up(std::string_view text, std::vector<Edit> edits);

// The edits in order, with those whose bytes lie inside another one (a use
// within an item that goes) dropped; nothing when two cross each other.
// Insertions come before what is replaced at the same place.
std::optional<std::vector<Edit>> arrange(std::vector<Edit> edits);

// The text with arranged edits made.
std::string apply(std::string_view text, const std::vector<Edit>& edits);

// The diff from the text to the text with arranged edits made, with three
// lines of context, under the header `--- name` / `+++ name`, in git diff's
// colours when `color` is set. Empty when there are no edits.
std::string unified_diff(const std::string& name, std::string_view text, const std::vector<Edit>& edits,
                         bool color = false);

} // namespace corvane::cli::patch
