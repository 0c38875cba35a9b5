// The names by which a module scope's paths may reach the crate and its
// macros, from the scope's `use` and `extern crate` items.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena.hpp"

namespace corvane::cli::uses {

using host::Arena;
using host::NodeId;

// What the paths of one module scope may name the crate and its macros by:
// the names the crate has in the extern prelude, and what the scope's `use`
// items bring in (`use corvane as cv;`, `use corvane::{self as cv, since,
// before as until};`).
struct Names {
    struct Import {
        std::string local;     // the name in the scope, `until`
        std::string_view name; // the crate's macro it stands for, `before`
    };
    // Those of the extern prelude, which `::name` reads: `corvane`, or the
    // names the package's manifest gives it (`cv = { package = "corvane" }`).
    std::vector<std::string> externs{"corvane"};
    std::vector<std::string> crates{"corvane"}; // the externs and what imports add
    std::vector<Import> macros;

    // A scope before its imports, where the crate is known by `externs`.
    static Names prelude(std::vector<std::string> externs);
    bool is_extern(std::string_view name) const;
    bool is_crate(std::string_view name) const;
    // The crate's macro a single-segment path names, if it names one.
    std::optional<std::string_view> macro(std::string_view local) const;
};

// The names that the top-level `use` (and `extern crate`) items of `top`
// import from the crate, resolved as rustc resolves a module's imports, in
// any order, from the scope `prelude` gives. A re-export through another
// crate is out of sight.
Names imports(const Arena& arena, std::span<const NodeId> top, const Names& prelude = Names{});

// Whether a use may stand in the text at all. Every path to the crate's
// macros, through an import too, starts from one of the names the crate has
// before any import (`prelude.externs`): a text in which none of them
// appears holds no use, and need not be lexed into tokens to know it.
bool may_name_crate(std::string_view text, const Names& prelude = Names{});

// The words a use's path may start from before a file's imports rename
// anything: the crate's names and its macros' own. A group that holds none
// of them holds no use, unless an import gives the crate or a macro another
// name (`folds_hold_no_use`).
std::vector<std::string> words_of_uses(const Names& prelude = Names{});
// Whether the groups the lexer folded (holding none of the words it was
// given) hold no use under the file's names.
bool folds_hold_no_use(const Arena& arena, const Names& file);

// Whether nodes[at] is the brace group of `mod name { … }`: a new module
// scope, which the imports of the one around it do not reach.
bool is_module_body(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

} // namespace corvane::cli::uses
