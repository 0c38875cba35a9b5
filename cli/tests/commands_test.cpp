// The subcommands run as a user runs them, on the fixtures beside this file.
#include "cli_testing.hpp"

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::cli::testing {
namespace {

// Paths in messages are those given on the command line: the tests give them
// relative to the fixtures folder.
class CommandTest : public ::testing::Test {
protected:
    // The working folder belongs to the whole process, so it is saved here and put back in
    // TearDown. `here()` gives an absolute path, so expect_file still finds the expected files
    // after the change, while fixtures are read by short relative names.
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(here() / "fixtures");
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// The status sums up the answers: 0 when the selectors printed true throughout, 1 when at least
// one printed false. So 1.70.2 with `stable(1.70.2)` and `since(1.70.1)` gives 0, while the row
// for 1.70.0 gives 1 because `since(1.70.1)` is false for it.
TEST_F(CommandTest, EvalDecidesEachSelectorForTheNamedCompiler) {
    // Some rows pin less plain rules: a beta of 1.70.0 satisfies `since(1.70)` but not
    // `stable(1.70)`; a dev build satisfies `nightly` and `since(2025-01-01)` but not
    // `nightly(2025-01-01)`; a nightly named by its date alone also answers release selectors, as
    // 2025-01-01 does for 1.85. An empty `any()` is false and an empty `all()` true.
    struct Case {
        std::vector<std::string> selectors;
        const char* rustc;
        int status;
        const char* out;
    } cases[] = {
        {{"stable", "beta", "nightly"}, "1.70", 1, "true\nfalse\nfalse\n"},
        {{"since(1.70)", "since(1.70.1)", "before(1.71)", "stable(1.70)"}, "1.70.0", 1, "true\nfalse\ntrue\ntrue\n"},
        {{"stable(1.70.2)", "since(1.70.1)"}, "1.70.2", 0, "true\ntrue\n"},
        {{"beta", "since(1.70)", "stable(1.70)"}, "1.70.0-beta.3", 1, "true\ntrue\nfalse\n"},
        {{"nightly", "since(2025-01-01)", "nightly(2025-01-01)", "since(1.87)"},
         "1.86.0-dev",
         1,
         "true\ntrue\nfalse\nfalse\n"},
        {{"nightly(2025-01-01)", "since(2025-01-01)", "before(2025-01-02)", "since(1.85)", "before(1.86)"},
         "nightly-2025-01-01",
         0,
         "true\ntrue\ntrue\ntrue\ntrue\n"},
        {{"nightly(2025-01-05)", "since(1.86)"}, "1.86.0-nightly-2025-01-05", 0, "true\ntrue\n"},
        {{"before(2025-01-01)", "nightly"}, "nightly-2024-12-31", 0, "true\ntrue\n"},
        {{"any()", "all()", "not(any(stable, beta))", "all(since(1.31), before(1.34))"},
         "1.33",
         1,
         "false\ntrue\nfalse\ntrue\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"eval"};
        args.insert(args.end(), c.selectors.begin(), c.selectors.end());
        args.insert(args.end(), {"--rustc", c.rustc});
        Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.rustc << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.rustc;
        EXPECT_EQ(r.err, "");
    }
}

// With `--rustc -` the version text comes from the second argument of run, the input stream. A
// nightly's date is one day after its commit date: the text says 2025-01-31, and
// `nightly(2025-02-01)` is true for it.
TEST_F(CommandTest, EvalReadsRustcOutputFromTheInput) {
    Outcome r = run({"eval", "nightly(2025-02-01)", "since(1.86)", "--rustc", "-"},
                    "rustc 1.86.0-nightly (2c6a12ec4 2025-01-31)\nbinary: rustc\ncommit-date: 2025-01-31\n"
                    "release: 1.86.0-nightly\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "true\ntrue\n");
    // The `--rustc=-` spelling reads the input too. Text without a version counts as a bad command
    // line, status 3, rather than as a selector that is false or malformed.
    r = run({"eval", "stable", "--rustc=-"}, "whatever\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot read a rustc version"), std::string::npos) << r.err;
}

// One malformed selector withholds the answers to the rest: `stable` is well-formed, but the
// output stays empty, and both errors are reported, not only the first. With several selectors the
// place is numbered, as in `<selector 2>`; with one it is plain `<selector>`.
TEST_F(CommandTest, EvalReportsAMalformedSelectorAsRustcWould) {
    Outcome r = run({"eval", "stable", "any(stable beta)", "since()", "--rustc", "1.70"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Columns count from 1: in `any(stable beta)` the word `beta` starts after 11 characters,
    // hence 1:12. For `since()` the empty parentheses are marked, from column 6.
    EXPECT_EQ(r.err, "error: expected `,`\n"
                     " --> <selector 2>:1:12\n"
                     "  |\n"
                     "1 | any(stable beta)\n"
                     "  |            ^^^^\n"
                     "\n"
                     "error: expected rustc release number like 1.85, or nightly date like 2025-02-25\n"
                     " --> <selector 3>:1:6\n"
                     "  |\n"
                     "1 | since()\n"
                     "  |      ^^\n"
                     "\n");
    // Wrong as a whole: the whole selector is marked.
    r = run({"eval", "not()", "--rustc", "1.70"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(" --> <selector>:1:1\n  |\n1 | not()\n  | ^^^^^\n"), std::string::npos) << r.err;
    // The quote that opens the string is what is marked: `since(` takes six characters, so it
    // stands at column 7.
    r = run({"eval", "since(\"1.70", "--rustc", "1.70"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("error: unterminated double quote string\n --> <selector>:1:7\n"), std::string::npos) << r.err;
}

// Errors of the command line itself give status 3, which keeps them apart from the 2 for malformed
// selectors and files with errors, so a script can tell a mistyped call from bad source.
TEST_F(CommandTest, RefusesABadCommandLine) {
    // `nightly-2025-01-06` is refused because its date does not settle the release: it falls in
    // the week before 1.84 came out on 2025-01-10, when a nightly may be 1.85 or 1.86. A full
    // version such as `1.86.0-nightly-2025-01-05`, used in the eval test, names the release and is
    // accepted.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "Usage:"},
        {{"evaluate", "stable"}, "unknown command `evaluate`"},
        {{"eval"}, "needs a selector"},
        {{"eval", "stable", "--from", "1.56"}, "`corvane eval` has no option `--from`"},
        {{"eval", "stable", "--rustc"}, "`--rustc` needs a value"},
        {{"eval", "stable", "--rustc", "2.0"}, "unknown rustc version `2.0`"},
        {{"eval", "stable", "--rustc", "nightly-2025-01-06"}, "is 1.85 or 1.86"},
        {{"prune", "--msrv", "1.70", "x.rs", "--rustc", "1.70"}, "`corvane prune` has no option `--rustc`"},
        {{"check", "x.rs", "--jobs", "0"}, "takes a number of threads"},
        {{"expand", "a.rs", "b.rs", "--rustc", "1.70"}, "takes one file"},
        {{"matrix", "x.rs", "--from", "1.70", "--to", "1.60"}, "--from 1.70 comes after --to 1.60"},
        {{"matrix", "x.rs", "--from", "nightly-2025-01-01"},
         "`--from` takes a stable release like 1.56, not `nightly-2025-01-01`"},
        // A value that is no path is the option's, to be taken or refused.
        {{"check", "--msrv", "abc", "x.rs"}, "`--msrv` takes a release like 1.70 or 1.70.2, or `auto`, not `abc`"},
        {{"prune", "--msrv", "nightly-2025-01-01", "x.rs"}, "or `auto`, not `nightly-2025-01-01`"},
        {{"check", "x.rs", "--jobs", "2", "-j", "3"}, "`--jobs` is given more than once"},
        {{"eval", "stable", "--rustc", "1.70", "--rustc=1.71"}, "`--rustc` is given more than once"},
        {{"check", "x.rs", "-j0"}, "`-j` takes a number of threads, not `0`"},
        {{"check", "x.rs", "--format", "xml"}, "`--format` takes `text` or `json`, not `xml`"},
        {{"eval", "stable", "--color=sometimes"}, "`--color` takes `auto`, `always` or `never`, not `sometimes`"},
        {{"expand", "x.rs", "--format", "json"}, "`corvane expand` has no option `--format`"},
        {{"eval", "stable", "--help=yes"}, "`--help` takes no value"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 3) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(run({"help"}).status, 0);
    EXPECT_NE(run({"--version"}).out.find("corvane "), std::string::npos);
}

TEST_F(CommandTest, CheckAcceptsWellFormedUses) {
    Outcome r = run({"check", "check/well_formed.rs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "corvane check: 15 uses in 1 file, all well-formed\n");
}

TEST_F(CommandTest, CheckReportsMalformedUsesAsRustcWould) {
    Outcome r = run({"check", "check/malformed.rs"});
    EXPECT_EQ(r.status, 2);
    expect_file("check_malformed.stderr", r.err);
}

// Both fixtures are compiled by rustc in compare_rustc.sh, which checks that
// it says the same.
TEST_F(CommandTest, CheckResolvesImportsAndReportsMisplacedUsesAsRustcWould) {
    for (const char* name : {"imports", "misplaced"}) {
        // The compiler is named because some messages differ by release; left out, the rustc found
        // on PATH would choose the words and the expected files would fit some machines only.
        Outcome r = run({"check", "check/" + std::string(name) + ".rs", "--rustc", "1.95"});
        EXPECT_EQ(r.status, 2) << name;
        expect_file("check_" + std::string(name) + ".stderr", r.err);
    }
    // Where rustc runs no macro, expand leaves the use as written.
    Outcome r = run({"expand", "check/misplaced.rs", "--rustc", "1.95"});
    EXPECT_EQ(r.status, 2);
    std::string fixture = read_file("check/misplaced.rs");
    for (const char* kept : {"    #[corvane::since(1.0)]\n    pub a: u8,\n", "(#[corvane::before(1.0)] pub u8)",
                             "    #[corvane::since(1.0)]\n    let y = x;\n", "    #![corvane::since(1.0)]\n",
                             "#[corvane::since(1.0)]\nmod file_module;\n"}) {
        // The snippet is first looked for in the fixture itself, so that an edited fixture stops
        // the test here instead of looking like a failure of expand.
        ASSERT_NE(fixture.find(kept), std::string::npos) << kept;
        EXPECT_NE(r.out.find(kept), std::string::npos) << kept << "\n" << r.out;
    }
    // An item in a block is one.
    EXPECT_NE(r.out.find("    #[allow(clippy::incompatible_msrv)]\n    fn item_in_a_block() {}"), std::string::npos)
        << r.out;
}

// The inner attributes that open a file (a `//!` doc too) stand before its
// first item: the body of that item is still a block, whose statements
// rustc gives no attribute macro.
TEST_F(CommandTest, AUseOnAStatementIsMisplacedAfterTheFilesInnerAttributes) {
    for (const char* opening : {"//! The crate.\n", "#![allow(unused)]\n", ""}) {
        SCOPED_TRACE(opening);
        std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "corvane-inner-attribute.rs";
        std::string text =
            std::string(opening) + "fn f() {\n    #[corvane::since(1.29)]\n    let x = 1;\n    let _ = x;\n}\n";
        // The stream is a temporary, destroyed at the end of the statement, so the text is flushed
        // to the file before the command reads it.
        std::ofstream(file, std::ios::binary) << text;
        Outcome checked = run({"check", file.string(), "--edition", "2021"});
        EXPECT_EQ(checked.status, 2) << checked.err;
        EXPECT_NE(checked.err.find("error: custom attributes cannot be applied to statements"), std::string::npos)
            << checked.err;
        // `since(1.29)` holds from the minimum version 1.30 on, so in its right place this gate
        // could be pruned. Here prune stops with status 2, and in spite of `--write` the file
        // keeps its bytes.
        Outcome pruned = run({"prune", "--msrv", "1.30", "--edition", "2021", "--write", file.string()});
        EXPECT_EQ(pruned.status, 2) << pruned.err;
        EXPECT_EQ(read_file(file), text);
    }
}

// The first item after a module's inner attributes or docs: what they stand
// on is no part of it.
TEST_F(CommandTest, TellsWhatAUseAfterInnerAttributesStandsOn) {
    Outcome r = run({"check", "check/inner_attributes.rs"});
    EXPECT_EQ(r.status, 2);
    expect_file("check_inner_attributes.stderr", r.err);
    Outcome expanded = run({"expand", "check/inner_attributes.rs", "--rustc", "1.95"});
    EXPECT_EQ(expanded.status, 2);
    // With errors in the uses, expand still prints the file, here byte for byte as written, while
    // prune prints no diff at all.
    EXPECT_EQ(expanded.out, read_file("check/inner_attributes.rs"));
    Outcome pruned = run({"prune", "--msrv", "1.70", "check/inner_attributes.rs"});
    EXPECT_EQ(pruned.status, 2);
    EXPECT_EQ(pruned.out, "");
}

// compare_rustc.sh compiles the fixture: rustc reports the same errors.
TEST_F(CommandTest, CheckReportsTheGatesUnderNestedAsTheMacroDoes) {
    Outcome r = run({"check", "check/nested.rs"});
    EXPECT_EQ(r.status, 2);
    expect_file("check_nested.stderr", r.err);
}

// Every line of the output is one of the file's, or what is left of a line
// that held a gate, but for what `attr` attaches: what goes, goes with its
// lines or its blanks.
TEST_F(CommandTest, ExpandWritesTheNodesThatNestedKeepsWithEveryOtherByte) {
    // `lines` holds what an output line may equal, `gated` the lines with a corvane attribute,
    // which may come out shortened. The loop runs until a read has met the end, so a last line
    // without a line break is taken in, and a file that ends in one adds an empty line.
    std::string fixture = read_file("compare/nested.rs");
    std::set<std::string> lines;
    std::vector<std::string> gated;
    for (std::istringstream in(fixture); !in.eof();) {
        std::string line;
        std::getline(in, line);
        lines.insert(line);
        if (line.find("#[corvane::") != std::string::npos) gated.push_back(line);
    }
    // Whether the characters of `line` occur in this order in some gated line, as they must if
    // text was only taken out. `at` is the place after the last match, and g.size() + 1 marks a
    // failure that later characters cannot undo. For g = "abc", "ac" moves `at` to 1 and then 3,
    // which fits; "ca" moves it to 3 and then to 4, which does not.
    auto left_of_a_gated_line = [&](const std::string& line) {
        for (const std::string& g : gated) {
            std::size_t at = 0;
            for (char c : line)
                if (at < g.size() && (at = g.find(c, at)) != std::string::npos)
                    ++at;
                else
                    at = g.size() + 1;
            if (at <= g.size()) return true;
        }
        return false;
    };
    // Both compilers are held to one expected file: the gates of this fixture decide alike for
    // 1.63 and for the nightly of 2025-03-01.
    for (const char* rustc : {"1.63", "nightly-2025-03-01"}) {
        Outcome r = run({"expand", "compare/nested.rs", "--rustc", rustc});
        EXPECT_EQ(r.status, 0) << rustc << ": " << r.err;
        EXPECT_EQ(r.err, "") << rustc;
        expect_file("expand_nested.rs", r.out);
        std::istringstream out(r.out);
        for (std::string line; std::getline(out, line);) {
            // The two things expand adds itself, a `cfg_attr` with an empty `all()` around what
            // `attr` attaches and the clippy `allow`, are let through; the rest of the output must
            // come from the fixture.
            bool made = line.find("#[cfg_attr(all(), ") != std::string::npos ||
                        line.find("#[allow(clippy::incompatible_msrv)]") != std::string::npos;
            EXPECT_TRUE(made || lines.count(line) || left_of_a_gated_line(line))
                << rustc << ": a line the file has not: " << line;
        }
    }
    // A gate that the macro refuses is its error, before the item, and
    // reported where the gate is.
    Outcome r = run({"expand", "check/nested.rs", "--rustc", "1.80"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("error: no node here for this gate to keep or remove: under `#[corvane::nested]` a gate goes "
                         "on an item, a field, a variant, a function parameter, a match arm, a statement, a "
                         "struct-literal field, a call or method argument, or an array or tuple element\n"
                         "  --> check/nested.rs:21:16\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\ncore::compile_error! { \"expected nightly date, like 2025-02-25\" } "
                         "core::compile_error! { \"key-value macro attributes are not supported\" }"),
              std::string::npos)
        << r.out;
}

// Each message as the compiler asked about words it: the rustc on PATH
// without --rustc, as for eval and expand.
TEST_F(CommandTest, CheckWordsEachMessageAsThatCompilerDoes) {
    // The two wordings change at different releases: the one on file modules between 1.91.1 and
    // 1.92.0-beta.3, the one on unresolved names somewhere between 1.63 and 1.91.1. The rows stand
    // on both sides of each change.
    struct Case {
        std::string rustc;
        const char* file_module;
        const char* unresolved;
    } cases[] = {
        {"1.63", "non-inline modules in proc macro input are unstable",
         "failed to resolve: could not find `sinc` in `cv`"},
        {"1.91.1", "non-inline modules in proc macro input are unstable", "cannot find `sinc` in `cv`"},
        {"1.92.0-beta.3", "file modules in proc macro input are unstable", "cannot find `sinc` in `cv`"},
        {"1.96", "file modules in proc macro input are unstable", "cannot find `sinc` in `cv`"},
    };
    for (const Case& c : cases) {
        Outcome r = run({"check", "check/misplaced.rs", "--rustc", c.rustc});
        EXPECT_NE(r.err.find("error: " + std::string(c.file_module) + "\n  --> check/misplaced.rs:51:1\n"),
                  std::string::npos)
            << c.rustc << r.err;
        r = run({"check", "check/imports.rs", "--rustc", c.rustc});
        EXPECT_NE(r.err.find("error: " + std::string(c.unresolved) + "\n"), std::string::npos) << c.rustc << r.err;
        // The other messages are worded alike by all of them.
        std::string others = run({"check", "check/imports.rs", "--rustc", "1.95"}).err;
        // The output for 1.95 becomes what this compiler should print by swapping the one message
        // that varies. Comparing the whole text then shows that nothing else in it depends on the
        // compiler. The assertion keeps a missing message from reaching replace as npos, which
        // would throw.
        std::size_t at = others.find("cannot find `sinc` in `cv`");
        ASSERT_NE(at, std::string::npos);
        others.replace(at, std::string("cannot find `sinc` in `cv`").size(), c.unresolved);
        EXPECT_EQ(r.err, others) << c.rustc;
    }
    // The text that `rustc -vV` prints for 1.63.0. It serves twice: given as input for `--rustc
    // -`, and printed by the script put on PATH further down.
    std::string vv = "rustc 1.63.0 (4b91a6ea7 2022-08-08)\nbinary: rustc\ncommit-hash: "
                     "4b91a6ea7258a947e59c6522cd5898e7c0a6a88f\ncommit-date: 2022-08-08\nhost: "
                     "x86_64-unknown-linux-gnu\nrelease: 1.63.0\nLLVM version: 14.0.5\n";
    const char* old_wording = "error: non-inline modules in proc macro input are unstable\n";
    EXPECT_NE(run({"check", "check/misplaced.rs", "--rustc", "-"}, vv).err.find(old_wording), std::string::npos);
    // The rustc on PATH, here one that answers as 1.63 does.
    std::filesystem::path bin = scratch("fake-rustc");
    std::ofstream(bin / "rustc") << "#!/bin/sh\nprintf '" << vv << "'\n";
    std::filesystem::permissions(bin / "rustc", std::filesystem::perms::owner_all);
    // The script's folder goes in front, so it is found before a real rustc further along PATH.
    // The setting lasts to the end of the test, so the check with the failing script below uses it
    // too.
    std::string path = bin.string() + ":" + std::getenv("PATH");
    ScopedEnv on_path("PATH", path.c_str());
    EXPECT_NE(run({"check", "check/misplaced.rs"}).err.find(old_wording), std::string::npos);
    // One that cannot be run is a bad command line, as for eval.
    std::ofstream(bin / "rustc") << "#!/bin/sh\nexit 1\n";
    // The file is well-formed and would give 0, so the 3 comes from the compiler that cannot be
    // asked. Writing the script again keeps its mode, and with it the execute bit.
    Outcome r = run({"check", "check/well_formed.rs"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("error: `rustc -vV` on PATH failed (exit status 1)"), std::string::npos) << r.err;
}

TEST_F(CommandTest, CheckSkipsSelectorsThatOnlyACallDecides) {
    Outcome r = run({"check", "check/macros.rs"});
    EXPECT_EQ(r.status, 2);
    expect_file("check_macros.stderr", r.err);
}

// Two things are pinned: subfolders are searched too, as `tree/sub/b.rs` shows, and only Rust
// files are taken, since `tree/notes.txt` holds a malformed use that is not counted here. Before
// `2025-01` stand 42 characters, so the error is at column 43.
TEST_F(CommandTest, CheckWalksFoldersForRustFiles) {
    Outcome r = run({"check", "tree", "--jobs", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: expected nightly date, like 2025-02-25\n"
                     " --> tree/sub/b.rs:1:43\n"
                     "  |\n"
                     "1 | pub const B: bool = corvane::cfg!(nightly(2025-01));\n"
                     "  |                                           ^^^^^^^\n"
                     "\n"
                     "corvane check: 2 uses in 2 files, 1 malformed\n");
    // A file named on the command line is read whatever its name.
    r = run({"check", "tree/notes.txt", "tree/a.rs", "tree/a.rs"});
    // `tree/a.rs` is named twice but read once: two files and two uses are counted, not three of
    // each.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(" --> tree/notes.txt:1:19\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("corvane check: 2 uses in 2 files, 1 malformed\n"), std::string::npos) << r.err;
}

// Files are lexed with the bodies that hold no name of the crate folded; a
// use that an import renames stands where no such name is, and is found
// all the same, as are the uses in groups the core and the rewrites read.
TEST_F(CommandTest, UsesAreFoundWhereverTheyStandInALargeFile) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "corvane-cli-folded";
    std::filesystem::create_directories(dir);
    std::string file = (dir / "lib.rs").string();
    std::ofstream(file, std::ios::binary) << "use corvane::since as from;\n"
                                             "pub fn outer(items: &[u32]) -> u32 {\n"
                                             "    let total: u32 = items.iter().map(|x| x * 2).sum();\n"
                                             "    #[from(1.70)]\n"
                                             "    fn inner() -> u32 { 1 }\n"
                                             "    total + inner()\n"
                                             "}\n"
                                             "pub fn plain(items: &[u32]) -> u32 {\n"
                                             "    items.iter().map(|x| x * 3).filter(|x| *x > 10).sum::<u32>()\n"
                                             "}\n"
                                             "#[corvane::since(1.60)]\n"
                                             "pub fn gated(items: &[u32]) -> u32 {\n"
                                             "    items.iter().map(|x| x * 3).filter(|x| *x > 10).sum::<u32>()\n"
                                             "}\n";
    // The two uses are `#[from(1.70)]`, inside a function whose body does not spell the crate's
    // name, and the plain `since(1.60)`. With the minimum version 1.65 only the second is sure to
    // hold and can be pruned, hence the 1 gate.
    Outcome r = run({"check", "--msrv", "1.65", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.ends_with("corvane check: 2 uses in 1 file, all well-formed, 1 gate to prune\n")) << r.err;
    // The gate's item, read whole by prune, is written back as it was.
    r = run({"prune", "--msrv", "1.65", file});
    // Without `--write` prune prints a diff and gives 1 when there is something to prune. The `-`
    // line is the gate that goes; the function's first line, led by a space, is context and so
    // unchanged.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("-#[corvane::since(1.60)]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" pub fn gated(items: &[u32]) -> u32 {\n"), std::string::npos) << r.out;
}

// Files that cannot be read and files that do not lex are told apart in the summary, as "not read"
// and "not lexed", but both give status 2.
TEST_F(CommandTest, CheckReportsFilesThatAreNotRust) {
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "corvane-cli-check";
    std::filesystem::create_directories(dir);
    std::string latin1 = (dir / "latin1.rs").string();
    // The byte 0xE9 followed by a line break is no UTF-8 sequence. Six characters come before it,
    // so the note says column 7.
    std::ofstream(latin1, std::ios::binary) << "// caf\xE9\nfn f() {}\n";
    // The same failures in files that name the crate, which are lexed into
    // tokens, where the others are only read through.
    std::string named_latin1 = (dir / "named_latin1.rs").string();
    std::ofstream(named_latin1, std::ios::binary) << "#[corvane::since(1.70)]\n// caf\xE9\nfn f() {}\n";
    std::string named_unterminated = (dir / "named_unterminated.rs").string();
    std::ofstream(named_unterminated, std::ios::binary) << "#[corvane::since(1.70)]\nconst S: &str = \"x;\n";
    // A link to a file that is gone, named and found in a folder.
    std::filesystem::path links = dir / "links";
    // The folder has a fixed name and may be left from an earlier run; create_symlink fails where
    // the link already exists, so the old folder is removed first.
    std::filesystem::remove_all(links);
    std::filesystem::create_directories(links);
    std::filesystem::create_symlink(dir / "gone.rs", links / "gone.rs");
    // The same message is expected whether the link is named itself or met while its folder is
    // walked, so a dangling link in a folder is not passed over.
    std::string dangling =
        "error: couldn't read `" + (links / "gone.rs").string() + "`: No such file or directory (os error 2)\n\n";

    struct Case {
        std::string path;
        std::string says;
        const char* counted; // in the summary
    } cases[] = {
        {"missing.rs", "error: couldn't read `missing.rs`: No such file or directory (os error 2)\n\n", "not read"},
        {(links / "gone.rs").string(), dangling, "not read"},
        {links.string(), dangling, "not read"},
        {latin1,
         "error: couldn't read `" + latin1 +
             "`: stream did not contain valid UTF-8\n"
             "  = note: the byte 0xE9 at line 1, column 7 is not UTF-8\n\n",
         "not read"},
        {named_latin1,
         "error: couldn't read `" + named_latin1 +
             "`: stream did not contain valid UTF-8\n"
             "  = note: the byte 0xE9 at line 2, column 7 is not UTF-8\n\n",
         "not read"},
        {named_unterminated,
         "error: unterminated double quote string\n"
         " --> " +
             named_unterminated +
             ":2:17\n"
             "  |\n"
             "2 | const S: &str = \"x;\n"
             "  |                 ^\n\n",
         "not lexed"},
        {"check/unterminated.rs",
         "error: unterminated double quote string\n"
         " --> check/unterminated.rs:1:21\n"
         "  |\n"
         "1 | pub const S: &str = \"no end;\n"
         "  |                     ^\n\n",
         "not lexed"},
        {"check/mismatched.rs",
         "error: mismatched closing delimiter: `]`\n"
         " --> check/mismatched.rs:2:18\n"
         "  |\n"
         "2 |     let x = (1, 2];\n"
         "  |                  ^\n\n",
         "not lexed"},
    };
    for (const Case& c : cases) {
        Outcome r = run({"check", c.path});
        EXPECT_EQ(r.status, 2) << c.path;
        EXPECT_EQ(r.err.substr(0, c.says.size()), c.says) << r.err;
        EXPECT_TRUE(r.err.ends_with(", 1 file " + std::string(c.counted) + "\n")) << r.err;
    }
}

// Runs the command without the rights of root, which reads every folder
// whatever its mode: in a child process with the id of `nobody`.
Outcome run_unprivileged(const std::vector<std::string>& args) {
    // Only root needs the child process; for another user the folder's permissions already count.
    if (geteuid() != 0) return run(args);
    int fds[2];
    if (pipe(fds) != 0) return Outcome{};
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // 99 stands if the rights cannot be given up, so the caller's comparison of the status
        // fails rather than passing with root's rights.
        int status = 99;
        std::string err;
        // The group goes first: after setuid the process is no longer root and may not change its
        // group.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            Outcome r = run(args);
            status = r.status;
            err = r.err;
        }
        // Sends the status, a line break and the error text through the pipe; the command's output
        // is not passed on, so `out` is empty for a caller run as root. _exit leaves without
        // running the exit handlers that fork copied from the parent.
        std::string message = std::to_string(status) + "\n" + err;
        ssize_t written = write(fds[1], message.data(), message.size());
        _exit(written == ssize_t(message.size()) ? 0 : 1);
    }
    // The parent's own copy of the writing end must be closed, or read() would wait for an end
    // that cannot come. The pipe is emptied before waitpid, because a child whose text overfills
    // the pipe blocks until somebody reads.
    close(fds[1]);
    std::string message;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        message.append(buf, std::size_t(n));
    close(fds[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    Outcome r;
    std::size_t nl = message.find('\n');
    // Without a line break there is no report, and the Outcome keeps its status of -1. Otherwise
    // only the first one separates: a report of 2, a line break and two lines of errors gives
    // status 2 and both lines in `err`.
    if (nl == std::string::npos) return r;
    r.status = std::stoi(message.substr(0, nl));
    r.err = message.substr(nl + 1);
    return r;
}

TEST_F(CommandTest, CheckAndMatrixReportAFolderTheyCannotReadAndGoOn) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "corvane-cli-unreadable";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "z");
    std::ofstream(dir / "a.rs") << "#[corvane::since(1.7x)]\nfn f() {}\n";
    std::ofstream(dir / "sub" / "b.rs") << "fn g() {}\n";
    std::ofstream(dir / "z" / "c.rs") << "pub const C: bool = corvane::cfg!(stable(1));\n";
    // `sub` is closed to test the refusal, while the folder itself and `z` are opened to everyone
    // so that the child, running under another id, can enter them. The error expected from
    // `z/c.rs` shows that one closed folder does not end the walk.
    fs::permissions(dir / "sub", fs::perms::none);
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "z", fs::perms::all);
    std::string reason = "couldn't read `" + (dir / "sub").string() + "`: Permission denied (os error 13)\n";

    Outcome r = run_unprivileged({"check", dir.string(), "--rustc", "1.95"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("error: " + reason), std::string::npos) << r.err;
    // Column 18 is the first character of `1.7x`, after the 17 of `#[corvane::since(`; column 42
    // is the `1` after `pub const C: bool = corvane::cfg!(stable(`.
    EXPECT_NE(r.err.find(" --> " + (dir / "a.rs").string() + ":1:18\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" --> " + (dir / "z" / "c.rs").string() + ":1:42\n"), std::string::npos) << r.err;
    // The closed folder is the 1 file not read; `sub/b.rs` cannot be seen by the walk and is in
    // none of the counts.
    EXPECT_NE(r.err.find("corvane check: 2 uses in 2 files, 2 malformed, 1 file not read\n"), std::string::npos)
        << r.err;

    r = run_unprivileged({"matrix", dir.string(), "--from", "1.60", "--to", "1.61"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    // An ordinary user could not empty a folder without permissions, so they are given back before
    // the removal.
    fs::permissions(dir / "sub", fs::perms::all);
    fs::remove_all(dir);
}

// There is an expected file per compiler, named after the version string, so a compiler added to
// this list needs a file of its own, such as `expand_items.1.60.rs`. The note is expected from all
// four and leaves the status at 0.
TEST_F(CommandTest, ExpandShowsWhatEachCompilerKeeps) {
    for (const char* rustc : {"1.60", "1.80", "1.86.0-beta.2", "nightly-2025-03-01"}) {
        Outcome r = run({"expand", "expand/items.rs", "--rustc", rustc});
        EXPECT_EQ(r.status, 0) << rustc << ": " << r.err;
        // The use in the macro definition is left for the macro's calls.
        EXPECT_EQ(r.err, "note: left as written: `corvane::since` in a macro definition is expanded where the "
                         "macro is called\n"
                         "  --> expand/items.rs:55:9\n"
                         "   |\n"
                         "55 |         #[corvane::since($since)]\n"
                         "   |         ^^^^^^^^^^^^^^^^^^^^^^^^^\n"
                         "\n");
        expect_file("expand_items." + std::string(rustc) + ".rs", r.out);
    }
}

TEST_F(CommandTest, ExpandPutsTheCompileErrorWhereTheCompilerWould) {
    Outcome r = run({"expand", "check/malformed.rs", "--rustc", "1.80"});
    EXPECT_EQ(r.status, 2);
    expect_file("expand_malformed.rs", r.out);
    // The same diagnostics as `check`, in the order of the source.
    Outcome checked = run({"check", "check/malformed.rs"});
    // check ends with a summary that expand does not print, so it is cut off at the last `corvane
    // check:` before the two are compared.
    EXPECT_EQ(r.err, checked.err.substr(0, checked.err.rfind("corvane check:")));
}

// A scratch file of the given bytes, in a folder of this test's own.
std::string scratch_file(const std::string& name, const std::string& bytes) {
    // `scratch` empties the folder at each call, so within a test a second scratch_file removes
    // the first: only the latest path is good to use.
    std::filesystem::path path = scratch("files") / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// The macro sees only the fn; the file shows where rustc refuses the
// `const` it adds, and rustc's words for that differ by release.
TEST_F(CommandTest, CheckAndExpandReportAConstRustcRefusesAsItDoes) {
    // `X` in an expected error is the path, filled in below. Some rows show one refusal in the
    // words of two releases: 1.95 lists `safe` among the expected words and 1.63 does not, and for
    // a function in an `extern` block 1.95 points at `const` (2:33) but 1.63 at the function's
    // name (3:8).
    struct Case {
        std::string rustc;
        std::string source;
        std::string error; // heading and place; empty: nothing to report
    } cases[] = {
        {"1.95", "#[corvane::attr(since(1.0), const)]\npub const fn f() {}\n",
         "error: expected one of `async`, `extern`, `fn`, `safe`, or `unsafe`, found keyword `const`\n --> X:1:29"},
        {"1.63", "#[corvane::attr(since(1.0), const)]\npub(crate) const unsafe fn f() {}\n",
         "error: expected one of `async`, `extern`, `fn`, or `unsafe`, found keyword `const`\n --> X:1:29"},
        {"1.95", "trait T {\n    #[corvane::attr(since(1.0), const)]\n    fn f();\n}\n",
         "error: functions in traits cannot be declared const\n --> X:2:33"},
        {"1.95", "impl<T: Fn() -> u8> Tr for Vec<T> {\n    #[corvane::attr(since(1.0), const)]\n    fn f() {}\n}\n",
         "error: functions in trait impls cannot be declared const\n --> X:2:33"},
        {"1.63", "unsafe impl Tr for S {\n    #[corvane::attr(since(1.0), const)]\n    fn f() {}\n}\n",
         "error: functions in traits cannot be declared const\n --> X:2:33"},
        {"1.95", "#[corvane::attr(since(1.0), inline, const)]\npub async unsafe fn f() {}\n",
         "error: functions cannot be both `const` and `async`\n --> X:1:37"},
        {"1.95", "unsafe extern \"C\" {\n    #[corvane::attr(since(1.0), const)]\n    fn f();\n}\n",
         "error: functions in `extern` blocks cannot have `const` qualifier\n --> X:2:33"},
        {"1.63", "extern {\n    #[corvane::attr(since(1.0), const)]\n    fn f();\n}\n",
         "error: functions in `extern` blocks cannot have qualifiers\n --> X:3:8"},
        // Where it may go, or is not added for that compiler.
        {"1.95",
         "impl<T> S<T> where for<'a> &'a T: Copy {\n    #[corvane::attr(since(1.0), const)]\n    fn f() {}\n}\n", ""},
        {"1.95", "#[corvane::attr(since(1.96), const)]\npub const fn f() {}\n", ""},
        {"1.95", "#[cfg_attr(all(), corvane::attr(since(1.0), const))]\npub async fn f() {}\n", ""},
        {"1.95", "mod m {\n    #[corvane::attr(since(1.0), const)]\n    pub unsafe extern \"C\" fn f() {}\n}\n", ""},
        {"1.95",
         "macro_rules! m {\n    () => {\n        #[corvane::attr(since(1.0), const)]\n        async fn f() {}\n    "
         "};\n}\n",
         ""},
    };
    for (const Case& c : cases) {
        std::string path = scratch_file("const.rs", c.source);
        std::string error = c.error;
        // Only the one letter is replaced, so the colon and the position stay: `X:1:29` becomes
        // the path followed by `:1:29`. The 28 characters before that `const` are
        // `#[corvane::attr(since(1.0), ` with its last space. An empty error has no `X:` and stays
        // empty.
        if (std::size_t x = error.find("X:"); x != std::string::npos) error.replace(x, 1, path);
        Outcome checked = run({"check", path, "--rustc", c.rustc});
        Outcome expanded = run({"expand", path, "--rustc", c.rustc});
        for (const Outcome* r : {&checked, &expanded}) {
            EXPECT_EQ(r->status, error.empty() ? 0 : 2) << c.source << r->err;
            // With nothing to report, the word `error` may not occur at all, while other lines,
            // such as the summary of check, are allowed.
            if (error.empty())
                EXPECT_EQ(r->err.find("error"), std::string::npos) << c.source << r->err;
            else
                EXPECT_TRUE(r->err.starts_with(error + "\n")) << c.source << r->err;
        }
    }
}

// Under `cfg_attr(p, nested)` the gates are the macro's where p holds, which
// the command cannot know: check, prune and expand all take them so, and
// expand leaves them as written with it.
TEST_F(CommandTest, GatesUnderAConditionalNestedAreNoneMisplaced) {
    const std::string source = "#[cfg_attr(feature = \"x\", corvane::nested)]\n"
                               "pub struct S {\n    #[corvane::before(1.70)]\n    pub f: u8,\n    pub g: u8,\n}\n"
                               "pub fn f() -> u8 {\n    #[corvane::since(1.0)]\n    let a = 1;\n    a\n}\n";
    std::string path = scratch_file("conditional.rs", source);
    Outcome checked = run({"check", path, "--rustc", "1.95"});
    EXPECT_EQ(checked.status, 2) << checked.err;
    EXPECT_EQ(checked.err.find(":3:"), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find(":8:"), std::string::npos) << checked.err;
    Outcome expanded = run({"expand", path, "--rustc", "1.95"});
    EXPECT_EQ(expanded.status, 2) << expanded.err;
    // expand changes nothing here: the first gate stays with its undecided `cfg_attr`, and the
    // second is on a statement, where rustc runs no attribute macro.
    EXPECT_EQ(expanded.out, source);
    EXPECT_EQ(expanded.err.find(":3:"), std::string::npos) << expanded.err;
    EXPECT_NE(expanded.err.find(":8:"), std::string::npos) << expanded.err;
    EXPECT_NE(expanded.err.find("in `cfg_attr`, whose predicate the compiler decides, and the gates inside its item "
                                "with it\n"),
              std::string::npos)
        << expanded.err;
}

// The five uses are `#[when]`, three of `since` and one of `before`; two are warned of. On the
// line with `derive` two corvane attributes follow it, but one warning is given and names the
// first of them. `#[cfg(test)]` and `#[inline]` above a use, and a derive below one, are not
// warned of.
TEST_F(CommandTest, CheckWarnsOfABuiltInAttributeAboveACorvaneOne) {
    std::string path =
        scratch_file("order.rs", "use corvane::attr as when;\n"
                                 "#[test]\n#[when(stable, ignore = \"later\")]\nfn t() {}\n"
                                 "#[derive(Debug)] #[corvane::since(1.70)] #[corvane::before(1.80)] struct S;\n"
                                 "#[corvane::since(1.70)]\n#[derive(Debug)]\n#[test]\nfn fine() {}\n"
                                 "#[cfg(test)] #[inline] #[corvane::since(1.70)] fn also_fine() {}\n");
    Outcome r = run({"check", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The import renames `attr` to `when`, and the messages call the use by the name written in
    // the file.
    EXPECT_EQ(r.err,
              "warning: `#[test]` above `#[when]` acts first\n"
              " --> " +
                  path +
                  ":2:1\n"
                  "  |\n"
                  "2 | #[test]\n"
                  "  | ^^^^^^^ put the corvane attribute first\n"
                  "  |\n"
                  "  = note: the test harness takes the function as `#[test]` finds it, before `when` keeps, drops "
                  "or changes it\n"
                  "\n"
                  "warning: `#[derive]` above `#[corvane::since]` acts first\n"
                  " --> " +
                  path +
                  ":5:1\n"
                  "  |\n"
                  "5 | #[derive(Debug)] #[corvane::since(1.70)] #[corvane::before(1.80)] struct S;\n"
                  "  | ^^^^^^^^^^^^^^^^ put the corvane attribute first\n"
                  "  |\n"
                  "  = note: `derive` makes its impls from the item as it finds it, before `corvane::since` keeps, "
                  "drops or changes it: impls of an item it drops do not build\n"
                  "\n"
                  "corvane check: 5 uses in 1 file, all well-formed, 2 warnings\n");
}

// A `cfg_attr` expands in its place, so a derive it makes above a use acts
// first, as one written there does, wherever its predicate holds.
TEST_F(CommandTest, ADeriveUnderCfgAttrActsFirstAsADeriveDoes) {
    struct Case {
        const char* above;
        bool warned;
    } cases[] = {
        {"#[cfg_attr(all(), derive(Debug))]", true},
        {"#[cfg_attr(feature = \"std\", inline, cfg_attr(unix, derive(Clone)))]", true},
        {"#[cfg_attr(test, test)]", true},
        // Never made, or no derive.
        {"#[cfg_attr(any(), derive(Debug))]", false},
        {"#[cfg_attr(all(), doc = \"derive(Debug)\")]", false},
        {"#[cfg_attr(all(), serde::derive(Debug))]", false},
    };
    for (const Case& c : cases) {
        // The gate in this file is `before(1.0)`, which fails for 1.80, so expand takes the struct
        // out. What a derive above made from it would stay behind, which is why those rows turn
        // the warning of check into an error of expand.
        std::string path =
            scratch_file("under.rs", std::string(c.above) + "\n#[corvane::before(1.0)]\npub struct S;\n");
        Outcome checked = run({"check", path});
        EXPECT_EQ(checked.status, 0) << c.above << checked.err;
        EXPECT_EQ(checked.err.find("under `cfg_attr` above `#[corvane::before]` acts first\n") != std::string::npos,
                  c.warned)
            << c.above << checked.err;
        Outcome expanded = run({"expand", path, "--rustc", "1.80"});
        // Both halves are needed: the rows without a warning contain the word `derive` too, and
        // `cfg_attr(test, test)` is warned of but makes no impls, so expand accepts it.
        bool derive = c.warned && std::string(c.above).find("derive") != std::string::npos;
        EXPECT_EQ(expanded.status, derive ? 2 : 0) << c.above << expanded.err;
        if (derive) {
            EXPECT_NE(
                expanded.err.find("error: the impls `#[derive]` makes outlive the item `corvane::before` removes"),
                std::string::npos)
                << expanded.err;
        }
    }
}

TEST_F(CommandTest, CheckSaysWhereTheMetavariableOfASkippedUseIs) {
    // Where the metavariable stands decides the words of the note: in the selector, in the
    // attributes that `attr` adds, or in the item below. A use whose function is merely named `$f`
    // is still reported for its selector or its attributes.
    struct Case {
        const char* use;
        const char* where;
    } cases[] = {
        {"#[corvane::since($v)] fn $f() {}", "its selector holds"},
        {"#[corvane::attr(all(since(1.20), $s), inline)] fn $f() {}", "its selector holds"},
        {"#[corvane::attr(since(1.20), $attr)] fn $f() {}", "the attributes it adds hold"},
        {"#[corvane::attr(since(1.20), doc = $doc, inline)] fn $f() {}", "the attributes it adds hold"},
        {"#[corvane::attr(since(1.20), const)] $v", "the item it stands on holds"},
    };
    for (const Case& c : cases) {
        // The matcher declares all the metavariables that the rows use, so one wrapper fits them.
        std::string source = "macro_rules! m {\n    ($v:tt $s:meta $attr:meta $doc:expr $f:ident) => {\n        " +
                             std::string(c.use) + "\n    };\n}\n";
        Outcome r = run({"check", scratch_file("skipped.rs", source)});
        EXPECT_EQ(r.status, 0) << c.use << r.err;
        EXPECT_NE(r.err.find(std::string("`: ") + c.where +
                             " a `macro_rules!` metavariable, so only a call of the "
                             "macro decides it"),
                  std::string::npos)
            << c.use << r.err;
    }
}

TEST_F(CommandTest, CheckWarnsOfAGatedExportedMacro) {
    // `macro_export` counts with or without arguments, above or below the corvane attribute, and
    // when `attr` itself adds it. Text inside a `doc` string does not count, nor does an exported
    // macro whose gate is in its body.
    struct Case {
        const char* source;
        std::vector<std::string> macros; // warned of, in order
    } cases[] = {
        {"#[macro_export]\n#[corvane::since(1.20)]\nmacro_rules! m { () => {} }\n", {"m"}},
        {"#[corvane::any(stable, beta)] #[macro_export(local_inner_macros)] macro_rules! m { () => {} }\n", {"m"}},
        {"#[corvane::attr(since(1.20), inline, macro_export)]\nmacro_rules! n { () => {} }\n", {"n"}},
        // Not exported, or not a macro the attribute makes.
        {"#[corvane::since(1.20)]\nmacro_rules! m { () => {} }\n", {}},
        {"#[macro_export]\nmacro_rules! m { () => { #[corvane::since(1.20)] fn f() {} } }\n", {}},
        {"#[corvane::attr(since(1.20), doc = \"macro_export\")]\n#[cfg_attr(all(), macro_export)]\nmacro_rules! m { () "
         "=> "
         "{} }\n",
         {}},
    };
    for (const Case& c : cases) {
        Outcome r = run({"check", scratch_file("exported.rs", c.source)});
        EXPECT_EQ(r.status, 0) << c.source << r.err;
        std::vector<std::string> warned;
        // Collects the macro names from the warnings: each name runs from the backtick that ends
        // the fixed opening to the next one. Comparing the whole list checks that none is missing,
        // extra or out of order; an empty list means that there was no such warning.
        for (std::size_t at = r.err.find("warning: `#[macro_export]` macro `"); at != std::string::npos;
             at = r.err.find("warning: `#[macro_export]` macro `", at + 1)) {
            std::size_t from = at + std::string("warning: `#[macro_export]` macro `").size();
            warned.push_back(r.err.substr(from, r.err.find('`', from) - from));
        }
        EXPECT_EQ(warned, c.macros) << c.source << r.err;
    }
}

TEST_F(CommandTest, ExpandKeepsCommentsLineBreaksAndEveryOtherByte) {
    // In the expected texts a `since` that holds for 1.95 leaves a clippy `allow` above the item's
    // docs and attributes, and `before(1.0)`, which does not hold, takes the item away. Two uses
    // on one item leave two `allow`s on one line.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"a doc comment above stacked attributes",
         "/// Returns the answer.\n#[corvane::since(1.70)]\n#[corvane::attr(since(1.83), const)]\n"
         "pub fn answer() -> u32 { 42 }\n",
         "#[allow(clippy::incompatible_msrv)] #[allow(clippy::incompatible_msrv)]\n/// Returns the answer.\n"
         "pub const fn answer() -> u32 { 42 }\n"},
        {"the same, indented",
         "mod m {\n    /// a\n    #[corvane::since(1.70)]\n    #[corvane::attr(since(1.83), const)]\n"
         "    pub fn answer() -> u32 { 42 }\n}\n",
         "mod m {\n    #[allow(clippy::incompatible_msrv)] #[allow(clippy::incompatible_msrv)]\n    /// a\n"
         "    pub const fn answer() -> u32 { 42 }\n}\n"},
        {"CRLF after a doc comment", "/// doc\r\n#[corvane::since(1.0)]\r\nfn k() {}\r\nfn main() { k() }\r\n",
         "#[allow(clippy::incompatible_msrv)]\r\n/// doc\r\nfn k() {}\r\nfn main() { k() }\r\n"},
        {"CRLF before another attribute and a block doc comment",
         "#[inline]\r\n#[corvane::since(1.0)]\r\nfn k() {}\r\n/** doc */\r\n#[corvane::since(1.0)]\r\nfn j() {}\r\n",
         "#[allow(clippy::incompatible_msrv)]\r\n#[inline]\r\nfn k() {}\r\n#[allow(clippy::incompatible_msrv)]\r\n"
         "/** doc */\r\nfn j() {}\r\n"},
        {"a byte order mark and mixed line breaks",
         "\xEF\xBB\xBF/// a\r\n#[corvane::since(1.0)]\nfn k() {}\r\nfn m() {}\n",
         "\xEF\xBB\xBF#[allow(clippy::incompatible_msrv)]\r\n/// a\r\nfn k() {}\r\nfn m() {}\n"},
        {"a dropped item takes its doc comments and attributes",
         "/// a\n/// b\n#[corvane::before(1.0)]\n#[inline]\nfn k() {}\nfn main() {}\n", "fn main() {}\n"},
        // One blank line of the two around it goes, whatever the line breaks.
        {"a dropped item between blank lines", "fn a() {}\n\n#[corvane::before(1.0)]\nfn k() {}\n\nfn m() {}\n",
         "fn a() {}\n\nfn m() {}\n"},
        {"the same in CRLF", "fn a() {}\r\n\r\n#[corvane::before(1.0)]\r\nfn k() {}\r\n\r\nfn m() {}\r\n",
         "fn a() {}\r\n\r\nfn m() {}\r\n"},
        {"the last item of a block and of the file",
         "mod m {\n    fn a() {}\n\n    #[corvane::before(1.0)]\n    fn k() {}\n}\n\n#[corvane::before(1.0)]\nfn j() "
         "{}\n",
         "mod m {\n    fn a() {}\n}\n"},
        // The line break before a use on its item's line stays, after an
        // attribute as after a doc comment.
        {"a use on its item's line, below an attribute",
         "#[doc(hidden)]\n#[corvane::since(1.0)] pub const A: u8 = 1;\n    #[doc(hidden)]\n"
         "    #[corvane::since(1.0)] pub const B: u8 = 1;\n/// C.\n#[corvane::since(1.0)] pub const C: u8 = 1;\n"
         "#[inline] #[corvane::since(1.0)]\nfn d() {}\n",
         "#[allow(clippy::incompatible_msrv)]\n#[doc(hidden)]\npub const A: u8 = 1;\n"
         "    #[allow(clippy::incompatible_msrv)]\n    #[doc(hidden)]\n    pub const B: u8 = 1;\n"
         "#[allow(clippy::incompatible_msrv)]\n/// C.\npub const C: u8 = 1;\n#[allow(clippy::incompatible_msrv)]\n"
         "#[inline]\nfn d() {}\n"},
        {"the same in CRLF", "#[doc(hidden)]\r\n#[corvane::since(1.0)] pub const A: u8 = 1;\r\n",
         "#[allow(clippy::incompatible_msrv)]\r\n#[doc(hidden)]\r\npub const A: u8 = 1;\r\n"},
        {"a use through an import", "use corvane::{since as s};\n#[s(1.0)]\nfn k() {}\n",
         "use corvane::{since as s};\n#[allow(clippy::incompatible_msrv)]\nfn k() {}\n"},
        {"a file of comments alone", "\xEF\xBB\xBF// only a comment\r\n/* and this */\n",
         "\xEF\xBB\xBF// only a comment\r\n/* and this */\n"},
        {"an attribute that adds nothing, under an indented line",
         "impl T {\n    #[doc(alias(\"get\"))]\n    #[corvane::attr(before(1.20), inline)]\n    pub fn get() {}\n\n"
         "    /// Doc.\n    #[corvane::attr(before(1.20), inline)]\n    pub fn set() {}\n}\n",
         "impl T {\n    #[doc(alias(\"get\"))]\n    pub fn get() {}\n\n    /// Doc.\n    pub fn set() {}\n}\n"},
        {"const before the qualifiers at a line's start",
         "mod m {\n    #[corvane::attr(since(1.20), const)]\nunsafe fn f() {}\n}\n",
         "mod m {\n    #[allow(clippy::incompatible_msrv)]\nconst unsafe fn f() {}\n}\n"},
        {"an inner doc comment and a comment after the use",
         "//! inner\r\n#[corvane::since(1.0)] /// a\r\nfn k() {}\r\n",
         "//! inner\r\n#[allow(clippy::incompatible_msrv)] /// a\r\nfn k() {}\r\n"},
        // Written again inside the `cfg_attr` that `attr` makes: a `:` and a
        // `::` lex back as two tokens, not as `::` and `:`.
        {"a path after a colon in what attr adds", "#[corvane::attr(stable, x(a: ::b), y(a::b))]\nfn k() {}\n",
         "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), x(a: ::b), y(a::b))]\nfn k() {}\n"},
    };
    // The line break put after the `allow` is the one the file has after the doc comment: in the
    // case of mixed breaks that is CRLF, although the use itself ends in LF.
    for (const Case& c : cases) {
        Outcome r = run({"expand", scratch_file("expand.rs", c.in), "--rustc", "1.95"});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        // Whole texts are compared, and the input is written in binary mode, so a changed CRLF or
        // a lost byte order mark fails.
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

TEST_F(CommandTest, MatrixChartsEachUse) {
    Outcome r = run({"matrix", "matrix/selectors.rs", "--from", "1.56", "--to", "1.90"});
    EXPECT_EQ(r.status, 2); // the last use is malformed
    expect_file("matrix_selectors.out", r.out);
    EXPECT_NE(r.err.find(" --> matrix/selectors.rs:18:18\n"), std::string::npos) << r.err;
}

// A derive above `nested` makes impls that name what a gate inside removes:
// no compiler builds that, and expand says so; where the gates keep all,
// the item is left as the derive sees it.
TEST_F(CommandTest, ExpandFailsWhereADeriveAboveNestedSeesWhatGoes) {
    Outcome r = run({"expand", "compare/derived_nested.rs", "--rustc", "1.80"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("error: the impls `#[derive]` makes name what `corvane::nested` removes from the item\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, read_file("compare/derived_nested.rs"));
}

// The gates under `nested` one by one, and not `nested` itself.
TEST_F(CommandTest, MatrixChartsTheGatesUnderNested) {
    Outcome r = run({"matrix", "safety/nested.rs", "--from", "1.38", "--to", "1.62"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_file("matrix_nested.out", r.out);
    // Searched with its closing bracket, since the file's own name, `nested.rs`, is part of the
    // chart and would match the bare word.
    EXPECT_EQ(r.out.find("nested]"), std::string::npos) << r.out;
}

// A use that holds only before the chart begins is not left at "none"
// without a word: the range is why, and below corvane's own minimum no
// compiler that builds the crate is among those releases.
TEST_F(CommandTest, MatrixSaysWhenAUseHoldsOnlyBeforeTheChart) {
    std::string path = scratch_file("early.rs", "#[corvane::before(1.40)]\nfn a() {}\n"
                                                "#[corvane::all(since(1.64), before(1.66))]\nfn b() {}\n"
                                                "#[corvane::nightly]\nfn c() {}\n");
    // `before(1.40)` holds up to 1.39, below 1.63, so its note does not suggest another range. The
    // second use holds on 1.64 and 1.65: the default start needs no note for it, while `--from
    // 1.70` leaves both releases out and the note points to `--from`. `nightly` gets no note in
    // either case.
    struct Case {
        std::vector<std::string> range;
        std::vector<std::string> notes; // of the three uses, in order
    } cases[] = {
        {{"--to", "1.90"},
         {"    note: it holds on 1.0-1.39, before the chart begins; none of them builds corvane, which needs rustc "
          "1.63\n",
          "", ""}},
        {{"--from", "1.70", "--to", "1.90"},
         {"    note: it holds on 1.0-1.39, before the chart begins; none of them builds corvane, which needs rustc "
          "1.63\n",
          "    note: it holds on 1.64-1.65, before the chart begins; --from charts them\n", ""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"matrix", path};
        args.insert(args.end(), c.range.begin(), c.range.end());
        Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (std::size_t use = 0; use < 3; ++use) {
            std::size_t at = r.out.find(path + ":" + std::to_string(2 * use + 1) + ":1:");
            ASSERT_NE(at, std::string::npos) << r.out;
            std::size_t end = r.out.find(path, at + 1);
            std::string chart = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            std::size_t note = chart.find("    note: it holds");
            EXPECT_EQ(note == std::string::npos ? "" : chart.substr(note), c.notes[use]) << chart;
        }
    }
}

TEST_F(CommandTest, HelpsWithEveryCommand) {
    struct Case {
        const char* command;
        std::vector<std::string> options; // that its help names
        std::vector<std::string> not_options;
    } cases[] = {
        {"eval", {"--rustc VERSION", "--format", "--color", "-h, --help"}, {"--jobs", "--from"}},
        {"check", {"--rustc VERSION", "-j, --jobs N", "--format", "--color", "-h, --help"}, {"--from"}},
        {"expand", {"--rustc VERSION", "--color", "-h, --help"}, {"--jobs", "--format"}},
        {"matrix", {"--from", "--to", "--jobs", "--format", "--color", "-h, --help"}, {"--rustc"}},
    };
    for (const Case& c : cases) {
        std::string usage = "Usage: corvane " + std::string(c.command) + " ";
        Outcome asked = run({c.command, "--help"});
        EXPECT_EQ(asked.status, 0) << c.command << ": " << asked.err;
        EXPECT_EQ(asked.err, "");
        EXPECT_NE(asked.out.find(usage), std::string::npos) << asked.out;
        for (const std::string& o : c.options)
            EXPECT_NE(asked.out.find(o), std::string::npos) << c.command << " " << o;
        for (const std::string& o : c.not_options)
            EXPECT_EQ(asked.out.find(o + " "), std::string::npos) << c.command << " " << o;
        // The same from -h, from `corvane help COMMAND`, and before or after
        // anything else on the line, even what would be refused.
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {c.command, "-h"}, {"help", c.command}, {c.command, "x", "--bogus", "-h"}}) {
            Outcome r = run(args);
            EXPECT_EQ(r.status, 0) << args.back();
            EXPECT_EQ(r.out, asked.out) << c.command << " " << args.back();
        }
    }
    // After `--`, `--help` is an operand.
    Outcome r = run({"eval", "--rustc", "1.70", "--", "--help"});
    // So it is read as a selector, and a malformed one: status 2, where the help would have given
    // 0.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The command's own help lists every command.
    for (const char* args : {"help", "--help", "-h"}) {
        Outcome all = run({args});
        EXPECT_EQ(all.status, 0);
        for (const char* command : {"corvane eval", "corvane check", "corvane expand", "corvane matrix"})
            EXPECT_NE(all.out.find(command), std::string::npos) << command;
    }
    EXPECT_EQ(run({"help", "chek"}).status, 3);
}

TEST_F(CommandTest, SuggestsWhatAMisspeltNameMeant) {
    // The hint depends on what is close: a name with a small slip gets the similar one, an option
    // that belongs to other commands gets their names, and a word like nothing known gets the list
    // of commands. Hence `--rust` leads to `--rustc`, but `--from` given to eval leads to `corvane
    // matrix`.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"chek", "src"},
         "error: unknown command `chek`\n\n"
         "help: a command with a similar name exists: `check`\n\n"
         "Run `corvane help` for the commands and their options.\n"},
        {{"exapnd", "f.rs"}, "help: a command with a similar name exists: `expand`\n"},
        {{"frobnicate"}, "help: the commands are `eval`, `check`, `expand`, `matrix`, `prune` and `migrate`\n"},
        {{"eval", "stable", "--rust", "1.70"},
         "error: `corvane eval` has no option `--rust`\n\n"
         "help: an option with a similar name exists: `--rustc`\n\n"
         "Run `corvane eval --help` for its options.\n"},
        {{"check", "--jbos", "2"}, "help: an option with a similar name exists: `--jobs`\n"},
        {{"matrix", "--formt=json"}, "help: an option with a similar name exists: `--format`\n"},
        {{"eval", "stable", "--from", "1.56"}, "help: `--from` is an option of `corvane matrix`\n"},
        {{"matrix", "--rustc", "1.70"},
         "help: `--rustc` is an option of `corvane eval`, `corvane check` and `corvane expand`\n"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 3) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // `--verbose` is near no option of check, so the message makes no suggestion.
    EXPECT_EQ(run({"check", "--verbose"}).err.find("similar"), std::string::npos);
}

TEST_F(CommandTest, ColorsDiagnosticsOnATerminalOnly) {
    // The start of a coloured error: bold and bright red for `error`, a reset, then bold for the
    // message.
    const std::string red = "\x1b[1m\x1b[91merror\x1b[0m\x1b[1m: expected rustc release number";
    // An explicit `always` or `never` decides alone. With `auto`, which is also what no option
    // means, colour needs a terminal and a NO_COLOR that is unset or empty.
    struct Case {
        std::vector<std::string> color; // the option, if any
        const char* no_color;           // NO_COLOR
        bool terminal;
        bool colored;
    } cases[] = {
        {{}, nullptr, true, true},
        {{}, nullptr, false, false},
        {{}, "1", true, false},
        {{}, "", true, true}, // NO_COLOR only counts when it is set to something
        {{"--color", "always"}, "1", false, true},
        {{"--color=always"}, nullptr, false, true},
        {{"--color", "never"}, nullptr, true, false},
        {{"--color", "auto"}, nullptr, true, true},
        {{"--color", "auto"}, "1", true, false},
    };
    for (const Case& c : cases) {
        // Set for each row, with nullptr unsetting it, so the environment the tests are started
        // from has no say; the old value returns when the row ends.
        ScopedEnv no_color("NO_COLOR", c.no_color);
        std::vector<std::string> args{"eval", "since(1.7x)", "--rustc", "1.70"};
        args.insert(args.end(), c.color.begin(), c.color.end());
        Outcome r = run(args, "", c.terminal);
        EXPECT_EQ(r.status, 2);
        std::string shown = c.color.empty() ? "(none)" : c.color.back();
        EXPECT_EQ(r.err.find('\x1b') != std::string::npos, c.colored) << shown << " " << c.terminal << r.err;
        if (c.colored) {
            EXPECT_EQ(r.err.substr(0, red.size()), red) << r.err;
        }
    }
    // The command line's own errors too; never the output.
    ScopedEnv no_color("NO_COLOR", nullptr);
    Outcome r = run({"chek", "--color", "always"});
    EXPECT_TRUE(r.err.starts_with("\x1b[1m\x1b[91merror\x1b[0m")) << r.err;
    r = run({"eval", "stable", "--rustc", "1.70"}, "", true);
    // The terminal flag is on and NO_COLOR is unset, so errors would be coloured now; the answer
    // still comes as plain text that another program can read.
    EXPECT_EQ(r.out, "true\n");
}

TEST_F(CommandTest, WritesJsonRecordsOfOneShape) {
    Outcome r = run({"eval", "stable", "since(1.7x)", "beta", "--rustc", "1.70", "--format", "json"});
    EXPECT_EQ(r.status, 2);
    // In JSON the malformed selector becomes a record in its place between the other two instead
    // of text on the error stream. Unlike in the text form, `stable` and `beta` are answered as
    // well, while the status is still 2.
    EXPECT_EQ(r.err, "");
    // The span counts from 0 with its end left out, and the columns count from 1: in `since(1.7x)`
    // the text `1.7x` runs from 6 to 10, so from column 7 to 11. A record has the same keys
    // whether or not it has a place, with null for what is missing.
    EXPECT_EQ(r.out, "{\"file\":null,\"line\":null,\"column\":null,\"span\":null,\"level\":null,\"message\":null,"
                     "\"selector\":\"stable\",\"result\":true}\n"
                     "{\"file\":null,\"line\":1,\"column\":7,\"span\":{\"begin\":6,\"end\":10,\"end_line\":1,"
                     "\"end_column\":11},\"level\":\"error\",\"message\":\"expected rustc release number, like 1.31\","
                     "\"selector\":\"since(1.7x)\",\"result\":null}\n"
                     "{\"file\":null,\"line\":null,\"column\":null,\"span\":null,\"level\":null,\"message\":null,"
                     "\"selector\":\"beta\",\"result\":false}\n");
    r = run({"eval", "stable", "beta", "--rustc", "1.70", "--format=json"});
    EXPECT_EQ(r.status, 1);

    // Both strings break off before `result`, so the same place and selector are checked for
    // `check` and for `matrix`, which differ only in the result. For `tree/a.rs` the whole use is
    // the span, 23 characters; for the malformed one only the wrong date is, from 42 to 49.
    const std::string a =
        "{\"file\":\"tree/a.rs\",\"line\":1,\"column\":1,\"span\":{\"begin\":0,\"end\":23,"
        "\"end_line\":1,\"end_column\":24},\"level\":null,\"message\":null,\"selector\":\"since(1.70)\",";
    const std::string b = "{\"file\":\"tree/sub/b.rs\",\"line\":1,\"column\":43,\"span\":{\"begin\":42,\"end\":49,"
                          "\"end_line\":1,\"end_column\":50},\"level\":\"error\",\"message\":\"expected nightly date, "
                          "like 2025-02-25\",\"selector\":\"nightly(2025-01)\",";
    r = run({"check", "tree", "--format", "json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, a + "\"result\":\"well-formed\"}\n" + b + "\"result\":\"malformed\"}\n");
    // check keeps its summary on the error stream, so the output holds records alone and can be
    // read line by line.
    EXPECT_EQ(r.err, "corvane check: 2 uses in 2 files, 1 malformed\n");

    r = run({"matrix", "tree", "--from", "1.60", "--to", "1.80", "--format", "json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, a +
                         "\"result\":{\"stable\":\"1.70-1.80\",\"beta\":\"1.70-1.80\",\"nightly\":\"1.70-1.80\","
                         "\"dev\":\"1.70-1.80\"}}\n" +
                         b + "\"result\":null}\n");
    EXPECT_EQ(r.err, "");

    // The selector of each form; skipped and unreadable files are records too.
    r = run({"check", "check/macros.rs", "missing.rs", "--format", "json"});
    EXPECT_NE(r.out.find("{\"file\":null,\"line\":null,\"column\":null,\"span\":null,\"level\":\"error\","
                         "\"message\":\"couldn't read `missing.rs`: No such file or directory (os error 2)\","
                         "\"selector\":null,\"result\":null}\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"level\":\"note\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"result\":\"skipped\"}"), std::string::npos) << r.out;
    r = run({"check", "check/well_formed.rs", "--format", "json"});
    EXPECT_EQ(r.status, 0);
    for (const char* selector : {"\"selector\":\"nightly\"", "\"selector\":\"not(any(stable, beta))\"",
                                 "\"selector\":\"since(1.61)\"", "\"selector\":\"not(nightly)\""})
        EXPECT_NE(r.out.find(selector), std::string::npos) << selector << "\n" << r.out;
    // Records are counted by their ending, and stepping `at` by one after a match keeps find from
    // meeting the same one again. The 15 agree with the summary of the text form.
    std::size_t records = 0;
    for (std::size_t at = 0; (at = r.out.find("\"result\":\"well-formed\"}\n", at)) != std::string::npos; ++at)
        ++records;
    EXPECT_EQ(records, 15u) << r.out;

    // `nested` has no selector, whatever its arguments: its record says so,
    // and a gate under it keeps its own.
    r = run({"check", "check/nested.rs", "--format", "json"});
    EXPECT_EQ(r.out.find("\"selector\":\"nested"), std::string::npos) << r.out;
    // These are the places of two `nested` uses. A record is one line, so it is cut at the next
    // line break before the search; otherwise a null selector in a later record would pass for
    // this one's.
    for (const char* at : {"\"line\":6,\"column\":1,", "\"line\":40,\"column\":1,"}) {
        std::size_t record = r.out.find(at);
        ASSERT_NE(record, std::string::npos) << at << "\n" << r.out;
        EXPECT_NE(r.out.substr(record, r.out.find('\n', record) - record).find("\"selector\":null,"), std::string::npos)
            << at << "\n"
            << r.out;
    }
    EXPECT_NE(r.out.find("\"selector\":\"since(1.x)\""), std::string::npos) << r.out;
}

// Without a path, `check`, `matrix` and `prune` read the package of the
// current folder: the nearest Cargo.toml's, and only its Rust sources.
class PackageTest : public ::testing::Test {
protected:
    // Builds one package with a second one inside. Five files belong to the outer package, each
    // with one use, and of these only the one in `src/lib.rs` is malformed.
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        root_ = scratch("package");
        const std::string malformed = "#[corvane::since(1.7x)]\npub fn f() {}\n";
        const std::string good = "#[corvane::since(1.70)]\npub fn g() {}\n";
        write_file(root_ / "Cargo.toml", "[package]\nname = \"p\"\n");
        write_file(root_ / "src/lib.rs", malformed);
        write_file(root_ / "src/deep/inner.rs", good);
        write_file(root_ / "tests/t.rs", good);
        write_file(root_ / "examples/e.rs", good);
        write_file(root_ / "build.rs", good);
        // Stands in a folder that Cargo does not read sources from, and is malformed, so the
        // counts would change if it were read.
        write_file(root_ / "other/not_read.rs", malformed);
        write_file(root_ / "nested/Cargo.toml", "[package]\nname = \"n\"\n");
        write_file(root_ / "nested/src/lib.rs", good);
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

    std::filesystem::path root_;

private:
    std::filesystem::path saved_;
};

TEST_F(PackageTest, CheckMatrixAndPruneReadThePackageOfTheCurrentFolder) {
    // `prefix` leads from the working folder back to the package root: from `src/deep` the file is
    // shown as `../../src/lib.rs`. That folder still gives 5 files, so the package is read whole,
    // not from the working folder down; in `nested` the nearer Cargo.toml wins and one file is
    // left.
    struct Case {
        const char* folder;
        const char* prefix; // of the paths shown
        const char* summary;
    } cases[] = {
        {"", "", "corvane check: 5 uses in 5 files, 1 malformed\n"},
        {"src/deep", "../../", "corvane check: 5 uses in 5 files, 1 malformed\n"},
        {"nested", "", "corvane check: 1 use in 1 file, all well-formed\n"},
        {"nested/src", "../", "corvane check: 1 use in 1 file, all well-formed\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::current_path(root_ / c.folder);
        Outcome r = run({"check"});
        std::string nested = c.folder;
        bool inner = nested.starts_with("nested");
        EXPECT_EQ(r.status, inner ? 0 : 2) << c.folder << ": " << r.err;
        EXPECT_TRUE(r.err.ends_with(c.summary)) << c.folder << ": " << r.err;
        if (!inner) {
            EXPECT_NE(r.err.find(std::string(" --> ") + c.prefix + "src/lib.rs:1:18\n"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find("not_read"), std::string::npos) << r.err;

        r = run({"matrix", "--to", "1.80"});
        std::string listed;
        // Takes the path from each heading of the chart: lines that begin with a space are details
        // and are passed over, and in the rest the path ends at the first colon. The loop counts
        // on the output ending in a line break, since it moves on by finding the next one.
        for (std::size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
            if (r.out[at] != ' ') listed += r.out.substr(at, r.out.find(':', at) - at) + " ";
        std::string p = c.prefix;
        EXPECT_EQ(listed, inner ? p + "src/lib.rs "
                                : p + "build.rs " + p + "examples/e.rs " + p + "src/deep/inner.rs " + p +
                                      "src/lib.rs " + p + "tests/t.rs ")
            << c.folder;

        // The same files, and a malformed use among them keeps all from being pruned.
        r = run({"prune", "--msrv", "1.70"});
        // Here 1 means that there are gates to prune and 2 that a use is malformed; in the second
        // case the diff still shows files that could be pruned, such as `tests/t.rs`.
        EXPECT_EQ(r.status, inner ? 1 : 2) << c.folder << ": " << r.err;
        EXPECT_NE(r.out.find("--- " + p + (inner ? "src/lib.rs\n" : "tests/t.rs\n")), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("not_read"), std::string::npos) << r.out;
        if (!inner) {
            EXPECT_NE(r.err.find(std::string(" --> ") + c.prefix + "src/lib.rs:1:18\n"), std::string::npos) << r.err;
        }
    }
}

// A package that renames corvane in its manifest reaches it by that name,
// in a file that never writes `corvane` too; `::name` reads it as well.
TEST(Commands, ThePackageCallsTheCrateWhatItsManifestSays) {
    std::filesystem::path root = scratch("renamed");
    // The manifest key `cv` names the dependency and `package` says which crate it is, so in this
    // package's source the crate is `cv`.
    write_file(root / "Cargo.toml",
               "[package]\nname = \"p\"\nedition = \"2021\"\n[dependencies]\ncv = { package = \"corvane\", version = "
               "\"0.1\" }\n");
    write_file(root / "src/lib.rs", "#[cv::since(1.7x)]\npub fn f() {}\n#[::cv::since(1.70)]\npub fn g() {}\n");
    std::string lib = (root / "src/lib.rs").string();
    Outcome r = run({"check", lib});
    EXPECT_EQ(r.status, 2) << r.err;
    // `#[cv::since(` takes 12 characters, so `1.7x` is at column 13. The 2 uses counted next
    // include the one written `::cv::since`.
    EXPECT_NE(r.err.find(lib + ":1:13"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("corvane check: 2 uses in 1 file, 1 malformed\n")) << r.err;

    write_file(root / "src/lib.rs", "#[cv::since(1.70)]\npub fn f() {}\n#[corvane::since(1.70)]\npub fn g() {}\n");
    // For 1.60 `since(1.70)` fails, so `f` goes with its gate. If the second attribute were taken
    // for a use as well, `g` would go too and nothing would be left of the file.
    r = run({"expand", lib, "--rustc", "1.60"});
    EXPECT_EQ(r.status, 0) << r.err;
    // `corvane` is no name of the crate in this package: rustc resolves no
    // such path, and the command leaves it as written.
    EXPECT_EQ(r.out, "#[corvane::since(1.70)]\npub fn g() {}\n");
}

TEST_F(PackageTest, WithoutAPackageNeedsThePaths) {
    // The package built by SetUp is not used here, but TearDown is needed: it puts back the
    // working folder, which this test changes several times.
    std::filesystem::path lonely = scratch("no-package");
    // The test needs a folder that no Cargo.toml above it claims.
    for (std::filesystem::path up = lonely; up != up.parent_path(); up = up.parent_path())
        if (std::filesystem::exists(up / "Cargo.toml")) GTEST_SKIP() << "a Cargo.toml in " << up;
    std::filesystem::current_path(lonely);
    // A package without sources: a workspace's own manifest, say.
    write_file(lonely / "workspace/Cargo.toml", "[workspace]\nmembers = [\"a\"]\n");
    // The member holds a malformed use, which would give status 2 if it were read. The 3 expected
    // below shows that the workspace's members are not searched from its own folder.
    write_file(lonely / "workspace/a/src/lib.rs", "#[corvane::since(1.7x)]\npub fn f() {}\n");
    std::filesystem::current_path(lonely / "workspace");
    Outcome empty = run({"check"});
    EXPECT_EQ(empty.status, 3);
    EXPECT_NE(empty.err.find("the package of " + (lonely / "workspace/Cargo.toml").string() +
                             " has no src/, tests/, examples/, benches/ or build.rs"),
              std::string::npos)
        << empty.err;
    std::filesystem::current_path(lonely);
    // `prune` gets its `--msrv` so that the missing paths are the one thing wrong with its line;
    // the message is the same for the three commands apart from their name.
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"check"}, {"matrix"}, {"prune", "--msrv", "1.70"}}) {
        const std::string& command = args[0];
        Outcome r = run(args);
        EXPECT_EQ(r.status, 3) << command;
        EXPECT_NE(r.err.find("`corvane " + command +
                             "` needs the files or folders to read: there is "
                             "no Cargo.toml in " +
                             lonely.string() + " or a folder above it, so name them"),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
} // namespace corvane::cli::testing
