// Where the macros are used in lexed Rust source: `#[corvane::NAME…]` and
// `#[::corvane::NAME…]` attributes, `corvane::cfg!(…)` calls, and the bodies
// of `macro_rules!` whose tokens are only decided where the macro is called.
// The names a scope imports are in imports.hpp, the items the attributes
// stand on in items.hpp.
//
// Everything works on one sequence of token trees at a time (a file's top
// level, or the inside of one group); callers walk into groups themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "uses/imports.hpp"
#include "uses/items.hpp"
#include "uses/places.hpp"
#include "uses/walk.hpp"

namespace corvane::cli::uses {

using host::Arena;
using host::NodeId;

// The trees directly inside a group (or a stream), copied: the arena's own
// storage moves when the core makes new groups.
std::vector<NodeId> children(const Arena& arena, NodeId group);
std::vector<NodeId> top_level(const Arena& arena, cv_stream stream);

enum class Form : std::uint8_t {
    Attribute, // #[corvane::NAME…]
    Macro,     // corvane::NAME!(…)
};

// The names the crate offers, by form; anything else under `corvane::` is
// not one of its macros.
bool is_attribute_name(std::string_view name);
// Built-in attributes of the same name as one of the crate's: a bare
// imported `#[stable]` is ambiguous to rustc, and `#[cfg]` is always its own.
bool is_builtin_attribute(std::string_view name);
bool is_macro_name(std::string_view name);

struct Use {
    Form form = Form::Attribute;
    std::string path;      // as written, `corvane::since`, `::corvane::cfg` or `since`
    std::string_view name; // the macro it names, `since` (the last segment, but for an import)
    std::string crate;     // the path's first segment, `corvane` or `cv`; empty for an imported macro
    NodeId name_node = 0;
    // The use within its sequence: the attribute's `#` and its bracket group,
    // or the macro's path, `!` and group.
    std::size_t first = 0;
    std::size_t last = 0;  // past the use
    NodeId path_first = 0; // the first token of the path
    // The arguments: the trees of `holder` (a group) from `args_begin` to
    // `args_end`. No holder: an attribute without arguments.
    NodeId holder = 0;
    std::size_t args_begin = 0;
    std::size_t args_end = 0;
    // `#[corvane::since = "1.34"]`: rustc refuses the form and still calls the
    // macro with what follows `=`.
    bool key_value = false;
    NodeId equals = 0;
    // `#![corvane::since(1.34)]`, which stands on what holds it.
    bool inner = false;
    // `#[cfg_attr(predicate, corvane::since(1.34))]`: the macro runs when the
    // predicate holds, with the call from its path to `call_last`.
    bool in_cfg_attr = false;
    NodeId call_last = 0;
};

// The use that begins at nodes[at], if one does.
std::optional<Use> use_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at,
                          const Names& names = Names{});

// The uses that a `#[cfg_attr(…)]` at nodes[at] makes when its predicate
// holds, and those of a `cfg_attr` in its list when both predicates do.
std::vector<Use> cfg_attr_uses(const Arena& arena, std::span<const NodeId> nodes, std::size_t at,
                               const Names& names = Names{});

// The uses that begin in `nodes`, in order, those in `cfg_attr` included;
// groups are not looked into.
std::vector<Use> find(const Arena& arena, std::span<const NodeId> nodes, const Names& names = Names{});

// The argument trees of a use.
std::vector<NodeId> arguments(const Arena& arena, const Use& use);

// Whether a `$` is among the trees, at any depth: a `macro_rules!`
// metavariable, whose value only a call of the macro gives.
bool has_metavariable(const Arena& arena, std::span<const NodeId> nodes);

// Whether nodes[at] is a group whose tokens are a macro's definition: the
// body of `macro_rules! name { … }`, or a group of `macro name(…) { … }`.
bool is_macro_definition(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// Why tokens are not code as they stand: they are the input of a macro call
// that makes of them what it likes (`stringify!(…)`, `quote! { … }`), or a
// macro's matcher. A plain value, copied with every group the walk enters.
struct Opaque {
    enum class Kind : std::uint8_t { Code, MacroInput, Matcher } kind = Kind::Code;
    std::string_view macro; // the macro called, for MacroInput

    explicit operator bool() const { return kind != Kind::Code; }
    // Said as the reason a use in them is left as written; empty for code.
    std::string reason() const;
};

// What the tokens of the group nodes[at] are: code when they are (or nothing
// sure is known), as in the input of the standard library's macros that read
// expressions, `assert!(…)`, `println!(…)`, `vec![…]`.
Opaque opaque_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, bool in_definition);

// Where a use stands: in a macro definition (whose uses only a call of the
// macro decides), and its place in the grammar.
struct Context {
    bool in_definition = false;
    Opaque opaque; // set when the use stands in tokens that are not code
    places::Place place = places::Place::Items;
    const Names* names = nullptr; // of the scope
};

// Calls visit(sequence, use, context) for every use under `top`, in the
// order of the source.
template <class Visit> void for_each(const Arena& arena, std::vector<NodeId> top, Visit&& visit) {
    struct Frame {
        std::vector<NodeId> nodes;
        std::vector<Use> uses;
        std::size_t next_use = 0;
        std::size_t at = 0;
        Context context;
        const Names* names = nullptr;

        bool done() const { return at == nodes.size(); }
    };
    const Names file = imports(arena, top);
    const Names module; // an inline module's own imports are out of sight
    std::vector<Use> found = find(arena, top, file);
    Walk<Frame> walk(
        Frame{std::move(top), std::move(found), 0, 0, Context{false, {}, places::Place::Items, &file}, &file});
    // A step goes on to the next group, which is walked before the rest.
    auto step = [&](Frame& f) -> std::optional<Frame> {
        while (!f.done()) {
            if (f.next_use < f.uses.size() && f.uses[f.next_use].first == f.at) {
                visit(std::span<const NodeId>(f.nodes), f.uses[f.next_use], f.context);
                ++f.next_use;
                continue;
            }
            std::size_t at = f.at++;
            if (arena.node(f.nodes[at]).kind > CV_GROUP_NONE) continue;
            const Names* names = is_module_body(arena, f.nodes, at) ? &module : f.names;
            Context context{f.context.in_definition || is_macro_definition(arena, f.nodes, at),
                            f.context.opaque ? f.context.opaque
                                             : opaque_at(arena, f.nodes, at, f.context.in_definition),
                            places::inside(arena, f.nodes, at, f.context.place), names};
            std::vector<NodeId> inside = children(arena, f.nodes[at]);
            std::vector<Use> inner = find(arena, inside, *names);
            return Frame{std::move(inside), std::move(inner), 0, 0, std::move(context), names};
        }
        return std::nullopt;
    };
    walk.run(step, [](const Frame&) {});
}

} // namespace corvane::cli::uses
