/*
 * Finds the `cfg` and `cfg_attr` attributes and `cfg!` calls whose predicates use names from the
 * map, and works out the corvane gates that replace them. `migrate` starts a `Migrator`, which
 * walks the token tree one sequence at a time and hands each attribute or call it meets to its
 * handler. A handler parses the predicate into a `Pred` tree, counts its mapped and other leaves,
 * and from those counts picks a pure gate, a `cfg` beside a gate, or no rewrite. Results gather in
 * one `File`: edits recorded as byte ranges of the source, and places left alone with the reason.
 * The source text itself is not changed here.
 */
#include "rewrite/migration.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "uses/finder.hpp"
#include "uses/tokens.hpp"
#include "uses/walk.hpp"

namespace corvane::cli::migration {

namespace {

using host::Arena;
using host::NodeId;
using uses::tokens::ident_text;
using uses::tokens::is_group;
using uses::tokens::is_punct;
using uses::tokens::is_word;

// Deeper predicates than any source writes are left as written.
constexpr std::size_t kMaxDepth = 100;

constexpr std::string_view kNested = "#[corvane::nested]";

// A cfg predicate: `name`, `name = "value"`, `all(…)`, `any(…)`, `not(…)`;
// anything else is `Other`, which migrate never rewrites inside.
struct Pred {
    enum class Kind : std::uint8_t { Name, All, Any, Not, Other } kind = Kind::Other;
    std::string name; // of a bare `name`
    bool mapped = false;
    std::vector<Pred> parts;
    // The tokens as written, from which `text_of` copies a part that keeps its plain `cfg` form.
    std::span<const NodeId> nodes;
};

// Classifies one predicate by its shape alone: a lone identifier is a `Name`, an identifier
// followed by a parenthesis group is `All`, `Any` or `Not`. It does not look inside the group;
// `build` fills `parts`. Every other shape, such as `feature = "x"`, keeps the default `Other`.
Pred parse(const Arena& arena, std::span<const NodeId> nodes, const Map& map, std::size_t depth = 0) {
    Pred p;
    p.nodes = nodes;
    if (nodes.size() == 1 && uses::tokens::is_ident(arena, nodes[0])) {
        p.kind = Pred::Kind::Name;
        p.name = std::string(ident_text(arena, nodes[0]));
        // A raw identifier counts as another cfg even when its text is a key of the map.
        p.mapped = !arena.node(nodes[0]).raw && map.count(p.name) > 0;
        return p;
    }
    // Past the depth limit a group stays `Other`, so it counts as a leaf that is not mapped. This
    // also bounds the recursion of `build` and of every function that later descends through
    // `parts`.
    if (nodes.size() == 2 && uses::tokens::is_ident(arena, nodes[0]) && arena.node(nodes[1]).kind == CV_GROUP_PAREN &&
        depth < kMaxDepth) {
        std::string_view w = ident_text(arena, nodes[0]);
        p.kind = w == "all"   ? Pred::Kind::All
                 : w == "any" ? Pred::Kind::Any
                 : w == "not" ? Pred::Kind::Not
                              : Pred::Kind::Other;
        return p;
    }
    return p;
}

// The predicate with the trees its parts' spans point into (a vector's
// buffer stays put when the vector holding it grows).
struct Predicate {
    std::vector<std::vector<NodeId>> storage;
    Pred root;
};

// Parses a predicate and, for the three combinators, each comma-separated part one level deeper.
// The children of every group go into `keep`, which must live as long as the returned tree, since
// the parts hold spans and not copies.
Pred build(const Arena& arena, std::span<const NodeId> nodes, const Map& map, std::vector<std::vector<NodeId>>& keep,
           std::size_t depth) {
    Pred p = parse(arena, nodes, map, depth);
    if (p.kind == Pred::Kind::Name || p.kind == Pred::Kind::Other) return p;
    keep.push_back(uses::children(arena, nodes[1]));
    // Taken once, before the recursion: the nested calls push onto `keep` too, after which
    // `keep.back()` is another group's list.
    std::span<const NodeId> inside = keep.back();
    for (std::span<const NodeId> part : uses::tokens::comma_separated(arena, inside))
        p.parts.push_back(build(arena, part, map, keep, depth + 1));
    // A `not` with no part or several is no predicate to translate. Turning it into `Other` lets
    // later code take `parts[0]` of a `Not` without checking.
    if (p.kind == Pred::Kind::Not && p.parts.size() != 1) p.kind = Pred::Kind::Other;
    return p;
}

// The root's own span points into the caller's `nodes`, not into `storage`, so the caller's token
// list must outlive the result.
Predicate predicate(const Arena& arena, std::span<const NodeId> nodes, const Map& map) {
    Predicate out;
    out.root = build(arena, nodes, map, out.storage, 0);
    return out;
}

// How many leaves of a predicate the map covers and how many it does not. Callers only ask whether
// each count is zero: no `mapped` means nothing to migrate, no `other` means the whole predicate
// can become a selector.
struct Leaves {
    std::size_t mapped = 0, other = 0;
};
// With `has_a` and `has_b` in the map, `all(unix, any(has_a, has_b))` gives 2 mapped and 1 other.
Leaves leaves(const Pred& p) {
    Leaves l;
    if (p.kind == Pred::Kind::Name) {
        ++(p.mapped ? l.mapped : l.other);
    } else if (p.kind == Pred::Kind::Other) {
        ++l.other;
    } else {
        // `all()` and `any()` are constants, which corvane has no name for.
        if (p.parts.empty()) ++l.other;
        for (const Pred& q : p.parts) {
            Leaves m = leaves(q);
            l.mapped += m.mapped;
            l.other += m.other;
        }
    }
    return l;
}

// Collects the mapped names in order of first appearance, each once: `all(has_a, any(has_b,
// has_a))` gives `has_a`, `has_b`.
void names_of(const Pred& p, std::vector<std::string>& out) {
    if (p.kind == Pred::Kind::Name && p.mapped && std::find(out.begin(), out.end(), p.name) == out.end())
        out.push_back(p.name);
    for (const Pred& q : p.parts)
        names_of(q, out);
}

// A predicate over the build script's cfgs alone, as a selector.
std::string selector(const Pred& p, const Map& map) {
    // Needs a predicate without other leaves: `map.at` throws for a name the map lacks. If `has_a`
    // maps to `since(1.36)` and `has_b` to `since(1.40)`, then `any(not(has_a), has_b)` becomes
    // `any(before(1.36), since(1.40))`.
    switch (p.kind) {
    case Pred::Kind::Name: return map.at(p.name);
    case Pred::Kind::Not: return negated(selector(p.parts[0], map));
    case Pred::Kind::All:
    case Pred::Kind::Any: {
        // An `all` or `any` of one part means that part, so the wrapper is dropped.
        if (p.parts.size() == 1) return selector(p.parts[0], map);
        std::string out = p.kind == Pred::Kind::All ? "all(" : "any(";
        for (std::size_t k = 0; k < p.parts.size(); ++k)
            out += (k ? ", " : "") + selector(p.parts[k], map);
        return out + ")";
    }
    case Pred::Kind::Other: break;
    }
    return {};
}

// `#[corvane::since(1.36)]` for `since(1.36)`: each selector's keyword is an
// attribute of the same name.
std::string gate(const std::string& selector) { return "#[corvane::" + selector + "]"; }

std::string text_of(const Source& source, std::span<const NodeId> nodes) {
    std::optional<Range> r = source.range(nodes);
    return r ? std::string(source.text().substr(r->begin, r->end - r->begin)) : std::string();
}

// A predicate `all(…)` whose parts are each over the build script's cfgs
// alone or over none of them: those, as a cfg predicate and a selector.
struct Split {
    std::string cfg, selector;
};
// With `has_a` mapped to `since(1.36)`, `all(unix, has_a)` splits into the cfg `unix` and the
// selector `since(1.36)`. Only a top-level `all` works, because two attributes on one item must
// both hold for it to stay.
std::optional<Split> split(const Source& source, const Pred& p, const Map& map) {
    if (p.kind != Pred::Kind::All) return std::nullopt;
    std::vector<std::string> others, selectors;
    for (const Pred& q : p.parts) {
        Leaves l = leaves(q);
        // A part that mixes both kinds, such as `any(unix, has_a)`, fits neither list, so the
        // whole split fails.
        if (l.mapped && l.other) return std::nullopt;
        if (l.mapped)
            selectors.push_back(selector(q, map));
        else
            others.push_back(text_of(source, q.nodes));
    }
    // Neither list is empty when this runs from `outer_attribute`: it calls `split` only with
    // leaves of both kinds, and no part that got this far holds both.
    auto joined = [](const std::vector<std::string>& v) {
        if (v.size() == 1) return v[0];
        std::string out = "all(";
        for (std::size_t k = 0; k < v.size(); ++k)
            out += (k ? ", " : "") + v[k];
        return out + ")";
    };
    return Split{joined(others), joined(selectors)};
}

// `cfg!(P)` as a Boolean expression of `cfg!` and `corvane::cfg!`: both
// are constants, so any mixture of cfgs splits.
std::string expression(const Source& source, const Pred& p, const Map& map) {
    // The two pure cases come first and keep the largest uniform subtree in one macro call. What
    // remains has leaves of both kinds, so it is an `all`, `any` or `not`, never a single name.
    // `any(unix, not(has_a))` becomes `(cfg!(unix) || corvane::cfg!(before(1.36)))` when `has_a`
    // maps to `since(1.36)`.
    Leaves l = leaves(p);
    if (!l.mapped) return "cfg!(" + text_of(source, p.nodes) + ")";
    if (!l.other) return "corvane::cfg!(" + selector(p, map) + ")";
    if (p.kind == Pred::Kind::Not) return "!" + expression(source, p.parts[0], map);
    // The parentheses keep the grouping when this stands under a `!` or as an operand of the other
    // operator.
    std::string out = "(";
    for (std::size_t k = 0; k < p.parts.size(); ++k)
        out += (k ? (p.kind == Pred::Kind::All ? " && " : " || ") : "") + expression(source, p.parts[k], map);
    return out + ")";
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// What goes between two attributes written where one stood: a line break and
// the same indentation when it began its line, a space otherwise.
std::string between(std::string_view text, std::size_t at) {
    std::size_t start = patch::line_start(text, at);
    std::string_view indent = text.substr(start, at - start);
    return blank(indent) ? std::string(patch::line_break(text, at)) + std::string(indent) : " ";
}

// Whether an attribute's bracket group acts on the item before a corvane
// attribute below it does: `derive`, `test`, `bench`, or those under
// `cfg_attr`.
bool acts_first(const Arena& arena, NodeId bracket) {
    std::vector<NodeId> inside = uses::children(arena, bracket);
    if (inside.empty()) return false;
    if (is_word(arena, inside[0], "derive") || is_word(arena, inside[0], "test") || is_word(arena, inside[0], "bench"))
        return true;
    if (!is_word(arena, inside[0], "cfg_attr") || inside.size() != 2) return false;
    std::vector<NodeId> list = uses::children(arena, inside[1]);
    std::vector<std::span<const NodeId>> parts = uses::tokens::comma_separated(arena, list);
    // Part 0 is the predicate of the `cfg_attr`; the attributes it adds start at 1.
    for (std::size_t k = 1; k < parts.size(); ++k)
        if (is_word(arena, parts[k][0], "derive") || is_word(arena, parts[k][0], "test") ||
            is_word(arena, parts[k][0], "bench"))
            return true;
    return false;
}

// The item that `#[corvane::nested]` goes on for a gate inside it: the
// nearest function, impl, trait, struct, enum, union, constant, static or
// inline module around the gate.
struct Holder {
    // Where the attribute goes, in bytes: before the first attribute that
    // acts on the item before the macros below it do (a derive must see what
    // the gates leave), or else after the item's attributes, out of the way
    // of the gates rewritten among them.
    std::size_t put = 0;
    bool nested = false; // it has `#[corvane::nested]` already
};

// One token sequence on the walk: the file's top level or the inside of one group, with the
// position reached and what the surroundings say about it. `holder` is empty while no item that
// can take `#[corvane::nested]` is around.
struct Frame {
    std::vector<NodeId> nodes;
    std::size_t at = 0;
    uses::Context context;
    std::optional<Holder> holder;
    // The sequence as the core reads it, made when first needed.
    std::unique_ptr<places::Sequence> read{};
    bool done() const { return at == nodes.size(); }
    const places::Sequence& sequence(const Arena& arena) {
        if (!read) read = std::make_unique<places::Sequence>(arena, nodes);
        return *read;
    }
};

bool is_nested_attribute(const Arena& arena, NodeId bracket) {
    std::vector<NodeId> path = uses::children(arena, bracket);
    // Skips the two colons of a leading `::`. The four tokens that must follow are `corvane`, two
    // colons and `nested`, so an attribute with arguments does not match.
    std::size_t k = path.size() >= 1 && is_punct(arena, path[0], ':') ? 2 : 0;
    return path.size() == k + 4 && is_word(arena, path[k], "corvane") &&
           uses::tokens::is_path_sep(arena, path, k + 1) && is_word(arena, path[k + 3], "nested");
}

// Walks one file and gathers its rewrites. It keeps references to the arena, source and map, which
// must outlive it, and `run` moves the result out, so an instance serves for one run.
class Migrator {
public:
    Migrator(const Arena& arena, const Source& source, const Map& map) : arena_(arena), source_(source), map_(map) {}

    File run() {
        Walk<Frame> walk(Frame{source_.top(), 0, uses::Context{}, std::nullopt});
        walk.run([&](Frame& f) { return step(f); }, [](const Frame&) {});
        std::sort(out_.rewrites.begin(), out_.rewrites.end(),
                  [](const Rewrite& a, const Rewrite& b) { return a.where.begin < b.where.begin; });
        std::sort(out_.left.begin(), out_.left.end(),
                  [](const Left& a, const Left& b) { return a.where.begin < b.where.begin; });
        return std::move(out_);
    }

private:
    const Arena& arena_;
    const Source& source_;
    const Map& map_;
    File out_;
    // Keyed by `Holder::put`. Frames copy their holder, and its `nested` flag tells only what the
    // source already has, so this set is what stops a second gate in the same item from adding the
    // attribute again.
    std::set<std::size_t> holders_; // those given `#[corvane::nested]`

    std::string text(Range r) const { return std::string(source_.text().substr(r.begin, r.end - r.begin)); }

    void leave(Range where, std::string why, const Pred& p) {
        Left l{where, std::move(why), {}};
        names_of(p, l.cfgs);
        out_.left.push_back(std::move(l));
    }

    // Advances through a frame until it meets a group to enter, which it returns as a new frame,
    // or the end. Attributes and `cfg!` calls are consumed whole, so their groups are not entered
    // as sequences of their own.
    std::optional<Frame> step(Frame& f) {
        while (!f.done()) {
            std::size_t at = f.at;
            std::span<const NodeId> nodes(f.nodes);
            if (uses::is_inner_attribute(arena_, nodes, at)) {
                inner_attribute(nodes, at);
                f.at = at + 3;
                continue;
            }
            if (uses::is_outer_attribute(arena_, nodes, at)) {
                outer_attribute(f.sequence(arena_), nodes, at, f.context, f.holder);
                f.at = at + 2;
                continue;
            }
            if (at + 2 < nodes.size() && is_word(arena_, nodes[at], "cfg") && is_punct(arena_, nodes[at + 1], '!') &&
                is_group(arena_, nodes[at + 2])) {
                cfg_call(nodes, at, f.context);
                f.at = at + 3;
                continue;
            }
            // Moved past the group before it is returned, so that the walk resumes behind it when
            // it comes back to this frame.
            ++f.at;
            if (!is_group(arena_, nodes[at])) continue;
            uses::Context context;
            context.in_definition = f.context.in_definition || uses::is_macro_definition(arena_, nodes, at);
            // The outermost reason is kept: once a sequence is opaque, everything inside it is
            // opaque for the same cause.
            context.opaque =
                f.context.opaque ? f.context.opaque : uses::opaque_at(arena_, nodes, at, f.context.in_definition);
            context.place = extent::may_hold_nodes(f.context.place)
                                ? places::inside(f.sequence(arena_), at, f.context.place)
                                : extent::Holds::Other;
            // The innermost item around holds the gates inside; one that an
            // item around it already decides with `#[corvane::nested]` needs
            // none of its own.
            std::optional<Holder> holder = f.holder;
            if (std::optional<Holder> item = holder_of(f.sequence(arena_), nodes, at, f.context.place)) {
                // An item inherits the flag from the items around it, so a `#[corvane::nested]` in
                // the source covers holders at any depth below.
                item->nested = item->nested || (holder && holder->nested);
                holder = item;
            }
            return Frame{uses::children(arena_, nodes[at]), 0, context, holder};
        }
        return std::nullopt;
    }

    // The item whose group nodes[at] is, when `#[corvane::nested]` may stand
    // on it (as the use finder reads it), with where the attribute goes.
    std::optional<Holder> holder_of(const places::Sequence& sequence, std::span<const NodeId> nodes, std::size_t at,
                                    extent::Holds place) const {
        std::optional<places::Head> head = places::holder(sequence, at, place);
        if (!head) return std::nullopt;
        Holder h;
        std::optional<std::size_t> acting;
        // Attributes take two tokens each, `#` and the bracket group, hence the step. Only the
        // first acting one counts: for `#[doc(hidden)] #[derive(Debug)] struct S { … }` the
        // attribute goes right before the `derive`.
        for (std::size_t k = uses::attributes_start(arena_, nodes, head->first); k < head->first; k += 2) {
            h.nested = h.nested || is_nested_attribute(arena_, nodes[k + 1]);
            if (!acting && acts_first(arena_, nodes[k + 1])) acting = k;
        }
        std::optional<Range> r = source_.range(nodes[acting.value_or(head->first)]);
        if (!r) return std::nullopt;
        h.put = r->begin;
        return h;
    }

    // Why an attribute in this context is not rewritten, if it is not.
    std::optional<std::string> unreachable(const uses::Context& context) const {
        if (context.in_definition)
            return "it stands in a `macro_rules!` definition, whose tokens are decided where the macro is called";
        if (context.opaque) return context.opaque.reason();
        return std::nullopt;
    }

    // Never rewrites: an inner `cfg` or `cfg_attr` that uses a mapped name is recorded as left,
    // and other inner attributes are passed over silently.
    void inner_attribute(std::span<const NodeId> nodes, std::size_t at) {
        std::vector<NodeId> inside = uses::children(arena_, nodes[at + 2]);
        if (inside.size() != 2 || !(is_word(arena_, inside[0], "cfg") || is_word(arena_, inside[0], "cfg_attr")))
            return;
        std::vector<NodeId> list = uses::children(arena_, inside[1]);
        std::vector<std::span<const NodeId>> parts = uses::tokens::comma_separated(arena_, list);
        if (parts.empty()) return;
        Predicate p = predicate(arena_, parts[0], map_);
        if (!leaves(p.root).mapped) return;
        std::optional<Range> r = source_.range(nodes.subspan(at, 3));
        if (r)
            leave(*r,
                  "it is an inner attribute (`#![…]`), and rustc runs no attribute macro there: corvane's gates "
                  "stand on items",
                  p.root);
    }

    // Turns one `#[cfg(…)]` or `#[cfg_attr(…)]` into a gate. Attributes without a mapped name
    // return silently, and those that cannot be moved are recorded with `leave`. All those
    // refusals come before any edit is built, so an attribute left as written adds no
    // `#[corvane::nested]` to its holder.
    void outer_attribute(const places::Sequence& sequence, std::span<const NodeId> nodes, std::size_t at,
                         const uses::Context& context, const std::optional<Holder>& holder) {
        std::vector<NodeId> inside = uses::children(arena_, nodes[at + 1]);
        if (inside.size() != 2 || arena_.node(inside[1]).kind != CV_GROUP_PAREN) return;
        bool is_cfg = is_word(arena_, inside[0], "cfg");
        if (!is_cfg && !is_word(arena_, inside[0], "cfg_attr")) return;
        std::vector<NodeId> list = uses::children(arena_, inside[1]);
        std::vector<std::span<const NodeId>> parts = uses::tokens::comma_separated(arena_, list);
        if (parts.empty()) return;
        if (is_cfg && parts.size() != 1) return;
        Predicate p = predicate(arena_, parts[0], map_);
        Leaves l = leaves(p.root);
        if (!l.mapped) return;
        std::optional<Range> whole = source_.range(nodes.subspan(at, 2));
        if (!whole) return;
        if (std::optional<std::string> why = unreachable(context)) return leave(*whole, *why, p.root);
        std::size_t first = uses::attributes_start(arena_, nodes, at);
        std::size_t next = uses::attributes_end(arena_, nodes, at);
        extent::Place target = places::target(sequence, at, context.place);
        if (target == extent::Place::FileModule)
            return leave(*whole,
                         "it stands on an out-of-line module (`mod name;`), where rustc runs no attribute macro on "
                         "stable compilers",
                         p.root);
        // A gate on an item works as an attribute macro by itself. On anything smaller it needs
        // `#[corvane::nested]` on an item around it, which the checks below make sure can be had.
        bool in_item = target != extent::Place::Item;
        if (in_item && (target == extent::Place::None || !places::nested_decides(sequence, at, context.place)))
            return leave(*whole, "it stands where migrate cannot tell what it is written on", p.root);
        if (in_item && !holder)
            return leave(*whole,
                         "it stands inside an item that `#[corvane::nested]` cannot stand on (a function, impl, "
                         "trait, struct, enum, union, constant, static or inline module holds the gates it decides)",
                         p.root);
        if (next < nodes.size() && is_word(arena_, nodes[next], "macro_rules"))
            return leave(*whole,
                         "it stands on a `macro_rules!`, which rustc does not let an attribute macro's expansion "
                         "define for paths to it",
                         p.root);
        std::string selector_text, cfg_text;
        if (!l.other) {
            selector_text = selector(p.root, map_);
        } else if (std::optional<Split> s = split(source_, p.root, map_)) {
            selector_text = s->selector;
            cfg_text = s->cfg;
        } else {
            return leave(*whole,
                         "its predicate joins a release cfg with another cfg in a way that no `cfg` beside a "
                         "corvane gate says (only `all(…)` of the two kinds splits)",
                         p.root);
        }
        Rewrite r{*whole, text(*whole), "", selector_text, {}, {}, std::nullopt};
        names_of(p.root, r.cfgs);
        std::string_view src = source_.text();
        std::string made;
        if (is_cfg) {
            // Left empty for a split `cfg`, whose two attributes are put together below, once it
            // is known whether they stay side by side.
            made = cfg_text.empty() ? gate(selector_text) : "";
        } else {
            std::optional<Range> attrs = source_.range(list);
            std::optional<Range> pred = source_.range(parts[0]);
            if (!attrs || !pred || parts.size() < 2) return;
            std::optional<Range> added = source_.range(parts[1]);
            if (!added) return;
            // Runs from the first added attribute to the end of the list, so several are carried
            // over together. With `has_a` mapped to `since(1.36)`, `#[cfg_attr(all(unix, has_a),
            // inline, cold)]` becomes `#[cfg_attr(unix, corvane::attr(since(1.36), inline,
            // cold))]`.
            std::string rest = text({added->begin, attrs->end});
            while (!rest.empty() && (rest.back() == ',' || rest.back() == ' ' || rest.back() == '\n'))
                rest.pop_back();
            std::string attr = "corvane::attr(" + selector_text + ", " + rest + ")";
            made = cfg_text.empty() ? "#[" + attr + "]" : "#[cfg_attr(" + cfg_text + ", " + attr + ")]";
            // The other cfgs are already inside `made`. Clearing this makes the code below treat
            // the result as one complete attribute and not write a second `#[cfg(…)]`.
            cfg_text.clear();
        }
        // A `derive`, `test` or `bench` above acts on the item first, and
        // would see it before the gate decides: the gate goes first.
        bool first_acts = false;
        // Only for a gate on the item itself; inside an item the order is settled by where
        // `#[corvane::nested]` goes.
        for (std::size_t k = first; k < at && !in_item; k += 2)
            first_acts = first_acts || acts_first(arena_, nodes[k + 1]);
        // The item around gets `#[corvane::nested]`, before its attributes:
        // a derive there must see what the gates leave.
        if (in_item && !holder->nested && holders_.insert(holder->put).second) {
            // When the holder begins its line, a full line with the same indentation goes in at
            // the line's start and the holder's own line stays untouched. Otherwise the attribute
            // and a space go directly before it.
            std::size_t line = patch::line_start(src, holder->put);
            bool own_line = blank(src.substr(line, holder->put - line));
            std::size_t put = own_line ? line : holder->put;
            std::string indent(src.substr(line, own_line ? holder->put - line : 0));
            r.edits.push_back({put, put,
                               own_line
                                   ? indent + std::string(kNested) + std::string(patch::line_break(src, holder->put))
                                   : std::string(kNested) + " "});
            r.nested_at = put;
        }
        if (!first_acts) {
            // A split `cfg` becomes two attributes, such as `#[cfg(unix)]` followed by
            // `#[corvane::since(1.36)]`, laid out by `between`.
            if (!cfg_text.empty()) made = "#[cfg(" + cfg_text + ")]" + between(src, whole->begin) + gate(selector_text);
            r.edits.push_back({whole->begin, whole->end, made});
            r.after = made;
        } else {
            std::optional<Range> top = source_.range(nodes[first]);
            if (!top) return;
            std::string front = cfg_text.empty() ? made : gate(selector_text);
            // The gate goes before the item's first attribute. `#[derive(Debug)] #[cfg(has_a)]
            // struct S;` thus gets its gate ahead of the `derive`, and the old `cfg` is removed;
            // for a split predicate the plain `cfg` stays in the old place instead.
            r.edits.push_back({top->begin, top->begin, front + between(src, top->begin)});
            if (cfg_text.empty()) {
                patch::Edit gone = patch::removal(src, whole->begin, whole->end, false);
                r.edits.push_back(gone);
            } else {
                r.edits.push_back({whole->begin, whole->end, "#[cfg(" + cfg_text + ")]"});
            }
            // The insertion in front and the edit at the old place belong to one change. The first
            // records the range of the second as its owner, and since no `nested` edit is made on
            // this path, front and back are exactly these two.
            r.edits.front().owner = patch::Edit::Owner{r.edits.back().begin, r.edits.back().end};
            r.after = front + (cfg_text.empty() ? "" : " #[cfg(" + cfg_text + ")]");
        }
        out_.rewrites.push_back(std::move(r));
    }

    // Replaces a `cfg!` call by an equivalent expression. Unlike an attribute it needs no holder
    // and no split, so a mapped name is left only where the context cannot be rewritten.
    void cfg_call(std::span<const NodeId> nodes, std::size_t at, const uses::Context& context) {
        // `core::cfg!` and `::std::cfg!` are the same macro.
        std::size_t begin = at;
        while (begin >= 2 && uses::tokens::is_path_sep(arena_, nodes, begin - 2)) {
            begin -= 2;
            if (begin >= 1 && uses::tokens::is_ident(arena_, nodes[begin - 1])) --begin;
        }
        std::vector<NodeId> inside = uses::children(arena_, nodes[at + 2]);
        Predicate p = predicate(arena_, inside, map_);
        Leaves l = leaves(p.root);
        if (!l.mapped) return;
        std::optional<Range> whole = source_.range(nodes.subspan(begin, at + 3 - begin));
        if (!whole) return;
        if (std::optional<std::string> why = unreachable(context)) return leave(*whole, *why, p.root);
        std::string made = expression(source_, p.root, map_);
        // A mixed expression has no single selector, so that field stays empty.
        Rewrite r{*whole, text(*whole), made, l.other ? "" : selector(p.root, map_), {}, {}, std::nullopt};
        names_of(p.root, r.cfgs);
        r.edits.push_back({whole->begin, whole->end, made});
        out_.rewrites.push_back(std::move(r));
    }
};

} // namespace

// Negates a selector textually, in the simplest form it can: `since(1.36)` and `before(1.36)` turn
// into each other, `not(X)` gives back `X`, and anything else is wrapped in `not(…)`.
std::string negated(const std::string& selector) {
    auto single = [&](std::string_view head) {
        // The first closing parenthesis must be the last character, so the head's own parentheses
        // span the whole text and swapping the keyword negates all of it.
        return selector.starts_with(head) && selector.find(')') == selector.size() - 1;
    };
    if (single("before(")) return "since(" + selector.substr(7);
    if (single("since(")) return "before(" + selector.substr(6);
    if (selector.starts_with("not(") && selector.ends_with(")")) {
        // `not(X)` whose parenthesis closes at the end.
        int depth = 0;
        // Starts at the parenthesis after `not`. If the depth returns to zero before the end, that
        // parenthesis does not enclose the rest, and stripping it would cut the text wrongly.
        for (std::size_t k = 3; k < selector.size(); ++k) {
            depth += selector[k] == '(' ? 1 : selector[k] == ')' ? -1 : 0;
            if (depth == 0 && k + 1 != selector.size()) return "not(" + selector + ")";
        }
        // Drops the four characters of `not(` and the final parenthesis: `not(all(a, b))` has 14
        // characters, and the 9 from position 4 are `all(a, b)`.
        return selector.substr(4, selector.size() - 5);
    }
    return "not(" + selector + ")";
}

File migrate(const host::Arena& arena, const Source& source, const Map& map) {
    // With no names to look for, no leaf could be mapped, so the walk is skipped and the result is
    // empty.
    if (map.empty()) return {};
    return Migrator(arena, source, map).run();
}

} // namespace corvane::cli::migration
