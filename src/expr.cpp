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

Result<Expr> parse_list(Tree keyword, IterImpl& cursor, bool any) {
    const Host& host = cursor.host();
    CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(keyword, cursor));
    IterImpl inner = iter::new_(host, host.group_stream(group));
    CORVANE_TRY_ASSIGN(std::vector<Expr> operands, expr::parse_comma_separated(inner));
    if (any) return Expr{Expr::Any{std::move(operands)}};
    return Expr{Expr::All{std::move(operands)}};
}

} // namespace

namespace expr {

Result<Expr> parse(IterImpl& cursor) {
    const Host& host = cursor.host();
    std::optional<Tree> token = cursor.next();
    if (!token) return Error::new_(host.call_site(), std::string(keyword_message));
    if (token->is_ident()) {
        std::string_view word = host.ident_text(*token);
        if (word == "stable") return parse_stable(cursor);
        if (word == "beta") return Expr{Expr::Beta{}};
        if (word == "nightly") return parse_nightly(cursor);
        if (word == "since") return parse_since(*token, cursor);
        if (word == "before") return parse_before(*token, cursor);
        if (word == "not") return parse_not(*token, cursor);
        if (word == "any") return parse_any(*token, cursor);
        if (word == "all") return parse_all(*token, cursor);
    }
    return Error::new_(host.span(*token), std::string(keyword_message));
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

Result<Expr> parse_not(Tree keyword, IterImpl& cursor) {
    const Host& host = cursor.host();
    CORVANE_TRY_ASSIGN(Tree group, token::parse_paren(keyword, cursor));
    IterImpl inner = iter::new_(host, host.group_stream(group));
    CORVANE_TRY_ASSIGN(Expr operand, parse(inner));
    token::parse_optional_punct(inner, ',');
    CORVANE_TRY(token::parse_end(inner));
    return Expr{Expr::Not{std::make_unique<Expr>(std::move(operand))}};
}

Result<Expr> parse_any(Tree keyword, IterImpl& cursor) { return parse_list(keyword, cursor, true); }
Result<Expr> parse_all(Tree keyword, IterImpl& cursor) { return parse_list(keyword, cursor, false); }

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

bool Expr::eval(const Version& version) const {
    return std::visit(Overloaded{
                          [&](const Stable&) { return version.channel.kind == Channel::Stable; },
                          [&](const Beta&) { return version.channel.kind == Channel::Beta; },
                          [&](const Nightly&) {
                              return version.channel.kind == Channel::Nightly || version.channel.kind == Channel::Dev;
                          },
                          [&](const NightlyDate& n) { return version.channel == Channel::nightly(n.date); },
                          [&](const Since& s) { return bound::partial_cmp(version, s.bound) >= 0; },
                          [&](const Before& b) { return bound::partial_cmp(version, b.bound) < 0; },
                          [&](const StableRelease& s) {
                              return version.channel.kind == Channel::Stable && version.minor == s.release.minor &&
                                     (!s.release.patch || version.patch == *s.release.patch);
                          },
                          [&](const Not& n) { return !n.operand->eval(version); },
                          [&](const Any& a) {
                              for (const Expr& e : a.operands)
                                  if (e.eval(version)) return true;
                              return false;
                          },
                          [&](const All& a) {
                              for (const Expr& e : a.operands)
                                  if (!e.eval(version)) return false;
                              return true;
                          },
                      },
                      node);
}

} // namespace corvane
