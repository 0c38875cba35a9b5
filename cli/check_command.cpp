// `corvane check PATH…`: every use under the paths parsed by the core, and
// each malformed one reported as rustc would report it; with `--msrv`, each
// gate the minimum settles or simplifies too.
#include <exception>
#include <ostream>

#include "commands.hpp"
#include "dead.hpp"
#include "files.hpp"
#include "inspect.hpp"
#include "minimum.hpp"
#include "workers.hpp"

namespace corvane::cli {

namespace {

struct FileReport {
    std::string diagnostics;
    std::size_t uses = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
    std::size_t dead = 0;
    bool unreadable = false;
};

// `minimum`: the gates it settles are reported too, as errors when `deny`.
FileReport check_file(host::Arena& arena, const std::string& path, std::optional<Release> minimum, bool deny) {
    arena.clear();
    FileReport report;
    auto fail = [&](const Diagnostic& d) {
        report.unreadable = true;
        report.diagnostics = render(d);
        return report;
    };
    Expected<std::string> bytes = files::read(path);
    if (!bytes.ok()) return fail(Diagnostic{"error", bytes.message(), std::nullopt, {}, {}, {}});
    auto lexed = Source::lex(arena, path, bytes.value());
    if (auto* d = std::get_if<Diagnostic>(&lexed)) return fail(*d);
    const Source& source = std::get<Source>(lexed);

    uses::for_each(
        arena, source.top(), [&](std::span<const host::NodeId> sequence, const uses::Use& use, bool in_definition) {
            ++report.uses;
            try {
                Inspection found = inspect(arena, source, sequence, use);
                for (const Diagnostic& d : found.errors)
                    report.diagnostics += render(d);
                if (minimum && found.selector)
                    if (std::optional<dead::Gate> gate =
                            dead::find(arena, source, sequence, use, in_definition, *found.selector, *minimum)) {
                        report.diagnostics += render(dead::diagnostic(source, *gate, deny));
                        ++report.dead;
                    }
                report.errors += found.errors.empty() ? 0 : 1;
                if (found.skipped) {
                    report.diagnostics += render(*found.skipped);
                    ++report.skipped;
                }
            } catch (const std::exception& e) {
                Diagnostic d = source.diagnostic(std::string("internal error of corvane: ") + e.what(),
                                                 source.use_range(use, sequence));
                report.diagnostics += render(d);
                ++report.errors;
            }
        });
    return report;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

} // namespace

int check(const Options& options, Io io) {
    if (options.operands.empty()) {
        io.err << "error: `corvane check` needs the files or folders to check: corvane check PATH…\n";
        return kUsage;
    }
    if (options.deny_dead && !options.msrv) {
        io.err << "error: `--deny-dead` needs the minimum to decide gates under: --msrv VERSION or --msrv auto\n";
        return kUsage;
    }
    files::Listing listing = files::collect(options.operands);
    minimum::ByFile minimums;
    if (options.msrv) {
        Expected<minimum::ByFile> found = minimum::for_files(*options.msrv, listing.files);
        if (!found.ok()) {
            io.err << "error: " << found.message() << "\n";
            return kUsage;
        }
        minimums = std::move(found).value();
    }
    std::vector<FileReport> reports = map_files<FileReport>(
        listing.files, options.jobs.value_or(default_threads()), [&](host::Arena& arena, const std::string& path) {
            auto m = minimums.find(path);
            return check_file(arena, path, m == minimums.end() ? std::nullopt : std::optional(m->second),
                              options.deny_dead);
        });

    std::size_t uses = 0, errors = 0, skipped = 0, dead = 0, unreadable = listing.errors.size();
    for (const std::string& e : listing.errors)
        io.err << "error: " << e << "\n\n";
    if (listing.files.empty() && listing.errors.empty()) io.err << "warning: no .rs files under the paths given\n\n";
    for (const FileReport& r : reports) {
        io.err << r.diagnostics;
        uses += r.uses;
        errors += r.errors;
        skipped += r.skipped;
        dead += r.dead;
        unreadable += r.unreadable;
    }
    std::string summary =
        "corvane check: " + plural(uses, "use", "uses") + " in " + plural(listing.files.size(), "file", "files");
    if (errors == 0 && unreadable == 0) {
        summary += ", all well-formed";
    } else {
        if (errors) summary += ", " + plural(errors, "malformed", "malformed");
        if (unreadable) summary += ", " + plural(unreadable, "file", "files") + " not read";
    }
    if (skipped) summary += ", " + plural(skipped, "skipped", "skipped") + " (in macro definitions)";
    if (options.msrv) summary += dead ? ", " + plural(dead, "gate", "gates") + " to prune" : ", no gates to prune";
    io.err << summary << "\n";
    bool denied = options.deny_dead && dead > 0;
    return errors == 0 && unreadable == 0 && !denied ? kOk : kMalformed;
}

} // namespace corvane::cli
