// `corvane check PATH…`: every use under the paths parsed by the core, and
// each malformed one reported as rustc would report it; with `--msrv`, each
// gate the minimum settles or simplifies too.
#include <exception>
#include <ostream>

#include "commands.hpp"
#include "dead.hpp"
#include "files.hpp"
#include "findings.hpp"
#include "inspect.hpp"
#include "minimum.hpp"
#include "package.hpp"
#include "workers.hpp"

namespace corvane::cli {

namespace {

// What one file hands back to `check`. `errors` counts malformed uses, however many diagnostics
// each one gives, while `warnings` counts the diagnostics themselves.
struct FileReport {
    std::string diagnostics;
    std::size_t uses = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
    std::size_t warnings = 0;
    std::size_t dead = 0;
    bool unreadable = false;
};

// `minimum`: the gates it settles are reported too, as errors when `deny`.
FileReport check_file(host::Arena& arena, const std::string& path, const Findings& findings,
                      std::optional<Release> minimum, bool deny) {
    // The arena is used again from file to file, so nothing of the last one may still be needed
    // here. The report keeps only text and counts, and so outlives the next clear.
    arena.clear();
    FileReport report;
    // Ends the file before any use is counted: it adds to the files not read, not to the malformed
    // uses.
    auto fail = [&](const Diagnostic& d) {
        report.unreadable = true;
        report.diagnostics = findings(d);
        return report;
    };
    Expected<std::string> bytes = files::read(path);
    if (!bytes.ok()) return fail(Diagnostic{"error", bytes.error().message, std::nullopt, {}, {}, {}});
    auto lexed = Source::lex(arena, path, bytes.value());
    if (auto* d = std::get_if<Diagnostic>(&lexed)) return fail(*d);
    const Source& source = std::get<Source>(lexed);

    uses::for_each(
        arena, source.top(),
        [&](std::span<const host::NodeId> sequence, const uses::Use& use, const uses::Context& context) {
            ++report.uses;
            // Made outside the `try` because the handler below reports it too.
            std::string selector = json::selector_of(arena, source, use);
            try {
                std::optional<Misplaced> wrong = misplaced(arena, source, sequence, use, context.place);
                if (wrong) {
                    for (const Diagnostic& d : wrong->errors)
                        report.diagnostics += findings(d, selector, "\"misplaced\"");
                    // A misplaced use that is not expanded counts as one error and is looked at no
                    // further. One that is expanded goes on to the other checks, and is counted
                    // with their errors below.
                    if (!wrong->expanded) {
                        ++report.errors;
                        return;
                    }
                }
                for (const Diagnostic& d : order_warnings(arena, source, sequence, use, *context.names)) {
                    report.diagnostics += findings(d, selector);
                    ++report.warnings;
                }
                Inspection found = inspect(arena, source, sequence, use);
                for (const Diagnostic& d : found.errors)
                    report.diagnostics += findings(d, selector, "\"malformed\"");
                // At most one per use: a misplaced use with two errors in its arguments still adds
                // 1.
                report.errors += found.errors.empty() && !wrong ? 0 : 1;
                if (found.skipped) {
                    report.diagnostics += findings(*found.skipped, selector, "\"skipped\"");
                    ++report.skipped;
                }
                // A gate is looked for only when there is a minimum and inspection gave a selector
                // to decide under it.
                std::optional<dead::Gate> gate;
                if (minimum && found.selector)
                    gate = dead::find(arena, source, sequence, use, context, *found.selector, *minimum);
                if (gate) {
                    report.diagnostics +=
                        findings(dead::diagnostic(source, *gate, deny), selector, dead::json_result(*gate));
                    // One that prune leaves as written is no gate to prune.
                    report.dead += gate->left_alone.empty() ? 1 : 0;
                }
                // Only JSON output names the uses with nothing wrong. An order warning does not
                // hold this line back, so such a use gives both.
                if (!wrong && found.errors.empty() && !found.skipped && !gate && findings.json())
                    report.diagnostics += json::line(
                        {path, source.place(source.use_range(use, sequence)), {}, {}, selector, "\"well-formed\""});
            } catch (const std::exception& e) {
                // An exception costs only the use that raised it: it is reported at that use and
                // counted as malformed, and the walk goes on to the next. Diagnostics already
                // added for the use stay.
                Diagnostic d = source.diagnostic(std::string("internal error of corvane: ") + e.what(),
                                                 source.use_range(use, sequence));
                report.diagnostics += findings(d, selector, "\"malformed\"");
                ++report.errors;
            }
        });
    return report;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

} // namespace

// Wrong options and a minimum that can't be determined end the run with `kUsage` before any file
// is checked. After that, problems are gathered in the reports and decide the exit code only at
// the end.
int check(const Options& options, Io io) {
    Expected<std::vector<std::string>> paths = package::paths_or_package(options.operands, "check");
    if (!paths.ok()) {
        io.err << heading("error", paths.error().message, io.color);
        return kUsage;
    }
    if (options.deny_dead && !options.msrv) {
        io.err << heading(
            "error", "`--deny-dead` needs the minimum to decide gates under: --msrv VERSION or --msrv auto", io.color);
        return kUsage;
    }
    const Findings findings{options.format, io.color};
    // Findings go to standard output only as JSON. The summary goes to standard error in both
    // formats, so it never mixes with the JSON lines.
    std::ostream& written_to = findings.json() ? io.out : io.err;
    files::Listing listing = files::collect(paths.value());
    Expected<minimum::ByFile> minimums = minimum::for_files(options.msrv, listing.files);
    if (!minimums.ok()) {
        io.err << heading("error", minimums.error().message, io.color);
        return kUsage;
    }
    // Workers write nothing themselves: each file's diagnostics wait in its report until all files
    // are done, so those of two files can't interleave. The lambda's captures are shared between
    // the calls and are only read.
    std::vector<FileReport> reports = map_files<FileReport>(
        listing.files, options.jobs.value_or(default_threads()), [&](host::Arena& arena, const std::string& path) {
            return check_file(arena, path, findings, minimum::of(minimums.value(), path), options.deny_dead);
        });

    // Paths that could not be listed start the count of unread ones, so they fail the run even
    // when every file found is well-formed.
    std::size_t uses = 0, errors = 0, skipped = 0, warnings = 0, dead = 0, unreadable = listing.errors.size();
    for (const std::string& e : listing.errors)
        written_to << findings(Diagnostic{"error", e, std::nullopt, {}, {}, {}});
    // Only a warning: with no files all counts stay 0, and the run ends with `kOk`.
    if (listing.files.empty() && listing.errors.empty())
        written_to << findings(Diagnostic{"warning", "no .rs files under the paths given", std::nullopt, {}, {}, {}});
    for (const FileReport& r : reports) {
        written_to << r.diagnostics;
        uses += r.uses;
        errors += r.errors;
        skipped += r.skipped;
        warnings += r.warnings;
        dead += r.dead;
        unreadable += r.unreadable;
    }
    std::string summary =
        "corvane check: " + plural(uses, "use", "uses") + " in " + plural(listing.files.size(), "file", "files");
    // Skipped uses and warnings don't prevent "all well-formed"; they are added after it. With 12
    // uses in 3 files, one use malformed and one file unread, the text is "12 uses in 3 files, 1
    // malformed, 1 file not read".
    if (errors == 0 && unreadable == 0) {
        summary += ", all well-formed";
    } else {
        if (errors) summary += ", " + plural(errors, "malformed", "malformed");
        if (unreadable) summary += ", " + plural(unreadable, "file", "files") + " not read";
    }
    if (skipped) summary += ", " + plural(skipped, "skipped", "skipped") + " (in macro definitions)";
    if (warnings) summary += ", " + plural(warnings, "warning", "warnings");
    if (options.msrv) summary += dead ? ", " + plural(dead, "gate", "gates") + " to prune" : ", no gates to prune";
    io.err << summary << "\n";
    // Gates to prune fail the run only under `--deny-dead`, and those left as written are not in
    // `dead`, so they never do.
    bool denied = options.deny_dead && dead > 0;
    return errors == 0 && unreadable == 0 && !denied ? kOk : kMalformed;
}

} // namespace corvane::cli
