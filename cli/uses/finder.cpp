/*
 * Recognizes uses of the crate's macros in one sequence of token trees, and tells which groups are
 * macro definitions or tokens that are not code. `find` goes through the sequence, tries `use_at`
 * at each tree it reaches and then `cfg_attr_uses`, and jumps past whatever either one took. Both
 * resolve the path with `crate_path` against the names in scope and fill a `Use`, whose arguments
 * are a holder group and a range of indexes in it, not copies. The positions of a use count in the
 * outer sequence, those of its arguments in the holder.
 */
#include "uses/finder.hpp"

#include "keywords.hpp"
#include "use.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::uses {

using namespace tokens;

namespace {

// Words after which a `::` starts a new path rather than continuing one, and
// before which a `!` is no macro's: every keyword but a path's segments, and
// `try`, which 2015 code calls as the macro `try!(…)`.
bool is_keyword(std::string_view w) {
    const keywords::Keyword* k = keywords::find(w);
    return k && !(k->traits & keywords::kPathSegment) && w != "try";
}

// The text of a raw identifier lacks its `r#`, which is put back so that the path shows as
// written.
std::string ident_shown(const Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    std::string s = n.raw ? "r#" : "";
    s.append(n.text, n.len);
    return s;
}

struct CratePath {
    std::size_t name = 0; // the index of the last segment
    std::string_view macro;
    std::string crate; // as written, `corvane` or `cv`; empty for an import
    std::string shown; // the whole path as written
};

// `corvane :: NAME` (or the crate by another name) from nodes[at], with an
// optional leading `::`, or a single-segment path that names an imported
// macro.
std::optional<CratePath> crate_path(const Arena& arena, std::span<const NodeId> nodes, std::size_t at,
                                    const Names& names, Form form) {
    bool leading = is_path_sep(arena, nodes, at);
    // A `::` is two trees. In `::corvane::since` the trees 0 and 1 are the leading `::`, so `j` is
    // 2 and the macro's name is at `j + 3`, which is 5.
    std::size_t j = leading ? at + 2 : at;
    if (j >= nodes.size() || !is_ident(arena, nodes[j]) || arena.node(nodes[j]).raw) return std::nullopt;
    std::string_view first = ident_text(arena, nodes[j]);
    if (j + 3 < nodes.size() && is_path_sep(arena, nodes, j + 1) && is_ident(arena, nodes[j + 3])) {
        // Only the crate's own name is in the extern prelude that `::` reads.
        if (leading ? !names.is_extern(first) : !names.is_crate(first)) return std::nullopt;
        CratePath p{j + 3, ident_text(arena, nodes[j + 3]), std::string(first), {}};
        p.shown = (leading ? "::" : "") + p.crate + "::" + ident_shown(arena, nodes[j + 3]);
        return p;
    }
    // An imported macro is named by a single bare word, so a `::` on either side rules it out.
    if (leading || is_path_sep(arena, nodes, j + 1)) return std::nullopt;
    std::optional<std::string_view> imported = names.macro(first);
    // The built-in names are barred only for attributes: a bare `cfg!(…)` still goes by the
    // import.
    if (!imported || (form == Form::Attribute && is_builtin_attribute(first))) return std::nullopt;
    // `macro` takes the name the import stands for, `shown` the word in the source; the two may
    // differ.
    return CratePath{j, *imported, {}, std::string(first)};
}

// `at` and `path.name` count in `nodes`, the sequence the path stands in: for an attribute that is
// the inside of its brackets, not the sequence of the use.
void name_use(Use& use, std::span<const NodeId> nodes, std::size_t at, CratePath path) {
    use.name_node = nodes[path.name];
    use.name = path.macro;
    use.crate = std::move(path.crate);
    use.path = std::move(path.shown);
    use.path_first = nodes[at];
}

std::optional<Use> attribute_use(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, const Names& names,
                                 bool inner) {
    // The caller has checked the shape: `#` and the group for an outer attribute, with a `!`
    // between them for an inner one. Hence the group is at + 1 or + 2, and `last` one past it.
    NodeId group = nodes[at + (inner ? 2 : 1)];
    // Read where the arena keeps them: most attributes are no use.
    std::span<const NodeId> inside = arena.children(arena.node(group));
    std::optional<CratePath> path = crate_path(arena, inside, 0, names, Form::Attribute);
    if (!path) return std::nullopt;
    std::size_t name = path->name;
    Use use;
    use.form = Form::Attribute;
    use.first = at;
    use.last = at + (inner ? 3 : 2);
    use.inner = inner;
    name_use(use, inside, 0, std::move(*path));
    std::size_t rest = name + 1;
    // With nothing after the path, `holder` stays 0, the mark of a use without arguments.
    if (rest == inside.size()) return use;
    // The group must be the last tree and have delimiters written in the source.
    if (rest + 1 == inside.size() && is_group(arena, inside[rest]) && arena.node(inside[rest]).kind != CV_GROUP_NONE) {
        use.holder = inside[rest];
        use.args_begin = 0;
        use.args_end = arena.node(inside[rest]).len;
        return use;
    }
    // A joint `=` is the start of a longer operator such as `==`. Here the holder is the
    // attribute's own bracket group: in `#[corvane::since = "1.34"]` the `=` is tree 4, so the
    // arguments run from 5 to 6.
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

std::optional<Use> macro_use(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, const Names& names) {
    bool leading = is_path_sep(arena, nodes, at);
    if (leading) {
        // `a::corvane` and `T>::corvane` continue another path.
        if (at > 0) {
            NodeId before = nodes[at - 1];
            // After a keyword the `::` starts a path of its own, as in `return
            // ::corvane::cfg!(…)`.
            if (is_ident(arena, before) && !is_keyword(word_text(arena, before))) return std::nullopt;
            if (is_punct(arena, before, '>')) return std::nullopt;
        }
    } else if (at >= 2 && is_path_sep(arena, nodes, at - 2)) {
        return std::nullopt;
    }
    // A word that no `::` follows is a call only when `!` and a group do:
    // most words are not, and their names are not looked up.
    if (!leading && !is_path_sep(arena, nodes, at + 1) &&
        !(at + 2 < nodes.size() && is_punct(arena, nodes[at + 1], '!') && is_group(arena, nodes[at + 2])))
        return std::nullopt;
    std::optional<CratePath> path = crate_path(arena, nodes, at, names, Form::Macro);
    // Two trees must follow the name, the `!` and the group. In `corvane::cfg!(…)` the name is
    // tree 3 and the group 5, which makes `last` 6.
    if (!path || path->name + 2 >= nodes.size()) return std::nullopt;
    std::size_t name = path->name;
    if (!is_punct(arena, nodes[name + 1], '!') || !is_group(arena, nodes[name + 2])) return std::nullopt;
    // A macro's arm or a method named like the macro is not a call.
    if (at > 0 && !leading && (is_punct(arena, nodes[at - 1], '.') || is_punct(arena, nodes[at - 1], '$')))
        return std::nullopt;
    Use use;
    use.form = Form::Macro;
    use.first = at;
    use.last = name + 3;
    name_use(use, nodes, at, std::move(*path));
    use.holder = nodes[name + 2];
    use.args_begin = 0;
    use.args_end = arena.node(use.holder).len;
    return use;
}

} // namespace

std::vector<NodeId> children(const Arena& arena, NodeId group) {
    std::span<const NodeId> c = arena.children(arena.node(group));
    return {c.begin(), c.end()};
}

std::vector<NodeId> top_level(const Arena& arena, cv_stream stream) {
    std::vector<NodeId> out;
    // The arena gives a stream as two runs, joined here head first; without a view the result is
    // empty.
    if (auto view = arena.view(stream)) {
        out.assign(view->head.begin(), view->head.end());
        out.insert(out.end(), view->tail.begin(), view->tail.end());
    }
    return out;
}

bool is_builtin_attribute(std::string_view name) { return name == "stable" || name == "cfg"; }

// The kind of the first tree decides which form is tried. `at` must be within `nodes`, as it is
// read unchecked.
std::optional<Use> use_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, const Names& names) {
    const host::Node& n = arena.node(nodes[at]);
    if (n.kind == CV_PUNCT && n.ch == '#') {
        if (is_outer_attribute(arena, nodes, at)) return attribute_use(arena, nodes, at, names, false);
        if (is_inner_attribute(arena, nodes, at)) return attribute_use(arena, nodes, at, names, true);
        return std::nullopt;
    }
    if (n.kind == CV_IDENT || (n.kind == CV_PUNCT && n.ch == ':')) return macro_use(arena, nodes, at, names);
    return std::nullopt;
}

