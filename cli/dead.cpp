/*
 * Works out what a minimum release settles about one version gate, and turns the answer into
 * messages and edits. `find` classifies the selector, then tries the cases in a fixed order: a
 * simpler selector, a use that is no attribute, a use inside `cfg_attr`, and last an attribute on
 * an item, which may take the item with it. Edits are byte ranges in the source's text as it was
 * read, so nothing is changed here and the caller has to apply them. A gate with `left_alone` set
 * carries no edits, and no gate at all comes back when there is nothing to say or a needed range
 * is not found.
 */
#include "dead.hpp"

#include "json.hpp"

namespace corvane::cli::dead {

namespace {

using host::NodeId;

// In bytes, the dots included: a longer selector is cut to 97 and gets `...`. Only the message is
// cut; edits never use the shortened text.
constexpr std::size_t kShownSelector = 100;

// An empty piece is blank too, which `removal` counts on when a range starts right at the
// beginning of its line.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The first line begins after the byte order mark, which stays.
std::size_t first_line(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

std::size_t line_start(std::string_view text, std::size_t at) {
    // The search starts before `at`, so a newline at `at` itself ends this line and does not begin
    // it: in `ab\ncd`, 4 gives 3 and 2 gives 0. At 0, `at - 1` would wrap round and search the
    // whole text.
    std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    if (nl != std::string_view::npos) return nl + 1;
    // On the first line the answer is 3 after a byte order mark, but 0 for an `at` inside the
    // mark, so the result is never past `at`.
    return at >= first_line(text) ? first_line(text) : 0;
}

// Past the newline of the line holding `at` (or the end of the text).
std::size_t next_line(std::string_view text, std::size_t at) {
    std::size_t nl = text.find('\n', at);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

// What removing `r` takes out of the text: the whole lines it stands on when
// nothing else does, or else `r` and the blanks after it. An item removed
// from between blank lines (or from the top of a block) takes one of them
// along, so that no run of blank lines is left where it stood.
Range removal(std::string_view text, Range r, bool item) {
    std::size_t start = line_start(text, r.begin);
    std::size_t stop = next_line(text, r.end);
    // With other code on the line, only the range and the blanks after it go: `    #[x] fn f()`
    // becomes `    fn f()`, the indentation kept. The loop stops at a newline, so two lines are
    // never joined.
    if (!blank(text.substr(start, r.begin - start)) || !blank(text.substr(r.end, stop - r.end))) {
        std::size_t end = r.end;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
            ++end;
        return {r.begin, end};
    }
    Range out{start, stop};
    if (!item || stop == text.size()) return out;
    // Past the first test `start` is above zero and `start - 1` is the newline ending the line
    // before, so the inner calls measure that line.
    bool blank_before = start == first_line(text) ||
                        blank(text.substr(line_start(text, start - 1), start - 1 - line_start(text, start - 1)));
    if (!blank_before) {
        std::size_t last = text.find_last_not_of(" \t\r\n", start - 1);
        blank_before = last != std::string_view::npos && text[last] == '{';
    }
    // One blank line below goes as well, if it ends in a newline. In `a\n\nfn x() {}\n\nb\n` the
    // item is 3 to 12, its line ends at 13 and the range returned is 3 to 14, which leaves
    // `a\n\nb\n`.
    std::size_t after = next_line(text, stop);
    if (blank_before && after > stop && text[after - 1] == '\n' && blank(text.substr(stop, after - stop - 1)))
        out.end = after;
    return out;
}

std::string text_of(const Source& source, Range r) {
    return std::string(source.text().substr(r.begin, r.end - r.begin));
}

bool is_comma(const host::Arena& arena, NodeId id) {
    const host::Node& n = arena.node(id);
    return n.kind == CV_PUNCT && n.ch == ',';
}

// The argument trees split at their top-level commas, empty pieces left out.
std::vector<std::span<const NodeId>> pieces(const host::Arena& arena, std::span<const NodeId> nodes) {
    std::vector<std::span<const NodeId>> out;
    std::size_t from = 0;
    // Runs one step past the last node, so that the end closes a piece as a comma does. `a, b c,`
    // gives `a` and `b c`; no piece is ever empty, so callers may take its `front()`.
    for (std::size_t i = 0; i <= nodes.size(); ++i) {
        if (i < nodes.size() && !is_comma(arena, nodes[i])) continue;
        if (i > from) out.push_back(nodes.subspan(from, i - from));
        from = i + 1;
    }
    return out;
}

// The use's text with the edits that fall inside it made.
std::string rewritten(const Source& source, Range use, const std::vector<Edit>& edits) {
    std::string out;
    std::size_t at = use.begin;
    // The edits must be in ascending order and must not overlap, as `at` only moves forward. Their
    // offsets count from the start of the file, not of the use.
    for (const Edit& e : edits) {
        if (e.begin < use.begin || e.end > use.end) continue;
        out += source.text().substr(at, e.begin - at);
        out += e.text;
        at = e.end;
    }
    return out + std::string(source.text().substr(at, use.end - at));
}

// A settled use in `#[cfg_attr(predicate, …)]` does what it does only when
// the predicate holds: an item kept leaves the use out of the list, an item
// removed becomes `#[cfg(not(predicate))]`, and attributes attached join the
// list. `const` cannot be made conditional, so that use stays.
std::optional<Gate> in_cfg_attr(host::Arena& arena, const Source& source, std::span<const NodeId> sequence,
                                const uses::Use& use, Gate g, bool always, const std::vector<NodeId>& args) {
    std::string_view text = source.text();
    std::optional<Range> whole = source.range(sequence.subspan(use.first, use.last - use.first));
    // The tree after the `#` is the bracket group, and it must hold exactly two trees: the name
    // and its parenthesised list.
    std::vector<NodeId> attribute = uses::children(arena, sequence[use.first + 1]);
    if (!whole || attribute.size() != 2) return std::nullopt;
    std::vector<NodeId> list = uses::children(arena, attribute[1]);
    std::vector<std::span<const NodeId>> parts = pieces(arena, list);
    std::size_t mine = 0;
    // The entry is found by the identity of its first node, not by its text, so two entries
    // written alike are not confused.
    while (mine < parts.size() && parts[mine].front() != use.path_first)
        ++mine;
    // Piece 0 is the predicate, so a use found there, or not found at all, gives no gate.
    if (mine == 0 || mine == parts.size()) return std::nullopt;
    std::optional<Range> predicate = source.range(parts[0]);
    std::optional<Range> entry = source.range(parts[mine]);
    if (!predicate || !entry) return std::nullopt;
    // Out of the list with the comma before it (or after it, for the first).
    auto leave_out = [&]() -> Edit {
        // Only the predicate and this entry: the list would be left with nothing to attach, so the
        // whole attribute goes.
        if (parts.size() == 2) {
            Range r = removal(text, *whole, false);
            return {r.begin, r.end, ""};
        }
        // Any entry but the last goes up to the start of the next one, and the last goes from the
        // end of the one before. From `(p, a, b)`, dropping `a` leaves `(p, b)` and dropping `b`
        // leaves `(p, a)`.
        if (mine + 1 < parts.size())
            if (std::optional<Range> next = source.range(parts[mine + 1])) return {entry->begin, next->begin, ""};
        std::optional<Range> before = source.range(parts[mine - 1]);
        return {before ? before->end : entry->begin, entry->end, ""};
    };
    bool is_attr = use.name == "attr";
    if (!is_attr || !always) {
        // A gate that always keeps its item, and an `attr` that never adds anything, both change
        // nothing, so both are just left out.
        if (always || is_attr) {
            g.edits.push_back(leave_out());
            g.help = parts.size() == 2 ? "remove the attribute: the item is as it would be without it"
                                       : "leave it out of the `cfg_attr`: the item is as it would be without it";
            return g;
        }
        // For the predicate `unix` the whole attribute becomes `#[cfg(not(unix))]`. The other
        // entries of the list can go with it: they applied only where the predicate holds, and
        // there the item is gone.
        std::string cfg = "#[cfg(not(" + text_of(source, *predicate) + "))]";
        g.edits.push_back({whole->begin, whole->end, cfg});
        g.help = "write `" + cfg + "` instead: no compiler keeps the item where the predicate holds";
        return g;
    }
    // Only an `attr` that always holds gets this far.
    Host host(*arena.table());
    Result<bool> adds_const = msrv::adds_const(host, Stream{arena.stream_from(args)});
    if (!adds_const.ok()) return std::nullopt;
    std::vector<std::span<const NodeId>> added = pieces(arena, args);
    if (adds_const.value()) {
        g.help = "remove the attribute and write `const fn`, if the predicate always holds";
        g.left_alone = "`const` cannot be made to depend on the `cfg_attr` predicate";
        return g;
    }
    std::string attributes;
    // Piece 0 is the selector, so the attributes start at 1. They stay comma-separated because
    // they join the `cfg_attr` list: `inline, cold`.
    for (std::size_t k = 1; k < added.size(); ++k)
        if (std::optional<Range> r = source.range(added[k]))
            attributes += (attributes.empty() ? "" : ", ") + text_of(source, *r);
    g.edits.push_back({entry->begin, entry->end, attributes});
    g.help = "write `" + rewritten(source, *whole, g.edits) + "` instead";
    return g;
}

} // namespace

std::optional<Gate> find(host::Arena& arena, const Source& source, std::span<const NodeId> sequence,
                         const uses::Use& use, bool in_definition, const Expr& selector, Release minimum) {
    msrv::Classification c = msrv::classify(selector, minimum);
    // The minimum neither settles the selector nor shortens it, so there is nothing to report.
    if (c.verdict == msrv::Verdict::Depends && !c.simpler) return std::nullopt;
    Gate g;
    g.verdict = c.verdict;
    g.where = source.use_range(use, sequence);
    std::string written = msrv::to_text(selector);
    // A selector nested deep enough to fill the screen is named by its start.
    if (written.size() > kShownSelector) written = written.substr(0, kShownSelector - 3) + "...";
    std::string gate = "version gate `" + written + "` ";
    std::string under = " for rust-version " + msrv::release_text(minimum);
    std::vector<NodeId> args = uses::arguments(arena, use);
    bool attribute = use.form == uses::Form::Attribute;
    bool is_attr = attribute && use.name == "attr";

    // Comes before the cases below because only the selector's text changes: the item is not
    // touched, so neither a `cfg_attr` around the use nor a metavariable in the item matters.
    if (c.simpler) {
        std::string simpler = msrv::to_text(*c.simpler);
        g.simpler = simpler;
        g.message = gate + "is `" + simpler + "`" + under;
        std::optional<Range> replaced;
        if (attribute && !is_attr) {
            // The attribute's name is the selector's keyword.
            std::optional<Range> name = source.range(use.name_node);
            // Replaces from the name to the end of its arguments, or the name alone when it has
            // none. What stands before the name, such as a path, is kept.
            std::optional<Range> holder = use.holder ? source.range(use.holder) : name;
            if (name && holder) replaced = Range{name->begin, holder->end};
        } else if (!args.empty()) {
            // Here the selector is the first argument, so the replacement ends at the first
            // top-level comma and what follows stays as written.
            std::size_t k = 0;
            while (k < args.size() && !is_comma(arena, args[k]))
                ++k;
            replaced = source.range(std::span<const NodeId>(args.data(), k));
        }
        if (!replaced) return std::nullopt;
        g.edits.push_back({replaced->begin, replaced->end, simpler});
        g.help = "write `" + rewritten(source, g.where, g.edits) + "` instead";
        return g;
    }

    // `Depends` without a simpler form has returned above, so what is not `Always` here is
    // `Never`.
    bool always = c.verdict == msrv::Verdict::Always;
    g.message = gate + (always ? "always" : "never") + " holds" + under;
    std::string_view text = source.text();
    if (!attribute) {
        g.help = std::string("write `") + (always ? "true" : "false") + "` instead";
        g.edits.push_back({g.where.begin, g.where.end, always ? "true" : "false"});
        return g;
    }
    uses::Item item = uses::item_of(arena, sequence, use);
    if (use.in_cfg_attr) return in_cfg_attr(arena, source, sequence, use, std::move(g), always, args);
    // `finish` drops the edits of such a gate but keeps its message and help, so it is still
    // reported.
    if (in_definition && uses::has_metavariable(arena, item.nodes)) {
        g.left_alone = "the item it stands on holds a `macro_rules!` metavariable";
    }
    auto finish = [&](std::string help) {
        g.help = std::move(help);
        if (!g.left_alone.empty()) g.edits.clear();
        return g;
    };
    Range attribute_removed = removal(text, g.where, false);
    if (!is_attr) {
        if (always) {
            g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
            return finish("remove the attribute: every compiler keeps the item");
        }
        std::optional<Range> whole =
            source.range(std::span<const NodeId>(sequence.data() + item.first, item.end - item.first));
        if (!whole) return std::nullopt;
        // Removed as an item, so a blank line next to it may go too; the attribute alone, above,
        // never takes one.
        Range removed = removal(text, *whole, true);
        g.edits.push_back({removed.begin, removed.end, ""});
        return finish("remove the item and its attributes: no compiler keeps it");
    }
    if (!always) {
        g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
        return finish("remove the attribute: no compiler gets what it adds");
    }
    Host host(*arena.table());
    Result<bool> adds_const = msrv::adds_const(host, Stream{arena.stream_from(args)});
    if (!adds_const.ok()) return std::nullopt;
    if (adds_const.value()) {
        Result<Stream> made = msrv::with_const(host, Stream{arena.stream_from(item.nodes)});
        if (!made.ok()) return std::nullopt;
        // `const` is the one tree of the output that the file does not hold.
        std::vector<NodeId> out = uses::top_level(arena, made.value().handle);
        // The position sought is the start of the tree after the one without a range in the file.
        // For `pub fn f()` the output is `pub const fn f()`, so `const ` is inserted at `fn`,
        // after the `pub`.
        std::optional<std::size_t> at;
        for (std::size_t k = 0; k + 1 < out.size() && !at; ++k)
            if (!source.range(out[k]))
                if (std::optional<Range> next = source.range(out[k + 1])) at = next->begin;
        if (!at) return std::nullopt;
        g.edits.push_back({attribute_removed.begin, attribute_removed.end, ""});
        g.edits.push_back({*at, *at, "const "});
        return finish("remove the attribute and write `const fn`: every compiler makes the function `const`");
    }
    std::vector<std::span<const NodeId>> parts = pieces(arena, args);
    std::string attributes;
    for (std::size_t k = 1; k < parts.size(); ++k)
        if (std::optional<Range> r = source.range(parts[k]))
            attributes += (attributes.empty() ? "" : " ") + ("#[" + text_of(source, *r) + "]");
    // Replaces just the use, not the blanks or newline after it, since the new attributes stand in
    // its place. Each gets its own brackets: `inline, cold` becomes `#[inline] #[cold]`.
    g.edits.push_back({g.where.begin, g.where.end, attributes});
    return finish("write `" + attributes + "` instead");
}

// A gate from `find` is `depends` only together with a simpler selector, as the other undecided
// ones are never returned.
std::string json_result(const Gate& gate) {
    std::string_view verdict = gate.verdict == msrv::Verdict::Always  ? "always"
                               : gate.verdict == msrv::Verdict::Never ? "never"
                                                                      : "depends";
    return "{\"verdict\":\"" + std::string(verdict) +
           "\",\"simpler\":" + (gate.simpler ? json::quote(*gate.simpler) : std::string("null")) + "}";
}

// `deny` changes the level and nothing else; the message and help are the same either way.
Diagnostic diagnostic(const Source& source, const Gate& gate, bool deny) {
    Diagnostic d = source.diagnostic(gate.message, gate.where);
    d.level = deny ? "error" : "warning";
    d.helps.push_back(gate.help);
    return d;
}

} // namespace corvane::cli::dead
