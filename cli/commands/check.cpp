// `corvane check PATH…`: every use under the paths parsed by the core, and
// each malformed one reported as rustc would report it; with `--msrv`, each
// gate the minimum settles or simplifies too.
#include <ostream>
#include <set>

#include "commands/commands.hpp"
#include "commands/driver.hpp"
#include "rewrite/dead_gates.hpp"
#include "uses/const_target.hpp"
#include "uses/inspect.hpp"

namespace corvane::cli {

namespace {

// One file's uses. `minimum`: the gates it settles are reported too, as
// errors when `deny`.
struct CheckFile {
    static constexpr bool kOnlyUses = true;

    std::optional<Release> minimum;
    bool deny = false;
    std::set<host::NodeId> helped; // the items said to need `#[corvane::nested]`
    const Version* rustc;          // the compiler whose words the errors are in

    void use(driver::File& f, const driver::UseAt& u) {
        driver::Tally& tally = f.report.tally;
        const uses::Context& context = u.use.context;
        if (context.hidden()) return;
        const nested::Gate* gate_inside = context.nested_gate();
        std::optional<Misplaced> wrong = gate_inside ? std::nullopt : misplaced(f.source, u.use, rustc);
        if (wrong) {
            for (const Diagnostic& d : wrong->errors)
                f.say(d, u.selector, "\"misplaced\"");
            // Once for each item: one outer attribute decides all its gates.
            if (std::optional<Diagnostic> help = nested_help(f.arena, f.source, u.use))
                if (helped.insert(u.use.around().first).second) f.say(*help, u.selector, "\"misplaced\"");
            if (!wrong->expanded) {
                ++tally.malformed;
                return;
            }
        }
        for (const Diagnostic& d : order_warnings(f.source, u.use)) {
            f.say(d, u.selector);
            ++tally.warnings;
        }
        if (std::optional<Diagnostic> d = export_warning(f.arena, f.source, u.use); d && !context.opaque) {
            f.say(*d, u.selector);
            ++tally.warnings;
        }
        for (const Diagnostic& d : nested_warnings(f.source, u.use)) {
            f.say(d, u.selector);
            ++tally.warnings;
        }
        Inspection found = inspect(f.arena, f.source, u.use, rustc, gate_inside);
        // A `const` the compiler refuses where the use puts it (under
        // `nested`, the macro's own error says so).
        if (found.selector && !wrong && !gate_inside && !context.opaque && !context.in_definition)
            for (Diagnostic& d : refused_const(f.arena, f.source, u.use, *found.selector, rustc))
                found.errors.push_back(std::move(d));
        for (const Diagnostic& d : found.errors)
            f.say(d, u.selector, "\"malformed\"");
        tally.malformed += found.errors.empty() && !wrong ? 0 : 1;
        if (found.skipped) {
            f.say(*found.skipped, u.selector, "\"skipped\"");
            ++tally.skipped;
        }
        std::optional<dead::Gate> gate;
        if (minimum && found.selector) gate = dead::find(f.arena, f.source, u.use, *found.selector, *minimum);
        if (gate) {
            f.say(dead::diagnostic(f.source, *gate, deny), u.selector, dead::json_result(*gate));
            // One that prune leaves as written is no gate to prune.
            tally.gates += gate->left_alone.empty() ? 1 : 0;
        }
        if (!wrong && found.errors.empty() && !found.skipped && !gate && f.style.json())
            f.report.out += json::line({f.path, f.source.place(u.where), {}, {}, u.selector, "\"well-formed\""});
    }
    void finish(driver::File&) {}
};

} // namespace

ExitStatus check(const Plan& plan, Io io) {
    const files::Listing& listing = plan.listing;
    auto done = driver::each_file<CheckFile>(plan, [&](const std::string&, const facts::Facts& facts) {
        return CheckFile{facts.minimum, plan.deny_dead, {}, &*plan.compiler};
    });
    driver::Tally total = driver::write(io, driver::about_listing(listing, plan.style, &plan.facts), done);
    std::string summary = "corvane check: " + driver::findings_summary(total, listing.files.size());
    if (plan.minimum)
        summary +=
            total.gates ? ", " + driver::plural(total.gates, "gate", "gates") + " to prune" : ", no gates to prune";
    io.err << summary << "\n";
    bool denied = plan.deny_dead && total.gates > 0;
    return total.failed() || denied ? kMalformed : kOk;
}

} // namespace corvane::cli
