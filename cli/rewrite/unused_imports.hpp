// The imports of the crate that a prune leaves unused: `use corvane::since;`
// once no `#[since(…)]` is left is an `unused_imports` warning, which
// `#![deny(unused_imports)]` or `-D warnings` make an error.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "lexer.hpp"
#include "rewrite/patch.hpp"

namespace corvane::cli::unused {

struct Imports {
    // What takes them out of the file as it was: whole `use` items, or the
    // names in a `use corvane::{…}` list that go.
    std::vector<patch::Edit> edits;
    // The `extern crate corvane;` items (`as NAME` too) that nothing in the
    // file needs once the edits are made, and the names they bind. In an
    // edition-2015 crate the root's `extern crate` serves every file, so
    // they may go only when no other file names them either.
    std::vector<patch::Edit> extern_crates;
    std::vector<std::string> crate_names;
    // Whether the file names the crate at all once they are all out.
    bool crate_left = true;
};

// The private imports from the crate, among the top-level `use` items of
// `text` (the file as it was), that the file names elsewhere but no longer
// once `edits` (arranged) are made. A name the pruned file still holds, for
// whatever reason, is kept: an import is taken out only when nothing can
// need it. Both texts are lexed in `edition`, the file's.
Imports made_unused(host::Arena& arena, const std::string& name, std::string_view text, host::Edition edition,
                    const std::vector<patch::Edit>& edits);

// Whether the file (its top-level trees) names the crate anywhere.
bool names_crate(const host::Arena& arena, std::span<const host::NodeId> top);
// Whether the file has a top-level `extern crate corvane` item of its own.
bool has_extern_crate(const host::Arena& arena, std::span<const host::NodeId> top);
// Whether the file names any of `names` anywhere.
bool names_any(const host::Arena& arena, std::span<const host::NodeId> top, const std::vector<std::string>& names);

} // namespace corvane::cli::unused
