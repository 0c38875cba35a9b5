/*
 * Turns an argument list into one subcommand call and an exit status. Two constant tables drive
 * it: one gives each option a setter that stores into the options, the other gives each command
 * its function and the names of the options it takes. Parsing, help texts and error hints all read
 * these tables. The entry point builds the argument list and the streams; colour is then settled
 * first, help and version next, and the remaining arguments in order. The command is called only
 * once every option has been accepted; a refusal ends in `kUsage` instead.
 */
#include "cli.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "diagnostic.hpp"
#include "output.hpp"
#include "suggest.hpp"
#include "toolchain.hpp"

#ifndef CORVANE_CLI_VERSION
// Must be a string literal, since `run` joins it to the literals beside it.
#define CORVANE_CLI_VERSION "0.1.0"
#endif

namespace corvane::cli {

namespace {

// What a misread option value says; nothing when it was taken.
using Refusal = std::optional<std::string>;

// A row of the option table. An empty `value` is what marks a flag: `run` then leaves the next
// argument alone and refuses `=...`. `set` must not be null, and the text it returns is printed
// right after the quoted option name, so it starts with a verb.
struct OptionInfo {
    std::string_view name;  // `--rustc`
    std::string_view alias; // `-j`, or empty
    std::string_view value; // what it takes, as help shows it; empty for a flag
    std::string_view help;
    Refusal (*set)(Options&, const std::string& value); // a flag's value is empty
    // The value may be left out (`--msrv` alone is `--msrv auto`): what
    // follows is its value only when it looks like one.
    bool value_optional = false;
};

// `from_chars` takes neither a sign nor leading spaces and reports overflow through `ec`.
// Comparing `end` with the end of the text refuses trailing characters: `4x` stops after the 4. An
// empty value fails as well, and zero is refused by its own test.
Refusal set_jobs(Options& o, const std::string& value) {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size() || n == 0)
        return "takes a number of threads, not `" + value + "`";
    o.jobs = n;
    return std::nullopt;
}

Refusal set_format(Options& o, const std::string& value) {
    if (value == "text") {
        o.format = Format::Text;
    } else if (value == "json") {
        o.format = Format::Json;
    } else {
        return "takes `text` or `json`, not `" + value + "`";
    }
    return std::nullopt;
}

// Read before the others (the choice of colour applies to errors about
// them); here only checked.
Refusal check_color(Options&, const std::string& value) {
    if (value == "auto" || value == "always" || value == "never") return std::nullopt;
    return "takes `auto`, `always` or `never`, not `" + value + "`";
}

// `--help` is found before any other option is read, so it never gets here.
Refusal no_value(Options&, const std::string&) { return std::nullopt; }

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kColor = "--color";

// The order here is the order of the lines in a command's help. A new option must also be named in
// some command's `options`, or `run` refuses it everywhere. The lambdas capture nothing, which is
// what lets them convert to plain function pointers.
constexpr OptionInfo kOptions[] = {
    {"--rustc", "", "VERSION", "the compiler to decide for (see below)",
     [](Options& o, const std::string& v) -> Refusal {
         o.rustc = v;
         return std::nullopt;
     }},
    {"--from", "", "1.M", "the chart's first stable release (default: 1.56)",
     [](Options& o, const std::string& v) -> Refusal {
         o.from = v;
         return std::nullopt;
     }},
    {"--to", "", "1.M", "its last one (default: 1.96, or the core's if newer)",
     [](Options& o, const std::string& v) -> Refusal {
         o.to = v;
         return std::nullopt;
     }},
    {"--jobs", "-j", "N", "files read at once (default: one per core, up to 16)", &set_jobs},
    {"--format", "", "text|json", "json: a record per line on standard output (see the README)", &set_format},
    {kColor, "", "auto|always|never", "colours (auto: on a terminal, unless NO_COLOR is set)", &check_color},
    {"--msrv", "", "VERSION|auto",
     "the minimum Rust version whose dead gates to find (auto, or no value: `rust-version` of the nearest Cargo.toml)",
     [](Options& o, const std::string& v) -> Refusal {
         o.msrv = v;
         return std::nullopt;
     },
     true},
    {"--deny-dead", "", "", "make each dead or simplifiable gate an error (exit 2)",
     [](Options& o, const std::string&) -> Refusal {
         o.deny_dead = true;
         return std::nullopt;
     }},
    {"--write", "", "", "change the files in place instead of printing a diff",
     [](Options& o, const std::string&) -> Refusal {
         o.write = true;
         return std::nullopt;
     }},
    {kHelp, "-h", "", "print this help", &no_value},
};

// The options every command takes.
constexpr std::string_view kCommon = "--color --help";

// `options` holds long names separated by single spaces, spelled as in `kOptions`. Aliases do not
// belong in it, because lookups go by an option's `name` even when the user typed `-j`.
struct CommandInfo {
    std::string_view name;
    int (*command)(const Options&, Io);
    std::string_view operands; // as usage shows them
    std::string_view summary;  // wrapped to fit 80 columns once indented by 6
    std::string_view options;  // the names of its options, besides the common ones
};

constexpr CommandInfo kCommands[] = {
    {"eval", &eval, "SELECTOR...",
     "Print `true` or `false` for each selector, as `corvane::cfg!` would\n"
     "expand on that compiler.",
     "--rustc --format"},
    {"check", &check, "[PATH...]",
     "Find every use of the macros in the .rs files under the paths and report\n"
     "each malformed one as rustc would. Without a path: the package of the\n"
     "current folder (its src/, tests/, examples/, benches/ and build.rs).",
     "--jobs --format --msrv --deny-dead"},
    {"expand", &expand, "FILE", "Print the file as that compiler's expansion of the macros leaves it.", "--rustc"},
    {"matrix", &matrix, "[PATH...]",
     "For each use, the stable releases for which its selector holds, and how\n"
     "beta, nightly and dev builds differ. Without a path: the package of the\n"
     "current folder, as for check.",
     "--from --to --jobs --format --msrv"},
    {"prune", &prune, "--msrv [VERSION|auto] PATH...",
     "Remove the gates that the minimum Rust version settles, and simplify\n"
     "those it simplifies, so that every compiler it admits gets the same\n"
     "code. Prints a diff (exit 1 when there is something to prune), or with\n"
     "--write changes the files in place.",
     "--msrv --write --jobs"},
};

constexpr std::string_view kVersionText =
    R"(VERSION is 1.70, 1.70.0, 1.70.0-beta.3, 1.86.0-dev, nightly-2025-01-01 (its
release by the six-week calendar) or 1.85.0-nightly-2025-01-01; `stable`,
`beta`, `nightly` or `+TOOLCHAIN` for what `rustc +TOOLCHAIN -vV` says (rustup's
toolchains); or `-` to read the output of `rustc -vV` from standard input.
Without --rustc, the rustc on PATH is asked.
)";

