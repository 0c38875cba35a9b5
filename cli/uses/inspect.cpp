/*
 * Turns one recorded use of a crate macro into diagnostics and, where its arguments parse, a
 * selector. `inspect` is the main check: it stops at a wrong name, sets aside a use that hangs on
 * a `macro_rules!` metavariable, and otherwise parses the arguments, handing back a selector only
 * when there are no errors. The other public functions each answer a separate question about the
 * same record, such as where it stands, what acts before it or what would mend it, and give
 * nothing when the question does not arise.
 */
#include "uses/inspect.hpp"

#include "report/wording.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli {

namespace {

// `what` is the start of a clause that the fixed text finishes: "its selector holds" becomes "its
// selector holds a `macro_rules!` metavariable, so only a call of the macro decides it".
Diagnostic skipped_note(const Source& source, const uses::Record& use, std::string_view what) {
    Diagnostic d;
    d.level = "note";
    d.message = "skipped `" + use.path + "`: " + std::string(what) +
                " a `macro_rules!` metavariable, so only a call of the macro decides it";
    d.place = source.place(source.use_range(use, use.sequence));
    return d;
}

// The unstable features that would admit a use where stable rustc refuses it.
constexpr std::string_view kHygieneIssue = "54727";
constexpr std::string_view kInnerIssue = "54726";
constexpr std::string_view kExpressionIssue = "15701";

// Unlike the warnings and helps in this file, this leaves `level` as `source.diagnostic` set it,
// and only adds the note that points to the tracking issue.
Diagnostic gated(const Source& source, std::string message, Range where, std::string_view issue) {
    Diagnostic d = source.diagnostic(std::move(message), where);
    d.notes.push_back("see issue #" + std::string(issue) + " <https://github.com/rust-lang/rust/issues/" +
                      std::string(issue) + "> for more information");
    return d;
}

} // namespace

