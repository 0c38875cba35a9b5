#include "uses/items.hpp"

#include "uses/finder.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::uses {

using namespace tokens;

bool is_outer_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at + 1 < nodes.size() && is_punct(arena, nodes[at], '#') &&
           arena.node(nodes[at + 1]).kind == CV_GROUP_BRACKET;
}

bool is_inner_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at + 2 < nodes.size() && is_punct(arena, nodes[at], '#') && is_punct(arena, nodes[at + 1], '!') &&
           arena.node(nodes[at + 2]).kind == CV_GROUP_BRACKET;
}

std::size_t attributes_start(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    while (at >= 2 && is_outer_attribute(arena, nodes, at - 2))
        at -= 2;
    return at;
}

std::size_t attributes_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    while (is_outer_attribute(arena, nodes, at))
        at += 2;
    return at;
}

std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    int angles = 0;
    bool initialised = false; // past a top-level `=`: only a `;` ends it now
    for (std::size_t j = at; j < nodes.size(); ++j) {
        const host::Node& n = arena.node(nodes[j]);
        bool after_joint = j > at && is_joint(arena, nodes[j - 1]);
        if (n.kind == CV_PUNCT) {
            char c = static_cast<char>(n.ch);
            if (c == ';') return j + 1;
            if (initialised) continue;
            if (c == '<') {
                ++angles;
            } else if (c == '>' &&
                       !(after_joint && (is_punct(arena, nodes[j - 1], '-') || is_punct(arena, nodes[j - 1], '=')))) {
                if (angles > 0) --angles;
            } else if (c == '=' && angles == 0 && n.spacing == CV_ALONE && !after_joint) {
                initialised = true;
            }
        } else if (n.kind == CV_GROUP_BRACE && !initialised && angles == 0) {
            // `use a::{b, c};` keeps its `;`.
            if (j + 1 < nodes.size() && is_punct(arena, nodes[j + 1], ';')) return j + 2;
            return j + 1;
        }
    }
    return nodes.size();
}

Item item_of(const Arena& arena, std::span<const NodeId> sequence, const Use& use) {
    Item item;
    item.first = attributes_start(arena, sequence, use.first);
    item.end = item_end(arena, sequence, attributes_end(arena, sequence, use.last));
    item.nodes.assign(sequence.begin() + item.first, sequence.begin() + use.first);
    item.nodes.insert(item.nodes.end(), sequence.begin() + use.last, sequence.begin() + item.end);
    return item;
}

} // namespace corvane::cli::uses
