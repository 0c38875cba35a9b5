// The entry of the macros: it runs a use's expansion and turns a failure of
// the host, or of the core itself, into an internal error.
#include "abi.h"
#include "builder.hpp"
#include "digits.hpp"
#include "forms.hpp"
#include "use.hpp"

#if __has_include("abi_check.inc")
// The Rust bridge's copy of this boundary (written out by the crate's tests,
// tests/abi_check.rs): each of its constants, the layout of each of its
// structs, and its macro functions, against the header's. A difference stops
// the compile here.
#include "abi_check.inc"
#include "macros.hpp"

namespace corvane::abi_check {

#define CORVANE_CHECK_CONSTANT(name, value)                                                                            \
    static_assert(name == value, "src/bridge/abi.rs: " #name " is " #value ", and core/abi.h says otherwise");
CORVANE_RUST_CONSTANTS(CORVANE_CHECK_CONSTANT)
#undef CORVANE_CHECK_CONSTANT

// Each struct's size and alignment, and each field's offset and size, as
// rustc lays out the mirror; a field the header does not have stops the
// compile at `offsetof` (the compilers' own: the core includes no header of
// the C library).
#define CORVANE_CHECK_STRUCT(rust, c, size, align)                                                                     \
    static_assert(sizeof(c) == size && alignof(c) == align,                                                            \
                  "src/bridge/abi.rs: " #rust " has size " #size " and alignment " #align                              \
                  ", and core/abi.h says otherwise");
#define CORVANE_CHECK_FIELD(rust, c, field, offset, size)                                                              \
    static_assert(__builtin_offsetof(c, field) == offset,                                                              \
                  "src/bridge/abi.rs: " #rust "." #field " is at offset " #offset ", and core/abi.h says otherwise");  \
    static_assert(sizeof(c::field) == size,                                                                            \
                  "src/bridge/abi.rs: " #rust "." #field " has size " #size ", and core/abi.h says otherwise");
CORVANE_RUST_LAYOUT(CORVANE_CHECK_STRUCT, CORVANE_CHECK_FIELD)
#undef CORVANE_CHECK_FIELD
#undef CORVANE_CHECK_STRUCT

struct RustMacro {
    Str name;
    bool attribute;
};
#define CORVANE_RUST_MACRO(name, attribute) {#name, attribute},
inline constexpr RustMacro kRustMacros[] = {CORVANE_RUST_MACROS(CORVANE_RUST_MACRO)};
#undef CORVANE_RUST_MACRO

constexpr bool same_macros() {
    if (sizeof kRustMacros / sizeof kRustMacros[0] != CV_MACRO_COUNT) return false;
    for (size_t i = 0; i < CV_MACRO_COUNT; ++i)
        if (kRustMacros[i].name != kMacros[i].name || kRustMacros[i].attribute != kMacros[i].is_attribute())
            return false;
    return true;
}
static_assert(same_macros(), "src/lib.rs must offer the macros of core/macros.def, in its order, a #[proc_macro] for "
                             "a FUNCTION row and a #[proc_macro_attribute] for the others");

} // namespace corvane::abi_check
#endif

namespace corvane {
namespace {

#ifdef CORVANE_FAULT_INJECTION
// Test builds only: arguments that begin with `__corvane_internal_error`
// make the core fail, so that the path of an internal error through the
// compiler can be tested. Gives the arguments, read into a new stream, or
// nothing when the fault is injected.
Optional<Stream> unless_fault_injected(const Host& host, Stream args) {
    Slice<const cv_token> tokens = host.read(args);
    if (!tokens.empty()) {
        Tree first = Tree::from(tokens.front());
        if (first.is_ident() && host.ident_text(first) == "__corvane_internal_error") return none;
    }
    Builder copy(host);
    for (const cv_token& token : tokens)
        copy.tree(Tree::from(token));
    return copy.finish();
}
#else
Optional<Stream> unless_fault_injected(const Host&, Stream args) { return args; }
#endif

Stream expand_use(const Host& host, uint32_t macro, Stream args, Stream item) {
    // The number crosses the boundary unchecked; past here it is a row.
    if (macro >= CV_MACRO_COUNT) {
        String message = "no macro numbered ";
        append_decimal(message, macro);
        host.internal_error(message);
        return {};
    }
    Optional<Stream> input = unless_fault_injected(host, args);
    if (!input) {
        host.internal_error("fault injected by __corvane_internal_error");
        return {};
    }
    return use::expand_or_error(host, static_cast<cv_macro>(macro), *input, item);
}

} // namespace
} // namespace corvane

extern "C" cv_stream corvane_expand(const cv_host* table, cv_u32 macro, cv_stream args, cv_stream item) {
    corvane::Host host(*table);
    corvane::Stream out = corvane::expand_use(host, macro, {args}, {item});
    if (!host.failed()) return out.handle;
    // The host records its own failures; anything else it returned empty is
    // a fault of ours to report.
    if (!table->failed(table->ctx)) host.internal_error("host operation failed");
    return 0;
}

extern "C" cv_str corvane_cfg_word(cv_str word) {
    corvane::Str value = corvane::forms::lone_word_value({word.ptr, word.len});
    return {value.data(), value.size()};
}
