// Reading the compiler version from what `rustc -vV` prints.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rustc_verbose.hpp"

namespace corvane {
namespace {

// Builds the complete output around the parts that vary. The release and the commit date each
// appear twice, in the first line and in a line of their own, and both places always agree here.
std::string verbose(std::string release, std::string commit_date,
                    std::string hash = "59807616e1fa2540724bfbac14d7976d7e4a3860") {
    return "rustc " + release + " (59807616e " + commit_date + ")\nbinary: rustc\ncommit-hash: " + hash +
           "\ncommit-date: " + commit_date + "\nhost: x86_64-unknown-linux-gnu\nrelease: " + release +
           "\nLLVM version: 22.1.2\n";
}

// An expected value of `none` means that the text must be refused, not read as some nearby
// version.
struct Case {
    const char* name;
    std::string text;
    Optional<Version> expected;
};

// A nightly's date comes from its commit date plus one day, so 2024-12-31 gives 2025-01-01 and the
// rows follow that step over month, year and leap day. Other channels carry no date: a dev build
// with an unknown commit date is accepted, while a nightly without one is not. A text that names
// the version only in its first line is refused, so the `release:` line is required. The minor
// 65536 is one more than 16 bits can hold.
TEST(RustcVerbose, ReadsRealOutputs) {
    const Case cases[] = {
        {"rustup stable", verbose("1.95.0", "2026-04-14"), Version{95, 0, Channel::stable()}},
        {"patch release", verbose("1.94.1", "2026-03-25"), Version{94, 1, Channel::stable()}},
        {"beta", verbose("1.97.0-beta.3", "2026-05-02"), Version{97, 0, Channel::beta()}},
        {"beta without number", verbose("1.97.0-beta", "2026-05-02"), Version{97, 0, Channel::beta()}},
        // A nightly is named after the day after its commit.
        {"nightly", verbose("1.98.0-nightly", "2026-05-30"), Version{98, 0, Channel::nightly({2026, 5, 31})}},
        {"nightly over a month end", verbose("1.86.0-nightly", "2025-01-31"),
         Version{86, 0, Channel::nightly({2025, 2, 1})}},
        {"nightly over a year end", verbose("1.85.0-nightly", "2024-12-31"),
         Version{85, 0, Channel::nightly({2025, 1, 1})}},
        {"nightly onto 29 February", verbose("1.78.0-nightly", "2024-02-28"),
         Version{78, 0, Channel::nightly({2024, 2, 29})}},
        {"nightly from 29 February", verbose("1.78.0-nightly", "2024-02-29"),
         Version{78, 0, Channel::nightly({2024, 3, 1})}},
        {"nightly over 28 February of a common year", verbose("1.69.0-nightly", "2023-02-28"),
         Version{69, 0, Channel::nightly({2023, 3, 1})}},
        {"dev build", verbose("1.86.0-dev", "unknown", "unknown"), Version{86, 0, Channel::dev()}},
        {"distribution build",
         "rustc 1.63.0\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\nhost: x86_64-unknown-linux-gnu\n"
         "release: 1.63.0\nLLVM version: 14.0.6\n",
         Version{63, 0, Channel::stable()}},
        {"extra parenthesised text",
         "rustc 1.96.0 (f4b3a4b4c 2026-05-25) (built from a source tarball)\nbinary: rustc\ncommit-hash: "
         "f4b3a4b4c\ncommit-date: 2026-05-25\nhost: x86_64-unknown-linux-gnu\nrelease: 1.96.0\nLLVM version: 22.1.5\n",
         Version{96, 0, Channel::stable()}},
        {"vendor text", "rustc 1.85.1 (4eb161250 2025-03-15) (Fedora 1.85.1-1.fc41)\nrelease: 1.85.1\n",
         Version{85, 1, Channel::stable()}},
        {"CRLF line ends", "rustc 1.70.0\r\ncommit-date: 2023-05-31\r\nrelease: 1.70.0\r\n",
         Version{70, 0, Channel::stable()}},
        // Refused rather than guessed.
        {"nightly without a commit date", verbose("1.86.0-nightly", "unknown"), none},
        {"no release line", "rustc 1.95.0 (59807616e 2026-04-14)\nbinary: rustc\n", none},
        {"major 2", verbose("2.0.0", "2030-01-01"), none},
        {"two numbers", verbose("1.95", "2026-04-14"), none},
        {"unknown tag", verbose("1.95.0-rc1", "2026-04-14"), none},
        {"empty tag", verbose("1.95.0-", "2026-04-14"), none},
        {"minor beyond 16 bits", verbose("1.65536.0", "2026-04-14"), none},
        {"empty", "", none},
        {"error text", "error: no such command\n", none},
    };
    for (const Case& c : cases) {
        // Comparing the optionals checks refusal and content in one step, and the row's name
        // identifies a failure.
        EXPECT_EQ(version::parse_rustc_verbose(c.text), c.expected) << c.name;
    }
}

// The compiled-in version is read by the C++ compiler itself.
static_assert(version::parse_release("1.34.2", none) == Version{34, 2, Channel::stable()});
// A nightly cannot be read without a date, here too, while the stable release above needs none.
// Being static assertions, both stop the build when they fail.
static_assert(!version::parse_release("1.34.2-nightly", none).has_value());

// Two nightlies are equal only when their dates are. For the other channels the kind alone
// decides.
TEST(Channel, EqualityLooksAtTheDateOfNightliesOnly) {
    EXPECT_EQ(Channel::nightly({2025, 1, 1}), Channel::nightly({2025, 1, 1}));
    EXPECT_NE(Channel::nightly({2025, 1, 1}), Channel::nightly({2025, 1, 2}));
    EXPECT_NE(Channel::stable(), Channel::beta());
    EXPECT_EQ(Channel::dev(), Channel::dev());
    // A nightly with an empty date still differs from a dev build, so the kind is compared as well
    // as the date.
    EXPECT_NE(Channel::dev(), Channel::nightly({}));
}

} // namespace
} // namespace corvane
