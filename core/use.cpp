#include "use.hpp"

#include <stdexcept>
#include <string>

#include "builder.hpp"
#include "constfn.hpp"
#include "expand.hpp"

namespace corvane::use {

std::optional<Span> Use::const_span() const {
    if (!addition) return std::nullopt;
    if (const auto* c = std::get_if<attr::Const>(&*addition)) return c->span;
    return std::nullopt;
}

Result<Use> parse(const Host& host, cv_macro macro, Stream args) {
    const Macro& m = macros::of(macro);
    switch (m.form) {
    case Form::Selector: {
        CORVANE_TRY_ASSIGN(Expr selector, expand::parse_selector(host, m.name, args));
        return Use{macro, std::move(selector), std::nullopt};
    }
    case Form::Attr: {
        CORVANE_TRY_ASSIGN(attr::Args parsed, attr::parse(host, args));
        return Use{macro, std::move(parsed.selector), std::move(parsed.addition)};
    }
    case Form::Function: break;
    }
    CORVANE_TRY_ASSIGN(Expr selector, expand::parse_cfg_input(host, args));
    return Use{macro, std::move(selector), std::nullopt};
}

Result<Stream> expand(const Host& host, Use use, Stream item, const Version& version) {
    switch (macros::of(use.macro).form) {
    case Form::Selector: return expand::kept(host, use.holds(version), item);
    case Form::Attr:
        return expand::try_attr(host, attr::Args{std::move(use.selector), std::move(*use.addition)}, item, version);
    case Form::Function: break;
    }
    return expand::value(host, use.holds(version));
}

Status check_item(const Host& host, const Use& use, Stream item) {
    std::optional<Span> const_span = use.const_span();
    if (!const_span) return success();
    Builder scratch(host);
    return constfn::insert_const(scratch, host, item, *const_span);
}

Named named(const Expr& selector) {
    Named out;
    // With a stack of its own: selectors nest as deep as the compiler allows.
    std::vector<const Expr*> pending{&selector};
    auto bound = [&](const Bound& b) {
        if (b.kind() == Bound::Nightly)
            out.dates.push_back(b.date());
        else
            out.releases.push_back(b.release());
    };
    while (!pending.empty()) {
        const Expr* e = pending.back();
        pending.pop_back();
        if (auto* s = std::get_if<Expr::Since>(&e->node)) bound(s->bound);
        if (auto* b = std::get_if<Expr::Before>(&e->node)) bound(b->bound);
        if (auto* r = std::get_if<Expr::StableRelease>(&e->node)) out.releases.push_back(r->release);
        if (auto* d = std::get_if<Expr::NightlyDate>(&e->node)) out.dates.push_back(d->date);
        if (auto* x = std::get_if<Expr::Not>(&e->node)) pending.push_back(x->operand.get());
        if (auto* x = std::get_if<Expr::Any>(&e->node))
            for (const Expr& o : x->operands)
                pending.push_back(&o);
        if (auto* x = std::get_if<Expr::All>(&e->node))
            for (const Expr& o : x->operands)
                pending.push_back(&o);
    }
    return out;
}

Stream expand_or_error(const Host& host, std::uint32_t macro, Stream args, Stream item) {
    if (macro >= CV_MACRO_COUNT) throw std::out_of_range("no macro numbered " + std::to_string(macro));
    const Macro& m = macros::of(static_cast<cv_macro>(macro));
    if (m.form == Form::Selector) return expand::cfg(host, m.name, args, item);
    Result<Use> parsed = parse(host, static_cast<cv_macro>(macro), args);
    if (!parsed.ok()) return std::move(parsed).error().into_compile_error(host);
    Result<Stream> out = expand(host, std::move(parsed).value(), item, COMPILER_VERSION);
    if (!out.ok()) return std::move(out).error().into_compile_error(host);
    return out.value();
}

} // namespace corvane::use
