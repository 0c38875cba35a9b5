#include "rewrite/unused_imports.hpp"

#include <functional>
#include <map>
#include <optional>
#include <span>

#include "uses/finder.hpp"
#include "uses/source.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::unused {

namespace {

using host::NodeId;

using namespace uses::tokens;

// One comma-separated piece of a use tree: `since`, `self as cv`,
// `corvane::{…}`. A leaf binds a name; a piece that ends in a brace group
// holds pieces of its own; anything else (a glob) binds nothing we take out.
struct Part {
    std::span<const NodeId> nodes;
    std::vector<NodeId> inside; // the brace group's trees, which `inner` looks into
    std::vector<Part> inner;
    bool leaf = false;
    std::string_view local; // the name it binds; empty for `_`
    std::string_view root;  // the path's first segment
    bool leading = false;   // the path begins with `::`
};

Part parse(const host::Arena& arena, std::span<const NodeId> nodes, std::vector<std::string_view> prefix,
           bool leading) {
    Part p;
    p.nodes = nodes;
    std::size_t j = 0;
    if (prefix.empty() && is_path_sep(arena, nodes, 0)) {
        leading = true;
        j = 2;
    }
    while (j < nodes.size()) {
        if (arena.node(nodes[j]).kind == CV_IDENT) {
            prefix.push_back(ident_text(arena, nodes[j]));
            ++j;
            if (!is_path_sep(arena, nodes, j)) break;
            j += 2;
        } else if (arena.node(nodes[j]).kind == CV_GROUP_BRACE && j + 1 == nodes.size()) {
            p.inside = uses::children(arena, nodes[j]);
            for (std::span<const NodeId> piece : comma_separated(arena, p.inside))
                p.inner.push_back(parse(arena, piece, prefix, leading));
            return p;
        } else {
            return p;
        }
    }
    if (prefix.empty()) return p;
    std::string_view root = prefix.front();
    std::string_view name = prefix.back();
    if (name == "self") {
        prefix.pop_back();
        if (prefix.empty()) return p;
        name = prefix.back();
    }
    if (j + 2 == nodes.size() && ident_text(arena, nodes[j]) == "as" && arena.node(nodes[j + 1]).kind == CV_IDENT)
        name = ident_text(arena, nodes[j + 1]);
    else if (j != nodes.size())
        return p;
    p.leaf = true;
    p.local = name == "_" ? std::string_view{} : name;
    p.root = root;
    p.leading = leading;
    return p;
}

// A private top-level `use` item: nothing but an inner attribute or the end
// of another item before it (no visibility, no outer attribute of its own).
// Or an `extern crate corvane;` (`as NAME`), which binds the crate's name.
struct UseItem {
    std::size_t first = 0, end = 0; // `use` (or `extern`) to past `;`
    Part tree;
    bool extern_crate = false;
};

// `extern crate corvane` (`as NAME`) to before the `;` at top[end].
std::optional<Part> extern_crate(const host::Arena& arena, std::span<const NodeId> top, std::size_t i,
                                 std::size_t end) {
    if (end - i != 3 && end - i != 5) return std::nullopt;
    if (!is_word(arena, top[i + 1], "crate") || !is_word(arena, top[i + 2], "corvane")) return std::nullopt;
    Part p;
    p.nodes = top.subspan(i + 2, end - i - 2);
    p.local = "corvane";
    if (end - i == 5) {
        if (!is_word(arena, top[i + 3], "as") || !is_ident(arena, top[i + 4])) return std::nullopt;
        p.local = ident_text(arena, top[i + 4]) == "_" ? std::string_view{} : ident_text(arena, top[i + 4]);
    }
    p.leaf = true;
    p.root = "corvane";
    p.leading = true;
    return p;
}

std::vector<UseItem> use_items(const host::Arena& arena, std::span<const NodeId> top) {
    std::vector<UseItem> items;
    for (std::size_t i = 0; i < top.size(); ++i) {
        bool is_use = is_word(arena, top[i], "use");
        if (!is_use && !is_word(arena, top[i], "extern")) continue;
        std::size_t end = i + 1;
        // An `extern` item of another kind (`extern "C" { … }`) is passed over.
        std::size_t most = is_use ? top.size() : std::min(top.size(), i + 6);
        while (end < most && !is_punct(arena, top[end], ';'))
            ++end;
        if (end == most) {
            if (is_use) break;
            continue;
        }
        bool own = i == 0 || is_punct(arena, top[i - 1], ';') || arena.node(top[i - 1]).kind == CV_GROUP_BRACE ||
                   (i >= 3 && arena.node(top[i - 1]).kind == CV_GROUP_BRACKET && is_punct(arena, top[i - 2], '!') &&
                    is_punct(arena, top[i - 3], '#'));
        if (own && is_use)
            items.push_back(UseItem{i, end + 1, parse(arena, top.subspan(i + 1, end - i - 1), {}, false)});
        if (own && !is_use)
            if (std::optional<Part> crate = extern_crate(arena, top, i, end))
                items.push_back(UseItem{i, end + 1, std::move(*crate), true});
        i = end;
    }
    return items;
}

// How often each of `names` stands as an identifier in `nodes`, at any depth.
std::map<std::string_view, std::size_t> count(const host::Arena& arena, std::span<const NodeId> nodes,
                                              const std::map<std::string_view, std::size_t>& names) {
    std::map<std::string_view, std::size_t> out;
    std::vector<NodeId> pending(nodes.begin(), nodes.end());
    while (!pending.empty()) {
        NodeId id = pending.back();
        pending.pop_back();
        const host::Node& n = arena.node(id);
        if (n.kind == CV_IDENT) {
            std::string_view w(n.text, n.len);
            if (names.count(w)) ++out[w];
        } else if (n.kind <= CV_GROUP_NONE) {
            std::span<const NodeId> c = arena.children(n);
            pending.insert(pending.end(), c.begin(), c.end());
        }
    }
    return out;
}

// The leaves of the items that bind a name the crate gives.
struct Binding {
    const Part* part;
    std::size_t item;
    std::map<std::string_view, std::size_t> own; // its identifiers
};

void crate_leaves(const host::Arena& arena, const Part& p, std::size_t item, const uses::Names& names,
                  std::vector<Binding>& out) {
    if (p.leaf && !p.local.empty() && (p.leading ? p.root == "corvane" : names.is_crate(p.root)))
        out.push_back(Binding{&p, item, {}});
    for (const Part& q : p.inner)
        crate_leaves(arena, q, item, names, out);
}

// A file's imports from the crate, and how often it names each of them.
struct Analysis {
    std::vector<UseItem> items;
    std::vector<Binding> bindings;
    std::map<std::string_view, std::size_t> totals;
    std::vector<std::map<std::string_view, std::size_t>> item_counts;
};

Analysis analyse(host::Arena& arena, std::span<const NodeId> top) {
    Analysis a;
    a.items = use_items(arena, top);
    uses::Names names = uses::imports(arena, top);
    for (std::size_t k = 0; k < a.items.size(); ++k)
        crate_leaves(arena, a.items[k].tree, k, names, a.bindings);
    std::map<std::string_view, std::size_t> wanted{{"corvane", 0}};
    for (const Binding& b : a.bindings)
        wanted[b.part->local] = 0;
    for (Binding& b : a.bindings)
        b.own = count(arena, b.part->nodes, wanted);
    a.totals = count(arena, top, wanted);
    // A selector's keywords are no paths: `since` in `attr(since(1.80), …)`
    // names no import.
    std::vector<NodeId> selectors;
    uses::for_each(arena, std::vector<NodeId>(top.begin(), top.end()), [&](const uses::Record& use) {
        for (NodeId id : use.arguments()) {
            if (use.is(CV_MACRO_ATTR) && is_punct(arena, id, ',')) break;
            selectors.push_back(id);
        }
    });
    for (auto [name, n] : count(arena, selectors, wanted))
        a.totals[name] -= n;
    for (const UseItem& item : a.items)
        a.item_counts.push_back(count(arena, top.subspan(item.first, item.end - item.first), wanted));
    return a;
}

bool gone(const Part& p, const std::vector<const Part*>& removed) {
    if (p.leaf) {
        for (const Part* r : removed)
            if (r == &p) return true;
        return false;
    }
    if (p.inner.empty()) return false;
    for (const Part& q : p.inner)
        if (!gone(q, removed)) return false;
    return true;
}

// How often `name` stands in the file once the removed leaves (and the
// items they empty) are out.
std::size_t left(const Analysis& a, std::string_view name, const std::vector<const Part*>& removed) {
    auto at = [](const std::map<std::string_view, std::size_t>& m, std::string_view k) {
        auto it = m.find(k);
        return it == m.end() ? std::size_t(0) : it->second;
    };
    std::size_t n = at(a.totals, name);
    for (std::size_t k = 0; k < a.items.size(); ++k) {
        if (gone(a.items[k].tree, removed)) {
            n -= at(a.item_counts[k], name);
            continue;
        }
        for (const Binding& b : a.bindings)
            if (b.item == k && gone(*b.part, removed)) n -= at(b.own, name);
    }
    return n;
}

// The position in the file as it was of `at` in the pruned file; nothing
// inside what a prune wrote. An end is placed before an edit that begins
// there, a beginning after it.
std::optional<std::size_t> before_prune(const std::vector<patch::Edit>& edits, std::size_t at, bool is_end) {
    std::ptrdiff_t delta = 0;
    for (const patch::Edit& e : edits) {
        std::size_t begin = std::size_t(std::ptrdiff_t(e.begin) + delta);
        if (is_end ? at <= begin : at < begin) break;
        if (at < begin + e.text.size()) return std::nullopt;
        delta += std::ptrdiff_t(e.text.size()) - std::ptrdiff_t(e.end - e.begin);
    }
    return std::size_t(std::ptrdiff_t(at) - delta);
}

} // namespace

