#include "project/facts.hpp"

#include "project/edition.hpp"
#include "project/manifest.hpp"
#include "project/minimum.hpp"

#include "analysis/settling.hpp"

namespace corvane::cli::facts {

ByFile of_each(const Asked& asked, const std::vector<std::string>& files) {
    // One reader for both, so that each manifest is parsed once.
    manifest::Packages packages;
    edition::Resolver editions(asked.edition, packages);
    minimum::Resolver minimums(asked.fixed_minimum, packages);
    ByFile out;
    for (const std::string& path : files) {
        Expected<host::Edition> edition = editions.for_file(path);
        if (!edition.ok()) {
            out.emplace(path, edition.error());
            continue;
        }
        Facts f{.edition = edition.value()};
        if (asked.minimum) {
            Expected<Release> minimum = minimums.for_file(path);
            if (!minimum.ok()) {
                out.emplace(path, minimum.error());
                continue;
            }
            f.minimum = minimum.value();
            if (!asked.fixed_minimum && minimum.value().minor < minimum::kCorvaneNeeds) {
                Expected<std::filesystem::path> manifest = minimums.manifest(path);
                std::string needs = settling::release_text(Release{minimum::kCorvaneNeeds, {}});
                f.minimum = Release{minimum::kCorvaneNeeds, {}};
                f.raised = "`" + (manifest.ok() ? manifest.value().string() : path) + "` has rust-version " +
                           settling::release_text(minimum.value()) + ", but corvane needs rustc " + needs +
                           ": gates are decided for " + needs + " and later";
            }
        }
        // A file whose package cannot be read for its dependencies alone is
        // read as if it named corvane by its own name: no other fact of it
        // needed the manifest (a fixed edition and minimum).
        if (Expected<std::filesystem::path> manifest = packages.of_file(path); manifest.ok())
            if (Expected<std::vector<std::string>> names = packages.names_of(manifest.value(), kCrate);
                names.ok() && !names.value().empty())
                f.crate_names = std::move(names).value();
        out.emplace(path, f);
    }
    return out;
}

} // namespace corvane::cli::facts
