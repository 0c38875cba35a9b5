#include "uses/places.hpp"

#include <algorithm>
#include <array>

namespace corvane::cli::places {

using extent::Place;
using extent::punct;
using extent::word;

namespace {

// Every byte, for the text of a punctuation tree: a sequence made for each
// group the walk enters stores none of its own.
constexpr auto kBytes = [] {
    std::array<char, 256> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}();

} // namespace

void Sequence::read(const Arena& arena, std::span<const NodeId> nodes) {
    tokens_.clear();
    raw_.clear();
    nodes_.reset();
    tokens_.reserve(nodes.size());
    for (NodeId id : nodes) {
        const host::Node& n = arena.node(id);
        cv_token t{0, n.kind, {"", 0}};
        if (n.kind == CV_PUNCT) {
            t.text = {&kBytes[n.ch], 1};
        } else if (n.kind == CV_IDENT && n.raw) {
            raw_.push_front("r#" + std::string(n.text, n.len));
            t.text = {raw_.front().data(), raw_.front().size()};
        } else if (n.kind > CV_GROUP_NONE) {
            t.text = {n.text, n.len};
        }
        tokens_.push_back(t);
    }
}

Slice<const extent::Extent> Sequence::nodes(Holds holds) const {
    if (!nodes_) nodes_ = extent::nodes(trees(), holds);
    return {nodes_->data(), nodes_->size()};
}

Holds inside(const Sequence& sequence, std::size_t at, Holds outer) {
    return extent::inside(sequence.trees(), at, outer);
}

namespace {

// The node whose trees hold trees[at], if one does.
const extent::Extent* node_holding(Slice<const extent::Extent> nodes, std::size_t at) {
    const extent::Extent* after = std::upper_bound(nodes.begin(), nodes.end(), at,
                                                   [](std::size_t i, const extent::Extent& e) { return i < e.first; });
    if (after == nodes.begin()) return nullptr;
    const extent::Extent* e = after - 1;
    return at < e->end ? e : nullptr;
}

} // namespace

std::optional<Head> holder(const Sequence& sequence, std::size_t at, Holds holds) {
    if (holds != Holds::Items && holds != Holds::Statements) return std::nullopt;
    const extent::Extent* node = node_holding(sequence.nodes(holds), at);
    if (!node || node->place != Place::Item || at < node->start) return std::nullopt;
    Slice<const cv_token> t = sequence.trees();
    std::size_t key = extent::keyword(t, node->start);
    if (key >= at) return std::nullopt;
    Str w = word(t, key);
    auto named = [&](std::size_t name) -> std::optional<Head> {
        if (name >= at || t[name].kind != CV_IDENT) return std::nullopt;
        return Head{node->start, name};
    };
    if (w == "fn" || w == "struct" || w == "enum" || w == "union" || w == "trait" || w == "const")
        return named(key + 1);
    if (w == "mod") return t[at].kind == CV_GROUP_BRACE ? named(key + 1) : std::nullopt;
    if (w == "static") return named(word(t, key + 1) == "mut" ? key + 2 : key + 1);
    if (w == "extern") {
        // `extern fn f()`, written with no ABI; an `extern` block holds no
        // item of its own name.
        for (std::size_t i = key; i < at && t[i].kind != CV_GROUP_PAREN; ++i)
            if (word(t, i) == "fn") return named(i + 1);
        return std::nullopt;
    }
    if (w == "impl") {
        std::size_t body = key;
        while (body < t.size() && t[body].kind != CV_GROUP_BRACE)
            ++body;
        if (at > body) return std::nullopt;
        return Head{node->start, body - 1};
    }
    return std::nullopt;
}

Place target(const Sequence& sequence, std::size_t at, Holds holds) {
    Slice<const extent::Extent> nodes = sequence.nodes(holds);
    extent::Extent node = extent::node_at(nodes, at);
    if (node.place != Place::None) {
        // Attributes with nothing after them stand on no statement or field;
        // at the end of a file rustc still hands them on as an item's.
        if (node.start == node.end) return holds == Holds::Items ? Place::Item : Place::None;
        // rustc expands a macro call among items, and refuses the attribute
        // on one among statements as on any statement.
        if (node.place == Place::MacroCall) return holds == Holds::Items ? Place::Item : Place::Statement;
        return node.place;
    }
    // Inside a node rather than before it: an operand (`let a = #[m] 1;`,
    // `(#[m] 1)`, `[#[m] x; 4]`) or a closure's parameter.
    bool operands = holds == Holds::Expressions || holds == Holds::Tuple;
    if (holds == Holds::Statements) {
        const extent::Extent* holding = node_holding(nodes, at);
        operands = holding && at >= holding->start;
    }
    if (!operands) return Place::None;
    Slice<const cv_token> t = sequence.trees();
    std::size_t first = at;
    while (first >= 2 && extent::is_outer_attribute(t, first - 2))
        first -= 2;
    return first > 0 && punct(t, first - 1, '|') ? Place::Param : Place::Expression;
}

bool nested_decides(const Sequence& sequence, std::size_t at, Holds holds) {
    extent::Extent node = extent::node_at(sequence.nodes(holds), at);
    return node.place != Place::None && node.start != node.end;
}

} // namespace corvane::cli::places
