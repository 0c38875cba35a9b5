#include "uses/items.hpp"

#include <algorithm>
#include <optional>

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

std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, const places::Sequence* read) {
    // The core looks back one tree from where the item begins for `->`,
    // `=>` and joined operators, which a window that begins there cannot:
    // a tree before it that is no punctuation decides nothing either way.
    if (read == nullptr || read->trees().size() != nodes.size() || at == 0 || at > nodes.size() ||
        tokens::is_punct(arena, nodes[at - 1]))
        return item_end(arena, nodes, at);
    return extent::item_end(read->trees(), at);
}

extent::Place position(const places::Sequence& sequence, const Use& use, extent::Holds holds) {
    if (use.form != Form::Attribute || use.inner) return extent::Place::None;
    return places::target(sequence, use.first, holds);
}

namespace {

// The built-in attribute that acts first which the attribute `inside` (its
// bracket's trees, or one piece of a `cfg_attr` list) is, or makes under a
// `cfg_attr` whose predicate may hold: `cfg_attr` expands in its place,
// before the attributes after it.
std::optional<ActingFirst> acting(const Arena& arena, std::span<const NodeId> inside, std::size_t at,
                                  bool conditional) {
    if (inside.empty()) return std::nullopt;
    std::string_view name = tokens::word_text(arena, inside[0]);
    if (name.empty() || (inside.size() > 1 && tokens::is_punct(arena, inside[1]))) return std::nullopt; // a longer path
    if (name == "cfg_attr" && inside.size() == 2 && tokens::is_group(arena, inside[1], CV_GROUP_PAREN)) {
        std::vector<NodeId> list = children(arena, inside[1]);
        std::vector<std::span<const NodeId>> pieces = comma_separated(arena, list);
        // `any()` never holds.
        if (pieces.empty() ||
            (pieces[0].size() == 2 && is_word(arena, pieces[0][0], "any") && children(arena, pieces[0][1]).empty()))
            return std::nullopt;
        for (std::size_t k = 1; k < pieces.size(); ++k)
            if (std::optional<ActingFirst> a = acting(arena, pieces[k], at, true)) return a;
        return std::nullopt;
    }
    bool harness = name == "test" || name == "bench";
    if (!harness && name != "derive") return std::nullopt;
    return ActingFirst{at, name, harness, conditional};
}

} // namespace

std::vector<ActingFirst> acting_first(const Arena& arena, std::span<const NodeId> sequence, std::size_t first,
                                      std::size_t use) {
    std::vector<ActingFirst> out;
    for (std::size_t at = first; at < use; at += 2)
        if (std::optional<ActingFirst> a = acting(arena, children(arena, sequence[at + 1]), at, false))
            out.push_back(*a);
    return out;
}

} // namespace corvane::cli::uses
