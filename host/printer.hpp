// Token streams back to Rust source text.
#ifndef CORVANE_HOST_PRINTER_HPP
#define CORVANE_HOST_PRINTER_HPP

#include "arena.hpp"

#include <string>

namespace corvane::host {

struct PrintOptions {
    // Off: one space between tokens except after joint punctuation and inside
    // delimiters (`# [allow (clippy :: incompatible_msrv)] fn f () {}`), which
    // lexes back to the same tokens and spacing.
    // On: spaced the way rustc pretty-prints tokens, for reading and for
    // comparisons in tests (`#[allow(clippy::incompatible_msrv)] fn f() {}`).
    // Compact text need not lex back to the same tokens (`x . 0` as `x.0`).
    bool compact = false;
    // None-delimited groups as `«…»` instead of their bare contents.
    bool show_invisible = false;
};

// What the layouts put between two pieces of output: one space or none.
// The printer writes whole streams in a layout; a writer that keeps a file's
// own text between its tokens asks where it writes tokens the file lacks.
namespace spacing {

// A piece of output as the spacing sees it.
struct Piece {
    enum Class : std::uint8_t { Nothing, Ident, Keyword, Literal, Punct, Open, Close } cls = Nothing;
    char ch = 0; // punctuation character
    bool joint = false;
    bool path_tail = false; // the second `:` of a `::`
    std::uint8_t delim = 0; // the group kind of Open and Close
};

enum class Layout : std::uint8_t {
    Plain,   // `PrintOptions::compact` off
    Compact, // `PrintOptions::compact` on
    // The expanded file's (cli/rewrite/expanded_file), which must lex back to
    // its tokens as plain text does: compact's, but a keyword or literal is
    // glued to a `(` or `!` as an identifier is, a `,`, `;` or `:` to any
    // piece but a lone `:`, and whatever follows a `::`; `.` is spaced as any
    // other punctuation, `#` is glued to any group, and braces are spaced
    // inside after joint punctuation too.
    Source,
};

// The piece that the identifier, literal or punctuation `node` gives, written
// after `before`.
Piece leaf(const Node& node, const Piece& before, Layout layout);
inline Piece open(std::uint8_t delim) { return {Piece::Open, 0, false, false, delim}; }
inline Piece close(std::uint8_t delim) { return {Piece::Close, 0, false, false, delim}; }

// Whether a space goes between `before` and `after`; none before the first.
bool space(const Piece& before, const Piece& after, Layout layout);

} // namespace spacing

// Streams and trees are read, not consumed. A bad handle prints as nothing
// and records a failure in the arena.
std::string print(const Arena& arena, cv_stream stream, const PrintOptions& options = {});
std::string print_tree(const Arena& arena, cv_tree tree, const PrintOptions& options = {});

} // namespace corvane::host

#endif
