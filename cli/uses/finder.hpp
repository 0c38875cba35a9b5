// Where the macros are used in lexed Rust source: `#[corvane::NAME…]` and
// `#[::corvane::NAME…]` attributes, `corvane::cfg!(…)` calls, and the bodies
// of `macro_rules!` whose tokens are only decided where the macro is called.
// The names a scope imports are in imports.hpp, the items the attributes
// stand on in items.hpp.
//
// Everything works on one sequence of token trees at a time (a file's top
// level, or the inside of one group); callers walk into groups themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "macros.hpp"
#include "uses/imports.hpp"
#include "uses/items.hpp"
#include "uses/nested_gates.hpp"
#include "uses/places.hpp"
#include "uses/walk.hpp"

namespace corvane::cli::uses {

using host::Arena;
using host::NodeId;

// The trees directly inside a group (or a stream), copied: the arena's own
// storage moves when the core makes new groups.
std::vector<NodeId> children(const Arena& arena, NodeId group);
std::vector<NodeId> top_level(const Arena& arena, cv_stream stream);

enum class Form : std::uint8_t {
    Attribute, // #[corvane::NAME…]
    Macro,     // corvane::NAME!(…)
};

// Built-in attributes of the same name as one of the crate's: a bare
// imported `#[stable]` is ambiguous to rustc, and `#[cfg]` is always its own.
bool is_builtin_attribute(std::string_view name);

struct Use {
    Form form = Form::Attribute;
    std::string path;      // as written, `corvane::since`, `::corvane::cfg` or `since`
    std::string_view name; // the macro it names, `since` (the last segment, but for an import)
    std::string crate;     // the path's first segment, `corvane` or `cv`; empty for an imported macro
    NodeId name_node = 0;
    // The use within its sequence: the attribute's `#` and its bracket group,
    // or the macro's path, `!` and group.
    std::size_t first = 0;
    std::size_t last = 0;  // past the use
    NodeId path_first = 0; // the first token of the path
    // The arguments: the trees of `holder` (a group) from `args_begin` to
    // `args_end`. No holder: an attribute without arguments.
    NodeId holder = 0;
    std::size_t args_begin = 0;
    std::size_t args_end = 0;
    // `#[corvane::since = "1.34"]`: rustc refuses the form and still calls the
    // macro with what follows `=`.
    bool key_value = false;
    NodeId equals = 0;
    // `#![corvane::since(1.34)]`, which stands on what holds it.
    bool inner = false;
    // `#[cfg_attr(predicate, corvane::since(1.34))]`: the macro runs when the
    // predicate holds, with the call from its path to `call_last`.
    bool in_cfg_attr = false;
    NodeId call_last = 0;
    // No other use is written before it in its run of outer attributes (one
    // a `cfg_attr` makes aside): it is the item's first corvane attribute.
    // `find` knows; a use found alone is taken for the first.
    bool first_in_run = true;
};

// The use that begins at nodes[at], if one does.
std::optional<Use> use_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at,
                          const Names& names = Names{});

// The uses that a `#[cfg_attr(…)]` at nodes[at] makes when its predicate
// holds, and those of a `cfg_attr` in its list when both predicates do.
std::vector<Use> cfg_attr_uses(const Arena& arena, std::span<const NodeId> nodes, std::size_t at,
                               const Names& names = Names{});

// The uses that begin in `nodes`, in order, those in `cfg_attr` included;
// groups are not looked into.
std::vector<Use> find(const Arena& arena, std::span<const NodeId> nodes, const Names& names = Names{});

// Whether a `$` is among the trees, at any depth: a `macro_rules!`
// metavariable, whose value only a call of the macro gives.
bool has_metavariable(const Arena& arena, std::span<const NodeId> nodes);

// Whether nodes[at] is a group whose tokens are a macro's definition: the
// body of `macro_rules! name { … }`, or a group of `macro name(…) { … }`.
bool is_macro_definition(const Arena& arena, std::span<const NodeId> nodes, std::size_t at);

// Why tokens are not code as they stand: they are the input of a macro call
// that makes of them what it likes (`stringify!(…)`, `quote! { … }`), or a
// macro's matcher. A plain value, copied with every group the walk enters.
struct Opaque {
    enum class Kind : std::uint8_t { Code, MacroInput, Matcher } kind = Kind::Code;
    std::string_view macro; // the macro called, for MacroInput

    explicit operator bool() const { return kind != Kind::Code; }
    // Said as the reason a use in them is left as written; empty for code.
    std::string reason() const;
};

// What the tokens of the group nodes[at] are: code when they are (or nothing
// sure is known), as in the input of the standard library's macros that read
// expressions, `assert!(…)`, `println!(…)`, `vec![…]`.
Opaque opaque_at(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, bool in_definition);