namespace {

// The uses in the list of a `cfg_attr` (the trees of `list`), those of a
// `cfg_attr` nested in it included: they all come with the attribute at
// nodes[at].
void cfg_attr_list_uses(const Arena& arena, NodeId list, std::size_t at, const Names& names, std::vector<Use>& found) {
    std::vector<NodeId> inside = children(arena, list);
    // The attributes after the predicate, separated by commas.
    std::size_t begin = 0;
    bool predicate = true;
    // The step at `inside.size()` closes the last piece, which has no comma after it. A trailing
    // comma leaves an empty piece, which names no path and is dropped.
    for (std::size_t i = 0; i <= inside.size(); ++i) {
        if (i < inside.size() && !is_punct(arena, inside[i], ',')) continue;
        std::span<const NodeId> part(inside.data() + begin, i - begin);
        std::size_t part_begin = begin;
        begin = i + 1;
        // The first piece is the condition, never an attribute, so it is passed over even if it
        // looks like a path of the crate.
        if (predicate) {
            predicate = false;
            continue;
        }
        if (part.size() == 2 && is_word(arena, part[0], "cfg_attr") && arena.node(part[1]).kind == CV_GROUP_PAREN) {
            // `at` is handed down unchanged, so a use at any depth points to the outermost
            // attribute.
            cfg_attr_list_uses(arena, part[1], at, names, found);
            continue;
        }
        std::optional<CratePath> path = crate_path(arena, part, 0, names, Form::Attribute);
        if (!path) continue;
        std::size_t name = path->name;
        Use use;
        use.form = Form::Attribute;
        use.first = at;
        // Every use of one `cfg_attr` spans the whole attribute, `#` and group; `find` relies on
        // this to skip it once.
        use.last = at + 2;
        use.in_cfg_attr = true;
        name_use(use, part, 0, std::move(*path));
        use.call_last = part.back();
        std::size_t rest = name + 1;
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
            // The holder is the whole list, so indexes in the piece are shifted by `part_begin`.
            // In `(unix, corvane::since = "1.34")` the piece begins at 2 and its `=` is at 4 in
            // it, so the arguments run from 7 to 8.
            use.args_begin = part_begin + rest + 1;
            use.args_end = part_begin + part.size();
            found.push_back(std::move(use));
        }
    }
}

} // namespace

