// Questions about single token trees that the passes over uses ask alike.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "arena.hpp"

namespace corvane::cli::uses::tokens {

using host::Arena;
using host::NodeId;

inline bool is_punct(const Arena& arena, NodeId id, char ch) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_PUNCT && n.ch == static_cast<unsigned char>(ch);
}

inline bool is_punct(const Arena& arena, NodeId id) { return arena.node(id).kind == CV_PUNCT; }

inline bool is_joint(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_PUNCT && n.spacing == CV_JOINT;
}

inline bool is_ident(const Arena& arena, NodeId id) { return arena.node(id).kind == CV_IDENT; }

inline std::string_view ident_text(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_IDENT ? std::string_view(n.text, n.len) : std::string_view{};
}

// A plain identifier's text; empty for a raw one (`r#macro_rules` is no
// `macro_rules`) and for anything else.
inline std::string_view word_text(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_IDENT && !n.raw ? std::string_view(n.text, n.len) : std::string_view{};
}

inline bool is_word(const Arena& arena, NodeId id, std::string_view word) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_IDENT && !n.raw && std::string_view(n.text, n.len) == word;
}

inline bool is_group(const Arena& arena, NodeId id) { return arena.node(id).kind <= CV_GROUP_NONE; }

inline bool is_group(const Arena& arena, NodeId id, cv_kind delimiter) { return arena.node(id).kind == delimiter; }

// `::` at nodes[at]: a joint `:` and a `:`.
inline bool is_path_sep(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at + 1 < nodes.size() && is_punct(arena, nodes[at], ':') && is_joint(arena, nodes[at]) &&
           is_punct(arena, nodes[at + 1], ':');
}

// The trees of `nodes` between its top-level commas, empty pieces left out.
inline std::vector<std::span<const NodeId>> comma_separated(const Arena& arena, std::span<const NodeId> nodes) {
    std::vector<std::span<const NodeId>> parts;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= nodes.size(); ++i)
        if (i == nodes.size() || is_punct(arena, nodes[i], ',')) {
            if (i > begin) parts.push_back(nodes.subspan(begin, i - begin));
            begin = i + 1;
        }
    return parts;
}

} // namespace corvane::cli::uses::tokens
