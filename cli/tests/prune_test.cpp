// The commands under a minimum Rust version: check --msrv, matrix --msrv and
// prune, run as a user runs them.
#include <sys/stat.h>

#include "cli_testing.hpp"
#include "project/minimum.hpp"

namespace corvane::cli::testing {
namespace {

namespace fs = std::filesystem;

// In the fixtures folder, with a scratch folder for the files prune writes.
class PruneTest : public ::testing::Test {
protected:
    // Saves the current folder before leaving it, so that TearDown can go back. From here on the
    // tests may name fixtures by relative paths such as prune/crate, and the paths the command
    // prints stay the same on each machine.
    void SetUp() override {
        saved_ = fs::current_path();
        fs::current_path(here() / "fixtures");
        // The process id and the test's name together keep apart tests that run at the same time
        // in separate processes, as ctest may run them.
        scratch_ = fs::temp_directory_path() / ("corvane-prune-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again, so a folder left by a run that was killed could have this
        // name. Removing a path that does not exist is no error.
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
    }
    // Leaves the fixtures folder first, then deletes the scratch folder with whatever the test or
    // the command wrote there.
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(scratch_);
    }

    // The name may hold folders, which are created as needed. Binary mode keeps a CRLF or a byte
    // order mark exactly as the case spells it. The unnamed stream closes at the end of its
    // statement, so the bytes are in the file before a command is run on it. A file of the same
    // name is overwritten.
    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path p = scratch_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Exists from SetUp to TearDown. Some tests hand the whole folder to the command, so an extra
    // file written here becomes part of what those runs read and count.
    fs::path scratch_;

private:
    // The folder the process was in before SetUp. The current folder belongs to the whole process,
    // so leaving it changed would shift the relative paths of tests that run later.
    fs::path saved_;
};

// Pins down the exit status for scripts: without --write, 1 means there is a diff to show and 0
// means there is none. The tests below add 2 for input that cannot be pruned and 3 for arguments
// that are wrong.
TEST_F(PruneTest, ShowsTheDiffAndFailsWhenThereIsSomethingToPrune) {
    // The path is relative on purpose: the diff's headers repeat it as given, and an absolute one
    // would put this machine's folders into the output compared with prune_crate.diff.
    Outcome r = run({"prune", "--msrv", "auto", "prune/crate"});
    EXPECT_EQ(r.status, 1) << r.err;
    expect_file("prune_crate.diff", r.out);
    // Left alone, and said so: a selector only a macro call decides.
    EXPECT_NE(r.err.find("note: left as written: skipped `corvane::since`: its selector holds a `macro_rules!`"),
              std::string::npos)
        << r.err;
    // The count belongs to the fixture. A settled gate added to or taken from prune/crate changes
    // this number, and with it prune_crate.diff, prune_crate.rs and check_msrv.stderr.
    EXPECT_NE(r.err.find("corvane prune: 14 gates in 1 file to prune; --write prunes them\n"), std::string::npos)
        << r.err;
    // Only shown: the fixture is as it was.
    EXPECT_EQ(run({"prune", "--msrv", "auto", "prune/crate"}).out, r.out);
}

// Works on a copy, since --write changes files in place and the fixture must stay as it is. The
// three runs build on each other: the first prunes the copy, and the next two must find it
// finished.
TEST_F(PruneTest, WritesThePrunedFileAndThenFindsNothingLeft) {
    fs::create_directories(scratch_ / "crate");
    // The whole crate is copied although a single file is pruned, because --msrv auto looks for
    // the manifest that goes with that file.
    fs::copy(here() / "fixtures/prune/crate", scratch_ / "crate", fs::copy_options::recursive);
    std::string lib = (scratch_ / "crate/src/lib.rs").string();
    Outcome r = run({"prune", "--msrv=auto", "--write", lib});
    EXPECT_EQ(r.status, 0) << r.err;
    // With --write the result goes into the file and no diff is printed. The status is then 0
    // although there was something to prune.
    EXPECT_EQ(r.out, "");
    expect_file("prune_crate.rs", read_file(lib));

    // Pruning has to settle in one pass. Anything the first run could still simplify after its own
    // edits would appear here as a diff and status 1.
    r = run({"prune", "--msrv", "1.70", lib});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("corvane prune: nothing to prune\n"), std::string::npos) << r.err;
    // The check command has to agree with prune: under --deny-dead a gate still to prune is an
    // error, so status 0 shows that it finds none either.
    r = run({"check", "--msrv", "auto", "--deny-dead", lib});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no gates to prune"), std::string::npos) << r.err;
}

TEST_F(PruneTest, KeepsEveryByteItDoesNotMeanToChange) {
    // The cases run with minimum 1.70. There since(1.50) holds for each release, so the gate goes
    // and the item stays; before(1.60) holds for none, so the item goes too; since(1.80) and
    // before(1.80) hold for some and stay. For attr, a selector that fails takes only the
    // attributes it would add: attr(before(1.50), inline) vanishes and its function remains.
    struct Case {
        const char* name;
        // Whole files, compared byte for byte. An expected text with a byte order mark followed by
        // fn is split into two literals because a hex escape takes in all the hex digits after it,
        // and the f of fn is one.
        std::string before, after;
    } cases[] = {
        {"byte order mark and CRLF", "\xEF\xBB\xBF#[corvane::since(1.50)]\r\nfn a() {}\r\n",
         "\xEF\xBB\xBF"
         "fn a() {}\r\n"},
        {"an item between blank lines",
         "fn a() {}\r\n\r\n/// Gone.\r\n#[corvane::before(1.60)]\r\nfn b() {}\r\n\r\nfn c() {}",
         "fn a() {}\r\n\r\nfn c() {}"},
        {"the first item of a block", "mod m {\n\n    #[corvane::before(1.60)]\n    fn b() {}\n\n    fn c() {}\n}\n",
         "mod m {\n\n    fn c() {}\n}\n"},
        // The last item of a block or a file takes the blank line above it.
        {"the last item of a block", "mod m {\n    fn a() {}\n\n    #[corvane::before(1.60)]\n    fn b() {}\n}\n",
         "mod m {\n    fn a() {}\n}\n"},
        {"the last item of a block, between blank lines",
         "mod m {\n    fn a() {}\n\n    #[corvane::before(1.60)]\n    fn b() {}\n\n}\n", "mod m {\n    fn a() {}\n}\n"},
        {"the last items of a file, in CRLF",
         "fn a() {}\r\n\r\n#[corvane::before(1.60)]\r\nfn b() {}\r\n\r\n/// Doc.\r\n#[corvane::before(1.60)]\r\n"
         "fn c() {}\r\n",
         "fn a() {}\r\n"},
        {"the last item of a file without a final line break", "\xEF\xBB\xBF\n#[corvane::before(1.60)]\nfn b() {}",
         "\xEF\xBB\xBF"},
        {"an attribute on the item's line", "\t#[corvane::since(1.50)]  fn a() {} // note\n", "\tfn a() {} // note\n"},
        {"attributes", "#[corvane::attr(since(1.50), inline, cfg_attr(test, cold),)]\nfn a() {}\n",
         "#[inline] #[cfg_attr(test, cold)]\nfn a() {}\n"},
        {"const before the qualifiers", "#[corvane::attr(since(1.50), const)]\npub(crate) unsafe fn a() {}\n",
         "pub(crate) const unsafe fn a() {}\n"},
        {"cfg! in an expression", "fn a() -> bool { !corvane::cfg!(before(1.50)) && corvane::cfg!(since(1.40)) }",
         "fn a() -> bool { !false && true }"},
        {"a simpler selector, as written around it",
         "#[::corvane::any( before(1.50) , beta )]\nfn a() {}\n#[corvane::attr(all(since(1.60), nightly), cold)]\nfn "
         "b() {}\n",
         "#[::corvane::beta]\nfn a() {}\n#[corvane::attr(nightly, cold)]\nfn b() {}\n"},
        {"two gates on one item", "#[corvane::since(1.50)]\n#[corvane::before(1.60)]\nfn a() {}\nfn b() {}\n",
         "fn b() {}\n"},
        {"under cfg_attr, kept",
         "#[cfg_attr(test, inline, corvane::since(1.40))]\n#[cfg_attr(test, corvane::since(1.40), cold)]\nfn a() {}\n",
         "#[cfg_attr(test, inline)]\n#[cfg_attr(test, cold)]\nfn a() {}\n"},
        {"under cfg_attr, removed", "#[cfg_attr(all(test, unix), corvane::before(1.40))]\nfn a() {}\n",
         "#[cfg(not(all(test, unix)))]\nfn a() {}\n"},
        {"under cfg_attr, attributes",
         "#[cfg_attr(test, corvane::attr(since(1.40), inline, cold))]\n#[cfg_attr(test, corvane::attr(before(1.40), "
         "cold))]\nfn a() {}\n",
         "#[cfg_attr(test, inline, cold)]\nfn a() {}\n"},
        {"under cfg_attr, const", "#[cfg_attr(test, corvane::attr(since(1.40), const))]\nfn a() {}\n",
         "#[cfg_attr(test, corvane::attr(since(1.40), const))]\nfn a() {}\n"},
        {"under a nested cfg_attr, kept",
         "#[cfg_attr(unix, cfg_attr(test, corvane::since(1.40)))]\n#[cfg_attr(unix, inline, cfg_attr(test, "
         "corvane::since(1.40)))]\nfn a() {}\n",
         "#[cfg_attr(unix, inline)]\nfn a() {}\n"},
        {"under a nested cfg_attr, removed",
         "#[cfg_attr(unix, inline, cfg_attr(test, cold, corvane::before(1.40)))]\nfn a() {}\n",
         "#[cfg_attr(unix, inline, cfg(not(test)))]\nfn a() {}\n"},
        {"an attribute added before the item's others, as the macro adds it",
         "mod m {\n    /// Doc.\n    #[corvane::since(1.50)]\n    #[inline]\n    #[corvane::attr(since(1.50), doc = "
         "\"more\")]\r\n    fn a() {}\n}\n",
         "mod m {\n    #[doc = \"more\"]\n    /// Doc.\n    #[inline]\n    fn a() {}\n}\n"},
        // What is added for a use goes with the item a gate above it removes.
        {"an item removed, with an attribute added to it",
         "fn a() {}\n/// Doc.\n#[corvane::before(1.50)]\n#[corvane::attr(since(1.50), doc = \"x\")]\nfn b() {}\n",
         "fn a() {}\n"},
        {"under cfg_attr, an attribute added before the item's others",
         "/// Doc.\n#[cfg_attr(unix, inline, cfg_attr(test, corvane::attr(since(1.50), doc = \"more\", cold)))]\nfn "
         "a() {}\n",
         "#[cfg_attr(unix, cfg_attr(test, doc = \"more\", cold))]\n/// Doc.\n#[cfg_attr(unix, inline)]\nfn a() {}\n"},
        {"a simpler selector of another keyword, through an import",
         "use corvane::{any, before as until};\n#[any(before(1.60), before(1.80))]\nfn a() {}\n"
         "#[corvane::any(before(1.60), before(1.80))]\nfn b() {}\n",
         "use corvane::{before as until};\n#[until(1.80)]\nfn a() {}\n#[corvane::before(1.80)]\nfn b() {}\n"},
        // A bare `#[stable]` is the built-in attribute, whatever is imported.
        {"a simpler selector that an import cannot name",
         "use corvane::{any, stable};\n#[any(stable, before(1.60))]\nfn a() {}\n",
         "use corvane::{stable};\n#[::corvane::stable]\nfn a() {}\n"},
        // The imports the prune leaves unused go, and only those.
        {"an import left unused", "#![deny(unused_imports)]\nuse corvane::since;\n\n#[since(1.50)]\npub fn f() {}\n",
         "#![deny(unused_imports)]\n\npub fn f() {}\n"},
        {"names in a list",
         "use corvane::{before, since as s, attr};\n#[s(1.50)]\nfn a() {}\n#[before(1.80)]\nfn b() {}\n",
         "use corvane::{before, attr};\nfn a() {}\n#[before(1.80)]\nfn b() {}\n"},
        {"the last names of a list",
         "use corvane::{\n    before,\n    since,\n    any,\n};\n#[since(1.50)]\n#[any(stable, "
         "before(1.60))]\nfn a() {}\n#[before(1.80)]\nfn b() {}\n",
         "use corvane::{\n    before,\n};\n#[::corvane::stable]\nfn a() {}\n#[before(1.80)]\nfn b() {}\n"},
        {"a name for the crate", "use corvane as cv;\n#[cv::since(1.50)]\nfn a() {}\n", "fn a() {}\n"},
        // An edition-2015 crate reaches the crate through `extern crate`,
        // which `unused_extern_crates` refuses once nothing uses it.
        {"extern crate, with the last use",
         "#![deny(unused_extern_crates)]\nextern crate corvane;\nextern crate corvane as cv;\n\n"
         "#[corvane::since(1.50)]\nfn a() {}\n#[cv::before(1.60)]\nfn b() {}\n",
         "#![deny(unused_extern_crates)]\n\nfn a() {}\n"},
        {"extern crate, while a use is left",
         "extern crate corvane;\nextern crate corvane as cv;\n#[cv::since(1.50)]\nfn a() {}\n"
         "#[corvane::since(1.80)]\nfn b() {}\n",
         "extern crate corvane;\nfn a() {}\n#[corvane::since(1.80)]\nfn b() {}\n"},
        {"items one after another from between blank lines",
         "fn a() {}\n\n#[corvane::before(1.60)]\nfn b() {}\n#[corvane::before(1.60)]\nfn c() {}\n\nfn d() {}\n",
         "fn a() {}\n\nfn d() {}\n"},
        // Its macros may be named bare anywhere in the crate.
        {"extern crate under #[macro_use]", "#[macro_use]\nextern crate corvane;\n#[corvane::since(1.50)]\nfn a() {}\n",
         "#[macro_use]\nextern crate corvane;\nfn a() {}\n"},
        {"extern crate of another crate, and an extern block",
         "extern crate other;\nextern \"C\" {\n    fn f();\n}\n#[corvane::since(1.50)]\nfn a() {}\n",
         "extern crate other;\nextern \"C\" {\n    fn f();\n}\nfn a() {}\n"},
        {"a re-export", "pub use corvane::since;\n#[since(1.50)]\nfn a() {}\n", "pub use corvane::since;\nfn a() {}\n"},
        {"a name still used",
         "use corvane::since;\n#[since(1.50)]\nfn a() {}\nmod m {\n    use super::*;\n    #[since(1.80)]\n"
         "    fn b() {}\n}\n",
         "use corvane::since;\nfn a() {}\nmod m {\n    use super::*;\n    #[since(1.80)]\n    fn b() {}\n}\n"},
        {"an always-true gate on an item a macro's call fills in",
         "macro_rules! m {\n    ($n:ident) => {\n        #[corvane::since(1.50)]\n        pub fn $n() {}\n"
         "        #[corvane::attr(before(1.50), inline)]\n        pub fn $n() {}\n    };\n}\n",
         "macro_rules! m {\n    ($n:ident) => {\n        pub fn $n() {}\n        pub fn $n() {}\n    };\n}\n"},
        // Under derive, only the attribute that leaves the item as it is goes.
        {"derive first, above two uses",
         "#[derive(Debug)]\n#[corvane::since(1.50)]\n#[corvane::before(1.60)]\nstruct Old;\n",
         "#[derive(Debug)]\n#[corvane::before(1.60)]\nstruct Old;\n"},
        {"nothing to prune", "#[corvane::since(1.80)]\nfn a() {}\r\n", "#[corvane::since(1.80)]\nfn a() {}\r\n"},
    };
    // A selector that is settled in part is rewritten to what is left of it. In any(before(1.50),
    // beta) the first part is false at 1.70, leaving beta; in all(since(1.60), nightly) the first
    // part is true, leaving nightly; any(before(1.60), before(1.80)) becomes before(1.80).
    for (const Case& c : cases) {
        // One file name serves all the cases, as each write replaces the one before. The run is
        // given this file alone, so no case sees the imports or uses of another.
        fs::path file = write("case.rs", c.before);
        Outcome r = run({"prune", "--msrv", "1.70", "--write", file.string()});
        // The status is 0 whether the file was rewritten or had nothing to prune, so it cannot
        // tell the two apart. The comparison of the bytes below does that.
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(read_file(file), c.after) << c.name;
    }
    // The same source as the case under cfg_attr with const above. The table shows that its bytes
    // stay; this run shows that the user is told why.
    fs::path file = write("const.rs", "#[cfg_attr(test, corvane::attr(since(1.40), const))]\nfn a() {}\n");
    Outcome r = run({"prune", "--msrv", "1.70", file.string()});
    // No --write here, and still 0: a gate left as written does not count as something to prune,
    // or a crate with such a gate could not reach a successful run.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("note: left as written: version gate `since(1.40)` always holds for rust-version 1.70, but "
                         "`const` cannot be made to depend on the `cfg_attr` predicate"),
              std::string::npos)
        << r.err;
}

