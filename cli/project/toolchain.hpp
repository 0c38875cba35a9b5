// The compiler a command decides selectors for: named on the command line
// (`--rustc`), given as the text `rustc -vV` prints, or asked of the `rustc`
// on PATH. Release text is always read by the core's own reader, the one that
// reads the compiled-in version, so the two cannot differ.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "report/expected.hpp"
#include "use.hpp"

namespace corvane::cli::toolchain {

// `1.70`, `1.70.0`, `1.70.0-beta.3`, `1.86.0-dev`, `nightly-2025-01-01` or
// `1.85.0-nightly-2025-01-01`. (`-` is for the caller: it reads the input.)
Expected<Version> parse_name(std::string_view name);

// The whole output of `rustc -vV`, or the one line of `rustc -V`.
Expected<Version> parse_verbose(std::string_view text);

// Runs `rustc -vV` from PATH.
Expected<Version> ask_rustc();

// The rustup toolchain that `stable`, `beta`, `nightly` or `+NAME` names;
// nothing for other values.
std::optional<std::string> toolchain_name(std::string_view value);

// Runs `rustc +NAME -vV` with the `rustc` of the rustup on PATH.
Expected<Version> ask_toolchain(std::string_view name);

// What `--rustc VALUE` names: `-` reads the version text from `input`;
// `stable`, `beta`, `nightly` and `+NAME` ask rustup's toolchain; no value
// asks the rustc on PATH.
Expected<Version> resolve(const std::string* value, std::istream& input);

// `1.70.0`, `1.70.0-beta`, `1.85.0-nightly-2025-01-01`, `1.86.0-dev`.
std::string describe(const Version& version);

} // namespace corvane::cli::toolchain
