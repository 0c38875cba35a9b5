/*
 * Lists the source folders and files a package has, as paths relative to the starting folder.
 * paths_or_package hands given paths straight back and otherwise runs sources on the current
 * folder, which looks up the nearest manifest and tests each name of kSourcePaths beside it.
 */
#include "project/package.hpp"

#include <system_error>

#include "project/manifest.hpp"

namespace corvane::cli::package {

namespace fs = std::filesystem;

Expected<std::vector<std::string>> sources(const fs::path& from) {
    std::error_code ec;
    fs::path start = fs::absolute(from, ec);
    if (ec) return Failure{"cannot tell where the current folder is: " + ec.message()};
    std::optional<fs::path> manifest = manifest::nearest(start);
    if (!manifest) return Failure{"there is no Cargo.toml in " + start.string() + " or a folder above it"};
    fs::path dir = manifest->parent_path();
    // The way from the start up to the package: from `/p/src/bin` to `/p` it is `../..`, so
    // `tests` becomes `../../tests`; from `/p` itself it is `.`, which is dropped to give plain
    // `tests`.
    fs::path base = dir.lexically_relative(start.lexically_normal());
    std::vector<std::string> found;
    for (const char* name : kSourcePaths) {
        fs::path path = base.empty() || base == "." ? fs::path(name) : base / name;
        // A name that cannot be examined counts as absent.
        if (fs::exists(dir / name, ec)) found.push_back(path.string());
    }
    if (found.empty())
        return Failure{"the package of " + manifest->string() +
                       " has no src/, tests/, examples/, benches/ or build.rs (a workspace's own "
                       "Cargo.toml names its members' folders)"};
    return found;
}

Expected<std::vector<std::string>> paths_or_package(const std::vector<std::string>& paths, std::string_view command) {
    if (!paths.empty()) return paths;
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (ec) return Failure{"cannot tell where the current folder is: " + ec.message()};
    Expected<std::vector<std::string>> found = sources(here);
    if (!found.ok())
        return Failure{"`corvane " + std::string(command) + "` needs the files or folders to read: " +
                       found.error().message + ", so name them: corvane " + std::string(command) + " PATH…"};
    return found;
}

} // namespace corvane::cli::package