Imports made_unused(host::Arena& arena, const std::string& name, std::string_view text, host::Edition edition,
                    const std::vector<patch::Edit>& edits) {
    Imports out;
    std::string pruned = patch::apply(text, edits);
    // The file as it was, then as pruned: both stay in the arena.
    auto before = Source::lex(arena, name, text, edition);
    auto after = Source::lex(arena, name, pruned, edition);
    if (!before.ok() || !after.ok()) return out;
    const Source& was = before.value();
    const Source& now = after.value();
    Analysis old = analyse(arena, was.top());
    Analysis a = analyse(arena, now.top());

    // Named in the file as it was, beside its import: the prune may have
    // taken the last of those.
    auto named_before = [&](std::string_view local) {
        std::size_t n = old.totals.count(local) ? old.totals.at(local) : 0;
        for (const Binding& b : old.bindings)
            if (b.part->local == local && b.own.count(local)) n -= b.own.at(local);
        return n > 0;
    };
    std::vector<const Part*> removed;
    for (bool changed = true; changed;) {
        changed = false;
        for (const Binding& b : a.bindings) {
            if (gone(*b.part, removed)) continue;
            std::string_view local = b.part->local;
            std::size_t own = b.own.count(local) ? b.own.at(local) : 0;
            // An `extern crate` serves the crate's other files too: whether
            // any of them still names it is the caller's to decide.
            bool crate_item = a.items[b.item].extern_crate;
            if (left(a, local, removed) - own == 0 && (crate_item || named_before(local))) {
                removed.push_back(b.part);
                changed = true;
            }
        }
    }
    out.crate_left = left(a, "corvane", removed) > 0;

    std::string_view now_text = now.text();
    std::vector<patch::Edit> made, crates;
    std::function<void(const Part&)> list_edits = [&](const Part& p) {
        std::size_t n = p.inner.size();
        std::size_t run = n; // the trailing run of pieces that go
        while (run > 0 && gone(p.inner[run - 1], removed))
            --run;
        for (std::size_t k = 0; k < n; ++k) {
            std::optional<Range> r = now.range(p.inner[k].nodes);
            if (!r) return;
            if (!gone(p.inner[k], removed)) {
                list_edits(p.inner[k]);
            } else if (k < run) {
                if (std::optional<Range> next = now.range(p.inner[k + 1].nodes))
                    made.push_back({r->begin, next->begin, ""});
            } else {
                std::optional<Range> kept = now.range(p.inner[run - 1].nodes);
                std::optional<Range> last = now.range(p.inner[n - 1].nodes);
                if (kept && last) made.push_back({kept->end, last->end, ""});
                return;
            }
        }
    };
    for (const UseItem& item : a.items) {
        if (gone(item.tree, removed)) {
            std::optional<Range> r = now.range(now.top()[item.first]);
            std::optional<Range> semi = now.range(now.top()[item.end - 1]);
            if (!r || !semi) continue;
            (item.extern_crate ? crates : made).push_back(patch::removal(now_text, r->begin, semi->end, true));
            if (item.extern_crate) out.crate_names.emplace_back(item.tree.local);
        } else {
            list_edits(item.tree);
        }
    }
    auto as_it_was = [&](const std::vector<patch::Edit>& in, std::vector<patch::Edit>& to) {
        for (const patch::Edit& e : in) {
            std::optional<std::size_t> begin = before_prune(edits, e.begin, false);
            std::optional<std::size_t> end = before_prune(edits, e.end, true);
            if (begin && end && *begin <= *end) to.push_back({*begin, *end, ""});
        }
    };
    as_it_was(made, out.edits);
    as_it_was(crates, out.extern_crates);
    if (out.extern_crates.size() != crates.size()) {
        out.extern_crates.clear();
        out.crate_names.clear();
        out.crate_left = true;
    }
    return out;
}

bool names_crate(const host::Arena& arena, std::span<const NodeId> top) {
    return !count(arena, top, {{"corvane", 0}}).empty();
}

bool has_extern_crate(const host::Arena& arena, std::span<const NodeId> top) {
    for (const UseItem& item : use_items(arena, top))
        if (item.extern_crate) return true;
    return false;
}

bool names_any(const host::Arena& arena, std::span<const NodeId> top, const std::vector<std::string>& names) {
    std::map<std::string_view, std::size_t> wanted;
    for (const std::string& n : names)
        wanted[n] = 0;
    return !count(arena, top, wanted).empty();
}

} // namespace corvane::cli::unused
