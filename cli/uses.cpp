/*
 * Recognises uses of the corvane macros by matching token patterns over one flat sequence of
 * trees, and works out which trees belong to the item under an attribute. find walks the sequence
 * and at each index tries use_at, then cfg_attr_uses; both rest on crate_path to match the path
 * itself. A Use records positions in that same sequence together with node ids, so item_of needs
 * the sequence the use was found in, and arguments needs the same arena. The names found are not
 * checked against the macro table here: is_attribute_name and is_macro_name answer that
 * separately.
 */
#include "uses.hpp"

#include "use.hpp"

namespace corvane::cli::uses {

namespace {

bool is_punct(const Arena& arena, NodeId id, char ch) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_PUNCT && n.ch == static_cast<unsigned char>(ch);
}

bool is_joint(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_PUNCT && n.spacing == CV_JOINT;
}

bool is_ident(const Arena& arena, NodeId id) { return arena.node(id).kind == CV_IDENT; }

// Gives an empty view for anything but an identifier. The view points at the node's own text, and
// Use::name keeps such a view, so it must not outlive that text.
std::string_view ident_text(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_IDENT ? std::string_view(n.text, n.len) : std::string_view{};
}

// A raw identifier does not match: `r#corvane` is not the word `corvane`.
bool is_word(const Arena& arena, NodeId id, std::string_view word) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_IDENT && !n.raw && std::string_view(n.text, n.len) == word;
}

// Relies on the group kinds being numbered up to CV_GROUP_NONE, ahead of the other kinds;
// has_metavariable makes the same comparison.
bool is_group(const Arena& arena, NodeId id) { return arena.node(id).kind <= CV_GROUP_NONE; }

// `::` at nodes[at]: a joint `:` and a `:`.
bool is_path_sep(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    // The first colon must be joint, so `: :` with a space between is not a separator.
    return at + 1 < nodes.size() && is_punct(arena, nodes[at], ':') && is_joint(arena, nodes[at]) &&
           is_punct(arena, nodes[at + 1], ':');
}

// Words after which a `::` starts a new path rather than continuing one.
bool is_keyword(std::string_view w) {
    // `crate`, `self` and `super` are absent because a `::` after them does continue their path.
    static constexpr std::string_view kWords[] = {
        "as",     "async",  "await", "box",  "break",  "const", "continue", "dyn",   "else",  "enum", "for",
        "if",     "impl",   "in",    "let",  "loop",   "match", "move",     "mut",   "pub",   "ref",  "return",
        "static", "struct", "trait", "type", "unsafe", "use",   "where",    "while", "yield",
    };
    for (std::string_view k : kWords)
        if (k == w) return true;
    return false;
}

// The node's text leaves out the `r#` of a raw identifier, so it is put back to show the name as
// written.
std::string ident_shown(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    std::string s = n.raw ? "r#" : "";
    s.append(n.text, n.len);
    return s;
}

// `corvane :: NAME` from nodes[at], with an optional leading `::`; the index
// of NAME, or nothing.
std::optional<std::size_t> crate_path(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    // `corvane::since` is four trees, `corvane`, `:`, `:`, `since`, so the name is at j + 3: index
    // 3 from 0, or 5 with a leading `::`. The size test comes first and keeps the later lookups in
    // range; it also turns away an empty sequence.
    std::size_t j = is_path_sep(arena, nodes, at) ? at + 2 : at;
    if (j + 3 >= nodes.size() || !is_word(arena, nodes[j], "corvane") || !is_path_sep(arena, nodes, j + 1) ||
        !is_ident(arena, nodes[j + 3]))
        return std::nullopt;
    return j + 3;
}

