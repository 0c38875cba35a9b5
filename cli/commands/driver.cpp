#include "commands/driver.hpp"

#include <ostream>

#include "project/package.hpp"

namespace corvane::cli::driver {

Tally& Tally::operator+=(const Tally& o) {
    uses += o.uses;
    malformed += o.malformed;
    skipped += o.skipped;
    warnings += o.warnings;
    gates += o.gates;
    unread += o.unread;
    unlexed += o.unlexed;
    return *this;
}

std::variant<Inputs, int> inputs(const Options& options, std::string_view command, Io io) {
    auto refuse = [&](const Failure& f) {
        io.err << heading("error", f.message, io.color);
        return int(kUsage);
    };
    Expected<std::vector<std::string>> paths = package::paths_or_package(options.operands, command);
    if (!paths.ok()) return refuse(paths.error());
    Inputs in{files::collect(paths.value()), {}};
    Expected<minimum::ByFile> minimums = minimum::for_files(options.msrv, in.listing.files);
    if (!minimums.ok()) return refuse(minimums.error());
    in.minimums = std::move(minimums).value();
    return in;
}

FileReport about_listing(const files::Listing& listing, const Findings& findings) {
    FileReport r;
    std::string& to = findings.json() ? r.out : r.err;
    for (const std::string& e : listing.errors)
        to += findings(Diagnostic{"error", e, std::nullopt, {}, {}, {}});
    r.tally.unread = listing.errors.size();
    if (listing.files.empty() && listing.errors.empty())
        to += findings(Diagnostic{"warning", "no .rs files under the paths given", std::nullopt, {}, {}, {}});
    return r;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string failures(const Tally& t) {
    std::string s;
    if (t.malformed) s += ", " + plural(t.malformed, "malformed", "malformed");
    if (t.unread) s += ", " + plural(t.unread, "file", "files") + " not read";
    if (t.unlexed) s += ", " + plural(t.unlexed, "file", "files") + " not lexed";
    return s;
}

std::string findings_summary(const Tally& t, std::size_t files) {
    std::string s = plural(t.uses, "use", "uses") + " in " + plural(files, "file", "files");
    s += t.failed() ? failures(t) : ", all well-formed";
    if (t.skipped) s += ", " + plural(t.skipped, "skipped", "skipped") + " (in macro definitions)";
    if (t.warnings) s += ", " + plural(t.warnings, "warning", "warnings");
    return s;
}

} // namespace corvane::cli::driver
