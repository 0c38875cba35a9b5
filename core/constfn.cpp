#include "constfn.hpp"

#include "builder.hpp"
#include "iter.hpp"

namespace corvane {

Qualifiers qualifiers::from_ident(Str text) {
    if (text == "async") return Qualifiers::Async;
    if (text == "unsafe") return Qualifiers::Unsafe;
    if (text == "extern") return Qualifiers::Extern;
    return Qualifiers::None;
}

namespace {

// One level of the item on the way down to a token: the trees of the item
// itself, or of an invisible group inside it, and the position in them.
struct Level {
    Slice<const cv_token> trees;
    size_t at = 0;
    // The invisible group these trees are the contents of; none for the item.
    Tree group{};
};

// Where a token sits: the levels from the item down to the token's own, each
// at the tree that leads further down, the last at the token.
using Path = Vec<Level>;

constexpr size_t kNone = static_cast<size_t>(-1);

// An invisible group in the signature, and what writing it takes.
struct Invisible {
    Tree group;
    Slice<const cv_token> trees;
    // In the list of `invisible_groups`: the group it sits in (kNone for the
    // first), and one past its last group inside.
    size_t parent;
    size_t end;
    // It holds a `+` of its own outside angle brackets: a type with bounds,
    // as a `$t:ty` of `dyn Fn() + Sync`, rather than one with a bounded type
    // among its generic arguments (`Box<dyn Fn() + Sync>`).
    bool bounded;
    // It, or a group inside it, is bounded.
    bool rebuilt;
};

// The invisible groups of `group` at any depth, it first, in the order they
// open; read with an explicit stack, however deep they nest.
Vec<Invisible> invisible_groups(const Host& host, Tree group) {
    Vec<Invisible> list;
    struct Walk {
        size_t index;
        size_t at;
        // How deep in angle brackets, and whether the last tree was the `-`
        // of a `->`, whose `>` closes nothing.
        int angles;
        bool arrow;
    };
    Vec<Walk> stack;
    auto enter = [&](Tree g, size_t parent) {
        list.push_back({g, host.contents(g), parent, 0, false, false});
        stack.push_back({list.size() - 1, 0, 0, false});
    };
    enter(group, kNone);
    while (!stack.empty()) {
        Walk& walk = stack.back();
        size_t index = walk.index;
        if (walk.at == list[index].trees.size()) {
            list[index].end = list.size();
            stack.pop_back();
            continue;
        }
        Tree tree = Tree::from(list[index].trees[walk.at++]);
        bool arrow = walk.arrow;
        walk.arrow = false;
        if (tree.is_group(Delimiter::None)) {
            enter(tree, index);
            continue;
        }
        if (!tree.is_punct()) continue;
        switch (host.punct_char(tree)) {
        case '<': ++walk.angles; break;
        case '>':
            if (!arrow && walk.angles > 0) --walk.angles;
            break;
        case '-': walk.arrow = true; break;
        case '+':
            if (walk.angles == 0) list[index].bounded = true;
            break;
        default: break;
        }
    }
    for (size_t i = list.size(); i-- > 0;) {
        list[i].rebuilt = list[i].rebuilt || list[i].bounded;
        if (list[i].rebuilt && list[i].parent != kNone) list[list[i].parent].rebuilt = true;
    }
    return list;
}

// A tree of the signature from `const` on. The compiler reads an invisible
// group that a macro hands back as its bare tokens, so a type with bounds
// after `&` would no longer parse (`&'static dyn Fn() + Sync` is ambiguous).
// Such a group goes into parentheses of its span, which keep it one type, and
// the groups around it are made anew; no item takes a bounded type anywhere
// else at its top level. Every other tree is passed on by handle.
void write_after_const(Builder& out, const Host& host, Tree tree) {
    if (!tree.is_group(Delimiter::None)) {
        out.tree(tree);
        return;
    }
    Vec<Invisible> list = invisible_groups(host, tree);
    if (!list[0].rebuilt) {
        out.tree(tree);
        return;
    }
    struct Frame {
        size_t index;
        size_t at;
    };
    Vec<Frame> stack;
    // The next group of the list to come, in the order they open.
    size_t next = 0;
    auto open = [&](size_t index) {
        Span span = host.span(list[index].group);
        if (list[index].bounded) out.open(Delimiter::Parenthesis, span);
        out.open(Delimiter::None, span);
        stack.push_back({index, 0});
        next = index + 1;
    };
    open(0);
    while (!stack.empty()) {
        const Invisible& g = list[stack.back().index];
        if (stack.back().at == g.trees.size()) {
            out.close();
            if (g.bounded) out.close();
            stack.pop_back();
            continue;
        }
        Tree child = Tree::from(g.trees[stack.back().at++]);
        if (!child.is_group(Delimiter::None)) {
            out.tree(child);
        } else if (list[next].rebuilt) {
            open(next);
        } else {
            out.tree(child);
            next = list[next].end;
        }
    }
}

// Every tree of the item as it came, with `const` before the token at
// `place`. The invisible groups on the way to it are made anew around the
// same contents, with their own delimiters and spans.
void write_with_const(Builder& out, const Host& host, const Path& place, Span const_span) {
    for (size_t level = 0; level < place.size(); ++level) {
        for (size_t i = 0; i < place[level].at; ++i)
            out.tree(Tree::from(place[level].trees[i]));
        if (level + 1 < place.size()) out.open(Delimiter::None, host.span(place[level + 1].group));
    }
    out.ident("const", const_span);
    for (size_t level = place.size(); level-- > 0;) {
        // Above the last level the tree at the position is the group just
        // made anew.
        size_t from = place[level].at + (level + 1 < place.size() ? 1 : 0);
        for (size_t i = from; i < place[level].trees.size(); ++i)
            write_after_const(out, host, Tree::from(place[level].trees[i]));
        if (level > 0) out.close();
    }
}

} // namespace

Status constfn::insert_const(Builder& out, const Host& host, Stream item, Span const_span) {
    // The scan reads through invisible groups as the cursor does, but keeps
    // the way it went down, so that every tree reaches the output as it came.
    Path levels;
    levels.push_back(Level{host.read(item)});
    // Where the run of qualifiers before a `fn` began; set while one is open.
    Optional<Path> run;
    Qualifiers state = Qualifiers::None;

    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.at == top.trees.size()) {
            levels.pop_back();
            if (!levels.empty()) ++levels.back().at;
            continue;
        }
        Tree tree = Tree::from(top.trees[top.at]);
        if (tree.is_group(Delimiter::None)) {
            levels.push_back(Level{host.contents(tree), 0, tree});
            continue;
        }
        Qualifiers next = Qualifiers::None;
        if (tree.is_ident()) {
            Str text = host.ident_text(tree);
            if (text == "fn") {
                write_with_const(out, host, run ? *run : levels, const_span);
                return success();
            }
            if (Qualifiers q = qualifiers::from_ident(text); q > state) next = q;
        } else if (tree.is_literal() && state == Qualifiers::Extern) {
            next = Qualifiers::Abi;
        }
        if (next == Qualifiers::None)
            run.reset();
        else if (state == Qualifiers::None)
            run = levels;
        state = next;
        ++top.at;
    }
    return Error::new_(const_span, "only allowed on a fn item");
}

Result<Stream> constfn::insert_const(const Host& host, Stream item, Span const_span) {
    Builder out(host);
    CORVANE_TRY(insert_const(out, host, item, const_span));
    return out.finish();
}

} // namespace corvane
