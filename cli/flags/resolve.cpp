/*
 * Checks and looks up a command's options step by step, and returns the first failure in place of
 * a plan. Which steps run depends on the command's table entry: its kind of operands and whether
 * it takes --rustc and --from. Whatever needs no lookup is copied last, with defaults filled in.
 */
#include "flags/resolve.hpp"

#include "commands/workers.hpp"
#include "project/package.hpp"
#include "project/toolchain.hpp"

namespace corvane::cli {

Expected<Plan> plan_of(const Command& command, const Options& options, Io io) {
    Plan plan;
    plan.operands = options.operands;
    switch (command.takes) {
    case Operands::Selectors:
        if (options.operands.empty()) return Failure{std::string(command.misuse)};
        break;
    case Operands::File:
        if (options.operands.size() != 1) return Failure{std::string(command.misuse)};
        break;
    case Operands::Paths: break;
    }
    if (takes(command, kRustc)) {
        // A null pointer tells the resolver that --rustc was not given.
        Expected<Version> version = toolchain::resolve(options.rustc ? &*options.rustc : nullptr, io.in);
        if (!version.ok()) return version.error();
        plan.compiler = version.value();
    }
    plan.minimum = options.msrv.has_value();
    // The release is empty both without --msrv and for `--msrv auto`; plan.minimum beside it tells
    // the two apart.
    const facts::Asked asked{options.edition, plan.minimum,
                             options.msrv ? options.msrv->release : std::optional<Release>()};
    if (command.takes == Operands::Paths) {
        Expected<std::vector<std::string>> paths = package::paths_or_package(options.operands, command.name);
        if (!paths.ok()) return paths.error();
        plan.listing = files::collect(paths.value());
        plan.facts = facts::of_each(asked, plan.listing.files);
    } else if (command.takes == Operands::File) {
        plan.facts = facts::of_each(asked, options.operands);
    }
    // The last member records whether --from was typed, since after value_or a typed 1.56 looks
    // the same as the default.
    if (takes(command, kFrom)) {
        // The option parser has checked that --from is not after --to.
        plan.chart = {options.from.value_or(kChartFrom), options.to.value_or(chart_to()), options.from.has_value()};
    }
    plan.style = {options.format, io.color};
    plan.jobs = options.jobs.value_or(default_threads());
    plan.deny_dead = options.deny_dead;
    plan.write = options.write;
    plan.cfgs = options.cfgs;
    plan.edition = options.edition;
    return plan;
}

} // namespace corvane::cli
