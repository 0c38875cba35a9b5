// The command line: the subcommand and its options, read from the arguments.
#pragma once

#include <string>
#include <vector>

#include "commands.hpp"

namespace corvane::cli {

// Runs `corvane ARGS…` (without the program name) and gives the exit status.
int run(const std::vector<std::string>& args, Io io);

} // namespace corvane::cli

// The program's entry, for the C++ `main` of the CMake build and the Rust
// `main` of the cargo package.
extern "C" int corvane_cli_main(int argc, const char* const* argv);
