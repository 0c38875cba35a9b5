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

// Streams and trees are read, not consumed. A bad handle prints as nothing
// and records a failure in the arena.
std::string print(const Arena& arena, cv_stream stream, const PrintOptions& options = {});
std::string print_tree(const Arena& arena, cv_tree tree, const PrintOptions& options = {});

} // namespace corvane::host

#endif
