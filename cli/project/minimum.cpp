/*
 * Turns the text of a `rust-version` into a Release and answers, file by file, which minimum
 * applies. for_file returns the fixed minimum when there is one; otherwise it has `packages_` find
 * the manifest and its field, passes the text to rust_version, and keeps the outcome in
 * `minimums_` under the manifest's path, so files of one package share a single answer, success or
 * failure.
 */
#include "project/minimum.hpp"

#include <charconv>

namespace corvane::cli::minimum {

namespace fs = std::filesystem;

Expected<Release> rust_version(std::string_view written) {
    Failure refused{"`" + std::string(written) + "` is not a version like \"1.32\", as cargo reads `rust-version`"};
    std::string_view s = written;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    std::uint64_t parts[3] = {};
    std::size_t count = 0;
    for (;;) {
        std::size_t dot = s.find('.');
        std::string_view digits = s.substr(0, dot);
        // Refuses a fourth number, an empty one and a leading zero: `1.` fails on the empty text
        // after its dot, `1.070` on its zero, while a lone `0` passes.
        if (count == 3 || digits.empty() || (digits.size() > 1 && digits.front() == '0')) return refused;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[count]);
        if (ec != std::errc{} || end != digits.data() + digits.size()) return refused;
        ++count;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    if (parts[0] != 1)
        return Failure{"`" + std::string(written) + "` is not a release of Rust 1, which corvane decides gates for"};
    constexpr std::uint64_t most = 0xFFFF;
    if (parts[1] > most || parts[2] > most) return Failure{"`" + std::string(written) + "` is beyond any release"};
    // A patch that was not written stays `none` rather than 0; a plain `1` gives minor 0, as
    // `parts` starts zeroed.
    if (count < 3) return Release{std::uint16_t(parts[1]), none};
    return Release{std::uint16_t(parts[1]), std::uint16_t(parts[2])};
}

Expected<Release> Resolver::for_file(const std::string& path) {
    if (fixed_) return *fixed_;
    Expected<fs::path> manifest = packages_->of_file(path);
    if (!manifest.ok())
        return Failure{"--msrv auto: " + manifest.error().message + "; give the minimum, as in --msrv 1.70"};
    // The empty Failure only holds the place: when the entry is new, each branch below overwrites
    // it.
    auto [at, fresh] = minimums_.try_emplace(manifest.value(), Failure{});
    if (fresh) {
        std::string name = manifest.value().string();
        Expected<std::optional<std::string>> written = packages_->field(manifest.value(), manifest::Field::RustVersion);
        if (!written.ok()) {
            at->second = Failure{"--msrv auto: " + written.error().message};
        } else if (!written.value()) {
            at->second = Failure{"--msrv auto: `" + name + "` has no `rust-version`; add one, or give --msrv 1.70"};
        } else {
            Expected<Release> r = rust_version(*written.value());
            at->second = r.ok() ? std::move(r) : Expected<Release>(Failure{"`" + name + "`: " + r.error().message});
        }
    }
    if (!at->second.ok()) return at->second.error();
    return at->second.value();
}

} // namespace corvane::cli::minimum
