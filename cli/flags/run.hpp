// The command line: the subcommand and its options, read from the arguments.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/commands.hpp"

namespace corvane::cli {

// Runs `corvane ARGS…` (without the program name) and gives the exit status.
ExitStatus run(const std::vector<std::string>& args, Io io);

// command()'s status; a fault of the command's own that ends it with an
// exception, on whichever thread, is an error like any other: a message on
// `io.err` and exit status 2.
ExitStatus reporting_faults(Io io, const std::function<ExitStatus()>& command);

} // namespace corvane::cli

// The program's entry, for the C++ `main` of the CMake build and the Rust
// `main` of the cargo package.
extern "C" int corvane_cli_main(int argc, const char* const* argv);
