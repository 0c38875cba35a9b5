// The edition each file is lexed in, as rustc would be told it: `--edition`
// when given; otherwise its package's, the nearest Cargo.toml's
// `package.edition` (from the workspace where it says so, and 2015 where
// the package sets none, as cargo has it); and for a file with no Cargo.toml
// above it, 2015, rustc's own default for a file compiled alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lexer.hpp"
#include "project/manifest.hpp"
#include "report/expected.hpp"

namespace corvane::cli::edition {

inline constexpr host::Edition kWithoutPackage = host::Edition::E2015;

// Reads the manifests through `packages`.
class Resolver {
public:
    // `--edition`, or none to read each file's package.
    Resolver(std::optional<host::Edition> option, manifest::Packages& packages)
        : fixed_(option), packages_(&packages) {}

    Expected<host::Edition> for_file(const std::string& path);

private:
    std::optional<host::Edition> fixed_;
    manifest::Packages* packages_;
};

} // namespace corvane::cli::edition