// Expects nodes[at] to begin an outer attribute, which use_at checks, since the bracket group is
// read without a test. After the name it accepts nothing, a single delimited group, or `=` and
// what follows.
std::optional<Use> attribute_use(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    NodeId group = nodes[at + 1];
    std::vector<NodeId> inside = children(arena, group);
    std::optional<std::size_t> name = crate_path(arena, inside, 0);
    if (!name) return std::nullopt;
    Use use;
    use.form = Form::Attribute;
    use.first = at;
    use.last = at + 2;
    use.name_node = inside[*name];
    use.name = ident_text(arena, use.name_node);
    use.path_first = inside[0];
    use.path = is_path_sep(arena, inside, 0) ? "::corvane::" : "corvane::";
    use.path += ident_shown(arena, use.name_node);
    std::size_t rest = *name + 1;
    // holder stays 0 here, which arguments reads as no arguments.
    if (rest == inside.size()) return use;
    // The group must be the last tree of the attribute, and one without visible delimiters does
    // not count as an argument list.
    if (rest + 1 == inside.size() && is_group(arena, inside[rest]) && arena.node(inside[rest]).kind != CV_GROUP_NONE) {
        use.holder = inside[rest];
        use.args_begin = 0;
        use.args_end = arena.node(inside[rest]).len;
        return use;
    }
    // A joint `=` would be the start of `==` or `=>`. For `#[corvane::since = "1.34"]` the name is
    // at 3 and `=` at 4, so the arguments are trees 5 to 6 of the bracket group itself, which
    // becomes the holder.
    if (is_punct(arena, inside[rest], '=') && !is_joint(arena, inside[rest])) {
        use.key_value = true;
        use.equals = inside[rest];
        use.holder = group;
        use.args_begin = rest + 1;
        use.args_end = inside.size();
        return use;
    }
    return std::nullopt; // a longer path, or tokens rustc itself refuses
}

std::optional<Use> macro_use(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    bool leading = is_path_sep(arena, nodes, at);
    if (leading) {
        // `a::corvane` and `T>::corvane` continue another path.
        if (at > 0) {
            // In `return ::corvane::cfg!(…)` the word before is a keyword, so the path starts
            // afresh; after an ordinary name it would be the rest of a longer path.
            NodeId before = nodes[at - 1];
            if (is_ident(arena, before) && !is_keyword(ident_text(arena, before))) return std::nullopt;
            if (is_punct(arena, before, '>')) return std::nullopt;
        }
    } else if (at >= 2 && is_path_sep(arena, nodes, at - 2)) {
        // The scan reaches `corvane` itself after the leading `::` was refused one step earlier.
        // Without this test `a::corvane::cfg!(…)` would be found here as `corvane::cfg!(…)`.
        return std::nullopt;
    }
    std::optional<std::size_t> name = crate_path(arena, nodes, at);
    // A bare path is not a use: the `!` and the group must follow it. With `corvane` at 0 the name
    // is at 3, `!` at 4, the group at 5, and last is 6.
    if (!name || *name + 2 >= nodes.size()) return std::nullopt;
    if (!is_punct(arena, nodes[*name + 1], '!') || !is_group(arena, nodes[*name + 2])) return std::nullopt;
    Use use;
    use.form = Form::Macro;
    use.first = at;
    use.last = *name + 3;
    use.name_node = nodes[*name];
    use.name = ident_text(arena, use.name_node);
    use.path_first = nodes[at];
    use.path = leading ? "::corvane::" : "corvane::";
    use.path += ident_shown(arena, use.name_node);
    use.holder = nodes[*name + 2];
    use.args_begin = 0;
    use.args_end = arena.node(use.holder).len;
    return use;
}

} // namespace

std::vector<NodeId> children(const Arena& arena, NodeId group) {
    std::span<const NodeId> c = arena.children(arena.node(group));
    return {c.begin(), c.end()};
}

// A stream's trees come in two runs, head then tail, joined here in that order; a stream the arena
// has no view of gives an empty list.
std::vector<NodeId> top_level(const Arena& arena, cv_stream stream) {
    std::vector<NodeId> out;
    if (auto view = arena.view(stream)) {
        out.assign(view->head.begin(), view->head.end());
        out.insert(out.end(), view->tail.begin(), view->tail.end());
    }
    return out;
}

// An unknown name fails both this test and is_macro_name, so a false here does not mean the name
// is a call macro.
bool is_attribute_name(std::string_view name) {
    std::optional<cv_macro> m = macros::find(name);
    return m && macros::of(*m).is_attribute();
}

bool is_macro_name(std::string_view name) {
    std::optional<cv_macro> m = macros::find(name);
    return m && !macros::of(*m).is_attribute();
}