std::vector<Use> cfg_attr_uses(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, const Names& names) {
    std::vector<Use> found;
    // Only an outer attribute is read here, and its brackets must hold exactly `cfg_attr` and a
    // parenthesized list.
    if (!is_outer_attribute(arena, nodes, at)) return found;
    std::vector<NodeId> attribute = children(arena, nodes[at + 1]);
    if (attribute.size() != 2 || !is_word(arena, attribute[0], "cfg_attr") ||
        arena.node(attribute[1]).kind != CV_GROUP_PAREN)
        return found;
    cfg_attr_list_uses(arena, attribute[1], at, names, found);
    return found;
}

std::vector<Use> find(const Arena& arena, std::span<const NodeId> nodes, const Names& names) {
    std::vector<Use> found;
    std::optional<std::size_t> written; // where the last use not made by a `cfg_attr` begins
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (std::optional<Use> use = use_at(arena, nodes, i, names)) {
            // The use is first when the last written one begins before this run of attributes.
            // With two on one fn at 0 and 2, the run starts at 0, and 0 < 0 fails for the second.
            use->first_in_run = !written || *written < attributes_start(arena, nodes, i);
            written = i;
            // One short of the end, as the loop adds one.
            i = use->last - 1;
            found.push_back(std::move(*use));
        } else if (std::vector<Use> conditional = cfg_attr_uses(arena, nodes, i, names); !conditional.empty()) {
            // The uses share one `last`, so any of them gives the end. `written` is left alone, so
            // that they do not take the first place from a written use after them.
            i = conditional.back().last - 1;
            for (Use& u : conditional)
                found.push_back(std::move(u));
        }
    }
    return found;
}

Context::Holder Context::holder() const {
    // Goes outward from the innermost group and stops at the first with a head. The head's `first`
    // and `last` are indexes in that group's sequence, turned into nodes here; with no such group
    // the result is all zero.
    for (const Group* g = group; g; g = g->outer)
        if (std::optional<places::Head> head = places::holder(*g->around, g->at, g->holds))
            return {g->nodes[head->first], g->nodes[head->last], g->nodes, head->first};
    return {};
}

bool has_metavariable(const Arena& arena, std::span<const NodeId> nodes) {
    // A stack of trees still to look at takes the place of recursion; the order does not matter,
    // as one `$` anywhere settles it.
    std::vector<NodeId> pending(nodes.begin(), nodes.end());
    while (!pending.empty()) {
        NodeId id = pending.back();
        pending.pop_back();
        const host::Node& n = arena.node(id);
        if (n.kind == CV_PUNCT && n.ch == '$') return true;
        // The group kinds come first in the enum, with `CV_GROUP_NONE` the last of them, so this
        // comparison takes in groups without delimiters too.
        if (n.kind <= CV_GROUP_NONE) {
            std::span<const NodeId> c = arena.children(n);
            pending.insert(pending.end(), c.begin(), c.end());
        }
    }
    return false;
}

