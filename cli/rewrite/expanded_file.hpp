// A file as a given compiler's expansion leaves it.
//
// The output of every use is the core's token stream. It is written back as
// text keeping the file's own layout: a token that stands where it stood in
// the file gets the spaces, newlines and comments that preceded it there;
// tokens the core made (or moved, like an inserted `const`) are spaced by a
// few simple rules. Every byte outside the uses it changes is the file's, and
// line breaks it adds are written as the file writes them.
#pragma once

#include <string>
#include <vector>

#include "report/diagnostic.hpp"
#include "use.hpp"
#include "uses/imports.hpp"
#include "uses/source.hpp"

namespace corvane::cli {

struct Expansion {
    std::string text;
    std::vector<Diagnostic> diagnostics; // in the order of the source
};

// A fault of corvane's own on the way is thrown, as everywhere in the
// command: nothing of a file half expanded is given as its expansion.
// `prelude` says what the file's package calls the crate.
Expansion expand_source(host::Arena& arena, const Source& source, const Version& version,
                        const uses::Names& prelude = uses::Names{});

} // namespace corvane::cli
