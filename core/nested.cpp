#include "nested.hpp"

#include "builder.hpp"
#include "forms.hpp"
#include "token.hpp"

namespace corvane::nested {

using extent::Extent;
using extent::Holds;
using extent::Place;

namespace {

constexpr size_t kNoGroup = static_cast<size_t>(-1);

bool is_punct(const cv_token& token, char ch) {
    return token.kind == CV_PUNCT && token.text.len == 1 && token.text.ptr[0] == ch;
}

Str text(const cv_token& token) { return {token.text.ptr, token.text.len}; }

// What an attribute's brackets hold when it names one of the gates.
struct Named {
    cv_macro macro;
    // The arguments: the group after the name, or none when it has none.
    Optional<Tree> args;
    // `#[corvane::since = "1.70"]`, a form rustc refuses.
    bool key_value = false;
};

// `corvane::NAME` or `::corvane::NAME`, then nothing, a group, or `= …`;
// NAME a selector's keyword or `attr`. Anything else is no gate of ours and
// is left to rustc.
Optional<Named> gate_in(Slice<const cv_token> inside, Str crate) {
    size_t i = 0;
    if (inside.size() >= 2 && is_punct(inside[0], ':') && is_punct(inside[1], ':')) i = 2;
    if (inside.size() < i + 4 || inside[i].kind != CV_IDENT || text(inside[i]) != crate) return none;
    if (!is_punct(inside[i + 1], ':') || !is_punct(inside[i + 2], ':') || inside[i + 3].kind != CV_IDENT) return none;
    Optional<cv_macro> macro = macros::find(text(inside[i + 3]));
    if (!macro) return none;
    Form form = macros::of(*macro).form;
    if (form != Form::Selector && form != Form::Attr) return none;
    size_t rest = i + 4;
    if (rest == inside.size()) return Named{*macro, none, false};
    if (rest + 1 == inside.size() && inside[rest].kind <= CV_GROUP_BRACKET)
        return Named{*macro, Tree::from(inside[rest]), false};
    if (is_punct(inside[rest], '=')) return Named{*macro, none, true};
    return none;
}

// An error of the core's parsers stands at the call site when its tokens
// were made there (a selector's keyword); under `nested` the call site is the
// outer attribute, so such an error moves onto the gate's own.
Error on_attribute(const Host& host, Error error, const Group& group, size_t at) {
    if (error.begin == host.call_site() && error.end == host.call_site()) {
        error.begin = host.span(Tree::from(group.trees[at]));
        error.end = host.span(Tree::from(group.trees[at + 1]));
    }
    return error;
}

Error misplaced(const Host& host, const Group& group, size_t at, Str message) {
    return Error::spanning(host.span(Tree::from(group.trees[at])), host.span(Tree::from(group.trees[at + 1])), message);
}

Result<use::Use> parse_gate(const Host& host, const Named& named, const Group& group, size_t at, const Extent& node) {
    if (node.place == Place::None) return misplaced(host, group, at, kMisplaced);
    if (named.key_value) return misplaced(host, group, at, "key-value macro attributes are not supported");
    Stream args = named.args ? host.inner(*named.args) : Builder(host).finish();
    Result<use::Use> parsed = use::parse(host, named.macro, args);
    if (!parsed.ok()) return on_attribute(host, corvane::move(parsed).error(), group, at);
    // No node that `nested` decides is a function: those are items.
    bool decided_here = node.place != Place::Item && node.place != Place::FileModule;
    if (Optional<Span> keyword = parsed.value().const_span(); keyword && decided_here)
        return Error::new_(*keyword, "only allowed on a fn item");
    return parsed;
}

// One group on the walk's stack: the sequence and its nodes, found when the
// first gate in it asks.
struct Frame {
    size_t group;
    size_t at;
    Vec<Extent> nodes;
    bool measured;
};

} // namespace

Result<Str> parse_args(const Host& host, Stream args) {
    IterImpl cursor = iter::new_(host, args);
    Optional<Tree> first = cursor.next();
    if (!first) return Str("corvane");
    if (!first->is_ident()) {
        return Error::new_(host.span(*first),
                           "expected nothing, or the name the crate is imported by where it is renamed: `nested(cv)`");
    }
    CORVANE_TRY(token::parse_end(cursor));
    return host.ident_text(*first);
}

Gates find(const Host& host, Slice<const cv_token> item, Str crate) {
    Gates out;
    out.groups.push_back(Group{Tree{}, item, Holds::Items, kNoGroup, 0});
    // With a stack of its own: items nest as deep as the compiler allows.
    Vec<Frame> stack;
    stack.push_back(Frame{0, 0, {}, false});
    while (!stack.empty() && !host.failed()) {
        Frame& f = stack.back();
        Slice<const cv_token> trees = out.groups[f.group].trees;
        if (f.at >= trees.size()) {
            stack.pop_back();
            continue;
        }
        size_t at = f.at;
        if (extent::is_inner_attribute(trees, at)) {
            f.at += 3;
            continue;
        }
        if (extent::is_outer_attribute(trees, at)) {
            f.at += 2;
            Optional<Named> named = gate_in(host.contents(Tree::from(trees[at + 1])), crate);
            if (!named) continue;
            if (!f.measured) {
                f.nodes = extent::nodes(trees, out.groups[f.group].holds);
                f.measured = true;
            }
            Extent node = extent::node_at(f.nodes, at);
            const Group& group = out.groups[f.group];
            out.gates.push_back(Gate{f.group, at, node, parse_gate(host, *named, group, at, node)});
            continue;
        }
        ++f.at;
        if (trees[at].kind > CV_GROUP_NONE || extent::is_macro_input(trees, at)) continue;
        Tree tree = Tree::from(trees[at]);
        Holds holds = extent::inside(trees, at, out.groups[f.group].holds);
        size_t parent = f.group;
        out.groups.push_back(Group{tree, host.contents(tree), holds, parent, at});
        stack.push_back(Frame{out.groups.size() - 1, 0, {}, false}); // `f` is not used again
    }
    return out;
}

namespace {

// A change to one group's trees, in the order they are written.
struct Edit {
    enum Kind : uint8_t {
        Drop,   // leave out [first, end)
        Attach, // the attribute at first becomes `attr`'s attributes
        Enter,  // the group at first is written again, with its own edits
    };
    size_t first;
    size_t end;
    Kind kind;
    size_t index; // the gate (Attach) or group (Enter)
};

// Whether a gate decides its node here: rustc expands the gates on items.
bool decides(const Gate& gate) { return gate.node.place != Place::Item && gate.node.place != Place::FileModule; }

void add_edit(Vec<Vec<Edit>>& edits, size_t group, Edit edit) {
    Vec<Edit>& list = edits[group];
    list.push_back(edit);
    // Kept in order as they come: by where they begin, the wider first, so
    // that a node's removal wins over its attribute's. Gates come in the
    // order of the source, so this moves little.
    for (size_t i = list.size() - 1; i > 0; --i) {
        const Edit& a = list[i - 1];
        const Edit& b = list[i];
        if (a.first < b.first || (a.first == b.first && a.end >= b.end)) break;
        Edit swapped = a;
        list[i - 1] = b;
        list[i] = swapped;
    }
}

} // namespace

Stream expand(const Host& host, Str crate, Stream item, const Version& version) {
    Slice<const cv_token> trees = host.read(item);
    Gates found = find(host, trees, crate);
    Vec<Vec<Edit>> edits;
    for (size_t i = 0; i < found.groups.size(); ++i)
        edits.emplace_back();
    // Which groups are written again: those on the way to a gate.
    Vec<uint8_t> entered;
    for (size_t i = 0; i < found.groups.size(); ++i)
        entered.push_back(0);
    Builder out(host);
    for (size_t i = 0; i < found.gates.size(); ++i) {
        Gate& gate = found.gates[i];
        if (!decides(gate)) continue;
        size_t a = gate.attribute;
        if (!gate.use.ok()) {
            out.stream(corvane::move(gate.use).error().into_compile_error(host));
            add_edit(edits, gate.group, {a, a + 2, Edit::Drop, i});
        } else {
            const use::Use& use = gate.use.value();
            bool holds = use.holds(version);
            if (use.addition && holds)
                add_edit(edits, gate.group, {a, a + 2, Edit::Attach, i});
            else if (use.addition || holds)
                add_edit(edits, gate.group, {a, a + 2, Edit::Drop, i});
            else
                add_edit(edits, gate.group, {gate.node.first, gate.node.end, Edit::Drop, i});
        }
        for (size_t g = gate.group; g != 0 && entered[g] == 0; g = found.groups[g].parent) {
            entered[g] = 1;
            const Group& group = found.groups[g];
            add_edit(edits, group.parent, {group.at, group.at + 1, Edit::Enter, g});
        }
    }

    struct Writing {
        size_t group;
        size_t at;
        size_t edit;
    };
    Vec<Writing> stack;
    stack.push_back({0, 0, 0});
    while (!stack.empty()) {
        size_t top = stack.size() - 1;
        const Group& group = found.groups[stack[top].group];
        const Vec<Edit>& list = edits[stack[top].group];
        size_t at = stack[top].at;
        if (at >= group.trees.size()) {
            if (stack[top].group != 0) out.close();
            stack.pop_back();
            continue;
        }
        size_t e = stack[top].edit;
        while (e < list.size() && list[e].first < at)
            ++e; // inside what was left out
        stack[top].edit = e;
        if (e < list.size() && list[e].first == at) {
            const Edit& edit = list[e];
            stack[top].edit = e + 1;
            stack[top].at = edit.end;
            if (edit.kind == Edit::Attach) {
                const attr::Addition& addition = *found.gates[edit.index].use.value().addition;
                if (addition.kind == attr::Addition::Attributes) forms::attach(out, addition.trees);
            } else if (edit.kind == Edit::Enter) {
                const Group& inner = found.groups[edit.index];
                out.open(static_cast<Delimiter>(inner.tree.raw_kind), host.span(inner.tree));
                stack.push_back({edit.index, 0, 0});
            }
            continue;
        }
        out.tree(Tree::from(group.trees[at]));
        stack[top].at = at + 1;
    }
    return out.finish();
}

} // namespace corvane::nested
