// The arguments after a command's name read into its options: every value
// checked against its option's kind, and every misuse of the command line
// worded with what was probably meant.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "flags/command_table.hpp"
#include "report/expected.hpp"

namespace corvane::cli {

struct UsageError {
    std::string message;
    std::string help;       // `help:` line, if any
    std::string_view where; // the command whose help to point to, if known
};

Expected<Options, UsageError> parse(const Command& command, std::span<const std::string> args);

UsageError unknown_command(std::string_view name);

// Whether `--help` or `-h` stands among the arguments, before any `--`:
// answered whatever else the line holds.
bool asks_help(std::span<const std::string> args);

// `--color` as the arguments give it, read before the rest so that it
// colours what is said about them; `auto` when it is not given or its value
// is refused (the parser then says so).
ColorChoice color_choice(std::span<const std::string> args);

} // namespace corvane::cli