constexpr std::string_view kStatusText =
    R"(Exit status: 0 done (eval: every selector holds); 1 eval: a selector does not
hold; prune: there is something to prune; 2 a malformed selector or use, a
file that cannot be read, lexed or written, output that cannot be written, or
(check --deny-dead) a gate to prune; 3 a bad command line or an unknown
compiler or minimum version.
)";

// Compares whole words, so a name that is only part of another does not match. In `--rustc
// --format` the first word ends at the space at 7, the next starts at 8 and ends at the size, 16;
// `at` then becomes 17 and the loop stops.
bool takes(const CommandInfo& c, std::string_view option) {
    for (std::string_view list : {c.options, kCommon}) {
        for (std::size_t at = 0; at < list.size();) {
            // The last word has no space after it, so `find` gives `npos`. Without the `min`, `end
            // + 1` would wrap to 0 and the loop would start over without end.
            std::size_t end = std::min(list.find(' ', at), list.size());
            if (list.substr(at, end - at) == option) return true;
            at = end + 1;
        }
    }
    return false;
}

// Options without an alias hold an empty one, which must not match an empty name. The pointer goes
// into the constant table, so it stays valid; null means no such option.
const OptionInfo* option_named(std::string_view name) {
    for (const OptionInfo& o : kOptions)
        if (o.name == name || (!o.alias.empty() && o.alias == name)) return &o;
    return nullptr;
}

