// The subcommands. Each reads its options, writes what it finds to `out`
// and its diagnostics to `err`, and gives the exit status.
#pragma once

#include <iosfwd>

#include "flags/options.hpp"
#include "report/status.hpp"

namespace corvane::cli {

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool terminal = false; // `err` is a terminal
    bool color = false;    // diagnostics in rustc's colours (decided from `--color`, NO_COLOR and `terminal`)
};

int eval(const Options& options, Io io);
int check(const Options& options, Io io);
int expand(const Options& options, Io io);
int matrix(const Options& options, Io io);
int prune(const Options& options, Io io);

} // namespace corvane::cli
