/*
 * Answers with the fixed edition if there is one, and otherwise looks up the file's manifest,
 * reads its edition field and turns the name into a host::Edition.
 */
#include "project/edition.hpp"

namespace corvane::cli::edition {

namespace {

std::string names() {
    std::string out;
    for (std::size_t i = 0; i < std::size(host::kEditions); ++i) {
        // The last name is joined by "or", the others by commas: three give `a, b or c`.
        if (i > 0) out += i + 1 == std::size(host::kEditions) ? " or " : ", ";
        out += host::kEditions[i].name;
    }
    return out;
}

} // namespace

Expected<host::Edition> Resolver::for_file(const std::string& path) {
    if (fixed_) return *fixed_;
    Expected<std::filesystem::path> manifest = packages_->of_file(path);
    // A failed manifest lookup falls back to the default, while a failed field read below is
    // returned.
    if (!manifest.ok()) return kWithoutPackage;
    Expected<std::optional<std::string>> written = packages_->field(manifest.value(), manifest::Field::Edition);
    if (!written.ok()) return written.error();
    // cargo's edition for a package that names none.
    if (!written.value()) return host::Edition::E2015;
    std::optional<host::Edition> e = host::edition_named(*written.value());
    if (!e)
        return Failure{"`" + manifest.value().string() + "` has `edition = \"" + *written.value() +
                       "\"`, which is not " + names()};
    return *e;
}

} // namespace corvane::cli::edition