// at must be inside nodes. A `:` is a candidate because a macro path may begin with `::`; the
// second colon of a pair goes the same way and fails in crate_path.
std::optional<Use> use_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    const host::Node& n = arena.node(nodes[at]);
    if (n.kind == CV_PUNCT && n.ch == '#')
        return is_outer_attribute(arena, nodes, at) ? attribute_use(arena, nodes, at) : std::nullopt;
    if ((n.kind == CV_IDENT && is_word(arena, nodes[at], "corvane")) || (n.kind == CV_PUNCT && n.ch == ':'))
        return macro_use(arena, nodes, at);
    return std::nullopt;
}

// Gives one Use for each corvane attribute in the list. They share first and last, those of the
// whole `#[cfg_attr(…)]`, and are told apart by path_first and call_last.
std::vector<Use> cfg_attr_uses(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    std::vector<Use> found;
    if (!is_outer_attribute(arena, nodes, at)) return found;
    std::vector<NodeId> attribute = children(arena, nodes[at + 1]);
    if (attribute.size() != 2 || !is_word(arena, attribute[0], "cfg_attr") ||
        arena.node(attribute[1]).kind != CV_GROUP_PAREN)
        return found;
    NodeId list = attribute[1];
    std::vector<NodeId> inside = children(arena, list);
    // The attributes after the predicate, separated by commas.
    std::size_t begin = 0;
    // The first part is the predicate and is skipped. Commas inside `all(a, b)` are within a
    // group, so they do not split it.
    bool predicate = true;
    // Runs one step past the end so that the last part is closed without a trailing comma. With
    // one, the last part is empty and crate_path refuses it.
    for (std::size_t i = 0; i <= inside.size(); ++i) {
        if (i < inside.size() && !is_punct(arena, inside[i], ',')) continue;
        std::span<const NodeId> part(inside.data() + begin, i - begin);
        std::size_t part_begin = begin;
        begin = i + 1;
        if (predicate) {
            predicate = false;
            continue;
        }
        std::optional<std::size_t> name = crate_path(arena, part, 0);
        if (!name) continue;
        Use use;
        use.form = Form::Attribute;
        use.first = at;
        use.last = at + 2;
        use.in_cfg_attr = true;
        use.name_node = part[*name];
        use.name = ident_text(arena, use.name_node);
        use.path_first = part[0];
        use.path = (is_path_sep(arena, part, 0) ? "::corvane::" : "corvane::") + ident_shown(arena, use.name_node);
        use.call_last = part.back();
        std::size_t rest = *name + 1;
        if (rest == part.size()) {
            found.push_back(std::move(use));
        } else if (rest + 1 == part.size() && is_group(arena, part[rest]) &&
                   arena.node(part[rest]).kind != CV_GROUP_NONE) {
            use.holder = part[rest];
            use.args_end = arena.node(part[rest]).len;
            found.push_back(std::move(use));
        } else if (is_punct(arena, part[rest], '=') && !is_joint(arena, part[rest])) {
            use.key_value = true;
            use.equals = part[rest];
            use.holder = list;
            // rest counts from the start of the part, but the holder is the whole list, so
            // part_begin is added. In `cfg_attr(test, corvane::since = "1.34")` the part begins at
            // 2 and `=` is its tree 4, giving arguments from 7 to 8.
            use.args_begin = part_begin + rest + 1;
            use.args_end = part_begin + part.size();
            found.push_back(std::move(use));
        }
    }
    return found;
}

std::vector<Use> find(const Arena& arena, std::span<const NodeId> nodes) {
    std::vector<Use> found;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (std::optional<Use> use = use_at(arena, nodes, i)) {
            // last is past the use and the loop adds one, so the scan goes on right after it. The
            // trees of a use are thus not matched a second time, and the results stay ordered by
            // first, which for_each relies on.
            i = use->last - 1;
            found.push_back(std::move(*use));
        } else if (std::vector<Use> conditional = cfg_attr_uses(arena, nodes, i); !conditional.empty()) {
            i = conditional.back().last - 1;
            for (Use& u : conditional)
                found.push_back(std::move(u));
        }
    }
    return found;
}

// The range is over the children of holder, not the sequence the use stands in. Node id 0 means
// there is no holder.
std::vector<NodeId> arguments(const Arena& arena, const Use& use) {
    if (!use.holder) return {};
    std::span<const NodeId> c = arena.children(arena.node(use.holder));
    return {c.begin() + use.args_begin, c.begin() + use.args_end};
}

