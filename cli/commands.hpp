// The subcommands. Each reads its options, writes what it finds to `out`
// and its diagnostics to `err`, and gives the exit status.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// Exit statuses, the same for every subcommand.
enum Status : int {
    kOk = 0,        // done; for `eval`, every selector holds
    kFalse = 1,     // `eval`: a selector does not hold
    kMalformed = 2, // a malformed selector or use, or a file that cannot be read or lexed
    kUsage = 3,     // a bad command line, or no compiler version to decide for
};

struct Options {
    std::vector<std::string> operands;   // selectors, or paths
    std::optional<std::string> rustc;    // --rustc
    std::optional<std::string> from, to; // --from, --to
    std::optional<unsigned> jobs;        // --jobs
    std::optional<std::string> msrv;     // --msrv
    bool deny_dead = false;              // --deny-dead
    bool write = false;                  // --write
};

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

int eval(const Options& options, Io io);
int check(const Options& options, Io io);
int expand(const Options& options, Io io);
int matrix(const Options& options, Io io);
int prune(const Options& options, Io io);

} // namespace corvane::cli
