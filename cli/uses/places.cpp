#include "uses/places.hpp"

#include <string_view>

namespace corvane::cli::places {

namespace {

bool is_punct(const Arena& arena, NodeId id, char ch) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_PUNCT && n.ch == static_cast<unsigned char>(ch);
}

std::string_view word(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_IDENT && !n.raw ? std::string_view(n.text, n.len) : std::string_view{};
}

std::uint8_t kind(const Arena& arena, NodeId id) { return arena.node(id).kind; }

bool is_outer_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at + 1 < nodes.size() && is_punct(arena, nodes[at], '#') && kind(arena, nodes[at + 1]) == CV_GROUP_BRACKET;
}

// `=>` ending at nodes[at].
bool is_fat_arrow(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at > 0 && is_punct(arena, nodes[at], '>') && is_punct(arena, nodes[at - 1], '=') &&
           arena.node(nodes[at - 1]).spacing == CV_JOINT;
}

// Whether nodes[at] closes an inner attribute (`#![…]`, `//!`, `/*! */`).
bool ends_inner_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at >= 2 && kind(arena, nodes[at]) == CV_GROUP_BRACKET && is_punct(arena, nodes[at - 1], '!') &&
           is_punct(arena, nodes[at - 2], '#');
}

// `->` ending at nodes[at].
bool is_thin_arrow(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at > 0 && is_punct(arena, nodes[at], '>') && is_punct(arena, nodes[at - 1], '-') &&
           arena.node(nodes[at - 1]).spacing == CV_JOINT;
}

// Where the statement, item or operand that holds nodes[at] begins: after
// the last `;`, braced group or inner attribute before it, and in a list also
// after the last `,` or `=>`. (Items and statements hold commas inside their
// generics.) The inner attributes of a module or block stand before its first
// item: counted in it, they would hide what that item is.
std::size_t start_of(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, Place place) {
    bool list = place == Place::Arms || place == Place::Expressions || place == Place::Literal;
    while (at > 0) {
        NodeId before = nodes[at - 1];
        if (is_punct(arena, before, ';') || kind(arena, before) == CV_GROUP_BRACE) break;
        if (ends_inner_attribute(arena, nodes, at - 1)) break;
        if (list && (is_punct(arena, before, ',') || is_fat_arrow(arena, nodes, at - 1))) break;
        --at;
    }
    return at;
}

// Past the attributes, the visibility and the qualifiers of an item.
std::size_t skip_to_keyword(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, std::size_t end) {
    while (at < end) {
        if (is_outer_attribute(arena, nodes, at)) {
            at += 2;
            continue;
        }
        std::string_view w = word(arena, nodes[at]);
        if (w == "pub") {
            ++at;
            if (at < end && kind(arena, nodes[at]) == CV_GROUP_PAREN) ++at;
        } else if (w == "unsafe" || w == "async" || w == "default" || w == "safe" ||
                   (w == "const" && at + 1 < end && kind(arena, nodes[at + 1]) != CV_GROUP_BRACE)) {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// Whether `fn` is among nodes[from, to) before any parenthesised group.
bool names_function(const Arena& arena, std::span<const NodeId> nodes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (word(arena, nodes[i]) == "fn") return true;
        if (kind(arena, nodes[i]) == CV_GROUP_PAREN) return false;
    }
    return false;
}

// Whether an `=` that gives a value (not one of `==`, `<=`, `=>`…) stands in
// nodes[from, to): what follows it is an expression.
bool initialised(const Arena& arena, std::span<const NodeId> nodes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const host::Node& n = arena.node(nodes[i]);
        if (n.kind != CV_PUNCT || n.ch != '=' || n.spacing != CV_ALONE) continue;
        if (i > from && arena.node(nodes[i - 1]).kind == CV_PUNCT && arena.node(nodes[i - 1]).spacing == CV_JOINT)
            continue;
        return true;
    }
    return false;
}

bool is_keyword(std::string_view w) {
    static constexpr std::string_view kKeywords[] = {"if",    "while", "for",    "loop",  "else",  "unsafe",
                                                     "async", "const", "move",   "in",    "match", "return",
                                                     "break", "let",   "static", "where", "yield"};
    for (std::string_view k : kKeywords)
        if (k == w) return true;
    return false;
}

// The braced group nodes[at] among statements or operands: a block, a
// match's arms, or a struct expression's fields (`S { a: 1 }`).
Place brace_in_code(const Arena& arena, std::span<const NodeId> nodes, std::size_t from, std::size_t at) {
    // In the head of `match`, `if`, `while` and `for` a brace ends the head:
    // no struct expression can stand there.
    for (std::size_t i = at; i-- > from;) {
        std::string_view w = word(arena, nodes[i]);
        if (w == "match") return Place::Arms;
        if (w == "if" || w == "while" || w == "for") return Place::Block;
    }
    if (at > from) {
        NodeId before = nodes[at - 1];
        std::string_view w = word(arena, before);
        if (is_punct(arena, before, '>')) return Place::Other; // `S::<T> {` or a closure's `-> Vec<T> {`
        if (w.empty() || is_keyword(w)) return Place::Block;
        // The path before the brace: a struct's name, or a closure's return
        // type (`|| -> S { … }`, a block).
        std::size_t path = at - 1;
        while (path > from && (is_punct(arena, nodes[path - 1], ':') || !word(arena, nodes[path - 1]).empty()))
            --path;
        if (path > from && is_thin_arrow(arena, nodes, path - 1)) return Place::Block;
        // `let S { a, .. } = s;` is a pattern.
        std::size_t key = skip_to_keyword(arena, nodes, from, at);
        if (key < at && word(arena, nodes[key]) == "let" && !initialised(arena, nodes, key, at)) return Place::Other;
        return Place::Literal;
    }
    return Place::Block;
}

} // namespace