const CommandInfo* command_named(std::string_view name) {
    for (const CommandInfo& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

std::string usage_line(const CommandInfo& c) {
    std::string line = "corvane " + std::string(c.name) + " " + std::string(c.operands);
    if (takes(c, "--rustc")) line += " [--rustc VERSION]";
    return line + " [OPTIONS]";
}

std::string main_help() {
    std::string s = "corvane: the selectors of the corvane macros, decided without compiling\n\n"
                    "Usage:\n";
    for (const CommandInfo& c : kCommands) {
        s += "  " + usage_line(c) + "\n      ";
        // A line break inside a summary is followed by six spaces, to keep the later lines under
        // the first. `command_help` prints the same summary without indentation.
        for (char ch : c.summary)
            s += ch == '\n' ? std::string("\n      ") : std::string(1, ch);
        s += "\n";
    }
    s += "\nRun `corvane COMMAND --help` for the options of a command.\n\n";
    return s + std::string(kVersionText) + "\n" + std::string(kStatusText);
}

std::string command_help(const CommandInfo& c) {
    std::string s = std::string(c.summary) + "\n\nUsage: " + usage_line(c) + "\n\nOptions:\n";
    // The rows are gathered before any is printed, because the width of the left column is known
    // only after the last one.
    std::vector<std::pair<std::string, std::string_view>> rows;
    std::size_t width = 0;
    for (const OptionInfo& o : kOptions) {
        if (!takes(c, o.name)) continue;
        // Four spaces stand in for a missing alias, so that the long names line up. For `eval` the
        // widest entry is `--color auto|always|never`, 29 characters with those spaces; `-h,
        // --help` has 10 and so gets 29 - 10 + 2 = 21 spaces before its help.
        std::string left = (o.alias.empty() ? "    " : std::string(o.alias) + ", ") + std::string(o.name);
        if (!o.value.empty()) left += " " + std::string(o.value);
        width = std::max(width, left.size());
        rows.emplace_back(std::move(left), o.help);
    }
    for (auto& [left, help] : rows)
        s += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(help) + "\n";
    if (takes(c, "--rustc")) s += "\n" + std::string(kVersionText);
    return s + "\n" + std::string(kStatusText);
}

// `where` is a view and must outlive the report; the callers here give it a name from `kCommands`
// or leave it empty.
struct UsageError {
    std::string message;
    std::string help;       // `help:` line, if any
    std::string_view where; // the command whose help to point to, if known
};

// Gives `kUsage` back so that a caller can print the error and return in one statement.
int report(Io io, const UsageError& e) {
    io.err << paint_level("error", io.color) << paint_message(": " + e.message, io.color) << "\n\n";
    if (!e.help.empty()) io.err << paint_level("help", io.color) << ": " << e.help << "\n\n";
    if (e.where.empty())
        io.err << "Run `corvane help` for the commands and their options.\n";
    else
        io.err << "Run `corvane " << e.where << " --help` for its options.\n";
    return kUsage;
}

UsageError unknown_command(const std::string& name) {
    std::vector<std::string_view> names;
    for (const CommandInfo& c : kCommands)
        names.push_back(c.name);
    UsageError e{"unknown command `" + name + "`", "", ""};
    if (std::optional<std::string_view> near = suggest::closest(name, names))
        e.help = "a command with a similar name exists: `" + std::string(*near) + "`";
    else
        e.help = "the commands are " + suggest::join(names);
    return e;
}

UsageError unknown_option(const CommandInfo& c, const std::string& key) {
    UsageError e{"`corvane " + std::string(c.name) + "` has no option `" + key + "`", "", c.name};
    std::vector<std::string_view> names;
    for (const OptionInfo& o : kOptions)
        if (takes(c, o.name)) names.push_back(o.name);
    // An exact match in another command comes before a similar name in this one: `corvane eval
    // --jobs 4` is told which commands take `--jobs`. The key may be an alias, hence the lookup by
    // `elsewhere->name`. When neither hint applies, `help` stays empty and `report` leaves its
    // line out.
    if (const OptionInfo* elsewhere = option_named(key)) {
        std::vector<std::string_view> users;
        for (const CommandInfo& other : kCommands)
            if (takes(other, elsewhere->name)) users.push_back(other.name);
        e.help = "`" + key + "` is an option of " + suggest::join(users, "`corvane ", "`");
    } else if (std::optional<std::string_view> near = suggest::closest(key, names)) {
        e.help = "an option with a similar name exists: `" + std::string(*near) + "`";
    }
    return e;
}

// `--color` is read first, so that it colours what is said about the rest.
bool decide_color(const std::vector<std::string>& args, Io io) {
    std::string when = "auto";
    // Starts after the command's name and stops at `--`, as the full parse does. There is no early
    // exit, so the last `--color` wins.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == kColor && i + 1 < args.size()) when = args[i + 1];
        if (args[i].starts_with(std::string(kColor) + "=")) when = args[i].substr(kColor.size() + 1);
    }
    // Any other value, even a misspelt one, follows the `auto` rule here; `check_color` refuses it
    // later, in the colours chosen by then.
    if (when == "always") return true;
    if (when == "never") return false;
    // An empty `NO_COLOR` counts as not set.
    const char* no_color = std::getenv("NO_COLOR");
    return io.terminal && !(no_color && *no_color);
}

} // namespace

