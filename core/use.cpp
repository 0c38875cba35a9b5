/*
 * Turns one macro use into output in two steps: the arguments are parsed into a Use without
 * knowing the compiler, and the Use is then expanded for a given version. The macro's form picks
 * the parser, decides which fields of the Use are filled, and later picks the expansion, so the
 * two switches on the form must stay in step. Between the steps, a Use can be checked against its
 * item or searched for the releases and dates it names. One entry runs both steps and turns errors
 * into a stream.
 */
#include "use.hpp"

#include "builder.hpp"
#include "constfn.hpp"
#include "forms.hpp"

namespace corvane::use {

// The kind is tested first, so the span is read only from an addition that is a `const`.
Optional<Span> Use::const_span() const {
    if (!addition || addition->kind != attr::Addition::Const) return none;
    return addition->const_span;
}

// Fields that the form does not use stay empty: a nested use has an empty selector, and only the
// Attr form sets an addition. A parse error returns early.
Result<Use> parse(const Host& host, cv_macro macro, Stream args) {
    const Macro& m = macros::of(macro);
    if (m.form == Form::Attr) {
        CORVANE_TRY_ASSIGN(auto&& parsed, attr::parse(host, args));
        return Use{macro, corvane::move(parsed.selector), corvane::move(parsed.addition), {}};
    }
    if (m.form == Form::Nested) {
        CORVANE_TRY_ASSIGN(Str crate, nested::parse_args(host, args));
        return Use{macro, Expr{}, none, crate};
    }
    // A selector macro passes its own name along, so that errors can mention it, as in "expected
    // `(` after `not`".
    CORVANE_TRY_ASSIGN(auto&& selector, m.form == Form::Selector ? forms::parse_selector(host, m.name, args)
                                                                 : forms::parse_cfg_input(host, args));
    return Use{macro, corvane::move(selector), none, {}};
}

// Consumes the use. The Attr case dereferences the addition without a check, so it relies on a Use
// of that form having one, as parse() provides.
Result<Stream> expand(const Host& host, Use&& use, Stream item, const Version& version) {
    switch (macros::of(use.macro).form) {
    case Form::Selector: return forms::kept(host, use.holds(version), item);
    case Form::Attr:
        return forms::try_attr(host, attr::Args{corvane::move(use.selector), corvane::move(*use.addition)}, item,
                               version);
    case Form::Nested: return nested::expand(host, use.crate, item, version);
    case Form::Function: break;
    }
    return forms::value(host, use.holds(version));
}

Status check_item(const Host& host, const Use& use, Stream item) {
    Optional<Span> const_span = use.const_span();
    if (!const_span) return success();
    Builder scratch(host);
    // Performs the insertion just for its verdict: the tokens go to a scratch builder that is
    // dropped.
    return constfn::insert_const(scratch, host, item, *const_span);
}

Named named(const Expr& selector) {
    Named out;
    // With a stack of its own: selectors nest as deep as the compiler allows.
    Vec<const Expr*> pending;
    // Last in, first out, so the results do not follow source order, and a release named twice is
    // listed twice.
    pending.push_back(&selector);
    while (!pending.empty()) {
        const Expr* e = pending.back();
        pending.pop_back();
        switch (e->kind) {
        case Expr::Since:
        case Expr::Before:
            // The same two selectors accept either a date or a release, so the kind of the bound
            // decides which list gets the entry.
            if (e->bound.kind() == Bound::Nightly)
                out.dates.push_back(e->date());
            else
                out.releases.push_back(e->release());
            break;
        case Expr::StableRelease: out.releases.push_back(e->release()); break;
        case Expr::NightlyDate: out.dates.push_back(e->date()); break;
        default: break;
        }
        // Operands are queued whatever the kind, which is how the walk passes through kinds that
        // name nothing themselves.
        for (const Expr& o : e->operands)
            pending.push_back(&o);
    }
    return out;
}

// The caller always gets a stream: an error from either step becomes a compile error in the
// output. Parsing comes first, so malformed arguments are reported before any problem with the
// item.
Stream expand_or_error(const Host& host, cv_macro macro, Stream args, Stream item, const Version& version) {
    // `cfg!` has no item to check and nothing to keep of its use: its own
    // path decides a lone channel without a selector tree.
    if (macro == CV_MACRO_CFG) {
        Result<Stream> out = forms::cfg(host, args, version);
        if (!out.ok()) return corvane::move(out).error().into_compile_error(host);
        return out.value();
    }
    Result<Use> parsed = parse(host, macro, args);
    if (!parsed.ok()) return corvane::move(parsed).error().into_compile_error(host);
    Result<Stream> out = expand(host, corvane::move(parsed).value(), item, version);
    if (!out.ok()) return corvane::move(out).error().into_compile_error(host);
    return out.value();
}

} // namespace corvane::use
