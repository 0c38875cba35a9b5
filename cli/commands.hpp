// The subcommands. Each reads its options, writes what it finds to `out`
// and its diagnostics to `err`, and gives the exit status.
#pragma once

#include <cstdint>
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

// How findings are written: for people (rustc's layout on the error
// stream), or as one JSON record per line on the output.
enum class Format : std::uint8_t { Text, Json };

struct Options {
    std::vector<std::string> operands;   // selectors, or paths
    std::optional<std::string> rustc;    // --rustc
    std::optional<std::string> from, to; // --from, --to
    std::optional<unsigned> jobs;        // --jobs
    Format format = Format::Text;        // --format
    std::optional<std::string> msrv;     // --msrv
    bool deny_dead = false;              // --deny-dead
    bool write = false;                  // --write
};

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
