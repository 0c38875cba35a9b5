// The command table and the option table, checked whole: every name once,
// every command's help, every option of every command read in each of its
// spellings into the value it sets.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli_testing.hpp"
#include "flags/arguments.hpp"
#include "flags/help.hpp"

namespace corvane::cli::testing {
namespace {

// A value of each kind that its option takes; none for a flag.
std::optional<std::string> example(Value value) {
    // Each value must parse and differ from its option's default: the spelling test below expects
    // every option to change the parsed result.
    switch (value) {
    case Value::None: return std::nullopt;
    case Value::Toolchain: return "1.70";
    case Value::Stable: return "1.60";
    case Value::Count: return "4";
    case Value::Format: return "json";
    case Value::Color: return "never";
    case Value::Minimum: return "1.65";
    case Value::Edition: return "2018";
    case Value::Cfg: return "no_foo=before(1.36)";
    }
    return std::nullopt;
}

// What a line with option `o` needs besides it: the option the command
// requires, and the one `o` needs.
std::vector<std::string> needed(const Command& c, const Option* o) {
    std::vector<std::string> args;
    // Starting with `o` keeps it out of the result even when the command requires it, which lets a
    // test parse the line without it and expect a refusal. The set also keeps an option that is
    // both required and needed from being added twice.
    std::set<const Option*> added{o};
    for (const Option* n : {c.required, o->needs}) {
        if (!n || !added.insert(n).second) continue;
        args.push_back(std::string(n->name));
        if (std::optional<std::string> v = example(n->value)) args.push_back(*v);
    }
    return args;
}

TEST(Table, NamesEachCommandAndOptionOnce) {
    std::set<std::string_view> commands, names;
    std::set<char> shorts;
    for (const Command& c : all_commands()) {
        EXPECT_TRUE(commands.insert(c.name).second) << c.name;
        // Options are identified by address, here and in `takes` comparisons, so a command listing
        // the same one twice shows up as a failed insert.
        std::set<const Option*> listed;
        for (const Option* o : c.options) {
            EXPECT_TRUE(listed.insert(o).second) << c.name << " lists " << o->name << " twice";
            for (const Option* common : kCommonOptions)
                EXPECT_NE(o, common) << c.name << " lists the common " << o->name;
        }
        // A required option outside the command's own list could never be given, and every line
        // would be refused.
        if (c.required) {
            EXPECT_TRUE(listed.count(c.required)) << c.name << " requires what it does not take";
        }
    }
    for (const Option* o : all_options()) {
        EXPECT_TRUE(o->name.starts_with("--")) << o->name;
        EXPECT_TRUE(names.insert(o->name).second) << o->name;
        if (o->short_name) {
            EXPECT_TRUE(shorts.insert(o->short_name).second) << o->short_name;
        }
        // A command that takes an option must also take the one it needs, or the option would be
        // unusable there.
        if (o->needs) {
            for (const Command& c : all_commands())
                EXPECT_TRUE(!takes(c, *o) || takes(c, *o->needs)) << c.name << " " << o->name;
        }
        // The lookup has to return the table's own entry, not an equal copy, because the pointers
        // are compared.
        EXPECT_EQ(option_named(o->name), o);
        // Reachable: some command takes it.
        bool taken = false;
        for (const Command& c : all_commands())
            taken = taken || takes(c, *o);
        EXPECT_TRUE(taken) << o->name << " is no command's";
    }
}

TEST(Table, EveryCommandHelpsWithWhatItTakes) {
    for (const Command& c : all_commands()) {
        Outcome r = run({std::string(c.name), "--help"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The command line must print exactly what `command_help` builds; the checks after this
        // one are about the content of that text.
        EXPECT_EQ(r.out, command_help(c));
        EXPECT_NE(r.out.find("Usage: corvane " + std::string(c.name) + " " + std::string(c.operands)),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(r.out.ends_with(status_help())) << c.name;
        for (const Option* o : all_options()) {
            std::string row = std::string(o->name);
            if (o->value != Value::None) row += " " + std::string(value_name(o->value));
            // The row is searched with two spaces after it, so that a name does not match a longer
            // one that begins with it. Before it stand two spaces, or a comma when another
            // spelling comes first. Comparing with `takes` checks both directions: an option the
            // command does not take must be missing from its help.
            EXPECT_EQ(r.out.find("  " + row + "  ") != std::string::npos ||
                          r.out.find(", " + row + "  ") != std::string::npos,
                      takes(c, *o))
                << c.name << " " << row << "\n"
                << r.out;
        }
        // Listed by the help of them all.
        EXPECT_NE(main_help().find("  corvane " + std::string(c.name) + " "), std::string::npos) << c.name;
    }
}

TEST(Table, EveryOptionIsReadInEachSpellingIntoItsValue) {
    for (const Command& c : all_commands()) {
        for (const Option* o : c.options) {
            // What the option depends on goes before every spelling, so that a refusal is down to
            // the option under test.
            std::vector<std::string> base = needed(c, o);
            // Parses the base line with `extra` after it. A refusal is recorded as a failure here,
            // so callers only need to skip an empty result.
            auto parsed = [&](std::vector<std::string> extra) -> std::optional<Options> {
                std::vector<std::string> args = base;
                args.insert(args.end(), extra.begin(), extra.end());
                auto p = parse(c, args);
                if (!p.ok()) {
                    ADD_FAILURE() << c.name << " " << o->name << ": " << p.error().message;
                    return std::nullopt;
                }
                return p.value();
            };
            // Without it: the defaults, or, for what the command requires, a refusal.
            std::optional<Options> without;
            // For a required option `without` stays empty, and there are no defaults to compare
            // with below.
            if (o == c.required)
                EXPECT_FALSE(parse(c, base).ok()) << c.name << " " << o->name;
            else
                without = parsed({});
            std::optional<std::string> value = example(o->value);
            std::vector<std::vector<std::string>> spellings;
            std::string name(o->name);
            std::string letter = o->short_name ? std::string{'-', o->short_name} : std::string();
            // An option `--name` with letter `-n` and value 4 is read as `--name 4`, `--name=4`,
            // `-n 4` and `-n4`. A flag has only its name and its letter.
            if (value) {
                spellings.push_back({name, *value});
                spellings.push_back({name + "=" + *value});
                if (o->short_name) {
                    spellings.push_back({letter, *value});
                    spellings.push_back({letter + *value});
                }
            } else {
                spellings.push_back({name});
                if (o->short_name) spellings.push_back({letter});
            }
            std::optional<Options> first;
            for (const std::vector<std::string>& spelling : spellings) {
                std::optional<Options> with = parsed(spelling);
                if (!with) continue;
                // An option that parses but leaves the result equal to the defaults was accepted
                // without being stored.
                if (without) {
                    EXPECT_FALSE(*with == *without) << c.name << " " << spelling[0] << " sets nothing";
                }
                // A value given as a separate argument must be consumed by the option and not be
                // left over as an operand.
                EXPECT_TRUE(with->operands.empty()) << c.name << " " << spelling[0];
                // The first spelling that parses becomes the reference. Whole results are
                // compared, so a spelling that also changes some other field is caught.
                if (!first) first = with;
                EXPECT_TRUE(*with == *first) << c.name << " " << spelling[0] << " differs from " << name;
            }
            // Once only, or once for each value.
            if (o->repeats) {
                // Dereferencing `value` relies on a repeating option taking one, and the second
                // value and the count of `cfgs` fit only options of kind Cfg. Two different values
                // are both kept; the same one given twice is refused.
                std::optional<Options> again = parsed({name, *value, name, "no_bar=nightly"});
                if (again) {
                    EXPECT_EQ(again->cfgs.size(), 2u) << c.name << " " << name;
                }
                auto same = parse(c, std::vector<std::string>{name, *value, name, *value});
                EXPECT_FALSE(same.ok()) << c.name << " " << name << " twice alike";
                continue;
            }
            // The base is included so that nothing else is missing from the line, and the message
            // is compared so that a refusal for another reason does not pass.
            std::vector<std::string> twice = base;
            for (int i = 0; i < 2; ++i) {
                twice.push_back(name);
                if (value) twice.push_back(*value);
            }
            auto p = parse(c, twice);
            ASSERT_FALSE(p.ok()) << c.name << " " << name;
            EXPECT_EQ(p.error().message, "`" + name + "` is given more than once");
        }
    }
}

// The argument after a bare `--msrv` is taken as its value when it is `auto` or a release. An
// existing path becomes an operand and a following option is read as an option; in both cases the
// minimum is `Minimum{}`, as with `auto`. In `Release{70, 2}` the leading 1 of 1.70.2 is implied.
TEST(Table, AnOptionalValueIsTheOptionsUnlessItNamesAPath) {
    const Command& check = *command_named("check");
    struct Case {
        std::vector<std::string> args;
        std::optional<Minimum> msrv;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--msrv"}, Minimum{}, {}},
        {{"--msrv", "auto", "src"}, Minimum{}, {"src"}},
        {{"--msrv", "1.70", "src"}, Minimum{Release{70, {}}}, {"src"}},
        {{"--msrv", here().string()}, Minimum{}, {here().string()}},
        {{"--msrv", "--deny-dead"}, Minimum{}, {}},
        {{"--msrv=1.70.2"}, Minimum{Release{70, 2}}, {}},
    };
    for (const Case& c : cases) {
        auto p = parse(check, c.args);
        ASSERT_TRUE(p.ok()) << c.args[0] << ": " << p.error().message;
        const Options& o = p.value();
        EXPECT_TRUE(o.msrv == c.msrv) << c.args.back();
        EXPECT_EQ(o.operands, c.operands) << c.args.back();
    }
    // Neither a minimum nor an existing path, so the word is refused and not guessed at. The
    // result relies on there being no `abc` in the directory the tests run in.
    auto refused = parse(check, std::vector<std::string>{"--msrv", "abc"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().help, "nor is there a file or folder `abc`");
}

} // namespace
} // namespace corvane::cli::testing
