#include "use.hpp"

#include <exception>

#include "builder.hpp"
#include "constfn.hpp"
#include "expand.hpp"

namespace corvane::use {

Optional<Span> Use::const_span() const {
    if (!addition || addition->kind != attr::Addition::Const) return none;
    return addition->const_span;
}

Result<Use> parse(const Host& host, cv_macro macro, Stream args) {
    const Macro& m = macros::of(macro);
    switch (m.form) {
    case Form::Selector: {
        CORVANE_TRY_ASSIGN(Expr selector, expand::parse_selector(host, m.name, args));
        return Use{macro, std::move(selector), none};
    }
    case Form::Attr: {
        CORVANE_TRY_ASSIGN(attr::Args parsed, attr::parse(host, args));
        return Use{macro, std::move(parsed.selector), std::move(parsed.addition)};
    }
    case Form::Function: break;
    }
    CORVANE_TRY_ASSIGN(Expr selector, expand::parse_cfg_input(host, args));
    return Use{macro, std::move(selector), none};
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
    Optional<Span> const_span = use.const_span();
    if (!const_span) return success();
    Builder scratch(host);
    return constfn::insert_const(scratch, host, item, *const_span);
}

Named named(const Expr& selector) {
    Named out;
    // With a stack of its own: selectors nest as deep as the compiler allows.
    Vec<const Expr*> pending;
    pending.push_back(&selector);
    while (!pending.empty()) {
        const Expr* e = pending.back();
        pending.pop_back();
        switch (e->kind) {
        case Expr::Since:
        case Expr::Before:
            if (e->bound.kind() == Bound::Nightly)
                out.dates.push_back(e->date());
            else
                out.releases.push_back(e->release());
            break;
        case Expr::StableRelease: out.releases.push_back(e->release()); break;
        case Expr::NightlyDate: out.dates.push_back(e->date()); break;
        default: break;
        }
        for (const Expr& o : e->operands)
            pending.push_back(&o);
    }
    return out;
}

namespace {

// A macro number the table does not have: a fault of the caller, reported
// as an internal error.
class UnknownMacro : public std::exception {
public:
    explicit UnknownMacro(std::uint32_t macro) {
        constexpr Str head = "no macro numbered ";
        std::size_t at = 0;
        for (char c : head)
            text_[at++] = c;
        char digits[10];
        std::size_t n = 0;
        do {
            digits[n++] = char('0' + macro % 10);
            macro /= 10;
        } while (macro != 0);
        while (n > 0)
            text_[at++] = digits[--n];
        text_[at] = '\0';
    }
    const char* what() const noexcept override { return text_; }

private:
    char text_[32];
};

} // namespace

Stream expand_or_error(const Host& host, std::uint32_t macro, Stream args, Stream item) {
    if (macro >= CV_MACRO_COUNT) throw UnknownMacro(macro);
    const Macro& m = macros::of(static_cast<cv_macro>(macro));
    if (m.form == Form::Selector) return expand::cfg(host, m.name, args, item);
    Result<Use> parsed = parse(host, static_cast<cv_macro>(macro), args);
    if (!parsed.ok()) return std::move(parsed).error().into_compile_error(host);
    Result<Stream> out = expand(host, std::move(parsed).value(), item, COMPILER_VERSION);
    if (!out.ok()) return std::move(out).error().into_compile_error(host);
    return out.value();
}

} // namespace corvane::use
