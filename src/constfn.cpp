#include "constfn.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "builder.hpp"
#include "iter.hpp"

namespace corvane {

Qualifiers qualifiers::from_ident(std::string_view text) {
    if (text == "async") return Qualifiers::Async;
    if (text == "unsafe") return Qualifiers::Unsafe;
    if (text == "extern") return Qualifiers::Extern;
    return Qualifiers::None;
}

namespace {

// One level of the item on the way down to a token: the trees of the item
// itself, or of an invisible group inside it, and the position in them.
struct Level {
    std::span<const cv_token> trees;
    std::size_t at = 0;
    // The invisible group these trees are the contents of; none for the item.
    Tree group{};
};

// Where a token sits: the levels from the item down to the token's own, each
// at the tree that leads further down, the last at the token.
using Path = std::vector<Level>;

// Whether an invisible group holds a `+` outside any delimiters: a type with
// bounds, as a `$t:ty` of `dyn Fn() + Sync`.
bool has_bounds(const Host& host, Tree group) {
    IterImpl cursor(host, host.contents(group));
    while (std::optional<Tree> tree = cursor.next())
        if (tree->is_punct() && host.punct_char(*tree) == '+') return true;
    return false;
}

// A tree of the signature from `const` on. The compiler reads an invisible
// group that a macro hands back as its bare tokens, so a type with bounds
// after `&` would no longer parse (`&'static dyn Fn() + Sync` is ambiguous);
// parentheses keep it one type, and no item takes a bounded type anywhere
// else at its top level. Every other tree is passed on by handle.
void write_after_const(Builder& out, const Host& host, Tree tree) {
    if (tree.is_group(Delimiter::None) && has_bounds(host, tree)) {
        out.open(Delimiter::Parenthesis, host.span(tree)).tree(tree).close();
        return;
    }
    out.tree(tree);
}

// Every tree of the item as it came, with `const` before the token at
// `place`. The invisible groups on the way to it are made anew around the
// same contents, with their own delimiters and spans.
void write_with_const(Builder& out, const Host& host, const Path& place, Span const_span) {
    for (std::size_t level = 0; level < place.size(); ++level) {
        for (std::size_t i = 0; i < place[level].at; ++i)
            out.tree(Tree::from(place[level].trees[i]));
        if (level + 1 < place.size()) out.open(Delimiter::None, host.span(place[level + 1].group));
    }
    out.ident("const", const_span);
    for (std::size_t level = place.size(); level-- > 0;) {
        // Above the last level the tree at the position is the group just
        // made anew.
        std::size_t from = place[level].at + (level + 1 < place.size() ? 1 : 0);
        for (std::size_t i = from; i < place[level].trees.size(); ++i)
            write_after_const(out, host, Tree::from(place[level].trees[i]));
        if (level > 0) out.close();
    }
}

} // namespace

Status constfn::insert_const(Builder& out, const Host& host, Stream item, Span const_span) {
    // The scan reads through invisible groups as the cursor does, but keeps
    // the way it went down: a group dissolved into its tokens can parse
    // differently (a `$t:ty` of `dyn A + B`), so the output keeps them all.
    Path levels{Level{host.read(item)}};
    // Where the run of qualifiers before a `fn` began; set while one is open.
    std::optional<Path> run;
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
            std::string_view text = host.ident_text(tree);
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
