#include "expr.hpp"

#include <string_view>

#include "token.hpp"

namespace corvane {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view keyword_message =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

// `( argument [,] )` after `stable`, `nightly`, `since` and `before`: the
// argument is read by `read` from a cursor over the group.
template <class Read>
auto parse_argument(const Host& host, Tree group, Read read) -> decltype(read(group, std::declval<IterImpl&>())) {
    IterImpl inner = iter::new_(host, host.group_stream(group));
    auto argument = read(group, inner);
    if (!argument.ok()) return argument;
    token::parse_optional_punct(inner, ',');
    CORVANE_TRY(token::parse_end(inner));
    return argument;
}

Result<Expr> parse_bound(Tree keyword, IterImpl& cursor, bool since) {
    const Host& host = cursor.host();
    CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(keyword, cursor));
    CORVANE_TRY_ASSIGN(Bound bound, parse_argument(host, group, bound::parse));
    if (since) return Expr{Expr::Since{bound}};
    return Expr{Expr::Before{bound}};
}

// Nesting is kept on the heap rather than the machine stack: a selector
// arrives nested as deep as the compiler's parser allows, and macros run on
// the compiler's own thread.

// A `not`, `any` or `all` whose operands are being read from its group.
struct Open {
    enum Kind : std::uint8_t { Not, Any, All } kind;
    IterImpl inner;
    std::vector<Expr> operands;
};

// Reads one selector from `cursor`: a whole one, or (nullopt) the combinator
// pushed on `stack`, whose operands are still to be read. `cursor` may be
// the inner cursor of the top of the stack, so it is not used after a push.
Result<std::optional<Expr>> parse_head(IterImpl& cursor, std::vector<Open>& stack) {
    const Host& host = cursor.host();
    std::optional<Tree> token = cursor.next();
    if (!token) return Error::new_(host.call_site(), std::string(keyword_message));
    if (token->is_ident()) {
        auto leaf = [](Result<Expr> r) -> Result<std::optional<Expr>> {
            if (!r.ok()) return std::move(r).error();
            return std::optional<Expr>(std::move(r).value());
        };
        auto open = [&](Open::Kind kind) -> Result<std::optional<Expr>> {
            CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(*token, cursor));
            stack.push_back(Open{kind, iter::new_(host, host.group_stream(group)), {}});
            return std::optional<Expr>();
        };
        std::string_view word = host.ident_text(*token);
        if (word == "stable") return leaf(expr::parse_stable(cursor));
        if (word == "beta") return std::optional<Expr>(Expr{Expr::Beta{}});
        if (word == "nightly") return leaf(expr::parse_nightly(cursor));
        if (word == "since") return leaf(expr::parse_since(*token, cursor));
        if (word == "before") return leaf(expr::parse_before(*token, cursor));
        if (word == "not") return open(Open::Not);
        if (word == "any") return open(Open::Any);
        if (word == "all") return open(Open::All);
    }
    return Error::new_(host.span(*token), std::string(keyword_message));
}

Expr close(Open& open) {
    switch (open.kind) {
    case Open::Not: return Expr{Expr::Not{std::make_unique<Expr>(std::move(open.operands.front()))}};
    case Open::Any: return Expr{Expr::Any{std::move(open.operands)}};
    case Open::All: break;
    }
    return Expr{Expr::All{std::move(open.operands)}};
}

// Reads selectors into the open combinators until the stack is empty. `not`
// takes one operand and an optional comma; `any` and `all` read their lists
// as parse_comma_separated does.
Result<Expr> complete(std::vector<Open>& stack, std::optional<Expr> value) {
    for (;;) {
        while (!value) {
            Open& top = stack.back();
            if (top.kind != Open::Not && top.inner.peek() == nullptr) {
                value = close(top); // an empty list
                stack.pop_back();
                break;
            }
            CORVANE_TRY_ASSIGN(value, parse_head(top.inner, stack));
        }
        for (;;) {
            if (stack.empty()) return std::move(*value);
            Open& top = stack.back();
            top.operands.push_back(std::move(*value));
            value.reset();
            if (top.kind == Open::Not) {
                token::parse_optional_punct(top.inner, ',');
                CORVANE_TRY(token::parse_end(top.inner));
            } else if (top.inner.peek() != nullptr) {
                CORVANE_TRY(token::parse_punct(top.inner, ','));
                if (top.inner.peek() != nullptr) break;
            }
            value = close(top);
            stack.pop_back();
        }
        CORVANE_TRY_ASSIGN(value, parse_head(stack.back().inner, stack));
    }
}

Result<Expr> parse_combinator(Open::Kind kind, Tree keyword, IterImpl& cursor) {
    const Host& host = cursor.host();
    CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(keyword, cursor));
    std::vector<Open> stack;
    stack.push_back(Open{kind, iter::new_(host, host.group_stream(group)), {}});
    return complete(stack, std::nullopt);
}

} // namespace

