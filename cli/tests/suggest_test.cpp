/*
 * Checks the help given for a mistyped name: the distance between two words, the choice of the
 * closest known name, and the joining of names into a sentence. The distance is tested by itself,
 * then through `closest` with lists of commands and options, where a name too far from all of them
 * must give no suggestion.
 */
#include <gtest/gtest.h>

#include <vector>

#include "flags/suggest.hpp"

namespace corvane::cli::suggest {
namespace {

// Swapping two neighbours counts as one edit, so "jbos" is 1 from "jobs", not 2. A swapped pair is
// not edited again: "ca" to "abc" costs 3, where swapping and then inserting between the two would
// cost 2.
TEST(Suggest, CountsEditsAndSwaps) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    } cases[] = {
        {"", "", 0},         {"", "abc", 3},           {"check", "check", 0}, {"chek", "check", 1},
        {"jbos", "jobs", 1}, {"kitten", "sitting", 3}, {"matrix", "", 6},     {"ca", "abc", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        // The distance must not depend on which word was typed.
        EXPECT_EQ(distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

// Sharing a beginning is not enough: "evaluate" is four edits from "eval" and gets no offer.
TEST(Suggest, OffersOnlyANearName) {
    std::vector<std::string_view> commands{"eval", "check", "expand", "matrix"};
    std::vector<std::string_view> options{"--rustc", "--jobs", "--format", "--color"};
    struct Case {
        const char* typed;
        const std::vector<std::string_view>* among;
        const char* offered; // nullptr: nothing
    } cases[] = {
        {"chek", &commands, "check"},    {"exapnd", &commands, "expand"},  {"matirx", &commands, "matrix"},
        {"evl", &commands, "eval"},      {"x", &commands, nullptr},        {"evaluate", &commands, nullptr},
        {"--rust", &options, "--rustc"}, {"--jbos", &options, "--jobs"},   {"--colour", &options, "--color"},
        {"-j", &options, nullptr},       {"--verbose", &options, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> near = closest(c.typed, *c.among);
        if (c.offered)
            EXPECT_EQ(near, std::optional<std::string_view>(c.offered)) << c.typed;
        else
            EXPECT_EQ(near, std::nullopt) << c.typed << " gave " << near.value_or("");
    }
}

// The last name follows "and" with no comma before it, and the prefix and suffix wrap each name,
// not the whole list.
TEST(Suggest, JoinsNamesAsASentence) {
    std::vector<std::string_view> names{"eval", "check", "matrix"};
    EXPECT_EQ(join(std::span(names).first(1)), "`eval`");
    EXPECT_EQ(join(std::span(names).first(2)), "`eval` and `check`");
    EXPECT_EQ(join(names, "`corvane ", "`"), "`corvane eval`, `corvane check` and `corvane matrix`");
}

} // namespace
} // namespace corvane::cli::suggest
