/*
 * Runs the core's gate finder over the item under one attribute use and indexes what it finds, so
 * that a gate can be looked up by the `#` of its attribute. nested_item fills the whole structure
 * once, and the other methods only read it. arena.node_of ties the two sides together, turning the
 * finder's trees back into the file's nodes.
 */
#include "uses/nested_gates.hpp"

#include "uses/finder.hpp"

namespace corvane::cli::uses {

const nested::Gate* NestedItem::gate(NodeId hash) const {
    auto found = by_attribute.find(hash);
    return found == by_attribute.end() ? nullptr : &gates.gates[found->second];
}

bool NestedItem::decided_here(const nested::Gate& gate) {
    return gate.node.place != extent::Place::Item && gate.node.place != extent::Place::FileModule;
}

std::size_t NestedItem::decided() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < gates.gates.size(); ++i)
        n += decided_here(gates.gates[i]) ? 1 : 0;
    return n;
}

std::vector<NodeId> NestedItem::node_trees(const Arena& arena, const nested::Gate& gate) const {
    std::vector<NodeId> out;
    if (gate.node.place == extent::Place::None) return out;
    const nested::Group& group = gates.groups[gate.group];
    for (std::size_t i = gate.node.first; i < gate.node.end && i < group.trees.size(); ++i)
        out.push_back(arena.node_of(group.trees[i].tree));
    return out;
}

std::unique_ptr<NestedItem> nested_item(Arena& arena, const Record& use) {
    auto out = std::make_unique<NestedItem>();
    out->attribute = use.sequence[use.first];
    Host host(*arena.table());
    Result<Str> crate = nested::parse_args(host, Stream{arena.stream_from(use.arguments())});
    // An early return still hands back an object, never null: `decides` stays false and the gate
    // list and index stay empty, so each lookup finds nothing.
    if (!crate.ok() || use.key_value) return out;
    out->decides = true;
    out->crate = std::string(crate.value().data(), crate.value().size());
    for (const ActingFirst& a : use.acting_first())
        if (!a.harness) {
            out->derived_first = std::string(a.name);
            break;
        }
    Slice<const cv_token> trees = host.read(Stream{arena.stream_from(use.item().nodes)});
    out->gates = nested::find(host, trees, crate.value());
    // The index holds positions in `gates.gates`, and gate() returns a pointer into that vector,
    // good only while this object lives and the vector is unchanged.
    for (std::size_t i = 0; i < out->gates.gates.size(); ++i) {
        const nested::Gate& g = out->gates.gates[i];
        out->by_attribute.emplace(arena.node_of(out->gates.groups[g.group].trees[g.attribute].tree), i);
    }
    return out;
}

} // namespace corvane::cli::uses
