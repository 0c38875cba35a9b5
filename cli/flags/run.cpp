/*
 * Carries the program from its arguments to its exit status. corvane_cli_main builds the streams
 * and calls run, which turns an exception from run_command into an error message and a status.
 * run_command answers help and version requests itself; otherwise it finds the command, parses its
 * options, makes a plan and hands that to the command. Back in the entry, a failed write to either
 * stream overrides the status the command gave.
 */
#include "flags/run.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <unistd.h>

#include "flags/arguments.hpp"
#include "flags/help.hpp"
#include "flags/resolve.hpp"
#include "project/toolchain.hpp"
#include "report/diagnostic.hpp"
#include "report/output.hpp"

#ifndef CORVANE_CLI_VERSION
// Has to be a string literal, because the version line joins it to its neighbours at compile time.
#define CORVANE_CLI_VERSION "0.1.0"
#endif

namespace corvane::cli {

namespace {

ExitStatus report(Io io, const UsageError& e) {
    io.err << paint_level("error", io.color) << paint_message(": " + e.message, io.color) << "\n\n";
    if (!e.help.empty()) io.err << paint_level("help", io.color) << ": " << e.help << "\n\n";
    if (e.where.empty())
        io.err << "Run `corvane help` for the commands and their options.\n";
    else
        io.err << "Run `corvane " << e.where << " --help` for its options.\n";
    return kUsage;
}

bool decide_color(ColorChoice choice, bool terminal) {
    if (choice == ColorChoice::Always) return true;
    if (choice == ColorChoice::Never) return false;
    // An empty NO_COLOR counts as unset. It matters for `auto` alone, since the other two choices
    // have returned by now.
    const char* no_color = std::getenv("NO_COLOR");
    return terminal && !(no_color && *no_color);
}

ExitStatus run_command(const std::vector<std::string>& args, Io io) {
    // An empty list has no first element to skip, and a subspan from 1 would be out of range.
    std::span<const std::string> rest = std::span(args).subspan(args.empty() ? 0 : 1);
    // Settled before the options are parsed, so that an error in the options themselves is already
    // coloured as asked. The two streams are decided apart: with output sent to a file, messages
    // on the terminal can still have colour.
    io.color = decide_color(color_choice(rest), io.terminal);
    io.out_color = decide_color(color_choice(rest), io.out_terminal);
    if (args.empty()) {
        io.err << main_help();
        return kUsage;
    }
    const std::string& name = args[0];
    // Comparing addresses is enough, as there is a single kHelp object.
    if (name == "help" || option_named(name) == &kHelp) {
        if (args.size() > 1) {
            const Command* c = command_named(args[1]);
            if (!c) return report(io, unknown_command(args[1]));
            io.out << command_help(*c);
        } else {
            io.out << main_help();
        }
        return kOk;
    }
    if (name == "--version" || name == "-V") {
        io.out << "corvane " CORVANE_CLI_VERSION " (core built for rustc " << toolchain::describe(COMPILER_VERSION)
               << ")\n";
        return kOk;
    }
    const Command* command = command_named(name);
    if (!command) return report(io, unknown_command(name));
    // Asked before parsing, so `--help` is answered even next to an option that parse would
    // refuse.
    if (asks_help(rest)) {
        io.out << command_help(*command);
        return kOk;
    }
    Expected<Options, UsageError> parsed = parse(*command, rest);
    if (!parsed.ok()) return report(io, parsed.error());
    Expected<Plan> plan = plan_of(*command, parsed.value(), io);
    if (!plan.ok()) {
        io.err << heading("error", plan.error().message, io.color);
        return kUsage;
    }
    return command->run(plan.value(), io);
}

} // namespace

ExitStatus reporting_faults(Io io, const std::function<ExitStatus()>& command) {
    try {
        return command();
    } catch (const std::exception& e) {
        io.err << heading("error", std::string("internal error of corvane: ") + e.what(), io.color);
    }
    return kMalformed;
}

ExitStatus run(const std::vector<std::string>& args, Io io) {
    return reporting_faults(io, [&] { return run_command(args, io); });
}

} // namespace corvane::cli

extern "C" int corvane_cli_main(int argc, const char* const* argv) {
    using namespace corvane::cli;
    // A newly opened file takes the lowest free descriptor, so if a standard one were closed at
    // the start, a file could take its number. This therefore comes before anything is opened.
    output::hold_closed_standard_fds();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    // Has to precede the first use of the standard streams; its effect after input or output is
    // not portable.
    std::ios::sync_with_stdio(false);
    output::FdBuffer out_buffer(STDOUT_FILENO), err_buffer(STDERR_FILENO);
    std::ostream out(&out_buffer), err(&err_buffer);
    // Diagnostics go out as they are made, between the lines of the output.
    err.setf(std::ios::unitbuf);
    Io io{std::cin, out, err, isatty(STDERR_FILENO) == 1};
    io.out_terminal = isatty(STDOUT_FILENO) == 1;
    int status = run(args, io);
    // Buffered output may fail only when it is written out, so the error is read after the flush.
    // It is reported while `err` can still take a message; a failure of `err` itself can show in
    // the status alone.
    out.flush();
    if (out_buffer.error() != 0) {
        err << "error: couldn't write to standard output: " << output::os_error(out_buffer.error()) << "\n";
        status = kMalformed;
    }
    err.flush();
    if (err_buffer.error() != 0) status = kMalformed;
    return status;
}