// Where a use stands: in a macro definition (whose uses only a call of the
// macro decides), and its place in the grammar.
struct Context {
    bool in_definition = false;
    Opaque opaque; // set when the use stands in tokens that are not code
    extent::Holds place = extent::Holds::Items;
    const Names* names = nullptr; // of the scope
    // What the use stands on, from `position`.
    extent::Place position = extent::Place::None;
    // The use's sequence as the core reads it, when the walk has read it
    // whole (the items of a use are then found in it); the walk's, it lasts
    // as long as the visit.
    const places::Sequence* read = nullptr;
    // The innermost item around the sequence that an attribute macro may
    // stand on: the first and last trees of its head, where
    // `#[corvane::nested]` goes for a gate inside it; 0 for none.
    struct Holder {
        NodeId first = 0;
        NodeId last = 0;
        // The sequence that holds the item, and where its head begins: the
        // sequence of a frame of the walk, which outlives the frames inside.
        std::span<const NodeId> sequence;
        std::size_t at = 0;
    };
    // Found when asked (a use that needs `nested` is rare), from the groups
    // the sequence is in: each in the sequence around it, the innermost
    // first. They are the walk's, and last as long as the visit.
    struct Group {
        const places::Sequence* around = nullptr;
        std::span<const NodeId> nodes; // of `around`
        std::size_t at = 0;
        extent::Holds holds = extent::Holds::Items; // what `around` holds
        const Group* outer = nullptr;
    };
    const Group* group = nullptr;
    Holder holder() const;
    // The `#[corvane::nested]` that decides the gates in the sequence: on the
    // outermost item around it that has one (rustc runs it first, and it
    // leaves no gate to the others); and the use's gate among them, when the
    // macro takes the use for one.
    const NestedItem* nested = nullptr;
    const nested::Gate* gate = nullptr;
    // For a `#[corvane::nested]` use that decides gates (none around it
    // does): the gates it decides.
    const NestedItem* own = nullptr;

    // The gate the use is, when `nested` decides it (not one on an item,
    // which rustc expands itself).
    const nested::Gate* nested_gate() const { return gate && NestedItem::decided_here(*gate) ? gate : nullptr; }
    // Whether a malformed `nested` puts its error in the place of the item
    // that holds the use: rustc never sees the use.
    bool hidden() const { return nested && !nested->decides; }
};

// How a use's path misses the crate's macros: it names none of them, or
// one of the other form.
enum class Misnamed : std::uint8_t {
    No,
    Unknown,          // `corvane::sinse`
    MacroAsAttribute, // `#[corvane::cfg]`
    AttributeAsMacro, // `corvane::since!(…)`
};

// One use as every pass takes it: what the finder read of it, where it
// stands, and the facts about it that the passes ask for, each worked out
// once. The item after the use and the built-in attributes acting first
// are read only when first asked, as most uses need neither. It keeps the
// arena and the sequence the use stands in, which outlive the visit.
class Record : public Use {
public:
    Record(const Arena& arena, std::span<const NodeId> sequence, Use use, Context context);

    std::span<const NodeId> sequence; // that the use stands in
    Context context{};
    // The crate's macro the path names, whatever the form it is used in;
    // none for a name that is not one of them.
    std::optional<cv_macro> macro{};
    Misnamed misnamed = Misnamed::No;
    // The run of outer attributes the use stands in: from its first `#` to
    // past the last, where the item's own tokens begin.
    std::size_t run_first = 0;
    std::size_t run_end = 0;

    bool is(cv_macro m) const { return macro && *macro == m; }
    // Whether the use is `#[corvane::nested]` on an item.
    bool is_nested() const { return form == Form::Attribute && !inner && is(CV_MACRO_NESTED); }
    // The argument trees, as the arena holds them: read them before the
    // core makes new trees, which moves the arena's storage.
    std::span<const NodeId> arguments() const;
    // The item an attribute use stands on (items.hpp).
    const Item& item() const;
    // The built-in attributes above an outer attribute use that act on the
    // item first; none for any other use.
    const std::vector<ActingFirst>& acting_first() const;
    // The item around the use's sequence (the context's holder), found once.
    const Context::Holder& around() const;

private:
    const Arena* arena_ = nullptr;
    mutable std::optional<Item> item_{};
    mutable std::optional<std::vector<ActingFirst>> acting_first_{};
    mutable std::optional<Context::Holder> around_{};
};

