/*
 * Foretells the errors rustc gives when an `attr` use puts `const` on a fn that cannot take it.
 * The checks run from cheap to dear: the use must be a plain outer attribute that adds `const`,
 * its selector must hold, and what follows must be a fn. The trees after the attributes tell
 * whether the fn is already `const` or `async`. Only then is the file searched from its top for
 * the brace group around the fn, whose head tells a trait, a trait impl or an `extern` block.
 */
#include "uses/const_target.hpp"

#include <optional>
#include <string>

#include "report/wording.hpp"
#include "uses/items.hpp"
#include "uses/tokens.hpp"

namespace corvane::cli {

namespace {

using host::NodeId;
using namespace uses::tokens;
using wording::Said;

// What the group holding a fn is.
enum class Holder : unsigned char { Other, Trait, TraitImpl, Extern };

// The `const` among what `attr` adds: the piece after the selector that is
// that word alone.
std::optional<NodeId> added_const(const host::Arena& arena, const uses::Record& use) {
    if (!use.is(CV_MACRO_ATTR)) return std::nullopt;
    std::vector<std::span<const NodeId>> pieces = comma_separated(arena, use.arguments());
    // Piece 0 is the selector, so the search starts at 1: `attr(1.34, const)` gives the pieces
    // `1.34` and `const`, and the second is returned. A longer piece that merely contains the word
    // does not count.
    for (std::size_t k = 1; k < pieces.size(); ++k)
        if (pieces[k].size() == 1 && is_word(arena, pieces[k][0], "const")) return pieces[k][0];
    return std::nullopt;
}

// The brace group whose trees are `sequence`, found from the file's top with
// the sequence it stands in; none at the top.
struct Found {
    std::vector<NodeId> around; // the sequence holding the group
    std::size_t at = 0;
};
std::optional<Found> holder_of(const host::Arena& arena, const std::vector<NodeId>& top,
                               std::span<const NodeId> sequence) {
    // The match below compares first trees, so an empty sequence has nothing to be found by.
    if (sequence.empty()) return std::nullopt;
    std::vector<std::vector<NodeId>> pending{top};
    while (!pending.empty()) {
        // Taken out before the pop, as the pushes below may move the storage of `pending`.
        std::vector<NodeId> nodes = std::move(pending.back());
        pending.pop_back();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!is_group(arena, nodes[i])) continue;
            std::vector<NodeId> inside = uses::children(arena, nodes[i]);
            // Node ids are compared, not text, so an equal-looking group elsewhere does not match.
            // A match in parentheses or brackets ends the search with none.
            if (!inside.empty() && inside.front() == sequence.front())
                return arena.node(nodes[i]).kind == CV_GROUP_BRACE ? std::optional<Found>(Found{nodes, i})
                                                                   : std::nullopt;
            pending.push_back(std::move(inside));
        }
    }
    return std::nullopt;
}

// What the item that the brace group around[at] is the body of is.
Holder holder(const host::Arena& arena, const Found& f) {
    // The head runs back to the `;` or brace group before it, or to the start: in `mod a {} unsafe
    // extern "C" { … }` it is `unsafe extern "C"`.
    std::size_t begin = f.at;
    while (begin > 0 && !is_punct(arena, f.around[begin - 1], ';') &&
           arena.node(f.around[begin - 1]).kind != CV_GROUP_BRACE)
        --begin;
    std::span<const NodeId> head(f.around.data() + begin, f.at - begin);
    // Only the end of the head makes an `extern` block, with or without its ABI string. The body
    // of `extern "C" fn f() { … }` has the parameters before it and passes both tests.
    if (!head.empty() && is_word(arena, head.back(), "extern")) return Holder::Extern;
    if (head.size() >= 2 && arena.node(head.back()).kind == CV_LITERAL &&
        is_word(arena, head[head.size() - 2], "extern"))
        return Holder::Extern;
    // A trait impl's `for` stands outside all angle brackets: in `impl<T> Tr<T> for S` the depth
    // goes 1, 0, 1, 0 before `for` is met.
    int angles = 0;
    bool in_impl = false;
    for (std::size_t k = 0; k < head.size(); ++k) {
        NodeId id = head[k];
        if (!in_impl && is_word(arena, id, "trait")) return Holder::Trait;
        if (is_word(arena, id, "impl")) in_impl = true;
        if (!in_impl) continue;
        // The `>` of `->` closes no angle bracket.
        bool arrow = k > 0 && is_punct(arena, head[k - 1], '-');
        if (is_punct(arena, id, '<')) ++angles;
        if (is_punct(arena, id, '>') && !arrow && angles > 0) --angles;
        // `for` in a bound (`for<'a>`) is no trait impl's.
        if (angles == 0 && is_word(arena, id, "for") && !(k + 1 < head.size() && is_punct(arena, head[k + 1], '<')))
            return Holder::TraitImpl;
    }
    return Holder::Other;
}

