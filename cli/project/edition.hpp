// The edition each file is lexed in, as rustc would be told it: `--edition`
// when given; otherwise its package's, the nearest Cargo.toml's
// `package.edition` (from the workspace where it says so, and 2015 where
// the package sets none, as cargo has it); and for a file with no Cargo.toml
// above it, 2015, rustc's own default for a file compiled alone.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lexer.hpp"
#include "project/manifest.hpp"
#include "report/expected.hpp"

namespace corvane::cli::edition {

inline constexpr host::Edition kWithoutPackage = host::Edition::E2015;

class Resolver {
public:
    // `--edition`, or none to read each file's package.
    explicit Resolver(std::optional<host::Edition> option) : fixed_(option) {}

    Expected<host::Edition> for_file(const std::string& path);

private:
    std::optional<host::Edition> fixed_;
    manifest::Packages packages_;
};

// The edition of each of the files, or why it has none.
using Each = std::map<std::string, Expected<host::Edition>>;
Each of_each(std::optional<host::Edition> option, const std::vector<std::string>& files);

} // namespace corvane::cli::edition