std::vector<Diagnostic> order_warnings(const Source& source, const uses::Record& use) {
    std::vector<Diagnostic> out;
    if (use.in_cfg_attr || !use.first_in_run) return out; // the warning went to the first
    for (const ActingFirst& a : use.acting_first()) {
        // `a.at` is the index of the attribute's `#`, and the two nodes are that and its bracket
        // group. An attribute with no range in the source gets no warning.
        std::optional<Range> where = source.range(use.sequence.subspan(a.at, 2));
        if (!where) continue;
        std::string name(a.name);
        Diagnostic d = source.diagnostic("`#[" + name + "]`" + (a.conditional ? " under `cfg_attr`" : "") +
                                             " above `#[" + use.path + "]` acts first",
                                         *where, "put the corvane attribute first");
        d.level = "warning";
        // The note depends on who reads the item too early. A `nested` leaves its gates undecided
        // for any attribute above it; otherwise it is the test harness or a derive. The last text
        // names `derive` outright, so an entry without `harness` is taken to be one.
        if (use.is_nested())
            d.notes.push_back("`" + name + "` takes the item as it finds it, before `" + use.path +
                              "` decides the gates inside it: it sees every gated field and variant");
        else
            d.notes.push_back(a.harness ? "the test harness takes the function as `#[" + name +
                                              "]` finds it, before `" + use.path + "` keeps, drops or changes it"
                                        : "`derive` makes its impls from the item as it finds it, before `" + use.path +
                                              "` keeps, drops or changes it: impls of an item it drops "
                                              "do not build");
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<Diagnostic> nested_warnings(const Source& source, const uses::Record& use) {
    std::vector<Diagnostic> out;
    // Only a `nested` written as a plain attribute is judged here; under `cfg_attr` it gets no
    // warning.
    if (!use.is_nested() || use.in_cfg_attr) return out;
    const uses::Context& context = use.context;
    auto warn = [&](std::string why, std::string help) {
        Diagnostic d = source.diagnostic("`" + use.path + "` decides no gate: " + std::move(why),
                                         source.use_range(use, use.sequence), "nothing to decide here");
        d.level = "warning";
        d.helps.push_back(std::move(help));
        out.push_back(std::move(d));
    };
    // At most one warning comes out. An enclosing `nested` is tested first because it makes this
    // one idle whatever its own item holds. The count of zero is trusted only if `own` is present
    // and has `decides` set.
    if (context.nested)
        warn("the one on an item around it decides the gates inside first",
             "remove it: the item is as it would be without it");
    else if (context.own && context.own->decides && context.own->decided() == 0)
        warn("its item holds none",
             "remove it, or gate a field, variant, parameter, arm, statement or argument inside");
    return out;
}

std::optional<Diagnostic> export_warning(const host::Arena& arena, const Source& source, const uses::Record& use) {
    if (use.form != uses::Form::Attribute || use.inner) return std::nullopt;
    std::span<const host::NodeId> sequence = use.sequence;
    // `run_end` is the index just past the run of attributes, where the item begins. A macro
    // definition needs three nodes from there: `macro_rules`, `!` and the name.
    std::size_t next = use.run_end;
    if (next + 2 >= sequence.size() || uses::tokens::word_text(arena, sequence[next]) != "macro_rules" ||
        uses::tokens::word_text(arena, sequence[next + 2]).empty())
        return std::nullopt;
    if (!uses::tokens::is_punct(arena, sequence[next + 1], '!')) return std::nullopt;
    // Exported by an attribute of its own, or by the one the use adds.
    auto exports = [&](std::span<const host::NodeId> attribute) {
        return !attribute.empty() && uses::tokens::word_text(arena, attribute[0]) == "macro_export" &&
               (attribute.size() == 1 || uses::tokens::is_group(arena, attribute[1], CV_GROUP_PAREN));
    };
    bool exported = false;
    // An outer attribute is two nodes, `#` and its bracket group, hence the step of two. The use
    // itself is passed over here, as its arguments are read separately below.
    for (std::size_t at = use.run_first; at < next && !exported; at += 2)
        if (at != use.first && uses::is_outer_attribute(arena, sequence, at))
            exported = exports(uses::children(arena, sequence[at + 1]));
    if (!exported && use.is(CV_MACRO_ATTR)) {
        std::span<const host::NodeId> args = use.arguments();
        std::size_t from = 0;
        // Splits the arguments at commas, with one step past the end to close the last part. Given
        // five nodes with a comma at index 3, k = 3 sets `from` to 4 and k = 5 tests the single
        // node at index 4. The first part is the selector, and `from > 0` keeps it from being
        // tested.
        for (std::size_t k = 0; k <= args.size() && !exported; ++k) {
            bool comma = k < args.size() && uses::tokens::is_punct(arena, args[k], ',');
            if (k < args.size() && !comma) continue;
            if (from > 0) exported = exports(args.subspan(from, k - from));
            from = k + 1;
        }
    }
    if (!exported) return std::nullopt;
    std::string name(uses::tokens::word_text(arena, sequence[next + 2]));
    Diagnostic d =
        source.diagnostic("`#[macro_export]` macro `" + name + "` is made by `" + use.path +
                              "`: a path to it, `$crate::" + name + "!` or `crate::" + name + "!`, is an error",
                          source.use_range(use, sequence), "the macro comes out of this expansion");
    d.level = "warning";
    d.notes.push_back("rustc denies `macro_expanded_macro_exports_accessed_by_absolute_paths` by default; a call by "
                      "the bare name `" +
                      name + "!` works");
    d.helps.push_back("gate the items the macro expands to, or its rules, rather than the `macro_rules!` item");
    return d;
}

std::optional<Misplaced> misplaced(const Source& source, const uses::Record& use, const Version* rustc) {
    // A wrong name is left to `misnamed`, so the same use is not reported twice.
    if (use.form != uses::Form::Attribute || use.in_cfg_attr || use.misnamed != uses::Misnamed::No) return std::nullopt;
    std::optional<Range> first = source.range(use.path_first), name = source.range(use.name_node);
    if (!first || !name) return std::nullopt;
    Range path{first->begin, name->end};
    Range attribute = source.use_range(use, use.sequence);
    Misplaced out;
    // This stays true for the errors about unstable features, and is cleared at the end for places
    // that take no attribute macro at all.
    out.expanded = true;
    // Tested before the position, so an inner attribute gets this one error wherever it stands.
    if (use.inner) {
        out.errors.push_back(gated(source, "inner macro attributes are unstable", path, kInnerIssue));
        return out;
    }
    switch (use.context.position) {
    case extent::Place::Item:
    case extent::Place::MacroCall:
    case extent::Place::None: return std::nullopt;
    case extent::Place::FileModule: {
        // The error points at the item after its attributes, not at the attribute, so the range
        // starts at `run_end`.
        std::size_t next = use.run_end, end = use.item().end;
        std::optional<Range> item = source.range(use.sequence.subspan(next, end - next));
        if (!item) return std::nullopt;
        out.errors.push_back(
            gated(source, std::string(wording::words(wording::Said::FileModule, rustc)), *item, kHygieneIssue));
        return out;
    }
    case extent::Place::Statement:
        out.errors.push_back(
            gated(source, "custom attributes cannot be applied to statements", attribute, kHygieneIssue));
        return out;
    case extent::Place::Expression:
        // An expression breaks two rules, each with its own issue, so two errors are given in this
        // order.
        out.errors.push_back(gated(source, "attributes on expressions are experimental", attribute, kExpressionIssue));
        out.errors.push_back(
            gated(source, "custom attributes cannot be applied to expressions", attribute, kHygieneIssue));
        return out;
    // These places leave the switch and share the error below it.
    case extent::Place::Field:
    case extent::Place::StructField:
    case extent::Place::Variant:
    case extent::Place::Arm:
    case extent::Place::Param: break;
    }
    out.expanded = false;
    out.errors.push_back(source.diagnostic("expected non-macro attribute, found attribute macro `" + use.path + "`",
                                           path, "not a non-macro attribute"));
    return out;
}

std::optional<Diagnostic> nested_help(host::Arena& arena, const Source& source, const uses::Record& use) {
    // Help is for an outer attribute written directly, with a crate name in its path: that name is
    // what the search for gates below goes by.
    if (use.form != uses::Form::Attribute || use.inner || use.in_cfg_attr || use.crate.empty()) return std::nullopt;
    const uses::Context& context = use.context;
    const uses::Context::Holder& holder = use.around();
    if (!holder.first) return std::nullopt;
    // What the macro would make of the gate on the item around it.
    Host host(*arena.table());
    std::span<const host::NodeId> around = holder.sequence;
    // The holding item is rebuilt with its own attributes, from the first of them to the item's
    // end, so the search reads it as it would if `nested` stood on it.
    std::size_t begin = uses::attributes_start(arena, around, holder.at);
    std::size_t end = uses::item_end(arena, around, holder.at);
    std::vector<host::NodeId> item(around.begin() + begin, around.begin() + end);
    nested::Gates gates = nested::find(host, host.read(Stream{arena.stream_from(item)}), Str(use.crate));
    const nested::Gate* gate = nullptr;
    for (std::size_t i = 0; i < gates.gates.size() && !gate; ++i) {
        const nested::Gate& g = gates.gates[i];
        // The search returns every gate in the item, so this one is found by node identity: the
        // gate's attribute tree must map back to the node at `use.first`. Comparing text instead
        // would confuse two gates written alike.
        if (arena.node_of(gates.groups[g.group].trees[g.attribute].tree) == use.sequence[use.first]) gate = &g;
    }
    // Advice is given only if a `nested` on the item would really decide this gate; otherwise
    // following it would change nothing.
    if (!gate || !uses::NestedItem::decided_here(*gate) || gate->node.place == extent::Place::None) return std::nullopt;
    std::string_view node;
    switch (gate->node.place) {
    case extent::Place::Field: node = "field"; break;
    case extent::Place::Variant: node = "variant"; break;
    case extent::Place::Param: node = "parameter"; break;
    case extent::Place::Arm: node = "match arm"; break;
    case extent::Place::Statement:
    case extent::Place::MacroCall: node = "statement"; break;
    case extent::Place::Expression: {
        const nested::Group& group = gates.groups[gate->group];
        // Parentheses around a list of expressions are taken as a call's, so `f(a, b)` holds
        // arguments, while a group such as `[a, b]` holds elements.
        bool call = group.holds == extent::Holds::Expressions &&
                    uses::tokens::is_group(arena, arena.node_of(group.tree.handle), CV_GROUP_PAREN);
        node = call ? "argument" : "element";
        break;
    }
    case extent::Place::StructField: node = "field"; break;
    default: return std::nullopt;
    }
    // The item already has a `nested`, which reads gates by another name: a
    // second one beside it is no fix a user would write; the gate's path is.
    const uses::NestedItem* outer = context.nested;
    // This applies only when that `nested` is among the attributes of the holding item itself,
    // found by walking them in pairs. If it reads gates as `cv` and the use is named `since`, the
    // advice is to write `cv::since`. One that stands further out falls through to the general
    // advice.
    if (outer && outer->decides && outer->crate != use.crate)
        for (std::size_t at = begin; at < holder.at; at += 2)
            if (around[at] == outer->attribute) {
                std::optional<Range> path = source.range(use.path_first), name = source.range(use.name_node);
                if (!path || !name) return std::nullopt;
                std::string written = outer->crate + "::" + std::string(use.name);
                Diagnostic d = source.diagnostic("to gate the " + std::string(node) + ", write it `" + written +
                                                     "`: the `nested` on the item decides the gates written `" +
                                                     outer->crate + "::NAME`",
                                                 Range{path->begin, name->end}, "not a name the item's `nested` reads");
                d.level = "help";
                return d;
            }
    std::optional<Range> first = source.range(holder.first), last = source.range(holder.last);
    if (!first || !last) return std::nullopt;
    // Under its usual name the crate needs no argument, giving `#[corvane::nested]`. Under
    // another, such as `cv`, the name is passed as well: `#[cv::nested(cv)]`.
    std::string attribute = "#[" + use.crate + "::nested" + (use.crate == "corvane" ? "" : "(" + use.crate + ")") + "]";
    Diagnostic d =
        source.diagnostic("to gate the " + std::string(node) + ", put `" + attribute + "` on the item that holds it",
                          Range{first->begin, last->end}, "the item that holds it");
    d.level = "help";
    return d;
}

std::optional<Diagnostic> misnamed(const Source& source, const uses::Record& use, const Version* rustc) {
    if (use.misnamed == uses::Misnamed::No) return std::nullopt;
    std::optional<Range> name = source.range(use.name_node);
    std::optional<Range> first = source.range(use.path_first);
    if (!name || !first) return std::nullopt;
    // The path runs from its first segment to the macro's name, so the error underlines all of it.
    Range path{first->begin, name->end};
    std::string n(use.name);
    if (use.misnamed == uses::Misnamed::MacroAsAttribute)
        return source.diagnostic("expected attribute, found macro `" + use.path + "`", path, "not an attribute");
    if (use.misnamed == uses::Misnamed::AttributeAsMacro)
        return source.diagnostic("expected macro, found attribute macro `" + use.path + "`", path, "not a macro");
    std::string message(wording::words(wording::Said::UnresolvedMacro, rustc));
    // The wording must hold two `{}`, the macro's name first and the crate second. The second
    // search may start from the beginning again because the first placeholder is gone by then.
    message.replace(message.find("{}"), 2, n);
    message.replace(message.find("{}"), 2, use.crate);
    // Only the last segment is underlined here, since the crate was found and the name in it was
    // not.
    return source.diagnostic(message, *name, "could not find `" + n + "` in `" + use.crate + "`");
}

Inspection inspect(host::Arena& arena, const Source& source, const uses::Record& use, const Version* rustc,
                   const nested::Gate* gate) {
    std::span<const host::NodeId> sequence = use.sequence;
    Inspection out;
    // A gate brings the result of its own parse. If that failed, its error is the whole answer and
    // the arguments are not read again.
    if (gate && !gate->use.ok()) {
        out.errors.push_back(source.error(gate->use.error(), source.use_range(use, sequence), {}));
        return out;
    }
    if (std::optional<Diagnostic> d = misnamed(source, use, rustc)) {
        out.errors.push_back(std::move(*d));
        return out;
    }
    // This does not return: the parse below may add an error of its own, and a metavariable may
    // still withdraw this one.
    if (use.key_value)
        out.errors.push_back(
            source.diagnostic("key-value macro attributes are not supported", source.use_range(use, sequence)));

    std::span<const host::NodeId> args = use.arguments();
    if (uses::has_metavariable(arena, args)) {
        // `attr`'s selector ends at its first comma; the rest is what it adds.
        std::size_t selector_end = 0;
        bool attr = use.is(CV_MACRO_ATTR);
        while (attr && selector_end < args.size() && !uses::tokens::is_punct(arena, args[selector_end], ','))
            ++selector_end;
        // Only `attr` can hold a metavariable outside its selector. For `attr($s, inline)` the
        // first part holds it; for `attr(x, $a)` the added attributes do, and the note says so.
        // Other macros' arguments count as selector throughout.
        bool in_selector = !attr || uses::has_metavariable(arena, args.first(selector_end));
        // A skipped use carries no errors, so one already recorded for the key-value form is
        // dropped.
        out.errors.clear();
        out.skipped = skipped_note(source, use, in_selector ? "its selector holds" : "the attributes it adds hold");
        return out;
    }
    Host host(*arena.table());
    // `misnamed` has ruled out every name that is not of the table.
    Result<corvane::use::Use> parsed = corvane::use::parse(host, *use.macro, {arena.stream_from(args)});
    std::optional<Error> error;
    if (!parsed.ok()) {
        error = std::move(parsed).error();
    } else if (parsed.value().macro == CV_MACRO_NESTED) {
        // No selector: what it does is decided gate by gate.
        return out;
    } else if (parsed.value().const_span() && !gate) {
        // The item is checked only for a use with a `const_span` that is not a gate, as its
        // arguments alone do not settle whether it is valid there.
        const uses::Item& item = use.item();
        Status checked = corvane::use::check_item(host, parsed.value(), {arena.stream_from(item.nodes)});
        if (!checked.ok()) {
            // Metavariables are looked for only after the check fails, because the failure may
            // come from one. An item that passes keeps its selector even if it holds some.
            if (uses::has_metavariable(arena, item.nodes)) {
                out.skipped = skipped_note(source, use, "the item it stands on holds");
                out.errors.clear();
                return out;
            }
            error = std::move(checked).error();
        }
    }
    // `error` is set whenever the parse failed, so the value is read only when there is one.
    if (!error) out.selector = std::move(parsed.value().selector);
    if (error) {
        out.errors.push_back(source.error(use, sequence, *error));
        out.selector.reset();
    }
    // An error from the key-value form does not stop the parse, so a selector may have been stored
    // by now; it must not go out beside an error.
    if (!out.errors.empty()) out.selector.reset();
    return out;
}

} // namespace corvane::cli
