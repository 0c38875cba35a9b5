// The entries of the macros. Each one runs its expansion and keeps every C++
// exception on this side of the boundary.
#include <cstring>
#include <exception>

#include "abi.h"
#include "builder.hpp"
#include "expand.hpp"

namespace corvane {
namespace {

#ifdef CORVANE_FAULT_INJECTION
struct InjectedFault : std::exception {
    const char* what() const noexcept override { return "fault injected by __corvane_internal_error"; }
};

// Test builds only: arguments that begin with `__corvane_internal_error`
// make the core throw, so that the path of an internal error through the
// compiler can be tested. Returns the arguments, read into a new stream.
Stream inject_fault(const Host& host, Stream args) {
    Slice<const cv_token> tokens = host.read(args);
    if (!tokens.empty()) {
        Tree first = Tree::from(tokens.front());
        if (first.is_ident() && host.ident_text(first) == "__corvane_internal_error") throw InjectedFault{};
    }
    Builder copy(host);
    for (const cv_token& token : tokens)
        copy.tree(Tree::from(token));
    return copy.finish();
}
#else
Stream inject_fault(const Host&, Stream args) { return args; }
#endif

template <class Expand> cv_stream guarded(const cv_host* table, Expand expand) noexcept {
    try {
        Host host(*table);
        // After a host failure the result means nothing, and the host, which
        // recorded the failure, knows it: no callback to ask.
        return expand(host).handle;
    } catch (const HostFailure& failure) {
        // The host records its own failures; anything else it returned empty
        // is a fault of ours to report.
        if (!table->failed(table->ctx))
            table->internal_error(table->ctx, {failure.what(), std::strlen(failure.what())});
    } catch (const std::exception& e) {
        table->internal_error(table->ctx, {e.what(), std::strlen(e.what())});
    } catch (...) {
        constexpr Str message = "unknown exception";
        table->internal_error(table->ctx, {message.data(), message.size()});
    }
    return 0;
}

cv_stream selector_attribute(const cv_host* table, Str keyword, cv_stream args, cv_stream item) noexcept {
    return guarded(table,
                   [&](const Host& host) { return expand::cfg(host, keyword, inject_fault(host, {args}), {item}); });
}

} // namespace
} // namespace corvane

using corvane::selector_attribute;

extern "C" {

cv_stream corvane_stable(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "stable", a, i); }
cv_stream corvane_beta(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "beta", a, i); }
cv_stream corvane_nightly(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "nightly", a, i); }
cv_stream corvane_since(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "since", a, i); }
cv_stream corvane_before(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "before", a, i); }
cv_stream corvane_not(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "not", a, i); }
cv_stream corvane_any(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "any", a, i); }
cv_stream corvane_all(const cv_host* h, cv_stream a, cv_stream i) { return selector_attribute(h, "all", a, i); }

cv_stream corvane_attr(const cv_host* h, cv_stream args, cv_stream item) {
    return corvane::guarded(h, [&](const corvane::Host& host) {
        return corvane::expand::attr(host, corvane::inject_fault(host, {args}), {item});
    });
}

cv_stream corvane_cfg(const cv_host* h, cv_stream input) {
    return corvane::guarded(h, [&](const corvane::Host& host) {
        return corvane::expand::cfg_macro(host, corvane::inject_fault(host, {input}));
    });
}

} // extern "C"
