// The dependency on corvane added to a package's Cargo.toml, as an edit of
// its text that keeps every other byte (a byte order mark, CRLF lines,
// comments, the order of its tables).
#pragma once

#include <optional>
#include <string_view>

#include "rewrite/patch.hpp"

namespace corvane::cli::dependency {

inline constexpr std::string_view kLine = "corvane = \"0.1\"";

// Whether `[dependencies]` names corvane: `corvane = …`, `corvane.workspace
// = true`, or a `[dependencies.corvane]` table.
bool has_corvane(std::string_view manifest);

// The edit that adds `corvane = "0.1"` to `[dependencies]` (a table made at
// the end when there is none); nothing when it is there already.
std::optional<patch::Edit> add_corvane(std::string_view manifest);

} // namespace corvane::cli::dependency
