/*
 * Expands the macros: parses a selector, evaluates it against a version, and builds the output
 * stream. The try_ functions return a Result, and the wrappers cfg, cfg_macro and attr turn its
 * error into `compile_error!` tokens. Streams and trees are consumed as they are pushed or
 * extended, so each handle is used once on the way to the output.
 */
#include "expand.hpp"

#include "constfn.hpp"
#include "token.hpp"
#include "version.hpp"

namespace corvane::expand {

namespace {

Stream or_compile_error(const Host& host, Result<Stream> result) {
    if (result.ok()) return result.value();
    return std::move(result).error().into_compile_error(host);
}

Stream one(const Host& host, Tree tree) {
    Stream s = host.stream_new();
    host.push(s, tree);
    return s;
}

} // namespace

// Rebuilds the selector as tokens, `keyword(args)` or the bare keyword when args is empty, so that
// attribute macros and the cfg macro share one parser.
Result<Expr> parse_selector(const Host& host, std::string_view keyword, Stream args) {
    Stream selector = one(host, host.ident_new(keyword, host.call_site()));
    if (!host.is_empty(args)) host.push(selector, host.group_new(Delimiter::Parenthesis, args));
    return parse_cfg_input(host, selector);
}

Result<Expr> parse_cfg_input(const Host& host, Stream input) {
    IterImpl cursor = iter::new_(host, input);
    CORVANE_TRY_ASSIGN(Expr expr, expr::parse(cursor));
    // This must follow expr::parse on the same cursor, since it checks what that parse left.
    CORVANE_TRY(token::parse_end(cursor));
    return expr;
}

Result<Stream> try_cfg(const Host& host, std::string_view keyword, Stream args, Stream item, const Version& version) {
    CORVANE_TRY_ASSIGN(Expr expr, parse_selector(host, keyword, args));
    // A false selector drops the item and yields an empty stream. Parsing came first, so a
    // malformed selector is still an error.
    if (!expr.eval(version)) return host.stream_new();
    return allow_incompatible_msrv(host, item);
}

Stream cfg(const Host& host, std::string_view keyword, Stream args, Stream item) {
    return or_compile_error(host, try_cfg(host, keyword, args, item));
}

// Puts `#[allow(clippy::incompatible_msrv)]` before the item, which is consumed.
Stream allow_incompatible_msrv(const Host& host, Stream item) {
    Span site = host.call_site();
    Stream path = host.stream_new();
    host.push(path, host.ident_new("clippy", site));
    // Joint glues this colon to the next, so the two read as `::`.
    host.push(path, host.punct_new(':', Spacing::Joint));
    host.push(path, host.punct_new(':', Spacing::Alone));
    host.push(path, host.ident_new("incompatible_msrv", site));

    Stream allow = one(host, host.ident_new("allow", site));
    host.push(allow, host.group_new(Delimiter::Parenthesis, path));

    Stream out = one(host, host.punct_new('#', Spacing::Alone));
    host.push(out, host.group_new(Delimiter::Bracket, allow));
    host.extend(out, item);
    return out;
}

Result<Stream> try_cfg_macro(const Host& host, Stream input, const Version& version) {
    CORVANE_TRY_ASSIGN(Expr expr, parse_cfg_input(host, input));
    return one(host, host.ident_new(expr.eval(version) ? "true" : "false", host.call_site()));
}

Stream cfg_macro(const Host& host, Stream input) { return or_compile_error(host, try_cfg_macro(host, input)); }

Result<Stream> try_attr(const Host& host, attr::Args args, Stream item, const Version& version) {
    // Unlike try_cfg, a false selector keeps the item, unchanged and without the allow attribute.
    if (!args.selector.eval(version)) return item;
    if (auto* c = std::get_if<attr::Const>(&args.addition)) {
        CORVANE_TRY_ASSIGN(Stream with_const, constfn::insert_const(host, item, c->span));
        return allow_incompatible_msrv(host, with_const);
    }
    Span site = host.call_site();
    Stream inner = one(host, host.ident_new("all", site));
    // `all()` with no predicates is true, so `#[cfg_attr(all(), ...)]` always applies, and it
    // accepts a comma-separated list of attributes.
    host.push(inner, host.group_new(Delimiter::Parenthesis, host.stream_new()));
    host.push(inner, host.punct_new(',', Spacing::Alone));
    host.extend(inner, std::get<attr::Attributes>(args.addition).tokens);

    Stream cfg_attr = one(host, host.ident_new("cfg_attr", site));
    host.push(cfg_attr, host.group_new(Delimiter::Parenthesis, inner));

    Stream out = one(host, host.punct_new('#', Spacing::Alone));
    host.push(out, host.group_new(Delimiter::Bracket, cfg_attr));
    host.extend(out, item);
    // The allow attribute goes on last and so comes first: `#[allow(...)] #[cfg_attr(...)] item`.
    return allow_incompatible_msrv(host, out);
}

Stream attr(const Host& host, Stream args, Stream item) {
    Result<attr::Args> parsed = attr::parse(host, args);
    // A parse failure ends here, before the item is looked at, so the output holds the error
    // alone.
    if (!parsed.ok()) return std::move(parsed).error().into_compile_error(host);
    return or_compile_error(host, try_attr(host, std::move(parsed).value(), item));
}

} // namespace corvane::expand
