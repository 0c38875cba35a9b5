#include "rustc_verbose.hpp"

namespace corvane {

namespace {
// What the compiler that builds corvane printed for `rustc -vV`, written by
// the build as one string literal.
constexpr Str rustc_verbose =
#include "rustc_version.inc"
    ;
// The build shows the text with either message, which begin alike for it.
constexpr bool no_nightly_date = version::nightly_without_date(rustc_verbose);
static_assert(!no_nightly_date,
              "corvane: the output of `rustc -vV` names a nightly whose commit-date is missing or cannot be read");
constexpr Optional<Version> compiled_in = version::parse_rustc_verbose(rustc_verbose);
static_assert(compiled_in.has_value() || no_nightly_date,
              "corvane: the output of `rustc -vV` names no release that can be read");
} // namespace

extern const Version COMPILER_VERSION = compiled_in.value_or(Version{});

} // namespace corvane