namespace expr {

Result<Expr> parse(IterImpl& cursor) {
    std::vector<Open> stack;
    CORVANE_TRY_ASSIGN(std::optional<Expr> value, parse_head(cursor, stack));
    return complete(stack, std::move(value));
}

Result<Expr> parse_stable(IterImpl& cursor) {
    std::optional<Tree> group = token::parse_optional_paren(cursor);
    if (!group) return Expr{Expr::Stable{}};
    CORVANE_TRY_ASSIGN(Release release, parse_argument(cursor.host(), *group, release::parse));
    return Expr{Expr::StableRelease{release}};
}

Result<Expr> parse_nightly(IterImpl& cursor) {
    std::optional<Tree> group = token::parse_optional_paren(cursor);
    if (!group) return Expr{Expr::Nightly{}};
    CORVANE_TRY_ASSIGN(Date date, parse_argument(cursor.host(), *group, date::parse));
    return Expr{Expr::NightlyDate{date}};
}

Result<Expr> parse_since(Tree keyword, IterImpl& cursor) { return parse_bound(keyword, cursor, true); }
Result<Expr> parse_before(Tree keyword, IterImpl& cursor) { return parse_bound(keyword, cursor, false); }

Result<Expr> parse_not(Tree keyword, IterImpl& cursor) { return parse_combinator(Open::Not, keyword, cursor); }
Result<Expr> parse_any(Tree keyword, IterImpl& cursor) { return parse_combinator(Open::Any, keyword, cursor); }
Result<Expr> parse_all(Tree keyword, IterImpl& cursor) { return parse_combinator(Open::All, keyword, cursor); }

Result<std::vector<Expr>> parse_comma_separated(IterImpl& cursor) {
    std::vector<Expr> list;
    while (cursor.peek() != nullptr) {
        CORVANE_TRY_ASSIGN(Expr operand, parse(cursor));
        list.push_back(std::move(operand));
        if (cursor.peek() == nullptr) break;
        CORVANE_TRY(token::parse_punct(cursor, ','));
    }
    return list;
}

} // namespace expr

namespace {

// The value of a selector without operands; nullopt for a combinator.
std::optional<bool> eval_leaf(const Expr& e, const Version& version) {
    return std::visit(
        Overloaded{
            [&](const Expr::Stable&) -> std::optional<bool> { return version.channel.kind == Channel::Stable; },
            [&](const Expr::Beta&) -> std::optional<bool> { return version.channel.kind == Channel::Beta; },
            [&](const Expr::Nightly&) -> std::optional<bool> {
                return version.channel.kind == Channel::Nightly || version.channel.kind == Channel::Dev;
            },
            [&](const Expr::NightlyDate& n) -> std::optional<bool> {
                return version.channel == Channel::nightly(n.date);
            },
            [&](const Expr::Since& s) -> std::optional<bool> { return bound::partial_cmp(version, s.bound) >= 0; },
            [&](const Expr::Before& b) -> std::optional<bool> { return bound::partial_cmp(version, b.bound) < 0; },
            [&](const Expr::StableRelease& s) -> std::optional<bool> {
                return version.channel.kind == Channel::Stable && version.minor == s.release.minor &&
                       (!s.release.patch || version.patch == *s.release.patch);
            },
            [](const auto&) -> std::optional<bool> { return std::nullopt; },
        },
        e.node);
}

// The operands of `any` or `all`.
const std::vector<Expr>& list(const Expr& e) {
    if (const auto* any = std::get_if<Expr::Any>(&e.node)) return any->operands;
    return std::get<Expr::All>(e.node).operands;
}

} // namespace

bool Expr::eval(const Version& version) const {
    // The combinators whose operands are being evaluated, each with the index
    // of its next operand.
    struct Frame {
        const Expr* combinator;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const Expr* e = this;
    for (;;) {
        bool value;
        // Down the first operands to a selector that has a value of its own.
        for (;;) {
            if (std::optional<bool> leaf = eval_leaf(*e, version)) {
                value = *leaf;
                break;
            }
            if (const auto* n = std::get_if<Not>(&e->node)) {
                stack.push_back({e, 1});
                e = n->operand.get();
                continue;
            }
            const std::vector<Expr>& operands = list(*e);
            if (operands.empty()) {
                value = std::holds_alternative<All>(e->node);
                break;
            }
            stack.push_back({e, 1});
            e = &operands.front();
        }
        // Up while the value decides the combinator above it: `any` stops at
        // the first true operand, `all` at the first false one.
        for (;;) {
            if (stack.empty()) return value;
            Frame& top = stack.back();
            if (std::holds_alternative<Not>(top.combinator->node)) {
                value = !value;
                stack.pop_back();
                continue;
            }
            const std::vector<Expr>& operands = list(*top.combinator);
            if (value == std::holds_alternative<Any>(top.combinator->node) || top.next == operands.size()) {
                stack.pop_back();
                continue;
            }
            e = &operands[top.next++];
            break;
        }
    }
}

Expr::~Expr() {
    // Moves the operands out before this node goes, level by level; each
    // moved-out node then dies with no operands left to recurse into.
    std::vector<Expr> pending;
    auto take_operands = [&pending](Expr& e) {
        if (auto* n = std::get_if<Not>(&e.node)) {
            if (n->operand) pending.push_back(std::move(*n->operand));
            n->operand.reset();
        } else if (auto* a = std::get_if<Any>(&e.node)) {
            for (Expr& operand : a->operands)
                pending.push_back(std::move(operand));
            a->operands.clear();
        } else if (auto* l = std::get_if<All>(&e.node)) {
            for (Expr& operand : l->operands)
                pending.push_back(std::move(operand));
            l->operands.clear();
        }
    };
    take_operands(*this);
    while (!pending.empty()) {
        Expr last = std::move(pending.back());
        pending.pop_back();
        take_operands(last);
    }
}

} // namespace corvane
