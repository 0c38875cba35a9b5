#include "rewrite/dead_gates.hpp"

#include <functional>

#include "report/json.hpp"
#include "uses/inspect.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli::dead {

namespace {

using host::NodeId;

constexpr std::size_t kShownSelector = 100;

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

Range removal(std::string_view text, Range r, bool item) {
    patch::Edit e = patch::removal(text, r.begin, r.end, item);
    return {e.begin, e.end};
}

std::string text_of(const Source& source, Range r) {
    return std::string(source.text().substr(r.begin, r.end - r.begin));
}

// What `attr(SELECTOR, A, B…)` attaches, as written: `A`, `B`…, each joined
// to the next by `separator`, and each inside `#[…]` when `bracketed`.
std::string attached_text(const host::Arena& arena, const Source& source, const uses::Record& use,
                          std::string_view separator, bool bracketed) {
    std::vector<std::span<const NodeId>> parts = uses::tokens::comma_separated(arena, use.arguments());
    std::string attributes;
    for (std::size_t k = 1; k < parts.size(); ++k) {
        std::optional<Range> r = source.range(parts[k]);
        if (!r) continue;
        if (!attributes.empty()) attributes += separator;
        attributes += bracketed ? "#[" + text_of(source, *r) + "]" : text_of(source, *r);
    }
    return attributes;
}

// The use's text with the edits that fall inside it made.
std::string rewritten(const Source& source, Range use, const std::vector<Edit>& edits) {
    std::string out;
    std::size_t at = use.begin;
    for (const Edit& e : edits) {
        if (e.begin < use.begin || e.end > use.end) continue;
        out += source.text().substr(at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    return out + std::string(source.text().substr(at, use.end - at));
}

// The edit that puts `attributes` before the item's other attributes, where
// the macro puts them: on a line of their own, indented as the first of them,
// when that one begins its line.
Edit before_attributes(std::string_view text, std::size_t first, const std::string& attributes) {
    std::size_t start = patch::line_start(text, first);
    if (blank(text.substr(start, first - start)))
        return {start, start,
                std::string(text.substr(start, first - start)) + attributes +
                    std::string(patch::line_break(text, first))};
    return {first, first, attributes + " "};
}

// Whether `id` is among the trees inside `group`, at any depth.
bool holds(const host::Arena& arena, NodeId group, NodeId id) {
    std::vector<NodeId> pending = uses::children(arena, group);
    while (!pending.empty()) {
        NodeId n = pending.back();
        pending.pop_back();
        if (n == id) return true;
        if (uses::tokens::is_group(arena, n))
            for (NodeId c : uses::children(arena, n))
                pending.push_back(c);
    }
    return false;
}

// One `cfg_attr` list on the way from the attribute to a use in it: the
// list's trees and which of its comma-separated pieces leads on (the use, or
// the `cfg_attr` that holds it).
struct Level {
    std::vector<NodeId> list;
    std::size_t mine = 0;
};

// The lists from the attribute's own to the one that holds the use itself;
// nothing when the use is not found where `uses` put it.
std::vector<Level> cfg_attr_levels(const host::Arena& arena, NodeId attribute_group, NodeId path_first) {
    std::vector<Level> levels;
    std::vector<NodeId> attribute = uses::children(arena, attribute_group);
    if (attribute.size() != 2) return {};
    NodeId list = attribute[1];
    for (;;) {
        Level level{uses::children(arena, list), 0};
        std::vector<std::span<const NodeId>> parts = uses::tokens::comma_separated(arena, level.list);
        std::optional<NodeId> inner;
        for (std::size_t k = 1; k < parts.size() && !inner; ++k) {
            if (parts[k].front() == path_first) {
                level.mine = k;
                levels.push_back(std::move(level));
                return levels;
            }
            if (parts[k].size() == 2 && uses::tokens::is_group(arena, parts[k][1], CV_GROUP_PAREN) &&
                holds(arena, parts[k][1], path_first)) {
                level.mine = k;
                inner = parts[k][1];
            }
        }
        if (!inner) return {};
        levels.push_back(std::move(level));
        list = *inner;
    }
}

// A settled use in `#[cfg_attr(predicate, …)]` does what it does only when
// the predicate holds (every predicate, for a `cfg_attr` nested in the list):
// an item kept leaves the use out of its list, an item removed becomes
// `#[cfg(not(predicate))]` (or that `cfg` in the place of the innermost
// `cfg_attr`), and attributes attached join the list. `const` cannot be made
// conditional, so that use stays.
std::optional<Gate> in_cfg_attr(host::Arena& arena, const Source& source, const uses::Record& use, Gate g,
                                bool always) {
    std::string_view text = source.text();
    std::span<const NodeId> sequence = use.sequence;
    std::optional<Range> whole = source.range(sequence.subspan(use.first, use.last - use.first));
    std::vector<Level> levels = cfg_attr_levels(arena, sequence[use.first + 1], use.path_first);
    if (!whole || levels.empty()) return std::nullopt;
    auto parts_of = [&](std::size_t level) { return uses::tokens::comma_separated(arena, levels[level].list); };
    // The piece that leads on from a level out of its list, with the comma
    // before it (or after it, for the first); the whole attribute when it is
    // the list's only one.
    std::function<std::optional<Edit>(std::size_t)> leave_out = [&](std::size_t level) -> std::optional<Edit> {
        std::vector<std::span<const NodeId>> parts = parts_of(level);
        std::size_t mine = levels[level].mine;
        if (parts.size() == 2) {
            if (level == 0) {
                Range r = removal(text, *whole, false);
                return Edit{r.begin, r.end, ""};
            }
            return leave_out(level - 1);
        }
        std::optional<Range> entry = source.range(parts[mine]);
        if (!entry) return std::nullopt;
        if (mine + 1 < parts.size())
            if (std::optional<Range> next = source.range(parts[mine + 1])) return Edit{entry->begin, next->begin, ""};
        std::optional<Range> before = source.range(parts[mine - 1]);
        return Edit{before ? before->end : entry->begin, entry->end, ""};
    };
    std::size_t innermost = levels.size() - 1;
    std::vector<std::span<const NodeId>> parts = parts_of(innermost);
    std::optional<Range> predicate = source.range(parts[0]);
    std::optional<Range> entry = source.range(parts[levels[innermost].mine]);
    if (!predicate || !entry) return std::nullopt;
    bool is_attr = use.is(CV_MACRO_ATTR);
    if (!is_attr || !always) {
        if (always || is_attr) {
            std::optional<Edit> out = leave_out(innermost);
            if (!out) return std::nullopt;
            bool attribute_goes = out->begin <= whole->begin && out->end >= whole->end;
            g.edits.push_back(std::move(*out));
            g.help = attribute_goes ? "remove the attribute: the item is as it would be without it"
                                    : "leave it out of the `cfg_attr`: the item is as it would be without it";
            return g;
        }
        std::string cfg = "cfg(not(" + text_of(source, *predicate) + "))";
        if (innermost == 0) {
            g.edits.push_back({whole->begin, whole->end, "#[" + cfg + "]"});
            g.help = "write `#[" + cfg + "]` instead: no compiler keeps the item where the predicate holds";
            return g;
        }
        std::optional<Range> nested = source.range(parts_of(innermost - 1)[levels[innermost - 1].mine]);
        if (!nested) return std::nullopt;
        g.edits.push_back({nested->begin, nested->end, cfg});
        g.help = "write `" + rewritten(source, *whole, g.edits) +
                 "` instead: no compiler keeps the item where the predicates hold";
        return g;
    }
    Host host(*arena.table());
    Result<bool> adds_const = settling::adds_const(host, Stream{arena.stream_from(use.arguments())});
    if (!adds_const.ok()) return std::nullopt;
    if (adds_const.value()) {
        g.help = "remove the attribute and write `const fn`, if the predicate always holds";
        g.left_alone = "`const` cannot be made to depend on the `cfg_attr` predicate";
        return g;
    }
    std::string attributes = attached_text(arena, source, use, ", ", false);
    std::size_t first = use.run_first;
    if (first == use.first) {
        g.edits.push_back({entry->begin, entry->end, attributes});
        g.help = "write `" + rewritten(source, *whole, g.edits) + "` instead";
        return g;
    }
    // The macro puts what it attaches before the item's other attributes:
    // there, under the same predicates, and out of the list here.
    std::string attached = attributes;
    for (std::size_t level = levels.size(); level-- > 0;) {
        std::optional<Range> p = source.range(uses::tokens::comma_separated(arena, levels[level].list)[0]);
        if (!p) return std::nullopt;
        attached = "cfg_attr(" + text_of(source, *p) + ", " + attached + ")";
    }
    std::optional<Edit> out = leave_out(innermost);
    std::optional<Range> before = source.range(sequence[first]);
    if (!out || !before) return std::nullopt;
    g.edits.push_back(before_attributes(text, before->begin, "#[" + attached + "]"));
    g.edits.back().owner = {out->begin, out->end};
    g.edits.push_back(std::move(*out));
    g.help = "write `#[" + attached + "]` before the item's other attributes instead";
    return g;
}

// A settled gate that `nested` decides: the attribute goes, or the node it
// stands on (its attributes and its comma with it), or `attr`'s attributes
// take the gate's place, where the macro puts them.
std::optional<Gate> in_nested(const host::Arena& arena, const Source& source, const uses::Record& use,
                              const uses::NestedItem& nested, const nested::Gate& gate, Gate g, bool always,
                              bool is_attr) {
    std::string_view text = source.text();
    Range attribute_removed = removal(text, g.where, false);
    if (always != is_attr) {
        g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
        g.help = is_attr ? "remove the attribute: no compiler gets what it adds"
                         : "remove the attribute: every compiler keeps what it stands on";
        return g;
    }
    if (!is_attr) {
        std::optional<Range> node = source.range(nested.node_trees(arena, gate));
        if (!node) return std::nullopt;
        Range removed = removal(text, *node, false);
        // The last of a list, before its `)` or `]`: the comma before it
        // stays (`(a,)` is a tuple), the blank after the comma goes.
        if (removed.end < text.size() && (text[removed.end] == ')' || text[removed.end] == ']'))
            while (removed.begin > 0 && (text[removed.begin - 1] == ' ' || text[removed.begin - 1] == '\t'))
                --removed.begin;
        g.edits.push_back({removed.begin, removed.end, ""});
        g.help = "remove what it stands on, with its attributes: no compiler keeps it";
        return g;
    }
    std::string attributes = attached_text(arena, source, use, " ", true);
    g.edits.push_back({g.where.begin, g.where.end, attributes});
    g.help = "write `" + attributes + "` instead";
    return g;
}

// Whether the tokens right before the item's attributes, back to the end of
// the item before it, hold a `$`: `$(#[$meta])*` or `$vis`, whose value a
// call of the macro gives.
bool after_metavariable(const host::Arena& arena, std::span<const NodeId> sequence, std::size_t first) {
    for (std::size_t k = first; k > 0; --k) {
        NodeId n = sequence[k - 1];
        if (uses::tokens::is_punct(arena, n, ';') || uses::tokens::is_group(arena, n, CV_GROUP_BRACE)) return false;
        if (uses::tokens::is_punct(arena, n, '$')) return true;
    }
    return false;
}

} // namespace

std::optional<Gate> find(host::Arena& arena, const Source& source, const uses::Record& use, const Expr& selector,
                         Release minimum) {
    std::span<const NodeId> sequence = use.sequence;
    const uses::Context& context = use.context;
    settling::Classification c = settling::classify(selector, minimum);
    if (c.verdict == settling::Verdict::Depends && !c.simpler) return std::nullopt;
    Gate g;
    g.verdict = c.verdict;
    g.where = source.use_range(use, sequence);
    std::string written = settling::to_text(selector);
    // A selector nested deep enough to fill the screen is named by its start.
    if (written.size() > kShownSelector) written = written.substr(0, kShownSelector - 3) + "...";
    std::string gate = "version gate `" + written + "` ";
    std::string under = " for rust-version " + settling::release_text(minimum);
    bool attribute = use.form == uses::Form::Attribute;
    bool is_attr = attribute && use.is(CV_MACRO_ATTR);
    bool always = c.verdict == settling::Verdict::Always;
    g.message = c.simpler ? gate + "is `" + settling::to_text(*c.simpler) + "`" + under
                          : gate + (always ? "always" : "never") + " holds" + under;
    // Declined: the use is left as written, and said why.
    auto decline = [&](std::string why) {
        g.left_alone = std::move(why);
        return g;
    };
    if (context.opaque) return decline(context.opaque.reason());
    // What the use leaves of the item is the item as written: taking the use
    // out is the same whatever the item, whatever acts on it first, and
    // whatever a macro's call puts in it.
    bool passes_item = attribute && !c.simpler && (is_attr ? !always : always);
    if (attribute && !c.simpler && !passes_item)
        if (const std::vector<ActingFirst>& first = use.acting_first(); !first.empty())
            return decline("`#[" + std::string(first[0].name) +
                           "]` above it acts on the item first, and would act otherwise on the pruned item; put the "
                           "corvane attribute first");

    if (c.simpler) {
        std::string simpler = settling::to_text(*c.simpler);
        g.simpler = simpler;
        std::optional<Range> replaced;
        std::string replacement = simpler;
        if (attribute && !is_attr) {
            // The attribute's name is the selector's keyword: an imported
            // name stands for its own macro only.
            std::optional<Range> name = source.range(use.name_node);
            std::optional<Range> holder = use.holder ? source.range(use.holder) : name;
            if (name && holder) replaced = Range{name->begin, holder->end};
            std::string_view keyword = std::string_view(simpler).substr(0, simpler.find('('));
            if (use.crate.empty() && keyword != use.name) {
                std::string local = "::corvane::" + std::string(keyword);
                if (context.names)
                    for (const uses::Names::Import& i : context.names->macros)
                        if (i.name == keyword && !uses::is_builtin_attribute(i.local)) local = i.local;
                replacement = local + simpler.substr(keyword.size());
            }
        } else if (std::span<const NodeId> args = use.arguments(); !args.empty()) {
            std::size_t k = 0;
            while (k < args.size() && !uses::tokens::is_punct(arena, args[k], ','))
                ++k;
            replaced = source.range(args.first(k));
        }
        if (!replaced) return std::nullopt;
        g.edits.push_back({replaced->begin, replaced->end, replacement});
        g.help = "write `" + rewritten(source, g.where, g.edits) + "` instead";
        return g;
    }

    std::string_view text = source.text();
    if (!attribute) {
        g.help = std::string("write `") + (always ? "true" : "false") + "` instead";
        g.edits.push_back({g.where.begin, g.where.end, always ? "true" : "false"});
        return g;
    }
    if (const nested::Gate* inside = context.nested_gate()) {
        // The impls of a derive above `nested` name every node as written,
        // so a node that no compiler keeps breaks the build wherever the
        // crate builds; taking it out would make a crate that builds.
        if (!is_attr && !always && !context.nested->derived_first.empty())
            return decline("`#[" + context.nested->derived_first +
                           "]` above `#[corvane::nested]` makes its impls from the item as written, and no "
                           "compiler builds it; put the corvane attribute first");
        return in_nested(arena, source, use, *context.nested, *inside, std::move(g), always, is_attr);
    }
    if (use.in_cfg_attr) return in_cfg_attr(arena, source, use, std::move(g), always);
    const uses::Item& item = use.item();
    if (context.in_definition && !passes_item &&
        (uses::has_metavariable(arena, item.nodes) || after_metavariable(arena, sequence, item.first)))
        return decline("the item it stands on holds a `macro_rules!` metavariable");
    Range attribute_removed = removal(text, g.where, false);
    if (!is_attr) {
        if (always) {
            g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
            g.help = "remove the attribute: every compiler keeps the item";
            return g;
        }
        std::optional<Range> whole =
            source.range(std::span<const NodeId>(sequence.data() + item.first, item.end - item.first));
        if (!whole) return std::nullopt;
        Range removed = removal(text, *whole, true);
        g.edits.push_back({removed.begin, removed.end, ""});
        g.help = "remove the item and its attributes: no compiler keeps it";
        return g;
    }
    if (!always) {
        g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
        g.help = "remove the attribute: no compiler gets what it adds";
        return g;
    }
    Host host(*arena.table());
    Result<bool> adds_const = settling::adds_const(host, Stream{arena.stream_from(use.arguments())});
    if (!adds_const.ok()) return std::nullopt;
    if (adds_const.value()) {
        Result<Stream> made = settling::with_const(host, Stream{arena.stream_from(item.nodes)});
        if (!made.ok()) return std::nullopt;
        // `const` is the one tree of the output that the file does not hold.
        std::vector<NodeId> out = uses::top_level(arena, made.value().handle);
        std::optional<std::size_t> at;
        for (std::size_t k = 0; k + 1 < out.size() && !at; ++k)
            if (!source.range(out[k]))
                if (std::optional<Range> next = source.range(out[k + 1])) at = next->begin;
        if (!at) return std::nullopt;
        g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
        g.edits.push_back({*at, *at, "const "});
        g.help = "remove the attribute and write `const fn`: every compiler makes the function `const`";
        return g;
    }
    std::string attributes = attached_text(arena, source, use, " ", true);
    g.help = "write `" + attributes + "` instead";
    if (item.first == use.first) {
        g.edits.push_back({g.where.begin, g.where.end, attributes});
        return g;
    }
    // The macro puts what it attaches before the item's other attributes.
    std::optional<Range> first = source.range(sequence[item.first]);
    if (!first) return std::nullopt;
    g.edits.push_back(before_attributes(text, first->begin, attributes));
    g.edits.back().owner = {attribute_removed.begin, attribute_removed.end};
    g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
    g.help += ", before the item's other attributes";
    return g;
}

std::string json_result(const Gate& gate) {
    std::string_view verdict = gate.verdict == settling::Verdict::Always  ? "always"
                               : gate.verdict == settling::Verdict::Never ? "never"
                                                                          : "depends";
    return "{\"verdict\":\"" + std::string(verdict) +
           "\",\"simpler\":" + (gate.simpler ? json::quote(*gate.simpler) : std::string("null")) + "}";
}

Diagnostic diagnostic(const Source& source, const Gate& gate, bool deny) {
    Diagnostic d = source.diagnostic(gate.message, gate.where);
    d.level = !gate.left_alone.empty() ? "note" : deny ? "error" : "warning";
    if (!gate.left_alone.empty()) d.notes.push_back("`corvane prune` leaves it as written: " + gate.left_alone);
    if (!gate.help.empty()) d.helps.push_back(gate.help);
    return d;
}

} // namespace corvane::cli::dead
