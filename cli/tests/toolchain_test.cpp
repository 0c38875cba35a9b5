/*
 * Tests three ways to a compiler version: a typed name, the text rustc prints, and `resolve`,
 * which takes a pointer to the `--rustc` value, or null, and a stream to read for `-`. The first
 * tests compare parsed values or error texts from tables. The fixture at the end replaces PATH
 * with scratch directories of shell scripts that stand in for rustup and rustc. Those scripts note
 * their calls in the file `asked`, so a test can check which command ran, with what environment,
 * or that none did.
 */
#include <gtest/gtest.h>

#include "cli_testing.hpp"
#include "project/toolchain.hpp"

namespace corvane::cli::toolchain {
namespace {

// A version is a minor, a patch and a channel. The major number has no place in it: a name with
// another major than 1, like `2.0`, is refused.
Version stable(std::uint16_t minor, std::uint16_t patch = 0) { return {minor, patch, Channel::stable()}; }
// The patch is 0 and the number after `beta.` is not kept, so `1.70.0-beta` and `1.70.0-beta.3`
// both equal `beta(70)`.
Version beta(std::uint16_t minor) { return {minor, 0, Channel::beta()}; }
Version nightly(std::uint16_t minor, Date date) { return {minor, 0, Channel::nightly(date)}; }
Version dev(std::uint16_t minor) { return {minor, 0, Channel::dev()}; }

TEST(Toolchain, ReadsTheNamesOfCompilers) {
    struct Case {
        const char* name;
        // A nightly named by its date alone gets its minor from that date: 2025-01-01 gives 85 and
        // the leap day 2024-02-29 gives 78. A missing patch reads as 0, so `1.70` and `1.70.0` are
        // one version.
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
        // Has to be the fatal check, since the next line takes the value, which a refused name
        // does not have.
        ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().message;
        EXPECT_EQ(v.value(), c.version) << c.name;
    }
}

// The rows go from names of the wrong shape, through a minor one past what 16 bits hold (65536),
// to dates. A date must exist and be padded, so 2025-02-30 and 2025-1-1 both fail. For 2025-01-05
// the date alone is refused as 1.85 or 1.86, while the test above accepts it once either number is
// given.
TEST(Toolchain, RefusesWhatNamesNoCompiler) {
    struct Case {
        const char* name;
        // A part of the message is enough. Rows that spell out the quoted name also pin that the
        // user's text is given back as typed.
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
        {"1.0.0-nightly-2015-01-01", "no nightlies of the 1.x line before 1.0.0"},
        {"nightly-9999-01-01", "the nightly of 9999-01-01 would carry a release number past 1.65535"},
        {"1.2.0-nightly-9999-01-01", "would carry a release number past 1.65535"},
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

// The rows show which lines count. `release:` alone settles a stable or a beta, also with `\r\n`
// line ends, and without it the first line is read as `rustc -V` prints it. A nightly needs its
// commit date too: 2025-01-31 becomes the nightly of 2025-02-01, so the step of one day carries
// over the end of a month.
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
    // Two of these are nightlies without a usable commit date, one in each form of output. A
    // stable with `commit-date: unknown` is accepted above, so the date is required for the
    // channel and not for the format.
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
    // The value goes in by pointer because null has its own meaning, no `--rustc` given.
    Expected<Version> v = resolve(&dash, in);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v.value(), stable(80, 1));
}

// Only full names come back unchanged. `1.70` would come back as `1.70.0`, and `1.70.0-beta.3`
// without its `.3`, because parsing keeps no trace of either.
TEST(Toolchain, DescribesAVersionAsItIsNamed) {
    for (const char* name : {"1.70.0", "1.70.2", "1.70.0-beta", "1.86.0-dev", "1.85.0-nightly-2025-01-01"}) {
        Expected<Version> v = parse_name(name);
        ASSERT_TRUE(v.ok()) << name;
        EXPECT_EQ(describe(v.value()), name);
    }
}

// A rustup of scripts: `rustup` itself, and beside it the `rustc` that
// takes `+TOOLCHAIN`, which knows `beta` and `1.70.0` and notes each call.
class RustupTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        dir_ = testing::scratch("rustup");
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "other");
        // The path is put into the script without quotes, so the scratch directory's name must
        // hold no blanks or characters special to the shell.
        std::string asked = (dir_ / "asked").string();
        // It only has to be found: it prints and notes nothing, so a version in these tests must
        // come from the `rustc` beside it.
        script("bin/rustup", "exit 0\n");
        // Notes the arguments and the two variables as the child process sees them, one appended
        // line per call. `${1#+}` drops the plus, so `+nightly` is reported as `nightly`, on
        // stderr and with exit status 1.
        script("bin/rustc",
               "echo \"$@ auto=$RUSTUP_AUTO_INSTALL trace=$RUST_BACKTRACE\" >>" + asked +
                   "\n"
                   "case \"$1\" in\n"
                   "+beta) printf 'rustc 1.86.0-beta.3 (4d91de4e4 2025-02-17)\\nrelease: 1.86.0-beta.3\\n' ;;\n"
                   "+1.70.0) printf 'rustc 1.70.0 (90c541806 2023-05-31)\\nrelease: 1.70.0\\n' ;;\n"
                   "*) echo \"error: toolchain '${1#+}' is not installed\" >&2; exit 1 ;;\n"
                   "esac\n");
        // Another rustc, earlier on PATH, that would take `+beta` for a file.
        script("other/rustc", "printf 'rustc 1.50.0\\nrelease: 1.50.0\\n'\n");
    }

    // The directory of `name` must exist already. Without the execute permission the script could
    // not be started.
    void script(const std::string& name, const std::string& body) {
        testing::write_file(dir_ / name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all);
    }
    // `other` comes first, so a plain search for `rustc` finds the 1.50.0 script. A test that gets
    // 1.86 or 1.70 shows that the one beside `rustup` was run.
    std::string path() const { return (dir_ / "other").string() + ":" + (dir_ / "bin").string(); }
    std::string asked() const { return testing::read_file(dir_ / "asked"); }

    std::filesystem::path dir_;
};

