// Where the attributes before an item begin and end, and where the item
// itself ends: the runs of token trees an attribute use stands on.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "places.hpp"

namespace corvane::cli::uses {

using host::Arena;
using host::NodeId;

struct Use;

// Whether nodes[at] begins an outer attribute (`#` and a bracket group), or
// an inner one (`#`, `!` and a bracket group).
bool is_outer_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);
bool is_inner_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// The first outer attribute of the run of attributes that ends right before
// nodes[at] (at itself when none precedes it).
std::size_t attributes_start(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);
// Past the run of outer attributes that begins at nodes[at].
std::size_t attributes_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// Past the item (or statement) whose first token after its attributes is
// nodes[at]: it ends with a `;`, or with a brace group that is its body,
// or with the sequence.
std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);
// The same, from `read`, the whole of `nodes` as the core reads them, when
// the walk has it (null when not): no trees are read again.
std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, const places::Sequence* read);

// What an outer attribute use stands on, in a sequence that holds `holds`;
// `None` for an inner attribute or a macro call.
extent::Place position(const places::Sequence& sequence, const Use& use, extent::Holds holds);

// The item an attribute use stands on, as the compiler hands it to the
// macro: the other outer attributes around the use, then the item itself.
// `first` to `end` is all that the macro's output replaces.
struct Item {
    std::size_t first = 0;
    std::size_t end = 0;
    std::vector<NodeId> nodes{};
};

// A built-in attribute macro (`test`, `bench`, `derive`) written above an
// attribute use, in the item's run of outer attributes, or made there by a
// `cfg_attr` whose predicate may hold: it acts on the item before the use
// does, so it sees the item as written, not as the use makes it.
struct ActingFirst {
    std::size_t at = 0; // its `#` in the sequence
    std::string_view name{};
    bool harness = false;     // `test` or `bench`
    bool conditional = false; // made by a `cfg_attr` above the use
};
// Those written in sequence[first, use) of an attribute use's run.
std::vector<ActingFirst> acting_first(const Arena& arena, std::span<const NodeId> sequence, std::size_t first,
                                      std::size_t use);

} // namespace corvane::cli::uses
