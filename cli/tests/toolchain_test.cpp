#include <gtest/gtest.h>

#include "toolchain.hpp"

namespace corvane::cli::toolchain {
namespace {

Version stable(std::uint16_t minor, std::uint16_t patch = 0) { return {minor, patch, Channel::stable()}; }
Version beta(std::uint16_t minor) { return {minor, 0, Channel::beta()}; }
Version nightly(std::uint16_t minor, Date date) { return {minor, 0, Channel::nightly(date)}; }
Version dev(std::uint16_t minor) { return {minor, 0, Channel::dev()}; }

TEST(Toolchain, ReadsTheNamesOfCompilers) {
    struct Case {
        const char* name;
        Version version;
    } cases[] = {
        {"1.70", stable(70)},
        {"1.70.0", stable(70)},
        {"1.70.2", stable(70, 2)},
        {"1.0", stable(0)},
        {"1.70.0-beta", beta(70)},
        {"1.70.0-beta.3", beta(70)},
        {"1.86.0-dev", dev(86)},
        {"nightly-2025-01-01", nightly(85, {2025, 1, 1})},
        {"nightly-2024-02-29", nightly(78, {2024, 2, 29})},
        {"1.85.0-nightly-2025-01-01", nightly(85, {2025, 1, 1})},
        // Near the beta branch either number is a nightly of that day.
        {"1.85.0-nightly-2025-01-05", nightly(85, {2025, 1, 5})},
        {"1.86.0-nightly-2025-01-05", nightly(86, {2025, 1, 5})},
    };
    for (const Case& c : cases) {
        Expected<Version> v = parse_name(c.name);
        ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().message;
        EXPECT_EQ(v.value(), c.version) << c.name;
    }
}

TEST(Toolchain, RefusesWhatNamesNoCompiler) {
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"", "unknown rustc version ``"},
        {"1", "unknown rustc version `1`"},
        {"2.0", "unknown rustc version `2.0`"},
        {"1.x", "unknown rustc version `1.x`"},
        {"1.70.0.1", "unknown rustc version"},
        {"1.70-beta", "unknown rustc version"},
        {"1.70.0-rc1", "unknown rustc version"},
        {"1.65536.0", "unknown rustc version"},
        {"stable", "unknown rustc version"},
        {"1.86.0-nightly", "a nightly needs its date"},
        {"nightly", "unknown rustc version"},
        {"nightly-2025-02-30", "is not a date"},
        {"nightly-2025-1-1", "is not a date"},
        {"nightly-2014-12-31", "no nightlies of the 1.x line before 1.0.0"},
        {"nightly-2025-01-05", "is 1.85 or 1.86"},
        {"1.90.0-nightly-2025-01-01", "the nightly of 2025-01-01 is 1.85, not 1.90"},
        {"1.85.0-nightly-2025-13-01", "unknown rustc version"},
    };
    for (const Case& c : cases) {
        Expected<Version> v = parse_name(c.name);
        ASSERT_FALSE(v.ok()) << c.name;
        EXPECT_NE(v.error().message.find(c.says), std::string::npos) << c.name << ": " << v.error().message;
    }
}

TEST(Toolchain, ReadsWhatRustcPrints) {
    struct Case {
        const char* text;
        Version version;
    } cases[] = {
        {"rustc 1.95.0 (59807616e 2026-04-14)\nbinary: rustc\ncommit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860\n"
         "commit-date: 2026-04-14\nhost: x86_64-unknown-linux-gnu\nrelease: 1.95.0\nLLVM version: 22.1.2\n",
         stable(95)},
        // Debian's build, which knows no commit.
        {"rustc 1.63.0\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\nhost: x86_64-unknown-linux-gnu\n"
         "release: 1.63.0\nLLVM version: 14.0.6\n",
         stable(63)},
        // A nightly is named after the day that follows its commit.
        {"rustc 1.86.0-nightly (2c6a12ec4 2025-01-31)\nbinary: rustc\ncommit-date: 2025-01-31\nrelease: "
         "1.86.0-nightly\n",
         nightly(86, {2025, 2, 1})},
        {"release: 1.97.0-beta.3\r\ncommit-date: 2026-06-01\r\n", beta(97)},
        {"rustc 1.86.0-dev\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\nrelease: 1.86.0-dev\n", dev(86)},
        // The one line of `rustc -V`.
        {"rustc 1.96.0 (ac68faa20 2026-05-25) (built from a source tarball)\n", stable(96)},
        {"rustc 1.86.0-nightly (2c6a12ec4 2025-01-31) (built from a source tarball)", nightly(86, {2025, 2, 1})},
        {"rustc 1.63.0\n", stable(63)},
    };
    for (const Case& c : cases) {
        Expected<Version> v = parse_verbose(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message;
        EXPECT_EQ(v.value(), c.version) << c.text;
    }
    for (const char* bad : {"", "hello", "release: 2.0.0\n", "release: 1.86.0-nightly\ncommit-date: unknown\n",
                            "rustc 1.86.0-nightly\n", "release: 1.86.0-weird\n"}) {
        Expected<Version> v = parse_verbose(bad);
        ASSERT_FALSE(v.ok()) << bad;
        EXPECT_NE(v.error().message.find("cannot read a rustc version"), std::string::npos) << v.error().message;
    }
}

TEST(Toolchain, ReadsTheInputForADash) {
    std::istringstream in("release: 1.80.1\n");
    std::string dash = "-";
    Expected<Version> v = resolve(&dash, in);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v.value(), stable(80, 1));
}

TEST(Toolchain, DescribesAVersionAsItIsNamed) {
    for (const char* name : {"1.70.0", "1.70.2", "1.70.0-beta", "1.86.0-dev", "1.85.0-nightly-2025-01-01"}) {
        Expected<Version> v = parse_name(name);
        ASSERT_TRUE(v.ok()) << name;
        EXPECT_EQ(describe(v.value()), name);
    }
}

} // namespace
} // namespace corvane::cli::toolchain