bool is_macro_definition(const Arena& arena, std::span<const NodeId> nodes, std::size_t at) {
    if (!is_group(arena, nodes[at])) return false;
    if (at >= 3 && is_word(arena, nodes[at - 3], "macro_rules") && is_punct(arena, nodes[at - 2], '!') &&
        is_ident(arena, nodes[at - 1]))
        return true;
    // Takes both `macro name { … }` and the parameters in `macro name(…) { … }`; the body of the
    // latter, which has the parentheses before it, is left to the test below.
    if (at >= 2 && is_word(arena, nodes[at - 2], "macro") && is_ident(arena, nodes[at - 1])) return true;
    return at >= 3 && is_word(arena, nodes[at - 3], "macro") && is_ident(arena, nodes[at - 2]) &&
           arena.node(nodes[at - 1]).kind == CV_GROUP_PAREN;
}

namespace {

// The standard library's macros whose input is expressions (after a format
// string, for some): a use in them is code where it stands.
constexpr std::string_view kExpressionMacros[] = {
    "assert", "assert_eq", "assert_ne", "debug_assert", "debug_assert_eq", "debug_assert_ne",
    "dbg",    "eprint",    "eprintln",  "format",       "format_args",     "matches",
    "panic",  "print",     "println",   "todo",         "unimplemented",   "unreachable",
    "vec",    "write",     "writeln",
};

bool reads_expressions(const Arena& arena, std::span<const NodeId> nodes, std::size_t name) {
    std::string_view called = ident_text(arena, nodes[name]);
    bool listed = false;
    for (std::string_view m : kExpressionMacros)
        listed = listed || m == called;
    if (!listed) return false;
    // `println!`, or `std::println!` and its kin; another path names another macro.
    if (name < 2 || !is_path_sep(arena, nodes, name - 2)) return true;
    // A `::` with no word before it has no root to check, and the guard keeps the index from going
    // below zero.
    if (name < 3 || !is_ident(arena, nodes[name - 3])) return false;
    std::string_view root = ident_text(arena, nodes[name - 3]);
    bool rooted = root == "std" || root == "core" || root == "alloc";
    // The root must begin the path. In `std::println` the name is tree 3 and nothing can stand
    // before `std`; in `a::std::println` it is tree 6, and the `::` at 1 rules it out.
    return rooted && (name < 5 || !is_path_sep(arena, nodes, name - 5));
}

} // namespace

std::string Opaque::reason() const {
    switch (kind) {
    case Kind::Code: break;
    case Kind::MacroInput:
        return "it stands in the input of `" + std::string(macro) +
               "!`, whose tokens are the macro's to make what it likes of";
    case Kind::Matcher: return "it stands in a macro's matcher, a pattern of tokens that is not code";
    }
    return {};
}

Opaque opaque_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, bool in_definition) {
    NodeId id = nodes[at];
    // A tree that is no group has nothing inside to judge, and counts as code.
    if (!is_group(arena, id)) return {};
    // `name!(…)`; `if !(…)` and the like negate.
    if (at >= 2 && is_punct(arena, nodes[at - 1], '!') && !is_joint(arena, nodes[at - 1]) &&
        is_ident(arena, nodes[at - 2]) && !is_keyword(word_text(arena, nodes[at - 2])) &&
        !is_word(arena, nodes[at - 2], "macro_rules")) {
        if (reads_expressions(arena, nodes, at - 2)) return {};
        return {Opaque::Kind::MacroInput, ident_text(arena, nodes[at - 2])};
    }
    // A rule's matcher, `(…) => { … }`, and the matcher of `macro name(…) { … }`.
    bool rule = in_definition && at + 2 < nodes.size() && is_punct(arena, nodes[at + 1], '=') &&
                is_joint(arena, nodes[at + 1]) && is_punct(arena, nodes[at + 2], '>');
    bool macro_matcher = arena.node(id).kind == CV_GROUP_PAREN && at >= 2 && is_word(arena, nodes[at - 2], "macro") &&
                         is_ident(arena, nodes[at - 1]);
    // Elsewhere `(a, b) => …` is an arm of a `match`, so a rule is looked for only inside a
    // definition. `macro name(…)` is known by its own words and stands outside the definition it
    // opens, so it is tested without that flag.
    if (rule || macro_matcher) return {Opaque::Kind::Matcher, {}};
    return {};
}

} // namespace corvane::cli::uses
