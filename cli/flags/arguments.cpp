/*
 * Turns the arguments after a command's name into Options, or into a UsageError with a hint.
 * parse() walks the arguments once, splitting each option into key and value and letting the
 * option's own `set` check and store it. Rules between options are checked after the walk, so
 * their order on the line does not matter. asks_help() and color_choice() scan the same arguments
 * independently of parse(), and so work even on a line it would refuse.
 */
#include "flags/arguments.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "analysis/settling.hpp"
#include "flags/suggest.hpp"

namespace corvane::cli {

namespace {

// An option that exists but belongs elsewhere is explained by the commands that take it: `--jobs`
// given to eval points to check, matrix, prune and migrate. Only a key unknown everywhere is
// compared for spelling, and then just with the long names this command accepts.
UsageError unknown_option(const Command& c, const std::string& key) {
    UsageError e{"`corvane " + std::string(c.name) + "` has no option `" + key + "`", "", c.name};
    std::vector<std::string_view> names;
    for (const Option* o : all_options())
        if (takes(c, *o)) names.push_back(o->name);
    if (const Option* elsewhere = option_named(key)) {
        std::vector<std::string_view> users;
        for (const Command& other : all_commands())
            if (takes(other, *elsewhere)) users.push_back(other.name);
        e.help = "`" + key + "` is an option of " + suggest::join(users, "`corvane ", "`");
    } else if (std::optional<std::string_view> near = suggest::closest(key, names)) {
        e.help = "an option with a similar name exists: `" + std::string(*near) + "`";
    }
    return e;
}

// For an option whose value may be left out: whether the argument after it
// is its value. A path is an operand, anything else the value, to be taken
// or refused: `--msrv abc` is no `--msrv` before a path that does not exist.
bool is_optional_value(const std::string& next) {
    if (next.empty() || next == "-" || next.starts_with("-")) return false;
    // These count as the value even when a path of that name exists. A folder `2024` after
    // `--msrv` has to be written `./2024` to be an operand.
    if (next == "auto" || std::isdigit(static_cast<unsigned char>(next[0]))) return true;
    std::error_code ec;
    return !std::filesystem::exists(next, ec);
}

// What the options mean together, checked once they are all read.
Expected<Unit, UsageError> together(const Command& command, const Options& o) {
    auto refuse = [&](std::string message) { return UsageError{std::move(message), "", command.name}; };
    if (o.from || o.to) {
        // An end that is not given falls back to the chart's own, so `--from` alone can be refused
        // for lying past the chart's end. Equal ends are fine and leave a single release.
        std::uint16_t from = o.from.value_or(kChartFrom), to = o.to.value_or(chart_to());
        if (from > to)
            return refuse("--from " + settling::release_text({from, {}}) + " comes after --to " +
                          settling::release_text({to, {}}));
    }
    return Unit{};
}

} // namespace

UsageError unknown_command(std::string_view name) {
    std::vector<std::string_view> names;
    for (const Command& c : all_commands())
        names.push_back(c.name);
    UsageError e{"unknown command `" + std::string(name) + "`", "", ""};
    if (std::optional<std::string_view> near = suggest::closest(name, names))
        e.help = "a command with a similar name exists: `" + std::string(*near) + "`";
    else
        e.help = "the commands are " + suggest::join(names);
    return e;
}

bool asks_help(std::span<const std::string> args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        // Comparing the entry's address covers the long and the short spelling at once.
        if (option_named(a) == &kHelp) return true;
    }
    return false;
}

ColorChoice color_choice(std::span<const std::string> args) {
    Options o;
    const std::string prefix = std::string(kColor.name) + "=";
    // A refused value leaves `auto`; the parser says why.
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        // The values go into a scratch Options, and the results are dropped on purpose. When
        // several are accepted the last one wins here, while parse() applies the rule on repeats.
        if (args[i] == kColor.name && i + 1 < args.size()) static_cast<void>(kColor.set(o, args[i + 1]));
        if (args[i].starts_with(prefix))
            static_cast<void>(kColor.set(o, std::string_view(args[i]).substr(prefix.size())));
    }
    return o.color;
}

Expected<Options, UsageError> parse(const Command& command, std::span<const std::string> args) {
    Options options;
    std::vector<const Option*> given;
    bool operands_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone `-` and an empty argument are operands. After the first `--` everything is,
        // including a second `--`.
        if (operands_only || a.size() < 2 || a[0] != '-') {
            options.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            operands_only = true;
            continue;
        }
        // `--name=value`, and for a short name `-j4` as well as `-j 4`.
        std::string key = a;
        // Stays empty when no value is attached, which differs from `--name=`, whose value is the
        // empty string. Short names have no `=` form: `-j=4` gives the value `=4`.
        std::optional<std::string> value;
        if (a.starts_with("--")) {
            if (std::size_t eq = a.find('='); eq != std::string::npos) {
                key = a.substr(0, eq);
                value = a.substr(eq + 1);
            }
        } else if (a.size() > 2) {
            key = a.substr(0, 2);
            value = a.substr(2);
        }
        const Option* option = option_named(key);
        if (!option || !takes(command, *option)) return unknown_option(command, key);
        // Entries are compared, not spellings, so `-j 4 --jobs 2` counts as giving the option
        // twice.
        if (!option->repeats && std::find(given.begin(), given.end(), option) != given.end())
            return UsageError{"`" + std::string(option->name) + "` is given more than once", "give it once",
                              command.name};
        given.push_back(option);
        bool guessed = false; // the value is the next argument, taken because it names no path
        if (option->value == Value::None) {
            if (value) return UsageError{"`" + key + "` takes no value", "", command.name};
            value = "";
        } else if (!value && option->value == Value::Minimum) {
            // `--msrv 1.70` takes the number. `--msrv src`, with `src` present, means `auto` and
            // leaves `src` for the next round as an operand.
            if (i + 1 < args.size() && is_optional_value(args[i + 1])) {
                value = args[++i];
                guessed = !std::isdigit(static_cast<unsigned char>((*value)[0])) && *value != "auto";
            } else {
                value = "auto";
            }
        } else if (!value) {
            if (i + 1 >= args.size()) return UsageError{"`" + key + "` needs a value", "", command.name};
            // The next argument is taken whatever it looks like, even if it starts with a dash;
            // `set` decides whether it is acceptable.
            value = args[++i];
        }
        if (Expected<Unit> taken = option->set(options, *value); !taken.ok()) {
            UsageError e{"`" + key + "` " + taken.error().message, "", command.name};
            // The refused word may have been meant as a path, for instance `scr` typed for `src`,
            // so the help covers that reading too.
            if (guessed) e.help = "nor is there a file or folder `" + *value + "`";
            return e;
        }
    }
    // A null pointer means nothing is demanded, so it is never missing.
    auto missing = [&](const Option* o) { return o && std::find(given.begin(), given.end(), o) == given.end(); };
    auto spelt = [](const Option& o) {
        return "`" + std::string(o.name) + (o.value == Value::None ? "" : " " + std::string(value_name(o.value))) + "`";
    };
    if (missing(command.required))
        return UsageError{"`corvane " + std::string(command.name) + "` needs " + spelt(*command.required), "",
                          command.name};
    for (const Option* o : given)
        if (missing(o->needs)) return UsageError{spelt(*o) + " needs " + spelt(*o->needs), "", command.name};
    if (Expected<Unit, UsageError> e = together(command, options); !e.ok()) return std::move(e).error();
    return options;
}

} // namespace corvane::cli
