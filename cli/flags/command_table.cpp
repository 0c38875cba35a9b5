/*
 * Holds the table of commands and answers lookups in it. Each row ties a name to the function that
 * runs it, its help texts and the options it accepts. The parser and the help text both work from
 * this table, so a row added here reaches parsing, spelling hints and help together. Options are
 * referred to by address, and takes() depends on that.
 */
#include "flags/command_table.hpp"

#include <algorithm>

namespace corvane::cli {

namespace {

// The lists hold pointers to the shared entries, not copies, since membership is tested by
// address. `--color` and `--help` are left out because takes() adds them for every command.
constexpr const Option* kEvalOptions[] = {&kRustc, &kFormat};
constexpr const Option* kCheckOptions[] = {&kRustc, &kJobs, &kFormat, &kMsrv, &kDenyDead, &kEdition};
constexpr const Option* kExpandOptions[] = {&kRustc, &kEdition};
constexpr const Option* kMatrixOptions[] = {&kFrom, &kTo, &kJobs, &kFormat, &kMsrv, &kEdition};
// `--msrv` must stay in this list because prune also names it as required; without it, parse()
// would demand the option and refuse it at the same time.
constexpr const Option* kPruneOptions[] = {&kMsrv, &kWrite, &kJobs, &kEdition};
constexpr const Option* kMigrateOptions[] = {&kCfg, &kWrite, &kFormat, &kJobs, &kEdition};

// Row order is the order in help. Line breaks in the summaries are placed by hand, and main_help()
// indents after each one. Rows that stop early get the defaults of Command: no required option and
// no misuse text. eval and expand write out the null pointer only to reach the misuse field after
// it.
constexpr Command kCommands[] = {
    {"eval", &eval, Operands::Selectors, "SELECTOR...",
     "Print `true` or `false` for each selector, as `corvane::cfg!` would\n"
     "expand on that compiler.",
     kEvalOptions, nullptr, "`corvane eval` needs a selector: corvane eval 'since(1.70)' [--rustc VERSION]"},
    {"check", &check, Operands::Paths, "[PATH...]",
     "Find every use of the macros in the .rs files under the paths and report\n"
     "each malformed one as rustc would. Without a path: the package of the\n"
     "current folder (its src/, tests/, examples/, benches/ and build.rs).",
     kCheckOptions},
    {"expand", &expand, Operands::File, "FILE", "Print the file as that compiler's expansion of the macros leaves it.",
     kExpandOptions, nullptr, "`corvane expand` takes one file: corvane expand FILE --rustc VERSION"},
    {"matrix", &matrix, Operands::Paths, "[PATH...]",
     "For each use, the stable releases for which its selector holds, and how\n"
     "beta, nightly and dev builds differ. Without a path: the package of the\n"
     "current folder, as for check.",
     kMatrixOptions},
    {"prune", &prune, Operands::Paths, "--msrv [VERSION|auto] [PATH...]",
     "Remove the gates that the minimum Rust version settles, and simplify\n"
     "those it simplifies, so that every compiler it admits gets the same\n"
     "code. Prints a diff (exit 1 when there is something to prune), or with\n"
     "--write changes the files in place. Without a path: the package of the\n"
     "current folder, as for check.",
     kPruneOptions, &kMsrv},
    {"migrate", &migrate, Operands::Paths, "[PATH...]",
     "Turn the cfgs that the build script prints for the compiler's release\n"
     "into corvane's gates, and show where each mapping comes from. Prints a\n"
     "diff (exit 1 when there is something to migrate), or with --write\n"
     "changes the files in place and adds corvane to [dependencies]; the\n"
     "build script is never changed. Without a path: the package of the\n"
     "current folder, as for check.",
     kMigrateOptions},
};

} // namespace

std::span<const Command> all_commands() { return kCommands; }

// Matches the exact name, with no prefixes or case folding, and gives null for an unknown one. The
// pointer leads into the static table, so it stays valid for the whole run.
const Command* command_named(std::string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

const Option* option_named(std::string_view name) {
    for (const Option* o : all_options()) {
        if (o->name == name) return o;
        // A short name matches only as a dash and one letter. `-j4` finds nothing here, which is
        // why parse() splits off the value before asking.
        if (o->short_name && name.size() == 2 && name[0] == '-' && name[1] == o->short_name) return o;
    }
    return nullptr;
}

bool takes(const Command& command, const Option& option) {
    // Identity is by address: a copy of an option with the same name would not be recognised.
    auto is = [&](const Option* o) { return o == &option; };
    return std::any_of(command.options.begin(), command.options.end(), is) ||
           std::any_of(std::begin(kCommonOptions), std::end(kCommonOptions), is);
}

} // namespace corvane::cli