// `io` is a copy whose streams are references, so the colour set here reaches the command without
// changing the caller's `Io`.
int run(const std::vector<std::string>& args, Io io) {
    io.color = decide_color(args, io);
    // Help nobody asked for is an error: it goes to `err` with `kUsage`, while requested help goes
    // to `out` with `kOk`.
    if (args.empty()) {
        io.err << main_help();
        return kUsage;
    }
    const std::string& name = args[0];
    if (name == "help" || name == kHelp || name == "-h") {
        if (args.size() > 1) {
            const CommandInfo* c = command_named(args[1]);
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
    const CommandInfo* info = command_named(name);
    if (!info) return report(io, unknown_command(name));
    // A pass of its own, so that help is given even when an earlier option is wrong, as in
    // `corvane check --jobs x --help`.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == kHelp || args[i] == "-h") {
            io.out << command_help(*info);
            return kOk;
        }

    Options options;
    bool operands_only = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone `-` and an empty argument are operands. The `-` of `--rustc -` does not reach
        // this test, as the option before it has already consumed it.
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
        // Splits at the first `=`, so a value may itself contain one: `--format=json` gives
        // `--format` and `json`. Short options are not split; `-j` reads its value from the next
        // argument.
        if (auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            key = a.substr(0, eq);
            value = a.substr(eq + 1);
            inline_value = true;
        }
        const OptionInfo* option = option_named(key);
        if (!option || !takes(*info, option->name)) return report(io, unknown_option(*info, key));
        // Tests `inline_value` rather than the value's text, so that `--write=` is refused too.
        if (option->value.empty() && inline_value) return report(io, {"`" + key + "` takes no value", "", info->name});
        if (!inline_value && !option->value.empty()) {
            // A required value is the next argument whatever it looks like. An optional one must
            // be `auto` or start with a digit: `--msrv 1.70 src` takes `1.70`, while `--msrv src`
            // means `auto` and leaves `src` as an operand. The cast is needed because `isdigit` is
            // undefined for negative values.
            bool given = i + 1 < args.size() &&
                         (!option->value_optional || args[i + 1] == "auto" ||
                          (!args[i + 1].empty() && std::isdigit(static_cast<unsigned char>(args[i + 1][0]))));
            if (given)
                value = args[++i];
            else if (option->value_optional)
                value = "auto";
            else
                return report(io, {"`" + key + "` needs a value", "", info->name});
        }
        // Setters overwrite, so when an option is repeated its last value stands.
        if (Refusal refused = option->set(options, value))
            return report(io, {"`" + key + "` " + *refused, "", info->name});
    }
    return info->command(options, io);
}

} // namespace corvane::cli

extern "C" int corvane_cli_main(int argc, const char* const* argv) {
    using namespace corvane::cli;
    output::hold_closed_standard_fds();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    // Has to come before any input or output on the standard streams.
    std::ios::sync_with_stdio(false);
    // Declared before the streams that point to them, so that they are destroyed after them.
    output::FdBuffer out_buffer(STDOUT_FILENO), err_buffer(STDERR_FILENO);
    std::ostream out(&out_buffer), err(&err_buffer);
    // Diagnostics go out as they are made, between the lines of the output.
    err.setf(std::ios::unitbuf);
    Io io{std::cin, out, err, isatty(STDERR_FILENO) == 1};
    // The status that stands if `run` throws.
    int status = kMalformed;
    try {
        status = run(args, io);
    } catch (const std::exception& e) {
        err << "error: internal error of corvane: " << e.what() << "\n";
    }
    // Bytes may still sit in the buffer, so the flush comes before the check for an error. A
    // failed write replaces even a successful status.
    out.flush();
    if (out_buffer.error() != 0) {
        err << "error: couldn't write to standard output: " << output::os_error(out_buffer.error()) << "\n";
        status = kMalformed;
    }
    err.flush();
    // Nothing is printed here, since the stream that would carry the message is the one that
    // failed.
    if (err_buffer.error() != 0) status = kMalformed;
    return status;
}
