// The subcommands. Each starts from its plan (its options resolved), writes
// what it finds to `out` and its diagnostics to `err`, and gives the exit
// status.
#pragma once

#include <iosfwd>

#include "commands/plan.hpp"
#include "report/status.hpp"

namespace corvane::cli {

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;     // `err` is a terminal
    bool color = false;        // diagnostics in rustc's colours (decided from `--color`, NO_COLOR and `terminal`)
    bool out_terminal = false; // `out` is a terminal
    bool out_color = false;    // output in colour (a diff in git's), decided alike from `out_terminal`
};

ExitStatus eval(const Plan& plan, Io io);
ExitStatus check(const Plan& plan, Io io);
ExitStatus expand(const Plan& plan, Io io);
ExitStatus matrix(const Plan& plan, Io io);
ExitStatus prune(const Plan& plan, Io io);
ExitStatus migrate(const Plan& plan, Io io);

} // namespace corvane::cli
