// The selector of a use as written, as the JSON records show it beside
// every finding about the use.
#pragma once

#include <optional>
#include <string>

#include "arena.hpp"
#include "uses/finder.hpp"
#include "uses/source.hpp"

namespace corvane::cli::uses {

// The selector of a use as written, on one line: `since(1.70)` for
// `#[corvane::since(1.70)]`, the selector before the comma for `attr`, the
// input of `cfg!`; none for `nested`, whose arguments name a crate.
std::optional<std::string> selector_of(const host::Arena& arena, const Source& source, const Record& use);

} // namespace corvane::cli::uses
