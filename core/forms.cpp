#include "forms.hpp"

#include "constfn.hpp"
#include "macros.hpp"
#include "token.hpp"
#include "version.hpp"

namespace corvane::forms {

Result<Expr> parse_selector(const Host& host, Str keyword, Stream args) {
    // Read as `keyword(args)` written at the call site: the compiler hands an
    // attribute macro what is inside its parentheses, and nothing when they
    // are empty or missing.
    Slice<const cv_token> tokens = host.read(args);
    IterImpl rest(host, Slice<const cv_token>{});
    if (!tokens.empty()) rest = IterImpl(host, Tree::group(Delimiter::Parenthesis, tokens));
    CORVANE_TRY_ASSIGN(auto&& expr, expr::parse_keyword(Tree::keyword(keyword), rest));
    CORVANE_TRY(token::parse_end(rest));
    return corvane::move(expr);
}

Result<Expr> parse_cfg_input(const Host& host, Stream input) { return parse_cfg_input(host, host.read(input)); }

Result<Expr> parse_cfg_input(const Host& host, Slice<const cv_token> input) {
    IterImpl cursor(host, input);
    CORVANE_TRY_ASSIGN(auto&& expr, expr::parse(cursor));
    CORVANE_TRY(token::parse_end(cursor));
    return corvane::move(expr);
}

Stream kept(const Host& host, bool holds, Stream item) {
    Builder out(host);
    if (holds) allow_incompatible_msrv(out).stream(item);
    return out.finish();
}

Builder& allow_incompatible_msrv(Builder& out) {
    return out.punct('#')
        .open(Delimiter::Bracket)
        .ident("allow")
        .open(Delimiter::Parenthesis)
        .ident("clippy")
        .punct(':', Spacing::Joint)
        .punct(':')
        .ident("incompatible_msrv")
        .close()
        .close();
}

Builder& attach(Builder& out, Slice<const Tree> trees) {
    out.punct('#')
        .open(Delimiter::Bracket)
        .ident("cfg_attr")
        .open(Delimiter::Parenthesis)
        .ident("all")
        .open(Delimiter::Parenthesis)
        .close()
        .punct(',');
    for (Tree tree : trees)
        out.tree(tree);
    return out.close().close();
}

Str value_word(bool holds) { return holds ? "true" : "false"; }

Stream value(const Host& host, bool holds) { return Builder(host).ident(value_word(holds)).finish(); }

namespace {

// The selector that `word` is when it is a channel's keyword, which is what
// most uses of `cfg!` hold: the parser reads each of these words alone as
// the leaf of its channel, with nothing more to read.
Optional<Expr::Kind> channel_keyword(Str word) {
    Optional<cv_macro> keyword = macros::keyword(word);
    if (!keyword) return none;
    switch (*keyword) {
    case CV_MACRO_STABLE: return Expr::Stable;
    case CV_MACRO_BETA: return Expr::Beta;
    case CV_MACRO_NIGHTLY: return Expr::Nightly;
    default: break;
    }
    return none;
}

// The same, for an input of one identifier.
Optional<Expr::Kind> lone_channel(const Host& host, Slice<const cv_token> input) {
    if (input.size() != 1) return none;
    Tree only = Tree::from(input.front());
    if (!only.is_ident()) return none;
    return channel_keyword(host.ident_text(only));
}

} // namespace

Result<Stream> cfg(const Host& host, Stream input, const Version& version) {
    Slice<const cv_token> tokens = host.read(input);
    // Decided as the leaf it is, without the parser's cursor and results.
    if (Optional<Expr::Kind> channel = lone_channel(host, tokens))
        return value(host, Expr::leaf(*channel).eval(version));
    CORVANE_TRY_ASSIGN(auto&& selector, parse_cfg_input(host, tokens));
    return value(host, selector.eval(version));
}

Str lone_word_value(Str word, const Version& version) {
    if (Optional<Expr::Kind> channel = channel_keyword(word)) return value_word(Expr::leaf(*channel).eval(version));
    return {};
}

Result<Stream> try_attr(const Host& host, attr::Args args, Stream item, const Version& version) {
    if (!args.selector.eval(version)) return item;
    Builder out(host);
    allow_incompatible_msrv(out);
    if (args.addition.kind == attr::Addition::Const) {
        CORVANE_TRY(constfn::insert_const(out, host, item, args.addition.const_span));
        return out.finish();
    }
    attach(out, args.addition.trees);
    return out.stream(item).finish();
}

} // namespace corvane::forms
