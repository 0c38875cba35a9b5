// A command's options resolved into the plan it starts from: what they name
// looked up once, in the order a user's mistakes are told. The operands,
// then the compiler, then the paths, then what each file is compiled under;
// a file whose package cannot say that is not read, and the others are.
#pragma once

#include "commands/commands.hpp"
#include "flags/command_table.hpp"
#include "flags/options.hpp"
#include "report/expected.hpp"

namespace corvane::cli {

// The plan of `command` under `options`, or the usage error that says why
// it has none. `io.in` is read for `--rustc -`, and `io.color` colours the
// findings.
Expected<Plan> plan_of(const Command& command, const Options& options, Io io);

} // namespace corvane::cli
