// `corvane check PATH…`: every use under the paths parsed by the core, and
// each malformed one reported as rustc would report it; with `--msrv`, each
// gate the minimum settles or simplifies too.
#include <ostream>

#include "commands/commands.hpp"
#include "commands/driver.hpp"
#include "project/minimum.hpp"
#include "rewrite/gates.hpp"
#include "uses/inspect.hpp"

namespace corvane::cli {

namespace {

// One file's uses. `minimum`: the gates it settles are reported too, as
// errors when `deny`.
struct CheckFile {
    std::optional<Release> minimum;
    bool deny = false;

    void use(driver::File& f, const driver::UseAt& u) {
        driver::Tally& tally = f.report.tally;
        std::optional<Misplaced> wrong = misplaced(f.arena, f.source, u.sequence, u.use, u.context.place);
        if (wrong) {
            for (const Diagnostic& d : wrong->errors)
                f.say(d, u.selector, "\"misplaced\"");
            if (!wrong->expanded) {
                ++tally.malformed;
                return;
            }
        }
        for (const Diagnostic& d : order_warnings(f.arena, f.source, u.sequence, u.use, *u.context.names)) {
            f.say(d, u.selector);
            ++tally.warnings;
        }
        if (std::optional<Diagnostic> d = export_warning(f.arena, f.source, u.sequence, u.use);
            d && !u.context.opaque) {
            f.say(*d, u.selector);
            ++tally.warnings;
        }
        Inspection found = inspect(f.arena, f.source, u.sequence, u.use);
        for (const Diagnostic& d : found.errors)
            f.say(d, u.selector, "\"malformed\"");
        tally.malformed += found.errors.empty() && !wrong ? 0 : 1;
        if (found.skipped) {
            f.say(*found.skipped, u.selector, "\"skipped\"");
            ++tally.skipped;
        }
        std::optional<dead::Gate> gate;
        if (minimum && found.selector)
            gate = dead::find(f.arena, f.source, u.sequence, u.use, u.context, *found.selector, *minimum);
        if (gate) {
            f.say(dead::diagnostic(f.source, *gate, deny), u.selector, dead::json_result(*gate));
            // One that prune leaves as written is no gate to prune.
            tally.gates += gate->left_alone.empty() ? 1 : 0;
        }
        if (!wrong && found.errors.empty() && !found.skipped && !gate && f.findings.json())
            f.report.out += json::line({f.path, f.source.place(u.where), {}, {}, u.selector, "\"well-formed\""});
    }
    void finish(driver::File&) {}
};

} // namespace

int check(const Options& options, Io io) {
    std::variant<driver::Inputs, int> in = driver::inputs(options, "check", io);
    if (int* status = std::get_if<int>(&in)) return *status;
    const files::Listing& listing = std::get<driver::Inputs>(in).listing;
    const minimum::ByFile& minimums = std::get<driver::Inputs>(in).minimums;
    const Findings findings{options.format, io.color};
    auto done = driver::each_file<CheckFile>(listing.files, options, findings, [&](const std::string& path) {
        return CheckFile{minimum::of(minimums, path), options.deny_dead};
    });
    driver::Tally total = driver::write(io, driver::about_listing(listing, findings), done);
    std::string summary = "corvane check: " + driver::findings_summary(total, listing.files.size());
    if (options.msrv)
        summary +=
            total.gates ? ", " + driver::plural(total.gates, "gate", "gates") + " to prune" : ", no gates to prune";
    io.err << summary << "\n";
    bool denied = options.deny_dead && total.gates > 0;
    return total.failed() || denied ? kMalformed : kOk;
}

} // namespace corvane::cli