bool has_metavariable(const Arena& arena, std::span<const NodeId> nodes) {
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack. The
    // order of the visit is of no matter, as one `$` settles the answer.
    std::vector<NodeId> pending(nodes.begin(), nodes.end());
    while (!pending.empty()) {
        NodeId id = pending.back();
        pending.pop_back();
        const host::Node& n = arena.node(id);
        if (n.kind == CV_PUNCT && n.ch == '$') return true;
        if (n.kind <= CV_GROUP_NONE) {
            std::span<const NodeId> c = arena.children(n);
            pending.insert(pending.end(), c.begin(), c.end());
        }
    }
    return false;
}

bool is_macro_definition(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    if (!is_group(arena, nodes[at])) return false;
    // Each shape is recognised by looking back from the group, with at tested first so that the
    // lookups stay within the sequence.
    if (at >= 3 && is_word(arena, nodes[at - 3], "macro_rules") && is_punct(arena, nodes[at - 2], '!') &&
        is_ident(arena, nodes[at - 1]))
        return true;
    // The first group after `macro name`: its parameters, or its body when it has no parameter
    // list.
    if (at >= 2 && is_word(arena, nodes[at - 2], "macro") && is_ident(arena, nodes[at - 1])) return true;
    // The body that follows the parameter list, as in `macro name(…) { … }`.
    return at >= 3 && is_word(arena, nodes[at - 3], "macro") && is_ident(arena, nodes[at - 2]) &&
           arena.node(nodes[at - 1]).kind == CV_GROUP_PAREN;
}

// An inner attribute `#![…]` does not match, because a `!` stands between the `#` and the bracket
// group.
bool is_outer_attribute(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    return at + 1 < nodes.size() && is_punct(arena, nodes[at], '#') &&
           arena.node(nodes[at + 1]).kind == CV_GROUP_BRACKET;
}

// Steps back two trees at a time, the `#` and its bracket group, until the pair before is not an
// attribute.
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

// Scans forward with two pieces of state: the depth of open `<`, and whether an initialiser has
// begun. A brace group ends the item only outside both, so the braces of `Foo<{ N }>` and of
// `const A: S = S { x: 1 };` are passed over. A `;` inside a group, as in `[u8; 4]`, is not seen
// at this level.
std::size_t item_end(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    int angles = 0;
    bool initialised = false; // past a top-level `=`: only a `;` ends it now
    for (std::size_t j = at; j < nodes.size(); ++j) {
        const host::Node& n = arena.node(nodes[j]);
        bool after_joint = j > at && is_joint(arena, nodes[j - 1]);
        if (n.kind == CV_PUNCT) {
            char c = static_cast<char>(n.ch);
            if (c == ';') return j + 1;
            // In an initialiser `<` may be a comparison, so angles are no longer counted.
            if (initialised) continue;
            if (c == '<') {
                ++angles;
            } else if (c == '>' &&
                       !(after_joint && (is_punct(arena, nodes[j - 1], '-') || is_punct(arena, nodes[j - 1], '=')))) {
                // The `>` of `->` and `=>` is kept out by the condition above; a stray `>` must
                // not take the depth below zero.
                if (angles > 0) --angles;
            } else if (c == '=' && angles == 0 && n.spacing == CV_ALONE && !after_joint) {
                // A default such as `struct S<T = u8> { … }` sets nothing, since its `=` is inside
                // angles; nor does the `=` that ends `==` or `<=`.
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

// In `#[a] #[corvane::since(1.34)] #[b] fn f() {}` the use is trees 2 to 4, first is 0 and end is
// 10. nodes gets trees 0 to 2 and 4 to 10: both other attributes and the function, without the
// use.
Item item_of(const Arena& arena, std::span<const NodeId> sequence, const Use& use) {
    Item item;
    item.first = attributes_start(arena, sequence, use.first);
    // The attributes after the use are stepped over first, because item_end expects the item's own
    // first token.
    item.end = item_end(arena, sequence, attributes_end(arena, sequence, use.last));
    item.nodes.assign(sequence.begin() + item.first, sequence.begin() + use.first);
    item.nodes.insert(item.nodes.end(), sequence.begin() + use.last, sequence.begin() + item.end);
    return item;
}

} // namespace corvane::cli::uses
