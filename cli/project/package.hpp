// What `check` and `matrix` read when they are given no path: the Rust
// sources of the package the current folder belongs to, as cargo finds it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "report/expected.hpp"

namespace corvane::cli::package {

// The folders and files of a package that hold its Rust sources.
inline constexpr const char* kSourcePaths[] = {"src", "tests", "examples", "benches", "build.rs"};

// Those of the package whose Cargo.toml is the nearest one in `from` or a
// folder above it, that exist, as paths relative to `from` (`src`,
// `../../tests`). A failure when there is no Cargo.toml up to the root, or
// none of them (a workspace's own Cargo.toml, say).
Expected<std::vector<std::string>> sources(const std::filesystem::path& from);

// `paths` when there are any; otherwise the sources of the package of the
// current folder, with the failure worded for `command`.
Expected<std::vector<std::string>> paths_or_package(const std::vector<std::string>& paths, std::string_view command);

} // namespace corvane::cli::package
