// The cfgs of a build script's release probe turned into corvane's gates in
// one lexed file: `#[cfg(no_foo)]` into `#[corvane::before(1.36)]`,
// `#[cfg_attr(no_foo, X)]` into `#[corvane::attr(before(1.36), X)]`,
// `cfg!(no_foo)` into `corvane::cfg!(before(1.36))`, a gate inside an item
// under `#[corvane::nested]` on the item, and a condition that also names
// other cfgs split into a `cfg` and a gate where that means the same. What the macros cannot reach stays as written,
// with the reason.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rewrite/patch.hpp"
#include "uses/source.hpp"

namespace corvane::cli::migration {

// cfg name → the selector that holds exactly when the build script prints it.
using Map = std::map<std::string, std::string>;

struct Rewrite {
    Range where;                   // the attribute or the call, as written
    std::string before, after;     // their texts, for people and JSON records
    std::string selector;          // the selector written
    std::vector<std::string> cfgs; // the build script's cfgs it replaces
    std::vector<patch::Edit> edits;
    // Where it puts `#[corvane::nested]` on the item around it, when it does.
    std::optional<std::size_t> nested_at;
};

struct Left {
    Range where;
    std::string why;
    std::vector<std::string> cfgs; // still named in the file
};

struct File {
    std::vector<Rewrite> rewrites; // in the order of the source
    std::vector<Left> left;
};

// A gate inside an item (on a field, a variant, an arm, a statement…) is
// rewritten too, with `#[corvane::nested]` on the item around it.
File migrate(const host::Arena& arena, const Source& source, const Map& map);

// The selector that holds where the cfg predicate's negation holds, written
// as simply as one step can: `since(1.36)` for `before(1.36)`.
std::string negated(const std::string& selector);

} // namespace corvane::cli::migration
