#include "cli.hpp"

#include <cctype>
#include <charconv>
#include <exception>
#include <iostream>

#include "toolchain.hpp"

#ifndef CORVANE_CLI_VERSION
#define CORVANE_CLI_VERSION "0.1.0"
#endif

namespace corvane::cli {

namespace {

constexpr std::string_view kUsageText = R"(corvane: the selectors of the corvane macros, decided without compiling

Usage:
  corvane eval SELECTOR... [--rustc VERSION]
      Print `true` or `false` for each selector, as `corvane::cfg!` would
      expand on that compiler.
  corvane check PATH... [--jobs N] [--msrv [VERSION|auto] [--deny-dead]]
      Find every use of the macros in the .rs files under the paths and report
      each malformed one as rustc would. With --msrv, also warn of each gate
      that the minimum Rust version settles or simplifies (errors with
      --deny-dead); `auto`, or no VERSION, takes `rust-version` from the
      Cargo.toml nearest to each file.
  corvane expand FILE [--rustc VERSION]
      Print the file as that compiler's expansion of the macros leaves it.
  corvane matrix PATH... [--from 1.56] [--to 1.96] [--jobs N] [--msrv [VERSION|auto]]
      For each use, the stable releases for which its selector holds, and how
      beta, nightly and dev builds differ; with --msrv, from the minimum on,
      and what the minimum settles.
  corvane prune --msrv [VERSION|auto] PATH... [--write] [--jobs N]
      Remove the gates that the minimum Rust version settles, and simplify
      those it simplifies, so that every compiler it admits gets the same
      code. Prints a diff (exit 1 when there is something to prune), or with
      --write changes the files in place.

VERSION is 1.70, 1.70.0, 1.70.0-beta.3, 1.86.0-dev, nightly-2025-01-01 (its
release by the six-week calendar) or 1.85.0-nightly-2025-01-01, or `-` to read
the output of `rustc -vV` from standard input. Without --rustc, the rustc on
PATH is asked.

Exit status: 0 done (eval: every selector holds); 1 eval: a selector does not
hold; prune: there is something to prune; 2 a malformed selector or use, a
file that cannot be read, lexed or written, or (check --deny-dead) a gate to
prune; 3 a bad command line or an unknown compiler or minimum version.
)";

struct CommandInfo {
    std::string_view name;
    int (*command)(const Options&, Io);
    bool rustc, range, jobs;
    bool msrv = false, deny_dead = false, write = false;
};

constexpr CommandInfo kCommands[] = {
    {"eval", &eval, true, false, false},
    {"check", &check, false, false, true, true, true},
    {"expand", &expand, true, false, false},
    {"matrix", &matrix, false, true, true, true},
    {"prune", &prune, false, false, true, true, false, true},
};

int usage_error(Io io, const std::string& message) {
    io.err << "error: " << message << "\n\nRun `corvane help` for the commands and their options.\n";
    return kUsage;
}

} // namespace

int run(const std::vector<std::string>& args, Io io) {
    if (args.empty()) {
        io.err << kUsageText;
        return kUsage;
    }
    const std::string& name = args[0];
    if (name == "help" || name == "--help" || name == "-h") {
        io.out << kUsageText;
        return kOk;
    }
    if (name == "--version" || name == "-V") {
        io.out << "corvane " CORVANE_CLI_VERSION " (core built for rustc " << toolchain::describe(COMPILER_VERSION)
               << ")\n";
        return kOk;
    }
    const CommandInfo* info = nullptr;
    for (const CommandInfo& s : kCommands)
        if (s.name == name) info = &s;
    if (!info)
        return usage_error(io, "unknown command `" + name + "`; the commands are eval, check, expand, matrix, prune");

    Options options;
    bool operands_only = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (operands_only || a.size() < 2 || a[0] != '-') {
            options.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            operands_only = true;
            continue;
        }
        std::string key = a, value;
        bool inline_value = false;
        if (auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            key = a.substr(0, eq);
            value = a.substr(eq + 1);
            inline_value = true;
        }
        bool known = (key == "--rustc" && info->rustc) || ((key == "--from" || key == "--to") && info->range) ||
                     ((key == "--jobs" || key == "-j") && info->jobs) || (key == "--msrv" && info->msrv) ||
                     (key == "--deny-dead" && info->deny_dead) || (key == "--write" && info->write);
        if (!known) return usage_error(io, "`corvane " + name + "` has no option `" + key + "`");
        if (key == "--deny-dead" || key == "--write") {
            if (inline_value) return usage_error(io, "`" + key + "` takes no value");
            (key == "--write" ? options.write : options.deny_dead) = true;
            continue;
        }
        // A bare `--msrv` is `--msrv auto`: what follows it is a version only
        // when it looks like one.
        if (key == "--msrv" && !inline_value &&
            (i + 1 >= args.size() ||
             (args[i + 1] != "auto" && !std::isdigit(static_cast<unsigned char>(args[i + 1][0]))))) {
            options.msrv = "auto";
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= args.size()) return usage_error(io, "`" + key + "` needs a value");
            value = args[++i];
        }
        if (key == "--rustc") options.rustc = value;
        if (key == "--from") options.from = value;
        if (key == "--to") options.to = value;
        if (key == "--msrv") options.msrv = value;
        if (key == "--jobs" || key == "-j") {
            unsigned n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc{} || end != value.data() + value.size() || n == 0)
                return usage_error(io, "`" + key + "` takes a number of threads, not `" + value + "`");
            options.jobs = n;
        }
    }
    return info->command(options, io);
}

} // namespace corvane::cli

extern "C" int corvane_cli_main(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    std::ios::sync_with_stdio(false);
    corvane::cli::Io io{std::cin, std::cout, std::cerr};
    try {
        int status = corvane::cli::run(args, io);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "error: internal error of corvane: " << e.what() << "\n";
        return corvane::cli::kMalformed;
    }
}
