#include "expr.hpp"

#include "box.hpp"
#include "macros.hpp"
#include "token.hpp"

namespace corvane {

namespace {

constexpr Str keyword_message = macros::keyword_message;

// What may follow the argument in `( argument [,] )` after `stable`,
// `nightly`, `since` and `before`: one comma, then nothing.
Status parse_argument_end(IterImpl& inner) {
    token::parse_optional_punct(inner, ',');
    return token::parse_end(inner);
}

Result<Expr> parse_bound(Tree keyword, IterImpl& cursor, bool since) {
    const Host& host = cursor.host();
    CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(keyword, cursor));
    IterImpl inner(host, host.contents(group));
    CORVANE_TRY_ASSIGN(Bound bound, bound::parse(group, inner));
    CORVANE_TRY(parse_argument_end(inner));
    if (since) return Expr::since(bound);
    return Expr::before(bound);
}

// Nesting is kept on the heap rather than the machine stack: a selector
// arrives nested as deep as the compiler's parser allows, and macros run on
// the compiler's own thread. parse_not, parse_any, parse_all and
// parse_comma_separated each start one loop, `complete`, which reads every
// combinator nested inside theirs onto a stack of its own.

enum class Combinator : uint8_t { Not, Any, All };

// A combinator whose operands are being read from `cursor`: its group's
// cursor, owned by the frame, or the caller's at the bottom of the stack.
struct Open {
    Combinator kind;
    IterImpl* cursor;
    Box<IterImpl> owned;
    Vec<Expr> operands;
};

Open borrowing(Combinator kind, IterImpl& cursor) { return Open{kind, &cursor, {}, {}}; }

// A selector read up to its keyword: a whole one, or a combinator whose
// parenthesis group is yet to be read.
struct Head {
    Optional<Expr> whole;
    Combinator kind = Combinator::Not;
    Tree keyword;
};

// A selector without operands, after its keyword.
Result<Expr> parse_whole(cv_macro keyword, Tree token, IterImpl& cursor) {
    switch (keyword) {
    case CV_MACRO_STABLE: return expr::parse_stable(cursor);
    case CV_MACRO_BETA: return Expr::leaf(Expr::Beta);
    case CV_MACRO_NIGHTLY: return expr::parse_nightly(cursor);
    case CV_MACRO_SINCE: return expr::parse_since(token, cursor);
    default: break;
    }
    return expr::parse_before(token, cursor);
}

// What a selector's first token starts: a selector without operands, named
// by its keyword, or a combinator. Told apart before anything is parsed, so
// that a whole selector is returned where it is made, without moves.
struct Start {
    bool whole;
    cv_macro keyword;
    Combinator kind;
};

Result<Start> parse_start(Tree token, const Host& host) {
    Optional<cv_macro> keyword;
    if (token.is_ident()) keyword = macros::keyword(host.ident_text(token));
    if (!keyword) return Error::new_(host.span(token), keyword_message);
    switch (*keyword) {
    case CV_MACRO_STABLE:
    case CV_MACRO_BETA:
    case CV_MACRO_NIGHTLY:
    case CV_MACRO_SINCE:
    case CV_MACRO_BEFORE: return Start{true, *keyword, Combinator::Not};
    case CV_MACRO_NOT: return Start{false, *keyword, Combinator::Not};
    case CV_MACRO_ANY: return Start{false, *keyword, Combinator::Any};
    case CV_MACRO_ALL: return Start{false, *keyword, Combinator::All};
    default: break;
    }
    return Error::new_(host.span(token), keyword_message); // not a selector's keyword
}

// A selector whose first token, `token`, was just read.
Result<Head> parse_head(Tree token, IterImpl& cursor) {
    CORVANE_TRY_ASSIGN(Start start, parse_start(token, cursor.host()));
    if (!start.whole) return Head{none, start.kind, token};
    CORVANE_TRY_ASSIGN(auto&& whole, parse_whole(start.keyword, token, cursor));
    return Head{corvane::move(whole), Combinator::Not, Tree{}};
}

Result<Head> parse_head(IterImpl& cursor) {
    Optional<Tree> token = cursor.next();
    if (!token) return Error::new_(cursor.host().call_site(), keyword_message);
    return parse_head(*token, cursor);
}

Expr close(Open& open) {
    switch (open.kind) {
    case Combinator::Not: return Expr::not_(corvane::move(open.operands.front()));
    case Combinator::Any: return Expr::any(corvane::move(open.operands));
    case Combinator::All: break;
    }
    return Expr::all(corvane::move(open.operands));
}

// Reads operands into the combinators on `stack` until the one at the bottom
// is complete, and gives that one. `not` takes one selector and an optional
// comma; `any` and `all` take a comma-separated list with one optional
// trailing comma.
Result<Expr> complete(Vec<Open>& stack) {
    Optional<Expr> value;
    for (;;) {
        // The next operand of the top combinator, opening the combinators it
        // starts with.
        while (!value) {
            Open& top = stack.back();
            if (top.kind != Combinator::Not && top.cursor->peek() == nullptr) {
                Expr empty = close(top); // an empty list
                stack.pop_back();
                if (stack.empty()) return empty;
                value = corvane::move(empty);
                break;
            }
            CORVANE_TRY_ASSIGN(auto&& head, parse_head(*top.cursor));
            if (head.whole) {
                value = corvane::move(head.whole);
                break;
            }
            const Host& host = top.cursor->host();
            CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(head.keyword, *top.cursor));
            auto inner = Box<IterImpl>::make(host, host.contents(group));
            IterImpl* cursor = inner.get();
            stack.push_back(Open{head.kind, cursor, corvane::move(inner), {}});
        }
        // Into the combinators it completes.
        for (;;) {
            Open& top = stack.back();
            top.operands.push_back(corvane::move(*value));
            value.reset();
            if (top.kind == Combinator::Not) {
                token::parse_optional_punct(*top.cursor, ',');
                CORVANE_TRY(token::parse_end(*top.cursor));
            } else if (top.cursor->peek() != nullptr) {
                CORVANE_TRY(token::parse_punct(*top.cursor, ','));
                if (top.cursor->peek() != nullptr) break;
            }
            Expr done = close(top);
            stack.pop_back();
            if (stack.empty()) return done;
            value = corvane::move(done);
        }
    }
}

