// Token trees compared across arenas, for the fuzzers that lex a text twice
// or compare two texts' tokens. Iterative: the lexer nests as deep as its
// limit, far past what the stack takes under ASan.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.hpp"

namespace corvane::fuzz {

using Nodes = std::vector<host::NodeId>;

inline Nodes top_nodes(const host::Arena& arena, cv_stream stream) {
    Nodes nodes;
    if (auto view = arena.view(stream)) {
        nodes.assign(view->head.begin(), view->head.end());
        nodes.insert(nodes.end(), view->tail.begin(), view->tail.end());
    }
    return nodes;
}

// One token as the compiler tells tokens apart: its kind, text or character,
// spacing and rawness; not its span.
inline bool same_token(const host::Node& a, const host::Node& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case CV_IDENT: return a.raw == b.raw && std::string_view(a.text, a.len) == std::string_view(b.text, b.len);
    case CV_LITERAL: return std::string_view(a.text, a.len) == std::string_view(b.text, b.len);
    case CV_PUNCT: return a.ch == b.ch && a.spacing == b.spacing;
    default: return a.len == b.len; // a group, by its delimiter and child count
    }
}

// Whether two sequences are the same trees; `where` says what differs first.
inline bool same_trees(const host::Arena& a, const Nodes& x, const host::Arena& b, const Nodes& y,
                       std::string* where = nullptr) {
    if (x.size() != y.size()) {
        if (where) *where = "top level: " + std::to_string(x.size()) + " vs " + std::to_string(y.size()) + " trees";
        return false;
    }
    std::vector<std::pair<host::NodeId, host::NodeId>> pending;
    for (std::size_t i = x.size(); i-- > 0;)
        pending.emplace_back(x[i], y[i]);
    std::size_t seen = 0;
    while (!pending.empty()) {
        auto [p, q] = pending.back();
        pending.pop_back();
        const host::Node& m = a.node(p);
        const host::Node& n = b.node(q);
        if (!same_token(m, n)) {
            if (where) *where = "token " + std::to_string(seen) + " in depth-first order";
            return false;
        }
        ++seen;
        if (m.kind <= CV_GROUP_NONE) {
            auto c = a.children(m);
            auto d = b.children(n);
            for (std::size_t i = c.size(); i-- > 0;)
                pending.emplace_back(c[i], d[i]);
        }
    }
    return true;
}

} // namespace corvane::fuzz
