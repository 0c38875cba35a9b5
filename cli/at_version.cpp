/*
 * Expands a macro use for a version the caller passes in. Each function has the core parse the
 * selector, evaluates it against that version and returns the tokens the use leaves behind; parse
 * errors return early through the `CORVANE_TRY` macros.
 */
#include "at_version.hpp"

#include "expand.hpp"
#include "token.hpp"

namespace corvane::cli::at_version {

Result<Expr> attribute_selector(const Host& host, std::string_view keyword, Stream args) {
    Stream selector = host.stream_new();
    host.push(selector, host.ident_new(keyword, host.call_site()));
    // Without arguments no group is added: `stable` stays a bare keyword, while `since` with
    // `1.34` becomes `since(1.34)`.
    if (!host.is_empty(args)) host.push(selector, host.group_new(Delimiter::Parenthesis, args));
    IterImpl cursor = iter::new_(host, selector);
    CORVANE_TRY_ASSIGN(Expr expr, expr::parse(cursor));
    // The selector must use up the whole input; leftover tokens after it are an error.
    CORVANE_TRY(token::parse_end(cursor));
    return expr;
}

Result<Expr> macro_selector(const Host& host, Stream input) {
    IterImpl cursor = iter::new_(host, input);
    CORVANE_TRY_ASSIGN(Expr expr, expr::parse(cursor));
    CORVANE_TRY(token::parse_end(cursor));
    return expr;
}

Result<Stream> selector_attribute(const Host& host, std::string_view keyword, Stream args, Stream item,
                                  const Version& version) {
    CORVANE_TRY_ASSIGN(Expr expr, attribute_selector(host, keyword, args));
    // An empty stream is how the item disappears when the selector does not hold.
    if (!expr.eval(version)) return host.stream_new();
    return expand::allow_incompatible_msrv(host, item);
}

Result<Stream> attr(const Host& host, Stream args, Stream item, const Version& version) {
    CORVANE_TRY_ASSIGN(attr::Args parsed, attr::parse(host, args));
    // The item comes back untouched, with nothing attached; unlike a selector attribute, `attr`
    // never removes it.
    if (!parsed.selector.eval(version)) return item;
    // Decided already: the core's expansion is handed a selector that holds
    // for every compiler (`all()`), so that it builds the output itself.
    parsed.selector = Expr{Expr::All{}};
    return expand::try_attr(host, std::move(parsed), item);
}

Result<Stream> cfg(const Host& host, Stream input, const Version& version) {
    CORVANE_TRY_ASSIGN(Expr expr, macro_selector(host, input));
    Stream out = host.stream_new();
    host.push(out, host.ident_new(expr.eval(version) ? "true" : "false", host.call_site()));
    return out;
}

} // namespace corvane::cli::at_version