// The cursor over the parenthesis group that must follow `keyword`.
Result<IterImpl> parse_group(Tree keyword, IterImpl& cursor) {
    CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(keyword, cursor));
    const Host& host = cursor.host();
    return IterImpl(host, host.contents(group));
}

// `not`, `any` or `all` after its keyword: its parenthesis group, read to
// the end.
Result<Expr> parse_combinator(Combinator kind, Tree keyword, IterImpl& cursor) {
    CORVANE_TRY_ASSIGN(IterImpl inner, parse_group(keyword, cursor));
    Vec<Open> stack;
    stack.push_back(borrowing(kind, inner));
    return complete(stack);
}

} // namespace

namespace expr {

Result<Expr> parse(IterImpl& cursor) {
    Optional<Tree> token = cursor.next();
    if (!token) return Error::new_(cursor.host().call_site(), keyword_message);
    return parse_keyword(*token, cursor);
}

Result<Expr> parse_keyword(Tree keyword, IterImpl& cursor) {
    CORVANE_TRY_ASSIGN(Start start, parse_start(keyword, cursor.host()));
    if (start.whole) return parse_whole(start.keyword, keyword, cursor);
    return parse_combinator(start.kind, keyword, cursor);
}

Result<Expr> parse_stable(IterImpl& cursor) {
    Optional<Tree> group = token::parse_optional_paren(cursor);
    if (!group) return Expr::leaf(Expr::Stable);
    IterImpl inner(cursor.host(), cursor.host().contents(*group));
    CORVANE_TRY_ASSIGN(Release release, release::parse(*group, inner));
    CORVANE_TRY(parse_argument_end(inner));
    return Expr::stable_release(release);
}

Result<Expr> parse_nightly(IterImpl& cursor) {
    Optional<Tree> group = token::parse_optional_paren(cursor);
    if (!group) return Expr::leaf(Expr::Nightly);
    IterImpl inner(cursor.host(), cursor.host().contents(*group));
    CORVANE_TRY_ASSIGN(Date date, date::parse(*group, inner));
    CORVANE_TRY(parse_argument_end(inner));
    return Expr::nightly_date(date);
}

Result<Expr> parse_since(Tree keyword, IterImpl& cursor) { return parse_bound(keyword, cursor, true); }
Result<Expr> parse_before(Tree keyword, IterImpl& cursor) { return parse_bound(keyword, cursor, false); }

Result<Expr> parse_not(Tree keyword, IterImpl& cursor) { return parse_combinator(Combinator::Not, keyword, cursor); }
Result<Expr> parse_any(Tree keyword, IterImpl& cursor) { return parse_combinator(Combinator::Any, keyword, cursor); }
Result<Expr> parse_all(Tree keyword, IterImpl& cursor) { return parse_combinator(Combinator::All, keyword, cursor); }

Result<Vec<Expr>> parse_comma_separated(IterImpl& cursor) {
    Vec<Open> stack;
    stack.push_back(borrowing(Combinator::Any, cursor));
    CORVANE_TRY_ASSIGN(Expr list, complete(stack));
    return corvane::move(list.operands);
}

} // namespace expr

} // namespace corvane