// Calls visit(record) for every use under `top`, in the order of the source;
// `prelude` says what the crate is called before any import.
template <class Visit> void for_each(Arena& arena, std::vector<NodeId> top, const Names& prelude, Visit&& visit) {
    struct Frame {
        std::vector<NodeId> nodes;
        std::vector<Use> uses;
        std::size_t next_use = 0;
        std::size_t at = 0;
        Context context;
        const Names* names = nullptr;
        // The last item of the sequence under `#[corvane::nested]` (when the
        // sequence is under none), up to `nested_end`.
        const NestedItem* nested = nullptr;
        std::size_t nested_end = 0;
        // Its depth in the walk, and whether the walk's sequence at that
        // depth is this one as the core reads it yet: it is read when first
        // needed, as most sequences hold no group and no use.
        std::size_t depth = 0;
        bool read = false;

        bool done() const { return at == nodes.size(); }
        // The `nested` that decides what stands at nodes[at].
        const NestedItem* nested_at(std::size_t at) const {
            if (context.nested) return context.nested;
            return nested && at < nested_end ? nested : nullptr;
        }
    };
    const Names file = imports(arena, top, prelude);
    // The items under `#[corvane::nested]`, which the contexts point to.
    std::vector<std::unique_ptr<NestedItem>> decided;
    // The groups entered among items and statements, which the contexts
    // point to: one allocation for many.
    std::deque<Context::Group> groups;
    // The sequences as the core reads them, one for each depth of the walk,
    // read again in the same storage.
    std::vector<std::unique_ptr<places::Sequence>> reads;
    auto sequence = [&](Frame& f) -> const places::Sequence& {
        while (reads.size() <= f.depth)
            reads.push_back(std::make_unique<places::Sequence>());
        if (!f.read) reads[f.depth]->read(arena, f.nodes);
        f.read = true;
        return *reads[f.depth];
    };
    const Names& module = prelude; // an inline module's own imports are out of sight
    // Folded groups are left folded when no use can stand in them.
    const bool skip_folded = folds_hold_no_use(arena, file);
    std::vector<Use> found = find(arena, top, file);
    Context at_top;
    at_top.names = &file;
    Walk<Frame> walk(Frame{std::move(top), std::move(found), 0, 0, at_top, &file, nullptr, 0, 0, false});
    // A step goes on to the next group, which is walked before the rest.
    auto step = [&](Frame& f) -> std::optional<Frame> {
        while (!f.done()) {
            if (f.next_use < f.uses.size() && f.uses[f.next_use].first == f.at) {
                Use& use = f.uses[f.next_use++];
                Context context = f.context;
                context.position = position(sequence(f), use, f.context.place);
                context.nested = f.nested_at(use.first);
                if (context.nested) context.gate = context.nested->gate(f.nodes[use.first]);
                Record record(arena, f.nodes, std::move(use), std::move(context));
                if (!record.context.nested && record.is_nested()) {
                    decided.push_back(nested_item(arena, record));
                    record.context.own = f.nested = decided.back().get();
                    f.nested_end = record.item().end;
                }
                visit(static_cast<const Record&>(record));
                continue;
            }
            std::size_t at = f.at++;
            if (arena.node(f.nodes[at]).kind > CV_GROUP_NONE || (skip_folded && arena.folded(f.nodes[at]))) continue;
            const Names* names = is_module_body(arena, f.nodes, at) ? &module : f.names;
            Context context = f.context;
            context.in_definition = f.context.in_definition || is_macro_definition(arena, f.nodes, at);
            if (!f.context.opaque) context.opaque = opaque_at(arena, f.nodes, at, f.context.in_definition);
            extent::Holds outer = f.context.place;
            // In types, patterns, fields and parameters there is nothing to
            // read: every group holds `Other`.
            context.place = extent::may_hold_nodes(outer) && arena.node(f.nodes[at]).kind != CV_GROUP_NONE
                                ? places::inside(sequence(f), at, outer)
                                : extent::Holds::Other;
            context.names = names;
            // Only an item among items or statements holds a group there.
            if (outer == extent::Holds::Items || outer == extent::Holds::Statements) {
                groups.push_back({&sequence(f), std::span<const NodeId>(f.nodes), at, outer, f.context.group});
                context.group = &groups.back();
            }
            context.nested = f.nested_at(at);
            std::vector<NodeId> inside = children(arena, f.nodes[at]);
            std::vector<Use> inner = find(arena, inside, *names);
            return Frame{
                std::move(inside), std::move(inner), 0, 0, std::move(context), names, nullptr, 0, f.depth + 1, false};
        }
        return std::nullopt;
    };
    walk.run(step, [](const Frame&) {});
}

// The same for a file whose package calls the crate `corvane`.
template <class Visit> void for_each(Arena& arena, std::vector<NodeId> top, Visit&& visit) {
    const Names prelude;
    for_each(arena, std::move(top), prelude, std::forward<Visit>(visit));
}

} // namespace corvane::cli::uses