// A settled gate under `#[corvane::nested]` takes its node (and the node's
// comma, and its lines when it has them to itself) or only itself; the outer
// attribute goes with the last gate of its item.
TEST_F(PruneTest, PrunesNestedGatesKeepingEveryOtherByte) {
    // Minimum 1.70 again, with gates on fields, variants, arguments, statements and match arms.
    // Where a node goes, the text around it must still parse and mean the same: (1, gate 2)
    // becomes (1,) with its comma, because (1) would be a plain number in Rust and no tuple, so it
    // would not fit the return type (u8,).
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"a field removed, CRLF",
         "#[corvane::nested]\r\nstruct S {\r\n    #[corvane::before(1.60)]\r\n    a: u8,\r\n    b: u8,\r\n}\r\n",
         "struct S {\r\n    b: u8,\r\n}\r\n"},
        {"a field kept, on the field's line",
         "#[derive(Debug)]\n#[corvane::nested]\npub struct S(#[corvane::since(1.50)] u8, u16);\n",
         "#[derive(Debug)]\npub struct S(u8, u16);\n"},
        {"a gate left, and the outer attribute with it",
         "#[corvane::nested]\nstruct S {\n    #[corvane::since(1.80)]\n    a: u8,\n    #[corvane::before(1.60)] b: u8, "
         "c: u8,\n}\n",
         "#[corvane::nested]\nstruct S {\n    #[corvane::since(1.80)]\n    a: u8,\n    c: u8,\n}\n"},
        {"a simpler selector leaves a gate",
         "#[corvane::nested]\nenum E {\n    #[corvane::all(since(1.50), before(1.80))]\n    A,\n}\n",
         "#[corvane::nested]\nenum E {\n    #[corvane::before(1.80)]\n    A,\n}\n"},
        {"the last argument, and a tuple's last element",
         "#[corvane::nested]\nfn f() -> (u8,) {\n    g(1, #[corvane::before(1.60)] 2);\n    (1, "
         "#[corvane::before(1.60)] 2)\n}\n",
         "fn f() -> (u8,) {\n    g(1,);\n    (1,)\n}\n"},
        {"a statement through its else chain, and an arm with a block",
         "#[corvane::nested]\nfn f(x: u8) -> u8 {\n    #[corvane::before(1.60)]\n    if x > 1 {\n        return 1;\n   "
         " } else "
         "if x > 0 {\n        return 2;\n    } else {\n        return 3;\n    }\n    match x {\n        "
         "#[corvane::before(1.60)]\n        0 => {\n            1\n        }\n        _ => 2,\n    }\n}\n",
         "fn f(x: u8) -> u8 {\n    match x {\n        _ => 2,\n    }\n}\n"},
        {"a struct-literal field and what attr attaches",
         "#[corvane::nested]\nfn f() -> S {\n    S {\n        #[corvane::attr(since(1.50), allow(unused), "
         "cfg_attr(test, allow(dead_code)))] a: 1,\n        #[corvane::attr(before(1.50), inline)]\n        b: "
         "2,\n    }\n}\n",
         "fn f() -> S {\n    S {\n        #[allow(unused)] #[cfg_attr(test, allow(dead_code))] a: 1,\n        b: "
         "2,\n    }\n}\n"},
        {"a renamed crate, and its import",
         "use corvane as cv;\n#[cv::nested(cv)]\nstruct S { #[cv::since(1.50)] a: u8 }\n", "struct S { a: u8 }\n"},
        {"an outer attribute that decides nothing", "#[corvane::nested]\nfn f() {}\n", "fn f() {}\n"},
        {"one under another, which decides the gates first",
         "#[corvane::nested]\nmod m {\n    #[corvane::nested]\n    fn f() {\n        #[corvane::since(1.80)]\n        "
         "let "
         "a = 1;\n    }\n}\n",
         "#[corvane::nested]\nmod m {\n    fn f() {\n        #[corvane::since(1.80)]\n        let a = 1;\n    }\n}\n"},
        {"an item gate inside is rustc's to expand, and no nested gate",
         "#[corvane::nested]\nimpl S {\n    #[corvane::since(1.50)]\n    fn f() {}\n}\n",
         "impl S {\n    fn f() {}\n}\n"},
    };
    // The expected text decides three things at once: which nodes are left, whether the outer
    // nested attribute is, and whether an import is. The cv case loses all of its attributes, and
    // with them the import that nothing names any more.
    for (const Case& c : cases) {
        fs::path file = write("case.rs", c.before);
        // Changes the file in place, so that the second run below reads the pruned text and not
        // the case's own source.
        Outcome r = run({"prune", "--msrv", "1.70", "--write", file.string()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(read_file(file), c.after) << c.name;
        // Nothing is left for a second run.
        Outcome again = run({"prune", "--msrv", "1.70", file.string()});
        // Without --write a remaining change would give status 1, so 0 stands for nothing to
        // prune. The message prints standard output because that is where a diff left over would
        // be.
        EXPECT_EQ(again.status, 0) << c.name << ": " << again.out;
    }
}

// What prune cannot rewrite without changing what the crate does is left as
// written, said so, and not counted by check as something to prune.
TEST_F(PruneTest, LeavesWhatItCannotRewriteSafelyAndCheckCountsItNot) {
    // There is no expected text, since source is also what must be in the file afterwards. The
    // gates are settled at 1.70, as in the tables above; it is the place they stand in that keeps
    // them from being pruned.
    struct Case {
        const char* name;
        std::string source;
        // The reason as the user reads it. Both commands must give it in the same words, so this
        // one fragment is looked for in the output of prune and of check.
        const char* why;
    } cases[] = {
        {"the test harness first", "#[test]\n#[corvane::attr(since(1.50), ignore)]\nfn slow() {}\n",
         "`#[test]` above it acts on the item first"},
        {"derive first", "#[derive(Debug, Clone)]\n#[corvane::before(1.60)]\npub struct Old;\n",
         "`#[derive]` above it acts on the item first"},
        {"derive under cfg_attr first",
         "#[cfg_attr(all(), derive(Debug))]\n#[corvane::before(1.60)]\npub struct Old;\n",
         "`#[derive]` above it acts on the item first"},
        {"derive above nested, with a node no compiler keeps",
         "#[derive(Debug)]\n#[corvane::nested]\npub struct S {\n    #[corvane::before(1.60)]\n    a: u8,\n}\n",
         "`#[derive]` above `#[corvane::nested]` makes its impls from the item as written"},
        {"the input of stringify!", "const S: &str = stringify!(#[corvane::before(1.50)] fn x() {});\n",
         "it stands in the input of `stringify!`"},
        {"a cfg! in quote!", "fn f() { quote! { const C: bool = corvane::cfg!(since(1.50)); } }\n",
         "it stands in the input of `quote!`"},
        {"a macro's matcher", "macro_rules! m {\n    (#[corvane::since(1.50)] $i:item) => { $i };\n}\n",
         "it stands in a macro's matcher"},
        {"an item a macro's call fills in",
         "macro_rules! m {\n    ($(#[$a:meta])* $n:ident) => {\n        $(#[$a])*\n"
         "        #[corvane::attr(since(1.50), doc = \"x\")]\n        pub fn $n() {}\n    };\n}\n",
         "the item it stands on holds a `macro_rules!` metavariable"},
    };
    // Derive and test show why the place matters. An attribute macro above the gate runs first and
    // has already made something from the item, such as an impl for Old, when the gate is decided;
    // deleting the item would take that away as well.
    for (const Case& c : cases) {
        fs::path file = write("case.rs", c.source);
        // Run with --write, so that unchanged bytes mean prune declined to edit and not that it
        // was merely showing a diff.
        Outcome r = run({"prune", "--msrv", "1.70", "--write", file.string()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(read_file(file), c.source) << c.name;
        // The reason may come later in the line, after the selector and the verdict, so the start
        // of the note and the reason are looked for separately.
        EXPECT_NE(r.err.find("note: left as written: version gate"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        // The summary must not count the gate either. A user who sees the note and then a number
        // of gates to prune would run --write again and again to no effect.
        EXPECT_NE(r.err.find("corvane prune: nothing to prune\n"), std::string::npos) << c.name << ": " << r.err;
        // --deny-dead turns a gate to prune into an error with status 2. A project that uses it
        // would be stuck if it also refused gates that prune will not take out.
        Outcome checked = run({"check", "--msrv", "1.70", "--deny-dead", file.string()});
        EXPECT_EQ(checked.status, 0) << c.name << ": " << checked.err;
        // Here the reason has to follow the words before it directly, which is stricter than the
        // search in prune's output above.
        EXPECT_NE(checked.err.find("= note: `corvane prune` leaves it as written: " + std::string(c.why)),
                  std::string::npos)
            << c.name << ": " << checked.err;
        EXPECT_NE(checked.err.find("no gates to prune"), std::string::npos) << c.name << ": " << checked.err;
    }
}

// A run over several files is all or nothing: one that cannot be pruned stops the writing of the
// others, so a crate is not left half changed.
TEST_F(PruneTest, RefusesFilesItCannotUnderstandAndWritesNothing) {
    // On its own this file would be pruned, as since(1.50) is settled at 1.70. Finding it
    // unchanged therefore proves that the bad file beside it stopped the run.
    std::string good = "#[corvane::since(1.50)]\nfn a() {}\n";
    // The cases fail at different stages: text that cannot be split into tokens, a use whose
    // version is malformed, and a use that is well formed but whose result would not compile.
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"not Rust", "fn a() { \"open\n#[corvane::since(1.50)]\nfn b() {}\n",
         "error: unterminated double quote string"},
        {"a malformed use", "#[corvane::since(1.50)]\nfn a() {}\n#[corvane::since(1.5x)]\nfn b() {}\n",
         "it has uses that do not compile"},
        // Settled, the use would write `pub const const fn`.
        {"a const added to a const fn", "#[corvane::attr(since(1.58), const)]\npub const fn a() -> u32 { 42 }\n",
         "`const` already used earlier, remove this one"},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, so a file changed by mistake in one case
        // cannot make a later one fail or pass.
        fs::path bad = write("bad.rs", c.bytes), fine = write("fine.rs", good);
        // The folder is given and not the two files, so the command finds both by itself and has
        // to hold back the good one whatever order it reads them in.
        Outcome r = run({"prune", "--msrv", "1.70", "--write", scratch_.string()});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << c.name << ": " << r.err;
        // The bad file must stay whole too. In the second case its first use, since(1.50), could
        // be settled, but a file is not pruned in part.
        EXPECT_EQ(read_file(bad), c.bytes) << c.name;
        EXPECT_EQ(read_file(fine), good) << c.name;
    }
    // A path that does not exist gives the same status 2, and does so without --write: the refusal
    // is about reading the input, not only about writing.
    Outcome r = run({"prune", "--msrv", "1.70", (scratch_ / "missing.rs").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("couldn't read"), std::string::npos) << r.err;
}

// Counts the lines that begin with `prefix`.
std::size_t lines_starting(const std::string& text, const std::string& prefix) {
    // For the text error: x, note, error: y, each ended by a line feed, the starts are 0, 9 and
    // 14. The next would be 23, which is the size, so the loop ends with a count of 2.
    std::size_t n = 0;
    // at is the start of a line at each turn. The condition ends the loop after a final line feed
    // and skips an empty text, which also keeps at within the range that compare accepts.
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        // compare cuts the stretch at the end of the text, so a last line shorter than the prefix
        // is unequal and is not read past its end. The comparison adds 0 or 1.
        n += text.compare(at, prefix.size(), prefix) == 0;
        // Must come before the loop's step. On a last line without a line feed find gives npos,
        // and npos + 1 wraps round to 0, which would start the count again without end.
        if (text.find('\n', at) == std::string::npos) break;
    }
    return n;
}

// Three kinds of path in one run: a folder with one file that can be pruned and one that cannot,
// and a path that does not exist.
TEST_F(PruneTest, SaysWhatItCannotPruneInTheColoursAsked) {
    // The file has one settled gate and one malformed use. The first must not be counted or shown,
    // because the second rules out the whole file.
    write("bad.rs", "#[corvane::since(1.50)]\nfn a() {}\n#[corvane::since(1.5x)]\nfn b() {}\n");
    write("fine.rs", "#[corvane::since(1.50)]\nfn a() {}\n");
    // By convention NO_COLOR asks programs for plain output. One set in the developer's own
    // environment must not decide what this test sees.
    ScopedEnv no_color("NO_COLOR", nullptr);
    // The red form is bold, bright red, the word error and a reset. It ends there because the
    // colon and the message have a style of their own after the reset. A coloured line begins with
    // an escape, so it cannot match the plain prefix as well, and the two counts below swap
    // between 3 and 0.
    const std::string plain = "error: ", red = "\x1b[1m\x1b[91merror\x1b[0m";
    for (bool color : {false, true}) {
        // gone.rs is never written. It gives one of the three errors and bad.rs the other two,
        // which is why the summary speaks of 2 paths and not of 3.
        std::vector<std::string> args{"prune", "--msrv", "1.70", scratch_.string(), (scratch_ / "gone.rs").string()};
        // Added after the paths, so this also shows that an option may follow them.
        if (color) args.push_back("--color=always");
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        // The path that is not there, the malformed use, and the file left
        // as it is: each an error in the colours asked for.
        EXPECT_EQ(lines_starting(r.err, plain), color ? 0u : 3u) << r.err;
        EXPECT_EQ(lines_starting(r.err, red), color ? 3u : 0u) << r.err;
        // Only what can be pruned is counted, and --write is not offered.
        EXPECT_TRUE(r.err.ends_with("corvane prune: 1 gate in 1 file to prune; 2 paths cannot be pruned, and "
                                    "--write writes nothing until every one can\n"))
            << r.err;
        // The diff on standard output must leave bad.rs out altogether, since offering a change
        // that --write would refuse to make would mislead.
        EXPECT_EQ(r.out.find("bad.rs"), std::string::npos) << r.out;
    }
}

TEST_F(PruneTest, WritesInPlaceThroughLinksKeepingPermissions) {
    fs::path file = write("real.rs", "#[corvane::since(1.50)]\nfn a() {}\n");
    // Mode 640. A new file under the common umask 022 would get 644, so a rewrite that creates a
    // file and forgets to carry the mode over shows up below.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(file, scratch_ / "link.rs");
    // Named twice, once through the link: written once.
    Outcome r = run({"prune", "--msrv", "1.70", "--write", (scratch_ / "link.rs").string(), file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Writing to the path as given, by renaming a new file over it, would turn the link into a
    // regular file and leave real.rs unpruned. The link has to be resolved first.
    EXPECT_TRUE(fs::is_symlink(scratch_ / "link.rs"));
    EXPECT_EQ(read_file(file), "fn a() {}\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left beside it.
    std::size_t entries = 0;
    // A leftover is caught whether its name is hidden or not: a hidden one adds 100 and any other
    // adds 1, and either breaks the sum of 2 for real.rs and link.rs. The iterator itself leaves
    // out the dot and dot-dot entries.
    for (const fs::directory_entry& e : fs::directory_iterator(scratch_))
        entries += e.path().filename().string().starts_with(".") ? 100 : 1;
    EXPECT_EQ(entries, 2u);
}

TEST_F(PruneTest, TheDiffShowsOnlyTheLinesThatChange) {
    fs::path file = write("d.rs", "/// Doc.\n#[inline]\n#[corvane::attr(since(1.50), doc = \"more\")]\nfn a() {}\n");
    Outcome r = run({"prune", "--msrv", "1.70", file.string()});
    // One line goes and one comes, so the hunk counts 4 lines on both sides. The two lines between
    // the changes must appear once, as context, and not as removed and added again.
    EXPECT_EQ(r.status, 1) << r.err;
    // The path just as it was passed in, which is how both header lines must print it.
    std::string f = file.string();
    EXPECT_EQ(r.out,
              "--- " + f + "\n+++ " + f +
                  "\n@@ -1,4 +1,4 @@\n+#[doc = \"more\"]\n /// Doc.\n #[inline]\n-#[corvane::attr(since(1.50), doc = "
                  "\"more\")]\n fn a() {}\n");
}

// Changes on neighbouring lines are one change: their old lines, then their
// new ones, as git groups them. (Each `attr` puts its attribute first, as
// the macro does, so the second comes out on top.)
TEST_F(PruneTest, TheDiffGroupsChangesOnNeighbouringLines) {
    // Both gates hold at 1.70. Taking them in order, the first puts inline on top and the second
    // puts must_use above that, so the new lines stand in the reverse of the order written.
    fs::path file = write("g.rs", "#[corvane::attr(since(1.50), inline)]\n#[corvane::attr(since(1.50), must_use)]\n"
                                  "fn a() {}\n");
    Outcome r = run({"prune", "--msrv", "1.70", file.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string f = file.string();
    // Two lines out, two in and one of context make 3 on both sides. Pairing each old line with a
    // new one would give the same counts, so the order of the lines is what this text checks.
    EXPECT_EQ(r.out, "--- " + f + "\n+++ " + f +
                         "\n@@ -1,3 +1,3 @@\n-#[corvane::attr(since(1.50), inline)]\n-#[corvane::attr(since(1.50), "
                         "must_use)]\n+#[must_use]\n+#[inline]\n fn a() {}\n");
}

// In git diff's colours when asked: a reader of the diff sees it as git
// shows it; line breaks stay inside the colours, as git leaves them.
TEST_F(PruneTest, ColoursTheDiffAsGitDoesWhenAsked) {
    // Mixes the awkward endings: two lines in CRLF, one of which changes, and a last line with no
    // line break, for which a diff has to print its marker.
    fs::path file = write("d.rs", "fn a() {}\r\n#[corvane::attr(since(1.50), inline)]\r\nfn b() {}");
    std::string f = file.string();
    // The colours are asked for by option here, so a NO_COLOR from outside is kept out of the
    // test.
    ScopedEnv no_color("NO_COLOR", nullptr);
    // The option and its value as two arguments, where an earlier test joins them with an equals
    // sign. Both forms have to work.
    Outcome r = run({"prune", "--msrv", "1.70", "--color", "always", f});
    EXPECT_EQ(r.status, 1) << r.err;
    // Headers are bold, the hunk line cyan, removed lines red and added ones green, while context
    // has no colour. On a coloured line the carriage return comes before the reset and the line
    // feed after it, so a reset put in front of the carriage return would already fail the
    // comparison.
    EXPECT_EQ(r.out, "\x1b[1m--- " + f + "\x1b[m\n\x1b[1m+++ " + f +
                         "\x1b[m\n\x1b[36m@@ -1,3 +1,3 @@\x1b[m\n fn a() {}\r\n"
                         "\x1b[31m-#[corvane::attr(since(1.50), inline)]\r\x1b[m\n\x1b[32m+#[inline]\r\x1b[m\n"
                         " fn b() {}\n\\ No newline at end of file\n");
    // Plain otherwise, whatever the error stream is: the diff goes to
    // standard output, which here is no terminal.
    std::string plain = "--- " + f + "\n+++ " + f +
                        "\n@@ -1,3 +1,3 @@\n fn a() {}\r\n-#[corvane::attr(since(1.50), inline)]\r\n+#[inline]\r\n"
                        " fn b() {}\n\\ No newline at end of file\n";
    EXPECT_EQ(run({"prune", "--msrv", "1.70", "--color", "never", f}).out, plain);
    // No --color at all, so the command chooses for itself and still has to print the plain text.
    EXPECT_EQ(run({"prune", "--msrv", "1.70", f}, "", true).out, plain);
}

// Permission is a condition for the whole run, like the syntax of the files: one target that may
// not be replaced keeps the others from being written.
TEST_F(PruneTest, RefusesToReplaceAReadOnlyFileAndWritesNothing) {
    std::string bytes = "#[corvane::since(1.50)]\nfn a() {}\n";
    fs::path locked = write("locked.rs", bytes), open = write("open.rs", bytes);
    // Replacing a file by renaming a new one over it needs rights to the folder and not to the
    // file, so it could get past this mode. The command has to respect the file's own permissions.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
    Outcome r = run({"prune", "--msrv", "1.70", "--write", scratch_.string()});
    EXPECT_EQ(r.status, 2) << r.err;
    // The text stops after the colon because the system's reason follows there, and its words
    // differ between platforms.
    EXPECT_NE(r.err.find("error: couldn't write `" + locked.string() + "`: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(locked), bytes);
    // open.rs could have been written. Its unchanged bytes show that the trouble with locked.rs
    // was found before the first file was replaced, or undone.
    EXPECT_EQ(read_file(open), bytes);
    // The mode must come through as well, as a command that lifts the protection to try the write
    // would leave the file open to changes.
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
}

// In an edition-2015 crate the root's `extern crate` serves every module:
// it goes when no file names the crate any more, and stays while one does.
TEST_F(PruneTest, TakesOutTheExternCrateWithTheLastUseOfThePackage) {
    // A copy, since this test adds to a module and then writes. The copy makes the crate folder
    // itself, its parent being there from SetUp.
    fs::copy(here() / "fixtures/prune/edition2015", scratch_ / "crate", fs::copy_options::recursive);
    fs::path lib = scratch_ / "crate/src/lib.rs", buffer = scratch_ / "crate/src/buffer.rs";
    // Kept from before the runs, to compare the root file with after --write.
    std::string root = read_file(lib);
    // Only shows the diff. The files are as copied when the second run starts, so that the added
    // use is the one difference between the two.
    Outcome r = run({"prune", "--msrv", "auto", (scratch_ / "crate").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    // The blank line after the declaration goes with it, or the file would begin with an empty
    // line.
    EXPECT_NE(r.out.find("-extern crate corvane;\n-\n mod buffer;\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("corvane prune: 2 gates in 2 files to prune; --write prunes them\n"
                         "corvane prune: no use of corvane is left in these files"),
              std::string::npos)
        << r.err;

    // Another module still names the crate: the root keeps it.
    std::ofstream(buffer, std::ios::app) << "\n#[::corvane::since(1.80)]\npub fn later() {}\n";
    // Both gates of the first run can still be pruned. What has changed is that the crate's name
    // is used in buffer.rs, so the declaration in another file, lib.rs, has to stay.
    r = run({"prune", "--msrv", "auto", "--write", (scratch_ / "crate").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Equality with the saved text covers the declaration and the blank line after it, and rules
    // out any other edit to the root.
    EXPECT_EQ(read_file(lib), root);
    EXPECT_EQ(r.err.find("no use of corvane is left"), std::string::npos) << r.err;
    // Nor does the root alone, without the modules, give it up.
    r = run({"prune", "--msrv", "1.90", lib.string()});
    // Given one file, the command cannot know what the modules name, so it must not take the
    // declaration for unused. Status 0 and no diff show that it leaves it.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// No compiler older than corvane's own minimum builds a crate that uses it,
// so that is the minimum of a crate whose `rust-version` is older; a note
// says so once, and prune acts on it. A minimum given is taken as it is.
TEST_F(PruneTest, DecidesForTheReleasesThatBuildCorvaneAtLeast) {
    // The note names the manifest by its full path, so the expected text is built from the
    // fixtures folder the test stands in. The path is normalised because the comparison is on
    // text.
    std::string manifest = fs::absolute("prune/old_minimum/Cargo.toml").lexically_normal().string();
    std::string note = "note: `" + manifest +
                       "` has rust-version 1.56, but corvane needs rustc 1.63: gates are decided for 1.63 and later\n";
    Outcome r = run({"check", "--msrv", "auto", "prune/old_minimum"});
    EXPECT_EQ(r.status, 0) << r.err;
    // In check a blank line sets the note off from the warnings after it. The run of prune below
    // prints the same note, and there nothing is asked of what follows.
    EXPECT_TRUE(r.err.starts_with(note + "\n")) << r.err;
    // The note stands at position 0, so a search from 1 passes over it and finds a second one if
    // there is any.
    EXPECT_EQ(r.err.find(note, 1), std::string::npos) << r.err;
    // This verdict depends on the raised minimum. From 1.56 on, before(1.58) still holds for 1.56
    // and 1.57; from 1.63 on it holds for nothing.
    EXPECT_NE(r.err.find("warning: version gate `before(1.58)` never holds for rust-version 1.63\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("corvane check: 3 uses in 1 file, all well-formed, 2 gates to prune\n"), std::string::npos)
        << r.err;

    r = run({"prune", "--msrv", "auto", "prune/old_minimum"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("-#[corvane::before(1.58)]\n-pub fn describe(n: u32) -> String {\n"), std::string::npos)
        << r.out;
    // The leading space marks a line of context: before(1.65) still holds for 1.63 and 1.64, so it
    // is shown near the change but is not part of it.
    EXPECT_NE(r.out.find(" #[corvane::before(1.65)]\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.starts_with(note)) << r.err;

    // The chart has to start at the raised minimum as well. For before(1.65) that gives 1.63 to
    // 1.64, as the release named is itself left out.
    r = run({"matrix", "--msrv", "auto", "--to", "1.70", "prune/old_minimum"});
    EXPECT_NE(r.out.find("    stable: 1.63-1.64\n    rust-version 1.63: depends\n"), std::string::npos) << r.out;

    // Given by hand, 1.56 stands. before(1.58) now depends on the compiler, so the gates that were
    // dead under auto are no longer there to prune, and there is no note.
    r = run({"check", "--msrv", "1.56", "prune/old_minimum"});
    EXPECT_EQ(r.err.find("note: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no gates to prune"), std::string::npos) << r.err;
}

// The release the command takes corvane to need is the crate's own.
TEST_F(PruneTest, CorvanesMinimumIsTheCratesRustVersion) {
    manifest::Packages packages;
    minimum::Resolver resolver(std::nullopt, packages); // --msrv auto
    // Goes through the same lookup as a user's file would, from a source file to its manifest, and
    // does not read the number out of Cargo.toml itself.
    Expected<Release> own = resolver.for_file((here() / "../../src/lib.rs").lexically_normal().string());
    // An assertion that ends the test here, because the next line takes a value that is not there
    // when the lookup has failed.
    ASSERT_TRUE(own.ok()) << own.error().message;
    // Ties the constant to the manifest: whoever changes the crate's rust-version has to change
    // kCorvaneNeeds too, or gates would be decided for releases that cannot build the crate. Only
    // the minor number is compared.
    EXPECT_EQ(own.value().minor, minimum::kCorvaneNeeds);
}

TEST_F(PruneTest, TakesTheMinimumFromTheNearestManifest) {
    // The workspace's `[workspace.package]` through `rust-version.workspace`:
    // 1.65 settles `before(1.65)` but not `before(1.66)`.
    Outcome r = run({"prune", "--msrv", "auto", "prune/workspace/member/src/lib.rs"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Of five lines, the attribute, the function and the blank line after it go and two stay,
    // hence 5 and 2 in the hunk header. At a minimum of 1.65 before(1.65) is already false, while
    // before(1.66) still holds for 1.65 itself.
    EXPECT_EQ(r.out, "--- prune/workspace/member/src/lib.rs\n+++ prune/workspace/member/src/lib.rs\n"
                     "@@ -1,5 +1,2 @@\n-#[corvane::before(1.65)]\n-fn old() {}\n-\n #[corvane::before(1.66)]\n"
                     " fn older() {}\n");
    // `--msrv` alone is `--msrv auto`, before a path or at the end.
    EXPECT_EQ(run({"prune", "--msrv", "prune/workspace/member/src/lib.rs"}).out, r.out);
    // With no argument after it, the option has no value to take. In the line above a path
    // follows, and it must be read as a path and not refused as a version.
    EXPECT_EQ(run({"prune", "prune/workspace/member/src/lib.rs", "--msrv"}).out, r.out);

    // Serves both tables below: the arguments of a run, and a piece of what it must say on the
    // error stream.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"prune", "--msrv", "2.0", "prune/crate"},
         "`--msrv` takes a release like 1.70 or 1.70.2, or `auto`, not `2.0`"},
        {{"prune", "prune/crate"}, "`corvane prune` needs `--msrv VERSION|auto`"},
        {{"prune", "--msrv", "1.70", "--write=yes", "prune/crate"}, "`--write` takes no value"},
        {{"check", "--deny-dead", "prune/crate"}, "`--deny-dead` needs `--msrv VERSION|auto`"},
        {{"matrix", "--msrv", "1.x", "prune/crate"}, "`--msrv` takes a release"},
        {{"eval", "stable", "--msrv", "1.70"}, "`corvane eval` has no option `--msrv`"},
    };
    // Wrong arguments give status 3, apart from the 2 for bad input, so a script can tell a
    // mistake in its own call. The value 2.0 looks like a version and is refused as one, where a
    // path in its place would be left alone.
    for (const Case& c : cases) {
        Outcome bad = run(c.args);
        EXPECT_EQ(bad.status, 3) << c.says;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
    }
    // A package that cannot say a file's minimum is as one that cannot say
    // its edition: the file is not read, the others are, and nothing is
    // written.
    Case unread[] = {
        {{"prune", "--msrv", "auto", "prune/unset"}, "corvane prune: nothing to prune; 1 path cannot be pruned"},
        {{"prune", "--msrv", "auto", "--write", "prune/unset", "prune/crate"},
         "corvane prune: nothing written, as 1 path cannot be pruned\n"},
        {{"check", "--msrv", "auto", "prune/unset", "prune/crate"}, ", 1 file not read, "},
        {{"matrix", "--msrv", "auto", "prune/unset"}, "error: --msrv auto: `"},
    };
    // The second case passes --write with the fixtures themselves, not a copy. It relies on the
    // refusal: if the command ever wrote here, it would change prune/crate and break the other
    // tests that read it.
    for (const Case& c : unread) {
        Outcome bad = run(c.args);
        EXPECT_EQ(bad.status, 2) << c.says;
        // The message offers both ways out, a rust-version in the manifest or a minimum on the
        // command line, and has to be the same for the three commands.
        EXPECT_NE(bad.err.find("Cargo.toml` has no `rust-version`; add one, or give --msrv 1.70\n"), std::string::npos)
            << bad.err;
        // The summaries differ: prune says that nothing is pruned or written, check counts the
        // file as not read, and matrix gives just the error.
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
    }
    // The other package's uses are still checked.
    Outcome both = run({"check", "--msrv", "auto", "prune/unset", "prune/crate"});
    EXPECT_NE(both.err.find("version gate `before(1.70)` never holds for rust-version 1.70"), std::string::npos)
        << both.err;
}

// Three levels for the same crate: with a minimum its dead gates are warnings, with --deny-dead
// they are errors, and without a minimum they are not mentioned.
TEST_F(PruneTest, CheckWarnsOfDeadGatesAndDeniesThemWhenAsked) {
    Outcome r = run({"check", "--msrv", "auto", "prune/crate"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole error stream is compared, so the wording, the order and the summary are all fixed
    // by check_msrv.stderr.
    expect_file("check_msrv.stderr", r.err);
    Outcome denied = run({"check", "--msrv", "auto", "--deny-dead", "prune/crate"});
    // Status 2, as for other errors in the input. In the run above the same gates left the status
    // at 0.
    EXPECT_EQ(denied.status, 2);
    EXPECT_NE(denied.err.find("error: version gate `before(1.70)` never holds for rust-version 1.70\n"),
              std::string::npos)
        << denied.err;
    // Without the minimum, check is what it was.
    Outcome plain = run({"check", "prune/crate"});
    EXPECT_EQ(plain.status, 0);
    // No release is dead or alive without a minimum to measure by, so not even a note about
    // version gates may appear.
    EXPECT_EQ(plain.err.find("version gate"), std::string::npos) << plain.err;
}

TEST_F(PruneTest, MatrixStartsAtTheMinimumAndClassifies) {
    // One gate for each verdict at 1.70: since(1.61) is settled as true, before(1.66) as false,
    // and the pair in the middle depends.
    fs::path file = write("m.rs", "#[corvane::since(1.61)]\nfn a() {}\n#[corvane::all(since(1.70), before(1.80))]\n"
                                  "fn b() {}\n#[corvane::before(1.66)]\nfn c() {}\n");
    // --to sets where the chart ends and --msrv where it starts, so since(1.61) is charted from
    // 1.70 and not from 1.61.
    Outcome r = run({"matrix", "--msrv", "1.70", "--to", "1.90", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string f = file.string();
    // In the second gate since(1.70) is true from the minimum on, which leaves before(1.80) as the
    // simpler form. The chart ends at 1.79, the last release before the one named.
    EXPECT_EQ(r.out, f + ":1:1: #[corvane::since(1.61)]\n    stable: 1.70-1.90\n    rust-version 1.70: always holds\n" +
                         f + ":3:1: #[corvane::all(since(1.70), before(1.80))]\n    stable: 1.70-1.79\n" +
                         "    rust-version 1.70: depends; simpler: before(1.80)\n" + f +
                         ":5:1: #[corvane::before(1.66)]\n    stable: none\n    rust-version 1.70: never holds\n");
}

// The chart and the verdict under a minimum name the same compilers: a gate
// that never holds holds on no channel, and one that depends holds on one,
// near a beta branch as elsewhere.
TEST_F(PruneTest, MatrixAndTheVerdictAgreeOnTheNightliesAdmitted) {
    // Single nightlies and ranges of dates, spread over a few weeks. A date has to be matched to a
    // release before it can be compared with the minimum, and the chart and the verdict must do
    // that in the same way.
    const char* selectors[] = {"nightly(2025-01-04)", "nightly(2025-01-12)", "nightly(2024-12-01)",
                               "before(2025-01-05)",  "since(2025-01-03)",   "all(nightly, before(2025-01-01))"};
    for (const char* selector : selectors) {
        // The attr form takes a selector as its first argument, so all six can be put in the same
        // place, whatever their keyword.
        fs::path file = write("m.rs", std::string("#[corvane::attr(") + selector + ", inline)]\nfn a() {}\n");
        Outcome r = run({"matrix", "--msrv", "1.86", "--format", "json", file.string()});
        EXPECT_EQ(r.status, 0) << selector << ": " << r.err;
        // The verdict is read from the text of the JSON, without a parser, so the search relies on
        // there being no spaces after the colons.
        bool never = r.out.find("\"verdict\":\"never\"") != std::string::npos;
        // All four channels have to be none, and the search expects them side by side in this
        // order. A change in the order of the keys would make this false for each selector.
        bool none = r.out.find("\"stable\":\"none\",\"beta\":\"none\",\"nightly\":\"none\",\"dev\":\"none\"") !=
                    std::string::npos;
        // Asks for agreement and not for a given verdict, so it fails both ways: a gate said never
        // to hold that the chart shows on some channel, and an empty chart for a gate said to
        // depend.
        EXPECT_EQ(never, none) << selector << ": " << r.out;
    }
}

} // namespace
} // namespace corvane::cli::testing
