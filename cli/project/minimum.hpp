// The minimum Rust version a command decides gates under: `--msrv 1.70`, or
// `--msrv auto`, the `rust-version` of the Cargo.toml nearest to each file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flags/options.hpp"
#include "project/manifest.hpp"
#include "report/expected.hpp"
#include "use.hpp"

namespace corvane::cli::minimum {

// Reads the manifests as files need them, each once.
class Resolver {
public:
    explicit Resolver(const Minimum& option) : fixed_(option.release) {}

    Expected<Release> for_file(const std::string& path);

private:
    std::optional<Release> fixed_;
    manifest::Packages packages_;
    std::map<std::filesystem::path, Expected<Release>> minimums_; // by manifest
};

// The minimum of each file under `--msrv`, or the first failure; none when
// the option was not given.
using ByFile = std::map<std::string, Release>;
Expected<ByFile> for_files(const std::optional<Minimum>& option, const std::vector<std::string>& files);
// The minimum of one of those files; none without the option.
inline std::optional<Release> of(const ByFile& minimums, const std::string& path) {
    auto m = minimums.find(path);
    if (m == minimums.end()) return std::nullopt;
    return m->second;
}

// A `rust-version` as cargo reads it: one to three numbers, without
// leading zeros, blanks around them; a release of Rust 1.
Expected<Release> rust_version(std::string_view written);

} // namespace corvane::cli::minimum