Place inside(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, Place outer) {
    std::uint8_t k = kind(arena, nodes[at]);
    if (outer == Place::Other || outer == Place::Fields || outer == Place::Params || k == CV_GROUP_NONE)
        return Place::Other;
    // Attributes and the input of macros are no code of the file's.
    if (at > 0 && (is_punct(arena, nodes[at - 1], '#') || is_punct(arena, nodes[at - 1], '!'))) return Place::Other;
    std::size_t from = start_of(arena, nodes, at, outer);

    if (outer == Place::Variants) {
        // A variant's own fields, or a discriminant's expression.
        for (std::size_t i = from; i < at; ++i)
            if (is_punct(arena, nodes[i], '=')) return Place::Other;
        return k == CV_GROUP_BRACKET ? Place::Other : Place::Fields;
    }
    if (outer == Place::Items || outer == Place::Block) {
        std::size_t key = skip_to_keyword(arena, nodes, from, at);
        std::string_view w = key < at ? word(arena, nodes[key]) : std::string_view{};
        if (k == CV_GROUP_BRACE) {
            if (w == "fn") return Place::Block;
            if (w == "extern") return names_function(arena, nodes, key, at) ? Place::Block : Place::Items;
            if (w == "impl" || w == "trait" || w == "mod") return Place::Items;
            if (w == "struct" || w == "union") return Place::Fields;
            if (w == "enum") return Place::Variants;
            if (outer == Place::Items || w == "macro_rules" || w == "macro") return Place::Other;
            return brace_in_code(arena, nodes, from, at);
        }
        if (k == CV_GROUP_PAREN) {
            if (w == "fn" || (w == "extern" && names_function(arena, nodes, key, at))) {
                for (std::size_t i = key; i < at; ++i)
                    if (kind(arena, nodes[i]) == CV_GROUP_PAREN) return Place::Other;
                return Place::Params;
            }
            if (w == "struct") {
                for (std::size_t i = key; i < at; ++i)
                    if (kind(arena, nodes[i]) <= CV_GROUP_NONE) return Place::Other;
                return Place::Fields;
            }
            if (initialised(arena, nodes, from, at)) return Place::Expressions;
            if (outer == Place::Items || w == "let" || w == "struct" || w == "enum" || w == "type" || w == "impl" ||
                w == "trait" || w == "use" || w == "static" || w == "const" || w == "for")
                return Place::Other; // types, patterns, generics
            return Place::Expressions;
        }
        // Brackets: an array in code, a type in an item.
        if (initialised(arena, nodes, from, at)) return Place::Expressions;
        return outer == Place::Block && w != "let" && w != "static" && w != "const" ? Place::Expressions : Place::Other;
    }
    // In arms and operands.
    bool after_arrow = from > 0 && is_fat_arrow(arena, nodes, from - 1);
    if (outer == Place::Arms && !after_arrow) return Place::Other; // a pattern
    if (k == CV_GROUP_BRACE) return from == at && after_arrow ? Place::Block : brace_in_code(arena, nodes, from, at);
    return Place::Expressions;
}

