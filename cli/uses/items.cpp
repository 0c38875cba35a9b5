#include "uses/items.hpp"

#include <algorithm>

#include "extent.hpp"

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

// The macro `nested` ends items where the core's extent finder does: the
// command asks the same one.
std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    // Read as far as the item may go: a window that doubles until the item
    // ends inside it, so that a long sequence of items is not read again for
    // each of them.
    std::span<const NodeId> rest = nodes.subspan(std::min(at, nodes.size()));
    for (std::size_t window = 64;; window *= 2) {
        std::span<const NodeId> part = rest.first(std::min(window, rest.size()));
        std::size_t end = extent::item_end(places::Sequence(arena, part).trees(), 0);
        if (end < part.size() || part.size() == rest.size()) return at + end;
    }
}

extent::Place position(const places::Sequence& sequence, const Use& use, extent::Holds holds) {
    if (use.form != Form::Attribute || use.inner) return extent::Place::None;
    return places::target(sequence, use.first, holds);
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
