// What a user probably meant by a misspelt command or option.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::cli::suggest {

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn `a` into `b`.
std::size_t distance(std::string_view a, std::string_view b);

// The candidate nearest to `typed`, if one is near enough to be a slip of
// the fingers rather than another word: a third of its letters at most
// (leading dashes aside), and at least one. The first of equals wins.
std::optional<std::string_view> closest(std::string_view typed, std::span<const std::string_view> candidates);

// `a`, `a` and `b`, `a`, `b` and `c`: each name quoted between `open` and
// `close`, the last two joined by `last`.
std::string join(std::span<const std::string_view> names, std::string_view open = "`", std::string_view close = "`",
                 std::string_view last = "and");

} // namespace corvane::cli::suggest
