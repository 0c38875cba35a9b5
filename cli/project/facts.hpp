// What each file is compiled under, as the command line and its package say:
// the edition it is lexed in and, under `--msrv`, the minimum Rust version
// its gates are decided for. Both come from one reading of the manifests,
// and a file whose package says either one wrongly is not read, whichever
// it is.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.hpp"
#include "release.hpp"
#include "report/expected.hpp"

namespace corvane::cli::facts {

// The package the command reads the uses of.
inline constexpr std::string_view kCrate = "corvane";

struct Facts {
    host::Edition edition = host::Edition::E2015;
    std::optional<Release> minimum{}; // under `--msrv`
    // Under `--msrv auto`, a `rust-version` older than corvane's own counts
    // as corvane's: the gates of such a crate are only ever compiled by the
    // releases that build corvane. The note that says so, the same for every
    // file of the manifest; empty when it was not raised.
    std::string raised{};
    // The names the file's package gives corvane in its dependencies
    // (`cv = { package = "corvane", … }`), by which its code reaches the
    // crate; corvane's own when its manifest names none, or cannot be read
    // and nothing else needed it.
    std::vector<std::string> crate_names{std::string(kCrate)};
};

// What the command line fixes for every file.
struct Asked {
    std::optional<host::Edition> edition; // `--edition`; none: each file's package's
    bool minimum = false;                 // `--msrv` is given
    std::optional<Release> fixed_minimum; // its release; none for `auto`, each file's package's
};

// The facts of each file, or why it has none.
using ByFile = std::map<std::string, Expected<Facts>>;
ByFile of_each(const Asked& asked, const std::vector<std::string>& files);

} // namespace corvane::cli::facts
