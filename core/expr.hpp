// Selectors: the parsed tree, its parser and its evaluation against a
// compiler version.
#pragma once

#include "bound.hpp"
#include "date.hpp"
#include "error.hpp"
#include "iter.hpp"
#include "release.hpp"
#include "version.hpp"

namespace corvane {

// A parsed selector: a plain tagged record whose `kind` says which of its
// fields mean something. The combinators own their operands (`not` exactly
// one); the tree is built once by the parser and only read afterwards.
struct Expr {
    enum Kind : uint8_t { Stable, Beta, Nightly, NightlyDate, Since, Before, StableRelease, Not, Any, All };

    Kind kind = Stable;
    // The argument of Since and Before; of NightlyDate its date, of
    // StableRelease its release: one field keeps every node small, and
    // nodes move often while a selector is parsed.
    Bound bound = Bound::stable({});
    Vec<Expr> operands; // Not, Any, All

    const Date& date() const { return bound.date(); }
    const Release& release() const { return bound.release(); }

    static Expr leaf(Kind kind) {
        Expr e;
        e.kind = kind;
        return e;
    }
    static Expr nightly_date(Date date) { return with_bound(NightlyDate, Bound::nightly(date)); }
    static Expr stable_release(Release release) { return with_bound(StableRelease, Bound::stable(release)); }
    static Expr since(Bound bound) { return with_bound(Since, bound); }
    static Expr before(Bound bound) { return with_bound(Before, bound); }
    static Expr not_(Expr operand) {
        Expr e = leaf(Not);
        e.operands.push_back(corvane::move(operand));
        return e;
    }
    static Expr any(Vec<Expr> operands) { return with_operands(Any, corvane::move(operands)); }
    static Expr all(Vec<Expr> operands) { return with_operands(All, corvane::move(operands)); }

    Expr() = default;
    // Out of line: selectors move at nearly every step of their parsing, and
    // inline copies of the moves were much of the code generated for it.
    Expr(Expr&& other) noexcept;
    Expr& operator=(Expr&& other) noexcept;
    // Takes the tree apart without recursion: selectors nest as deep as the
    // compiler's parser allows, and macros run on the compiler's stack.
    // Nearly every node is a leaf or moved from, and ends at once; out of
    // line all the same, as the moves are: the test inlined at every
    // destruction was 0.5 KB of the core's code, for a call saved.
    ~Expr();

    // Evaluated with an explicit stack, for the same reason.
    bool eval(const Version& version) const;

private:
    void drop_operands();
    static Expr with_bound(Kind kind, Bound bound) {
        Expr e = leaf(kind);
        e.bound = bound;
        return e;
    }
    static Expr with_operands(Kind kind, Vec<Expr>&& operands) {
        Expr e = leaf(kind);
        e.operands = corvane::move(operands);
        return e;
    }
};

namespace expr {

// Exactly one selector; what follows it is left for the caller.
Result<Expr> parse(IterImpl& cursor);
// A selector whose first token, `keyword`, was just read from `cursor`.
Result<Expr> parse_keyword(Tree keyword, IterImpl& cursor);

Result<Expr> parse_stable(IterImpl& cursor);
Result<Expr> parse_nightly(IterImpl& cursor);
Result<Expr> parse_since(Tree keyword, IterImpl& cursor);
Result<Expr> parse_before(Tree keyword, IterImpl& cursor);
Result<Expr> parse_not(Tree keyword, IterImpl& cursor);
Result<Expr> parse_any(Tree keyword, IterImpl& cursor);
Result<Expr> parse_all(Tree keyword, IterImpl& cursor);
// Selectors separated by commas, one trailing comma allowed, up to the end.
Result<Vec<Expr>> parse_comma_separated(IterImpl& cursor);

} // namespace expr
} // namespace corvane
