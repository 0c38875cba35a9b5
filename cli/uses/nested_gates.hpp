// The gates that a `#[corvane::nested]` decides inside its item, found by the
// core's own finder over the file's trees, as the macro finds them over the
// compiler's: where each stands, the node it keeps or removes, and its use or
// the error the macro gives it. The command reads what the macro would do
// here, and never decides a node's extent or a gate's validity itself.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arena.hpp"
#include "use.hpp"

namespace corvane::cli::uses {

using host::Arena;
using host::NodeId;

class Record;

struct NestedItem {
    NodeId attribute = 0; // the `#` of the outer attribute
    // Its arguments are well-formed: it decides the gates. When they are not,
    // the macro gives its error in the item's place, and no gate is looked at.
    bool decides = false;
    std::string crate; // the name it reads gates by, when it decides them
    // A `#[derive]` written above it (or made there by a `cfg_attr`): the
    // impls it makes see the item as written, each gated node in them.
    std::string derived_first;
    nested::Gates gates;
    std::map<NodeId, std::size_t> by_attribute; // each gate by the `#` of its attribute

    // The gate whose attribute begins with `hash`; nothing for an attribute
    // that the macro takes for no gate of its own (an imported name, a
    // `cfg_attr`).
    const nested::Gate* gate(NodeId hash) const;
    // Whether the macro decides the gate (rustc expands the gates on items
    // itself, after the macro).
    static bool decided_here(const nested::Gate& gate);
    // How many of its gates the macro decides.
    std::size_t decided() const;
    // The file's trees of the node a gate keeps or removes (its attributes
    // and comma included); empty where it has none.
    std::vector<NodeId> node_trees(const Arena& arena, const nested::Gate& gate) const;
};

// The gates of the `#[corvane::nested]` use.
std::unique_ptr<NestedItem> nested_item(Arena& arena, const Record& use);

} // namespace corvane::cli::uses