TEST_F(RustupTest, AsksTheToolchainThatIsNamed) {
    // The variable hides the fixture's method of the same name, hence `this->path()`.
    testing::ScopedEnv path("PATH", this->path().c_str());
    // Whatever the user's settings, a missing toolchain is not installed on
    // the way, and rustup's own backtraces stay out of the message.
    testing::ScopedEnv install("RUSTUP_AUTO_INSTALL", "1");
    testing::ScopedEnv trace("RUST_BACKTRACE", "1");
    std::istringstream none;
    struct Case {
        std::string value;
        Version version;
    } cases[] = {{"beta", beta(86)}, {"+beta", beta(86)}, {"+1.70.0", stable(70)}};
    for (const Case& c : cases) {
        Expected<Version> v = resolve(&c.value, none);
        ASSERT_TRUE(v.ok()) << c.value << ": " << v.error().message;
        EXPECT_EQ(v.value(), c.version) << c.value;
    }
    // Three values give three lines: `beta` and `+beta` lead to the same command, and the second
    // is asked again. Both variables are 1 in the test's own environment, so the zeros were set
    // for the child.
    EXPECT_EQ(asked(), "+beta -vV auto=0 trace=0\n+beta -vV auto=0 trace=0\n+1.70.0 -vV auto=0 trace=0\n");

    std::string nightly = "nightly";
    Expected<Version> v = resolve(&nightly, none);
    ASSERT_FALSE(v.ok());
    // The script's stderr is taken into the message, after the command and its exit status.
    EXPECT_EQ(v.error().message,
              "`rustc +nightly -vV` failed (exit status 1): error: toolchain 'nightly' is not installed");

    // As a user types it.
    testing::Outcome r = testing::run({"eval", "beta", "since(1.86)", "--rustc", "beta"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One line per predicate, and both hold for the 1.86 beta.
    EXPECT_EQ(r.out, "true\ntrue\n");
    r = testing::run({"eval", "stable", "--rustc", "+stable"});
    // A compiler that cannot be determined ends the command with status 3 and the same text as
    // `resolve` gives, after `error: `.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "error: `rustc +stable -vV` failed (exit status 1): error: toolchain 'stable' is not installed\n");
}

TEST_F(RustupTest, SaysWhatIsMissing) {
    std::istringstream none;
    {
        // No rustup on PATH, only a rustc.
        testing::ScopedEnv path("PATH", (dir_ / "other").string().c_str());
        std::string stable = "stable";
        // The `rustc` in `other` would answer 1.50.0 to anything, but it must not stand in for a
        // toolchain asked for by name.
        Expected<Version> v = resolve(&stable, none);
        ASSERT_FALSE(v.ok());
        EXPECT_EQ(v.error().message, "`rustc +stable -vV` needs rustup, which is not on PATH: install it, or name the "
                                     "version, like --rustc 1.70 or --rustc nightly-2025-01-01");
    }
    {
        // A rustup without a `rustc` beside it runs the toolchain's own.
        std::filesystem::path lone = dir_ / "lone";
        std::filesystem::create_directories(lone);
        script("lone/rustup",
               "echo \"$@\" >>" + (dir_ / "asked").string() +
                   "\nprintf 'rustc 1.86.0-beta.3 (4d91de4e4 2025-02-17)\\nrelease: 1.86.0-beta.3\\n'\n");
        testing::ScopedEnv path("PATH", lone.string().c_str());
        std::string beta = "+beta";
        Expected<Version> v = resolve(&beta, none);
        ASSERT_TRUE(v.ok()) << v.error().message;
        // The local string hides the helper `beta`, so the call needs its namespace.
        EXPECT_EQ(v.value(), toolchain::beta(86));
        EXPECT_EQ(asked(), "run beta rustc -vV\n");
        // The last check of this test wants no such file, so the line noted here has to go.
        std::filesystem::remove(dir_ / "asked");
    }
    {
        // Without --rustc: the rustc on PATH, whatever it says.
        struct Case {
            // The row with nullptr must stay first: a script written for a later row remains in
            // the directory.
            const char* rustc; // the script; nullptr: none
            std::string says;
        } cases[] = {
            {nullptr, "cannot run `rustc -vV`: No such file or directory; install rustc, or name the compiler "
                      "with --rustc VERSION"},
            {"echo 'error: broken' >&2; exit 1\n", "`rustc -vV` on PATH failed (exit status 1): error: broken"},
            {"exit 1\n", "`rustc -vV` on PATH failed (exit status 1), printing nothing"},
            {"echo hello\n", "`rustc -vV` on PATH: cannot read a rustc version from what was given; expected the "
                             "output of `rustc -vV`, with its `release:` line (and `commit-date:` for a nightly), "
                             "but got:\nhello\n"},
        };
        std::filesystem::path only = dir_ / "only";
        std::filesystem::create_directories(only);
        // PATH holds this directory alone, so a rustc installed on the machine cannot answer.
        testing::ScopedEnv path("PATH", only.string().c_str());
        for (const Case& c : cases) {
            if (c.rustc) script("only/rustc", c.rustc);
            Expected<Version> v = resolve(nullptr, none);
            ASSERT_FALSE(v.ok()) << c.says;
            EXPECT_EQ(v.error().message, c.says);
        }
    }
    testing::ScopedEnv path("PATH", this->path().c_str());
    // In turn: an empty name, one that looks like an option, one with a blank, and one that is a
    // path.
    for (std::string bad : {"+", "+-vV", "+a b", "+../x"}) {
        Expected<Version> v = resolve(&bad, none);
        ASSERT_FALSE(v.ok()) << bad;
        EXPECT_NE(v.error().message.find("names no toolchain"), std::string::npos) << v.error().message;
    }
    // The `rustc` beside `rustup` notes each call, so with no file the bad names were refused
    // before it was run.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "asked"));
}

} // namespace
} // namespace corvane::cli::toolchain
