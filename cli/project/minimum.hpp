// The minimum Rust version a command decides gates under: `--msrv 1.70`, or
// `--msrv auto`, the `rust-version` of the Cargo.toml nearest to each file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project/manifest.hpp"
#include "report/expected.hpp"
#include "use.hpp"

namespace corvane::cli::minimum {

// The oldest rustc that builds corvane: the `rust-version` of the crate's
// Cargo.toml, which the tests hold this to. No gate is ever compiled by an
// older one.
inline constexpr std::uint16_t kCorvaneNeeds = 63;

// Reads the manifests, through `packages`, as files need them, each once.
class Resolver {
public:
    // `--msrv VERSION`, or none for `--msrv auto`.
    Resolver(std::optional<Release> fixed, manifest::Packages& packages) : fixed_(fixed), packages_(&packages) {}

    Expected<Release> for_file(const std::string& path);
    // The manifest `for_file` reads for the file under `--msrv auto`.
    Expected<std::filesystem::path> manifest(const std::string& path) { return packages_->of_file(path); }

private:
    std::optional<Release> fixed_;
    manifest::Packages* packages_;
    std::map<std::filesystem::path, Expected<Release>> minimums_; // by manifest
};

// A `rust-version` as cargo reads it: one to three numbers, without
// leading zeros, blanks around them; a release of Rust 1.
Expected<Release> rust_version(std::string_view written);

} // namespace corvane::cli::minimum
