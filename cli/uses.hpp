// Where the macros are used in lexed Rust source: `#[corvane::NAME…]` and
// `#[::corvane::NAME…]` attributes, `corvane::cfg!(…)` calls, the item each
// attribute stands on, and the bodies of `macro_rules!` whose tokens are only
// decided where the macro is called.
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
bool is_macro_name(std::string_view name);

struct Use {
    Form form = Form::Attribute;
    std::string path;      // as written, `corvane::since` or `::corvane::cfg`
    std::string_view name; // the last segment, `since`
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
    // `#[cfg_attr(predicate, corvane::since(1.34))]`: the macro runs when the
    // predicate holds, with the call from its path to `call_last`.
    bool in_cfg_attr = false;
    NodeId call_last = 0;
};

// The use that begins at nodes[at], if one does.
std::optional<Use> use_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// The uses that a `#[cfg_attr(…)]` at nodes[at] makes when its predicate
// holds.
std::vector<Use> cfg_attr_uses(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// The uses that begin in `nodes`, in order, those in `cfg_attr` included;
// groups are not looked into.
std::vector<Use> find(const Arena& arena, std::span<const NodeId> nodes);

// The argument trees of a use.
std::vector<NodeId> arguments(const Arena& arena, const Use& use);

// Whether a `$` is among the trees, at any depth: a `macro_rules!`
// metavariable, whose value only a call of the macro gives.
bool has_metavariable(const Arena& arena, std::span<const NodeId> nodes);

// Whether nodes[at] is a group whose tokens are a macro's definition: the
// body of `macro_rules! name { … }`, or a group of `macro name(…) { … }`.
bool is_macro_definition(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// Whether nodes[at] begins an outer attribute (`#` and a bracket group).
bool is_outer_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// The first outer attribute of the run of attributes that ends right before
// nodes[at] (at itself when none precedes it).
std::size_t attributes_start(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);
// Past the run of outer attributes that begins at nodes[at].
std::size_t attributes_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// Past the item (or statement) whose first token after its attributes is
// nodes[at]: it ends with a `;`, or with a brace group that is its body,
// or with the sequence.
std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// The item an attribute use stands on, as the compiler hands it to the
// macro: the other outer attributes around the use, then the item itself.
// `first` to `end` is all that the macro's output replaces.
struct Item {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<NodeId> nodes;
};
Item item_of(const Arena& arena, std::span<const NodeId> sequence, const Use& use);

// Calls visit(sequence, use, in_definition) for every use under `top`, in
// the order of the source, `in_definition` telling whether the use stands
// in a macro definition. Walks with its own stack: nesting is as deep as the
// source has it.
template <class Visit> void for_each(const Arena& arena, std::vector<NodeId> top, Visit&& visit) {
    struct Frame {
        std::vector<NodeId> nodes;
        std::vector<Use> uses;
        std::size_t next_use = 0;
        std::size_t at = 0;
        bool in_definition = false;
    };
    std::vector<Frame> stack;
    std::vector<Use> found = find(arena, top);
    stack.push_back(Frame{std::move(top), std::move(found), 0, 0, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.at == f.nodes.size()) {
            stack.pop_back();
            continue;
        }
        if (f.next_use < f.uses.size() && f.uses[f.next_use].first == f.at) {
            visit(std::span<const NodeId>(f.nodes), f.uses[f.next_use], f.in_definition);
            ++f.next_use;
            continue;
        }
        std::size_t at = f.at++;
        if (arena.node(f.nodes[at]).kind <= CV_GROUP_NONE) {
            bool in_definition = f.in_definition || is_macro_definition(arena, f.nodes, at);
            std::vector<NodeId> inside = children(arena, f.nodes[at]);
            std::vector<Use> inner = find(arena, inside);
            stack.push_back(Frame{std::move(inside), std::move(inner), 0, 0, in_definition});
        }
    }
}

} // namespace corvane::cli::uses
