#include "version.hpp"

namespace corvane {

namespace {
// What the compiler that builds corvane printed for `rustc -vV`, written by
// the build as one string literal.
constexpr Str rustc_verbose =
#include "rustc_version.inc"
    ;
constexpr Optional<Version> compiled_in = version::parse_rustc_verbose(rustc_verbose);
static_assert(compiled_in.has_value(), "corvane: the output of `rustc -vV` names no release that can be read");
} // namespace

extern const Version COMPILER_VERSION = *compiled_in;

} // namespace corvane
