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

Stream expand_or_error(const Host& host, std::uint32_t macro, Stream args, Stream item) {
    if (macro >= CV_MACRO_COUNT) throw std::out_of_range("no macro numbered " + std::to_string(macro));
    Result<Use> parsed = parse(host, static_cast<cv_macro>(macro), args);
    if (!parsed.ok()) return std::move(parsed).error().into_compile_error(host);
    Result<Stream> out = expand(host, std::move(parsed).value(), item, COMPILER_VERSION);
    if (!out.ok()) return std::move(out).error().into_compile_error(host);
    return out.value();
}

} // namespace corvane::use