std::string said(Said s, const Version* rustc) { return std::string(wording::words(s, rustc)); }

} // namespace

// Gives at most two errors, in this order: one for the fn's own qualifiers, then one for what
// holds it.
std::vector<Diagnostic> refused_const(const host::Arena& arena, const Source& source, const uses::Record& use,
                                      const Expr& selector, const Version* rustc) {
    std::vector<Diagnostic> out;
    std::span<const NodeId> sequence = use.sequence;
    if (use.form != uses::Form::Attribute || use.inner || use.in_cfg_attr) return out;
    std::optional<NodeId> token = added_const(arena, use);
    if (!token || (rustc && !selector.eval(*rustc))) return out;
    std::optional<Range> at = source.range(*token);
    if (!at) return out;
    // The fn's qualifiers, after its visibility.
    std::size_t next = use.run_end;
    if (next < sequence.size() && is_word(arena, sequence[next], "pub")) {
        ++next;
        if (next < sequence.size() && arena.node(sequence[next]).kind == CV_GROUP_PAREN) ++next;
    }
    if (next < sequence.size() && is_word(arena, sequence[next], "default")) ++next;
    std::optional<NodeId> name; // the fn's name
    bool twice = false, async = false;
    for (std::size_t k = next; k < sequence.size() && !name; ++k) {
        NodeId id = sequence[k];
        // `const` counts only as the first qualifier. For `const N: u8 = 1;` it is noted, then `N`
        // ends the scan with no error.
        if (is_word(arena, id, "const") && k == next)
            twice = true;
        else if (is_word(arena, id, "async"))
            async = true;
        else if (is_word(arena, id, "fn"))
            name = k + 1 < sequence.size() && is_ident(arena, sequence[k + 1]) ? sequence[k + 1] : id;
        else if (!is_word(arena, id, "unsafe") && !is_word(arena, id, "extern") && !is_word(arena, id, "safe") &&
                 arena.node(id).kind != CV_LITERAL)
            return out; // no fn: the core has said so
    }
    if (!name) return out;
    // `const async fn` gets the first error alone.
    if (twice) {
        Diagnostic d = source.diagnostic(said(Said::ConstTwice, rustc), *at, said(Said::ConstTwiceHelp, rustc));
        out.push_back(std::move(d));
    } else if (async) {
        out.push_back(source.diagnostic(said(Said::ConstAndAsync, rustc), *at, said(Said::ConstAndAsyncLabel, rustc)));
    }
    std::optional<Found> found = holder_of(arena, source.top(), sequence);
    Holder h = found ? holder(arena, *found) : Holder::Other;
    if (h == Holder::Trait || h == Holder::TraitImpl) {
        bool impl = h == Holder::TraitImpl;
        Diagnostic d = source.diagnostic(said(impl ? Said::ConstInTraitImpl : Said::ConstInTrait, rustc), *at,
                                         said(impl ? Said::ConstInTraitImplLabel : Said::ConstInTraitLabel, rustc));
        if (std::string help = said(Said::ConstRemovalHelp, rustc); !help.empty()) d.helps.push_back(help);
        out.push_back(std::move(d));
    } else if (h == Holder::Extern) {
        std::optional<Range> fn_name = source.range(*name);
        // The error goes on the fn's name unless this rustc puts it on the `const`, or the name
        // has no range in the source.
        Range where = wording::extern_error_on_const(rustc) || !fn_name ? *at : *fn_name;
        Diagnostic d = source.diagnostic(said(Said::ConstInExtern, rustc), where);
        d.helps.push_back(said(Said::ConstInExternHelp, rustc));
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace corvane::cli