std::optional<Head> holder(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, Place place) {
    if (place != Place::Items && place != Place::Block) return std::nullopt;
    std::size_t from = start_of(arena, nodes, at, place);
    std::size_t first = from;
    while (is_outer_attribute(arena, nodes, first))
        first += 2;
    std::size_t key = skip_to_keyword(arena, nodes, from, at);
    if (key >= at) return std::nullopt;
    std::string_view w = word(arena, nodes[key]);
    auto named = [&](std::size_t name) -> std::optional<Head> {
        if (name >= at || arena.node(nodes[name]).kind != CV_IDENT) return std::nullopt;
        return Head{first, name};
    };
    if (w == "fn" || w == "struct" || w == "enum" || w == "union" || w == "trait" || w == "mod") {
        if (w == "mod" && kind(arena, nodes[at]) != CV_GROUP_BRACE) return std::nullopt;
        return named(key + 1);
    }
    if (w == "extern" && names_function(arena, nodes, key, at)) {
        for (std::size_t i = key; i < at; ++i)
            if (word(arena, nodes[i]) == "fn") return named(i + 1);
    }
    if (w == "impl") {
        std::size_t body = key;
        while (body < nodes.size() && kind(arena, nodes[body]) != CV_GROUP_BRACE)
            ++body;
        if (at > body) return std::nullopt;
        return Head{first, body - 1};
    }
    if (w == "static") {
        std::size_t name = key + 1;
        if (name < at && word(arena, nodes[name]) == "mut") ++name;
        return named(name);
    }
    // `const NAME: T = …;`: the qualifier stepped over is the keyword.
    if (key > from && word(arena, nodes[key - 1]) == "const" && !w.empty() && is_punct(arena, nodes[key + 1], ':'))
        return named(key);
    return std::nullopt;
}

Target target(const Arena& arena, std::span<const NodeId> nodes, std::size_t first, std::size_t next, Place place) {
    switch (place) {
    case Place::Items:
    case Place::Block: {
        // Inside a statement rather than at its start: on an operand, or on
        // a closure's parameter.
        if (start_of(arena, nodes, first, place) != first) {
            if (place == Place::Items) return Target::Unknown;
            if (is_punct(arena, nodes[first - 1], '|')) return Target::Param;
            return Target::Expression;
        }
        std::size_t key = skip_to_keyword(arena, nodes, next, nodes.size());
        if (key >= nodes.size()) return place == Place::Items ? Target::Item : Target::Unknown;
        std::string_view w = word(arena, nodes[key]);
        if (w == "mod" && key + 2 < nodes.size() && is_punct(arena, nodes[key + 2], ';')) return Target::FileModule;
        if (place == Place::Items) return Target::Item;
        static constexpr std::string_view kItems[] = {"fn",  "struct", "enum",   "union", "trait",  "impl",       "mod",
                                                      "use", "const",  "static", "type",  "extern", "macro_rules"};
        for (std::string_view item : kItems)
            if (w == item) return Target::Item;
        if (key > next) return Target::Item; // `pub`, `unsafe` and the like begin items only
        return Target::Statement;
    }
    case Place::Fields: return Target::Field;
    // On a field's value rather than the field, rustc reports what the
    // macro's output makes of the rest of the list: nothing sure to say.
    case Place::Literal: return start_of(arena, nodes, first, place) == first ? Target::LiteralField : Target::Unknown;
    case Place::Variants: return Target::Variant;
    case Place::Arms: return Target::Arm;
    case Place::Params: return Target::Param;
    case Place::Expressions: return Target::Expression;
    case Place::Other: break;
    }
    return Target::Unknown;
}

} // namespace corvane::cli::places
