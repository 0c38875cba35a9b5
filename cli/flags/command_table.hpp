// The commands: each one's name, its operands and summary as help shows
// them, and its options, listed by reference to their entries.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "commands/commands.hpp"
#include "flags/options.hpp"

namespace corvane::cli {

// What a command's operands are, as its plan takes them.
enum class Operands : std::uint8_t {
    Selectors, // one or more
    File,      // exactly one
    Paths,     // any number; none is the package of the current folder
};

struct Command {
    std::string_view name;
    ExitStatus (*run)(const Plan&, Io);
    Operands takes;
    std::string_view operands;              // as usage shows them
    std::string_view summary;               // wrapped to fit 80 columns once indented by 6
    std::span<const Option* const> options; // besides the common ones
    const Option* required = nullptr;       // one of them it cannot run without
    std::string_view misuse = {};           // said when the operands are not what it takes
};

// What every command takes.
inline constexpr const Option* kCommonOptions[] = {&kColor, &kHelp};

// Every command, in the order help lists them.
std::span<const Command> all_commands();

const Command* command_named(std::string_view name);
// The option by its long name (`--jobs`) or short one (`-j`), whichever command takes it.
const Option* option_named(std::string_view name);
bool takes(const Command& command, const Option& option);

} // namespace corvane::cli
