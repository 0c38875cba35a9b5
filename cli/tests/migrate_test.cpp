// `corvane migrate`: the build script read as tokens, the rewrite of one
// file, the dependency added to Cargo.toml, and the command run as a user
// runs it on a package.
#include <sys/stat.h>

#include <map>

#include "cli_testing.hpp"
#include "rewrite/build_script.hpp"
#include "rewrite/dependency.hpp"
#include "rewrite/migration.hpp"
#include "uses/source.hpp"

namespace corvane::cli::testing {
namespace {

namespace fs = std::filesystem;

// What a build script says: cfg → selector, and the cfgs left unread.
struct Said {
    // Keyed by cfg, so a second mapping for the same cfg would overwrite the first, and the
    // comparison does not depend on the order in which the script prints its cfgs.
    std::map<std::string, std::string> mappings;
    // Kept in the reader's order and without merging, so a cfg reported twice shows up as two
    // entries and fails a comparison with one.
    std::vector<std::string> unread;
};

// Lexes the text as an edition 2021 build.rs, has `build_script::read` work on the tokens, and
// copies the cfgs and selectors into strings that `Said` owns, so the result outlives the local
// arena.
Said read_script(const std::string& text) {
    host::Arena arena;
    auto lexed = Source::lex(arena, "build.rs", text, host::Edition::E2021);
    EXPECT_TRUE(lexed.ok());
    // EXPECT records the failure and goes on, and ASSERT cannot stand in a function that returns a
    // value, so this return is what keeps `lexed.value()` from being reached after a failed lex.
    if (!lexed.ok()) return {};
    build_script::Reading r = build_script::read(arena, lexed.value());
    Said s;
    for (const build_script::Mapping& m : r.mappings)
        s.mappings[m.cfg] = m.selector;
    for (const build_script::Unread& u : r.unread)
        s.unread.push_back(u.cfg);
    return s;
}

// serde's and semver's shape: the minor from `rustc --version`.
constexpr std::string_view kMinorFunction = R"(
fn rustc_minor_version() -> Option<u32> {
    let rustc = env::var_os("RUSTC")?;
    let output = Command::new(rustc).arg("--version").output().ok()?;
    let version = str::from_utf8(&output.stdout).ok()?;
    let mut pieces = version.split('.');
    if pieces.next() != Some("rustc 1") { return None; }
    pieces.next()?.parse().ok()
}
)";

std::string script(const std::string& main_body) {
    return "use std::env;\nfn main() {\n    let minor = match rustc_minor_version() {\n        Some(minor) => "
           "minor,\n        None => return,\n    };\n" +
           main_body + "\n}\n" + std::string(kMinorFunction);
}

// The minor is a whole number, which lets each comparison be said with `since` and `before` alone:
// `minor <= 35` is the same as `minor < 36` and gives `before(1.36)`, `minor > 35` gives
// `since(1.36)`, and `minor == 40` becomes the range from 1.40 up to but not including 1.41.
TEST(BuildScript, ReadsTheReleaseConditionsOfTheCommonShapes) {
    struct Case {
        // Rust statements for the inside of main, where `minor` is in scope. The raw strings keep
        // the quotes of `println!` as they are in a real script.
        std::string body;
        // The whole expected result. In an `else if` chain each later branch also carries the
        // negation of the earlier ones: after `minor < 30` and `minor < 36`, the final `else` is
        // left with `since(1.36)`, and not with a nested `not(…)`.
        std::map<std::string, std::string> mappings;
    } cases[] = {
        {R"(if minor < 36 { println!("cargo:rustc-cfg=no_foo"); })", {{"no_foo", "before(1.36)"}}},
        {R"(if minor >= 36 { println!("cargo::rustc-cfg=has_foo"); })", {{"has_foo", "since(1.36)"}}},
        {R"(if minor <= 35 { println!("cargo:rustc-cfg=no_foo"); })", {{"no_foo", "before(1.36)"}}},
        {R"(if minor > 35 { println!("cargo:rustc-cfg=has_foo"); })", {{"has_foo", "since(1.36)"}}},
        {R"(if 36 > minor { println!("cargo:rustc-cfg=no_foo"); })", {{"no_foo", "before(1.36)"}}},
        {R"(if minor == 40 { println!("cargo:rustc-cfg=only_40"); })", {{"only_40", "all(since(1.40), before(1.41))"}}},
        {R"(if minor >= 30 && minor < 36 { println!("cargo:rustc-cfg=between"); })",
         {{"between", "all(since(1.30), before(1.36))"}}},
        {R"(if minor < 30 || minor >= 40 { println!("cargo:rustc-cfg=outside"); })",
         {{"outside", "any(before(1.30), since(1.40))"}}},
        {R"(if !(minor < 36) { println!("cargo:rustc-cfg=has_foo"); })", {{"has_foo", "since(1.36)"}}},
        // Branches: else if, else, and what follows an early return.
        {R"(if minor < 30 { println!("cargo:rustc-cfg=a"); } else if minor < 36 { println!("cargo:rustc-cfg=b"); }
            else { println!("cargo:rustc-cfg=c"); })",
         {{"a", "before(1.30)"}, {"b", "all(since(1.30), before(1.36))"}, {"c", "since(1.36)"}}},
        {R"(if minor >= 30 { if minor < 36 { println!("cargo:rustc-cfg=nested"); } })",
         {{"nested", "all(since(1.30), before(1.36))"}}},
        {R"(if minor < 31 { return; } println!("cargo:rustc-cfg=past_31");)", {{"past_31", "since(1.31)"}}},
        // One cfg printed in two places: either condition.
        {R"(if minor < 20 { println!("cargo:rustc-cfg=x"); } if minor >= 50 { println!("cargo:rustc-cfg=x"); })",
         {{"x", "any(before(1.20), since(1.50))"}}},
        // match arms over the minor, the later ones less what the earlier took.
        {R"(match minor { 0..=29 => println!("cargo:rustc-cfg=old"), 30 | 31 => { println!("cargo:rustc-cfg=mid"); }
            _ => println!("cargo:rustc-cfg=new"), })",
         {{"old", "before(1.30)"}, {"mid", "all(since(1.30), before(1.32))"}, {"new", "since(1.32)"}}},
        {R"(match minor { ..36 => {} 36.. => println!("cargo:rustc-cfg=late") })", {{"late", "since(1.36)"}}},
        // A table of pairs, named or inline, either way round.
        {R"(const CFGS: &[(&str, u32)] = &[("no_a", 30), ("no_b", 36)];
            for &(cfg, needed) in CFGS { if minor < needed { println!("cargo:rustc-cfg={}", cfg); } })",
         {{"no_a", "before(1.30)"}, {"no_b", "before(1.36)"}}},
        {R"(for (needed, cfg) in [(40, "has_c")] { if minor >= needed { println!("cargo:rustc-cfg={cfg}"); } })",
         {{"has_c", "since(1.40)"}}},
        // A variable that holds a condition.
        {R"(let new_enough = minor >= 45; if new_enough { println!("cargo:rustc-cfg=has_d"); })",
         {{"has_d", "since(1.45)"}}},
    };
    // Each body is read in a script of its own, so the cfg names that several cases share, such as
    // `no_foo`, cannot run together.
    for (const Case& c : cases) {
        Said s = read_script(script(c.body));
        // Compares whole maps: a cfg too many fails just as a missing one does, and the selector
        // must match in its spelling, not just in its meaning.
        EXPECT_EQ(s.mappings, c.mappings) << c.body;
        // A cfg that was read must not be reported as unread as well.
        EXPECT_TRUE(s.unread.empty()) << c.body << ": " << (s.unread.empty() ? "" : s.unread[0]);
    }
}

// Here the condition is a search in the compiler's version text instead of a comparison of the
// minor. It has to be traced back through variables to the output of the `RUSTC` command, as a
// `contains("nightly")` on some other string would say nothing about the channel.
TEST(BuildScript, ReadsTheChannelFromTheCompilersOutput) {
    // Written out in full, without `script()`, because the test is about how the version text is
    // obtained. The same variable is used plain and negated, which must give `nightly` and
    // `not(nightly)`.
    Said s = read_script(R"(
use std::process::Command;
fn main() {
    let rustc = std::env::var("RUSTC").unwrap();
    let out = Command::new(rustc).arg("-vV").output().unwrap();
    let version = String::from_utf8(out.stdout).unwrap();
    let nightly = version.contains("nightly");
    if nightly { println!("cargo:rustc-cfg=nightly_build"); }
    if !nightly { println!("cargo:rustc-cfg=not_nightly"); }
}
)");
    EXPECT_EQ(s.mappings,
              (std::map<std::string, std::string>{{"nightly_build", "nightly"}, {"not_nightly", "not(nightly)"}}));
    // The same question asked through a helper: the condition in main is a call, and the answer is
    // the value of the last expression of a function defined below it. This one uses `--version`,
    // a lossy conversion and the text `-nightly`, where the first script used `-vV` and `nightly`.
    Said f = read_script(R"(
fn main() { if is_nightly() { println!("cargo:rustc-cfg=fast"); } }
fn is_nightly() -> bool {
    let v = std::process::Command::new(std::env::var("RUSTC").unwrap()).arg("--version").output().unwrap();
    String::from_utf8_lossy(&v.stdout).contains("-nightly")
}
)");
    // The helper's result is resolved all the way to the selector; a reader that stopped at the
    // call would report `fast` as unread.
    EXPECT_EQ(f.mappings, (std::map<std::string, std::string>{{"fast", "nightly"}}));
}

// A condition is mapped as a whole or not at all. In `cfg!(feature = "std") && minor >= 30` the
// second half is readable, but `since(1.30)` alone would switch the code on without the feature,
// so the cfg is left unread.
TEST(BuildScript, NamesWhatItCannotReadAndGuessesNothing) {
    struct Case {
        std::string body;
        // The one cfg expected in `unread`. `mixed` is printed in two places and one of them is
        // readable, yet it must appear here once and have no mapping, because `before(1.30)` would
        // leave out the cases where the probe succeeds.
        std::string unread;
    } cases[] = {
        // anyhow's compile probe, a feature check, ryu's target check.
        {R"(if compile_probe() { println!("cargo:rustc-cfg=backtrace"); })", "backtrace"},
        {R"(if cfg!(feature = "std") && minor >= 30 { println!("cargo:rustc-cfg=std_30"); })", "std_30"},
        {R"(let emscripten = env::var("TARGET").unwrap() == "asmjs";
            if minor >= 26 && !emscripten { println!("cargo:rustc-cfg=integer128"); })",
         "integer128"},
        {R"(if let Some(x) = probe() { println!("cargo:rustc-cfg=from_let"); })", "from_let"},
        {R"(println!("cargo:rustc-cfg=always_there");)", "always_there"},
        {R"(if minor < 30 { println!("cargo:rustc-cfg=mixed"); } if probe() { println!("cargo:rustc-cfg=mixed"); })",
         "mixed"},
        {R"(println!("cargo:rustc-cfg=key=\"value\"");)", "key=\"value\""},
        {R"(for name in names() { println!("cargo:rustc-cfg={}", name); })", ""},
    };
    for (const Case& c : cases) {
        Said s = read_script(script(c.body));
        // No part of a condition may leak into a mapping, since a wrong selector would silently
        // change which code is compiled.
        EXPECT_TRUE(s.mappings.empty()) << c.body << ": " << (s.mappings.empty() ? "" : s.mappings.begin()->first);
        // Compares with a list of exactly one entry, so neither silence nor a repeated report
        // passes.
        EXPECT_EQ(s.unread, std::vector<std::string>{c.unread}) << c.body;
    }
}

// The file with the migration's edits made, and the reasons of what it left.
struct Migrated {
    // The source after all edits, compared byte by byte with the expected text.
    std::string text;
    // The reason for each gate that was left as written, in the order `migrate` gives them; empty
    // when nothing was refused.
    std::vector<std::string> left;
};

// Does in memory what the command does with a file: lex, migrate, gather the edits, arrange them
// and apply them. Nothing is written to disk, so a case is just a pair of strings.
Migrated migrated(const std::string& text, const migration::Map& map) {
    host::Arena arena;
    auto lexed = Source::lex(arena, "lib.rs", text, host::Edition::E2021);
    EXPECT_TRUE(lexed.ok()) << text;
    if (!lexed.ok()) return {};
    migration::File f = migration::migrate(arena, lexed.value(), map);
    // The edits of all rewrites go into one list before they are arranged, because their positions
    // all refer to the same unedited text. Applying one rewrite before the next would shift the
    // offsets of those after it.
    std::vector<patch::Edit> edits;
    for (migration::Rewrite& r : f.rewrites)
        for (patch::Edit& e : r.edits)
            edits.push_back(e);
    // An empty optional means that the edits could not be arranged. The test is then marked as
    // failed, and the `value_or` below applies no edits, so the helper still returns a text
    // instead of reading an empty optional.
    std::optional<std::vector<patch::Edit>> arranged = patch::arrange(edits);
    EXPECT_TRUE(arranged) << text;
    Migrated m{patch::apply(text, arranged.value_or(std::vector<patch::Edit>{})), {}};
    for (const migration::Left& l : f.left)
        m.left.push_back(l.why);
    return m;
}

// One cfg for each direction of a release condition and one for the channel. Negation treats them
// differently: `no_foo` turns into `since(1.36)`, `has_bar` into `before(1.40)`, and `fast` has to
// be wrapped as `not(nightly)`.
const migration::Map kMap{{"no_foo", "before(1.36)"}, {"has_bar", "since(1.40)"}, {"fast", "nightly"}};

// A predicate made up of mapped cfgs becomes one gate. One that mixes them with others is split:
// from `all(unix, feature = "a", has_bar)` the plain `cfg` keeps `all(unix, feature = "a")` and
// the gate takes `since(1.40)`. Two attributes on one item mean "both", so this works for `all`
// alone; inside `cfg!` the parts can be joined with `||` and `&&`, so there `any` splits as well.
TEST(Migration, RewritesEachPositionTheMacrosReach) {
    struct Case {
        // The two texts differ in the rewritten attributes and nothing else: indentation, line
        // endings and whatever follows on the same line have to survive.
        std::string before, after;
    } cases[] = {
        {"#[cfg(no_foo)]\nfn f() {}\n", "#[corvane::before(1.36)]\nfn f() {}\n"},
        {"#[cfg(not(no_foo))]\nfn f() {}\n", "#[corvane::since(1.36)]\nfn f() {}\n"},
        {"#[cfg(not(fast))]\nfn f() {}\n", "#[corvane::not(nightly)]\nfn f() {}\n"},
        {"#[cfg(not(not(has_bar)))]\nfn f() {}\n", "#[corvane::since(1.40)]\nfn f() {}\n"},
        {"#[cfg(all(has_bar, not(fast)))]\nfn f() {}\n", "#[corvane::all(since(1.40), not(nightly))]\nfn f() {}\n"},
        {"#[cfg(any(no_foo, fast))] fn f() {}\n", "#[corvane::any(before(1.36), nightly)] fn f() {}\n"},
        {"impl S {\n    #[cfg(no_foo)]\n    fn f() {}\n}\n",
         "impl S {\n    #[corvane::before(1.36)]\n    fn f() {}\n}\n"},
        {"#[cfg_attr(no_foo, allow(deprecated), inline)]\nfn f() {}\n",
         "#[corvane::attr(before(1.36), allow(deprecated), inline)]\nfn f() {}\n"},
        {"fn f() -> bool { cfg!(no_foo) }\n", "fn f() -> bool { corvane::cfg!(before(1.36)) }\n"},
        {"fn f() -> bool { core::cfg!(not(has_bar)) }\n", "fn f() -> bool { corvane::cfg!(before(1.40)) }\n"},
        // Split: a cfg beside the gate, as the attribute stood.
        {"    #[cfg(all(feature = \"std\", not(no_foo)))]\n    fn f() {}\n",
         "    #[cfg(feature = \"std\")]\n    #[corvane::since(1.36)]\n    fn f() {}\n"},
        {"#[cfg(all(unix, feature = \"a\", has_bar))] fn f() {}\n",
         "#[cfg(all(unix, feature = \"a\"))]\n#[corvane::since(1.40)] fn f() {}\n"},
        {"fn f() {}  #[cfg(all(unix, has_bar))] fn g() {}\n",
         "fn f() {}  #[cfg(unix)] #[corvane::since(1.40)] fn g() {}\n"},
        {"#[cfg_attr(all(test, no_foo), ignore)]\nfn f() {}\n",
         "#[cfg_attr(test, corvane::attr(before(1.36), ignore))]\nfn f() {}\n"},
        {"fn f() -> bool { cfg!(any(unix, all(no_foo, not(windows)))) }\n",
         "fn f() -> bool { (cfg!(unix) || (corvane::cfg!(before(1.36)) && cfg!(not(windows)))) }\n"},
        // A derive or test above acts first: the gate goes above it.
        {"#[derive(Debug)]\n#[cfg(no_foo)]\nstruct S;\n", "#[corvane::before(1.36)]\n#[derive(Debug)]\nstruct S;\n"},
        {"#[test]\n#[cfg_attr(fast, ignore)]\nfn t() {}\n", "#[corvane::attr(nightly, ignore)]\n#[test]\nfn t() {}\n"},
        {"#[derive(Debug)]\n#[cfg(all(unix, no_foo))]\nstruct S;\n",
         "#[corvane::before(1.36)]\n#[derive(Debug)]\n#[cfg(unix)]\nstruct S;\n"},
        // Other cfgs, and a raw identifier, are not the build script's.
        {"#[cfg(unix)]\nfn f() {}\n#[cfg(r#no_foo)]\nfn g() {}\n",
         "#[cfg(unix)]\nfn f() {}\n#[cfg(r#no_foo)]\nfn g() {}\n"},
        // CRLF lines stay CRLF.
        {"#[cfg(all(unix, no_foo))]\r\nfn f() {}\r\n", "#[cfg(unix)]\r\n#[corvane::before(1.36)]\r\nfn f() {}\r\n"},
    };
    // All cases share the one map, so a cfg that it does not name, such as `unix`, also tests that
    // foreign cfgs pass through.
    for (const Case& c : cases) {
        Migrated m = migrated(c.before, kMap);
        EXPECT_EQ(m.text, c.after) << c.before;
        // Foreign cfgs are not reported either. `#[cfg(unix)]` and `#[cfg(r#no_foo)]` come back
        // unchanged without a reason, since a reason is owed for a migrated cfg that had to stay
        // and for nothing else.
        EXPECT_TRUE(m.left.empty()) << c.before << ": " << (m.left.empty() ? "" : m.left[0]);
    }
}

// Each source names a mapped cfg in a place or a combination that cannot be rewritten.
// `any(feature = "std", no_foo)`, for example, cannot become two attributes, because both would
// then have to hold where one was enough.
TEST(Migration, LeavesWhatTheMacrosCannotSayWithTheReason) {
    struct Case {
        // `why` is a piece of the reason and not the full sentence, so the wording around it can
        // change without breaking the case.
        std::string source, why;
    } cases[] = {
        {"#[cfg(any(feature = \"std\", no_foo))]\nfn f() {}\n", "only `all(…)` of the two kinds splits"},
        {"#[cfg(not(all(unix, no_foo)))]\nfn f() {}\n", "only `all(…)` of the two kinds splits"},
        {"#![cfg_attr(no_foo, allow(unused))]\n", "inner attribute"},
        {"#[cfg(no_foo)]\nmod old;\n", "out-of-line module"},
        {"macro_rules! m { () => { #[cfg(no_foo)] fn f() {} } }\n", "`macro_rules!` definition"},
        {"quote! { #[cfg(no_foo)] fn f() {} }\n", "input of `quote!`"},
        {"#[cfg(no_foo)]\nmacro_rules! m { () => {} }\n", "stands on a `macro_rules!`"},
        // An operand inside a statement: rustc refuses the attribute there on
        // stable, and `nested` finds no node it could keep or remove.
        {"fn f() -> u8 {\n    let a = #[cfg(no_foo)] 1;\n    a\n}\n", "cannot tell what it is written on"},
    };
    for (const Case& c : cases) {
        Migrated m = migrated(c.source, kMap);
        // A refusal leaves no partial edit behind: the text is the same to the last byte.
        EXPECT_EQ(m.text, c.source);
        // ASSERT rather than EXPECT, because the next check reads `m.left[0]`. A failure here ends
        // the whole test, so the cases after it do not run.
        ASSERT_EQ(m.left.size(), 1u) << c.source;
        EXPECT_NE(m.left[0].find(c.why), std::string::npos) << c.source << ": " << m.left[0];
    }
}

// Rust expands attribute macros on items, but not on fields, variants, match arms or parameters. A
// gate in such a place needs `#[corvane::nested]` on the item around it, which then handles the
// gates within. The innermost such item gets it: for a `let` in a method that is the method and
// not the `impl`, and for a function in a `mod` it is the function.
TEST(Migration, PutsNestedOnTheItemAroundAGateInsideIt) {
    struct Case {
        // In the case of `mod m`, the parameter `b` and the argument `b` each have a gate, but `f`
        // gets a single `nested`. Where an outer item already has it, as the `impl S` that starts
        // with `#[corvane::nested]` does, the method inside gets none of its own.
        std::string before, after;
    } cases[] = {
        {"#[derive(Debug)]\npub struct S {\n    #[cfg(no_foo)]\n    x: u32,\n    #[cfg(not(no_foo))]\n    y: u32,\n}\n",
         "#[corvane::nested]\n#[derive(Debug)]\npub struct S {\n    #[corvane::before(1.36)]\n    x: u32,\n"
         "    #[corvane::since(1.36)]\n    y: u32,\n}\n"},
        {"impl S {\n    pub fn f(&self) -> u8 {\n        #[cfg(no_foo)]\n        let x = 1;\n        x\n    }\n}\n",
         "impl S {\n    #[corvane::nested]\n    pub fn f(&self) -> u8 {\n        #[corvane::before(1.36)]\n"
         "        let x = 1;\n        x\n    }\n}\n"},
        {"fn f(x: u8) {\n    match x {\n        #[cfg_attr(fast, allow(unused))]\n        0 => {}\n        _ => {}\n   "
         " }\n}\n",
         "#[corvane::nested]\nfn f(x: u8) {\n    match x {\n        #[corvane::attr(nightly, allow(unused))]\n"
         "        0 => {}\n        _ => {}\n    }\n}\n"},
        {"fn f(x: u8) { match x { #[cfg(no_foo)] 0 => {} _ => {} } }\n",
         "#[corvane::nested]\nfn f(x: u8) { match x { #[corvane::before(1.36)] 0 => {} _ => {} } }\n"},
        {"#[corvane::nested]\nimpl S {\n    fn f() {\n        #[cfg(no_foo)]\n        let x = 1;\n    }\n}\n",
         "#[corvane::nested]\nimpl S {\n    fn f() {\n        #[corvane::before(1.36)]\n        let x = 1;\n    "
         "}\n}\n"},
        {"#[test]\nfn t() {\n    #[cfg(fast)]\n    let x = 1;\n}\n",
         "#[corvane::nested]\n#[test]\nfn t() {\n    #[corvane::nightly]\n    let x = 1;\n}\n"},
        // One outer attribute for all the gates of an item.
        {"mod m {\n    pub fn f(a: u8, #[cfg(no_foo)] b: u8) {\n        g(a, #[cfg(has_bar)] b);\n    }\n}\n",
         "mod m {\n    #[corvane::nested]\n    pub fn f(a: u8, #[corvane::before(1.36)] b: u8) {\n"
         "        g(a, #[corvane::since(1.40)] b);\n    }\n}\n"},
        // A function without a body takes it too.
        {"extern \"C\" {\n    fn f(#[cfg(no_foo)] x: u8);\n}\n",
         "extern \"C\" {\n    #[corvane::nested]\n    fn f(#[corvane::before(1.36)] x: u8);\n}\n"},
        // Already there, and an item whose own gate is rewritten too.
        {"#[corvane::nested]\nenum E {\n    #[cfg(has_bar)]\n    A,\n}\n",
         "#[corvane::nested]\nenum E {\n    #[corvane::since(1.40)]\n    A,\n}\n"},
        {"#[cfg(no_foo)]\nstruct T {\n    #[cfg(all(unix, has_bar))]\n    a: u8,\n}\n",
         "#[corvane::before(1.36)]\n#[corvane::nested]\nstruct T {\n    #[cfg(unix)]\n    #[corvane::since(1.40)]\n"
         "    a: u8,\n}\n"},
    };
    for (const Case& c : cases) {
        Migrated m = migrated(c.before, kMap);
        // The order of the attributes is part of what is checked: `nested` goes above a `derive`
        // or `test`, so that those see the item after its gates are settled, but below the item's
        // own rewritten gate, as for `struct T`.
        EXPECT_EQ(m.text, c.after) << c.before;
        EXPECT_TRUE(m.left.empty()) << c.before << ": " << (m.left.empty() ? "" : m.left[0]);
    }
}

// Works on the selector's text. `before` and `since` of the same release are exact opposites and
// swap, an outer `not(…)` is taken off, and anything else is wrapped in one.
TEST(Migration, NegatesASelectorInOneStep) {
    EXPECT_EQ(migration::negated("before(1.36)"), "since(1.36)");
    EXPECT_EQ(migration::negated("since(1.36)"), "before(1.36)");
    EXPECT_EQ(migration::negated("not(nightly)"), "nightly");
    EXPECT_EQ(migration::negated("nightly"), "not(nightly)");
    // A combination is wrapped as it is; the negation is not pushed down into its parts.
    EXPECT_EQ(migration::negated("all(since(1.30), before(1.36))"), "not(all(since(1.30), before(1.36)))");
    // The trailing space means the text does not end with the parenthesis that closes `not(`, so
    // it is not taken for a plain negation and gets wrapped.
    EXPECT_EQ(migration::negated("not(a) "), "not(not(a) )");
    // This starts with `not(` and ends with `)`, but the first parenthesis closes after `x`.
    // Stripping both ends would leave the unbalanced `x)(y`, so the match has to be followed and
    // not guessed from the two ends.
    EXPECT_EQ(migration::negated("not(x)(y)"), "not(not(x)(y))");
}

// The new line goes directly below the `[dependencies]` header, ahead of what is already there.
// Without that table, a blank line and a new table are added at the end, and a last line without a
// line ending is given one first. The added lines take the file's own ending, so a CRLF manifest
// stays CRLF throughout.
TEST(Dependency, AddsCorvaneKeepingEveryOtherByte) {
    struct Case {
        // The second case combines a byte order mark, CRLF, spaces inside the header's brackets
        // and a comment after it; the header must still be recognised and the line put after the
        // comment.
        std::string before, after;
    } cases[] = {
        {"[package]\nname = \"a\"\n\n[dependencies]\nlibc = \"0.2\"\n",
         "[package]\nname = \"a\"\n\n[dependencies]\ncorvane = \"0.1\"\nlibc = \"0.2\"\n"},
        {"\xEF\xBB\xBF[package]\r\nname = \"a\"\r\n\r\n[ dependencies ] # ours\r\n",
         "\xEF\xBB\xBF[package]\r\nname = \"a\"\r\n\r\n[ dependencies ] # ours\r\ncorvane = \"0.1\"\r\n"},
        {"[package]\nname = \"a\"\n", "[package]\nname = \"a\"\n\n[dependencies]\ncorvane = \"0.1\"\n"},
        {"[package]\r\nname = \"a\"", "[package]\r\nname = \"a\"\r\n\r\n[dependencies]\r\ncorvane = \"0.1\"\r\n"},
        {"[package]\nname = \"a\"\n[dependencies]", "[package]\nname = \"a\"\n[dependencies]\ncorvane = \"0.1\"\n"},
        // Only [dependencies] counts: a dev-dependency does not build the library.
        {"[dev-dependencies]\ncorvane = \"0.1\"\n[dependencies]\n",
         "[dev-dependencies]\ncorvane = \"0.1\"\n[dependencies]\ncorvane = \"0.1\"\n"},
    };
    for (const Case& c : cases) {
        std::optional<patch::Edit> e = dependency::add_corvane(c.before);
        // ASSERT, as the edit is dereferenced on the next line.
        ASSERT_TRUE(e) << c.before;
        EXPECT_EQ(patch::apply(c.before, {*e}), c.after) << c.before;
    }
    // Four ways in TOML to say that the dependency is there: a plain key, a quoted key, a dotted
    // key and a table of its own. Missing any of them would add a second `corvane` key, which
    // makes the manifest invalid.
    for (std::string has :
         {"[dependencies]\ncorvane = \"0.1\"\n", "[dependencies]\n\"corvane\" = { path = \"..\" }\n",
          "[dependencies]\ncorvane.workspace = true\n", "[dependencies.corvane]\nversion = \"0.1\"\n"})
        EXPECT_FALSE(dependency::add_corvane(has)) << has;
}

// A package to migrate, in a scratch folder of its own.
class MigrateTest : public ::testing::Test {
protected:
    // The command looks for Cargo.toml and build.rs from the current folder, so the package is
    // written first and then entered. The old folder is saved before anything else, as TearDown
    // has to go back to it.
    void SetUp() override {
        saved_ = fs::current_path();
        // The folder is named after the running test, which keeps the packages of different tests
        // apart.
        dir_ = scratch(std::string("migrate-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        write_file(dir_ / "Cargo.toml", "[package]\nname = \"p\"\nversion = \"0.1.0\"\nedition = \"2018\"\n");
        write_file(dir_ / "build.rs", script(R"(    if minor < 36 {
        println!("cargo:rustc-cfg=no_foo");
    }
    if compile_probe() {
        println!("cargo:rustc-cfg=probed");
    })"));
        fs::current_path(dir_);
    }
    // Leaves the folder before removing it, so the process never stands in a deleted folder and
    // the next test can ask for its current path.
    void TearDown() override {
        fs::current_path(saved_);
        std::error_code ec;
        // The overload with an error code does not throw, so leftovers that cannot be removed do
        // not fail a test that has passed.
        fs::remove_all(dir_, ec);
    }

    // The package's root, for the test bodies, which build paths from it while the command itself
    // is given relative ones.
    fs::path dir_;

private:
    // The folder the test program was in before SetUp changed it, which holds for the whole
    // process and not just for the fixture.
    fs::path saved_;
};

constexpr std::string_view kLib = "#[cfg(no_foo)]\nfn old() {}\n\n#[cfg(not(no_foo))]\nfn new() {}\n";

// Without `--write` the command is a dry run: the diff goes to standard output, the explanations
// go to standard error, and status 1 says that there is something to migrate.
TEST_F(MigrateTest, ShowsTheMappingAndTheDiffAndChangesNothing) {
    write_file(dir_ / "src/lib.rs", std::string(kLib));
    std::string script_before = read_file(dir_ / "build.rs");
    Outcome r = run({"migrate"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("corvane migrate: `no_foo` is `before(1.36)`, from build.rs:8: "
                         "println!(\"cargo:rustc-cfg=no_foo\");\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("`probed` is left alone, from build.rs:11"), std::string::npos) << r.err;
    // Compares all of standard output, so a note that strayed into it would break the patch and
    // the test. The manifest has four lines; its hunk takes the last three as context and adds
    // three, hence `-2,3 +2,6`.
    EXPECT_EQ(r.out, "--- src/lib.rs\n+++ src/lib.rs\n@@ -1,5 +1,5 @@\n-#[cfg(no_foo)]\n+#[corvane::before(1.36)]\n"
                     " fn old() {}\n \n-#[cfg(not(no_foo))]\n+#[corvane::since(1.36)]\n fn new() {}\n"
                     "--- Cargo.toml\n+++ Cargo.toml\n@@ -2,3 +2,6 @@\n name = \"p\"\n version = \"0.1.0\"\n"
                     " edition = \"2018\"\n+\n+[dependencies]\n+corvane = \"0.1\"\n");
    // The probe it could not read still needs the script; the cfg it migrated does not.
    EXPECT_NE(r.err.find("no file read names the cfgs of these lines of build.rs:\n  build.rs:8: "), std::string::npos)
        << r.err;
    // The closing remark that nothing in the script is needed must be absent while the line for
    // `probed` remains.
    EXPECT_EQ(r.err.find("is needed any more"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir_ / "src/lib.rs"), kLib);
    // The script is never edited, even where its lines are reported as no longer needed; removing
    // them is left to the user.
    EXPECT_EQ(read_file(dir_ / "build.rs"), script_before);
}

TEST_F(MigrateTest, WritesTheFilesAndTheDependencyAndThenFindsNothing) {
    // Replaces the fixture's script by one without the probe, so that its one cfg is migrated
    // completely and the remark that nothing in it is needed can appear.
    write_file(dir_ / "build.rs", script("    if minor < 36 {\n        println!(\"cargo:rustc-cfg=no_foo\");\n    }"));
    write_file(dir_ / "src/lib.rs", "\xEF\xBB\xBF#[cfg(no_foo)]\r\nfn old() {}\r\n");
    Outcome r = run({"migrate", "--write"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The byte order mark and the CRLF endings must survive reading, editing and writing.
    EXPECT_EQ(read_file(dir_ / "src/lib.rs"), "\xEF\xBB\xBF#[corvane::before(1.36)]\r\nfn old() {}\r\n");
    EXPECT_EQ(
        read_file(dir_ / "Cargo.toml"),
        "[package]\nname = \"p\"\nversion = \"0.1.0\"\nedition = \"2018\"\n\n[dependencies]\ncorvane = \"0.1\"\n");
    EXPECT_NE(r.err.find("nothing in build.rs is needed any more"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("corvane migrate: made 1 rewrite in 1 file; added `corvane = \"0.1\"`"), std::string::npos)
        << r.err;
    // A second run on the result must be quiet: the gate no longer names `no_foo` and the manifest
    // already has the dependency, so there is no diff and the status is 0 instead of 1.
    Outcome again = run({"migrate"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("nothing to migrate"), std::string::npos) << again.err;
}

// `--cfg` does two things here: it supplies `probed`, which the script leaves unread, and it
// overrides `no_foo`, which the script would give as `before(1.36)`. The override is reported
// together with the script's own answer.
TEST_F(MigrateTest, TakesACfgFromTheCommandLine) {
    write_file(dir_ / "src/lib.rs", "#[cfg(probed)]\nfn f() {}\n#[cfg(no_foo)]\nfn g() {}\n");
    // Both spellings of the option are used. In `--cfg=no_foo=before(1.40)` the first `=` ends the
    // option's name and the second separates the cfg from its selector.
    Outcome r = run({"migrate", "--cfg", "probed=nightly", "--cfg=no_foo=before(1.40)", "src"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("+#[corvane::nightly]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+#[corvane::before(1.40)]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("`no_foo` is `before(1.40)` (--cfg; the build script says `before(1.36)`)"), std::string::npos)
        << r.err;
    Outcome bad = run({"migrate", "--cfg", "x=since(1.x)"});
    // A malformed selector is a usage error with status 3, apart from the 2 that the tests below
    // expect for files that cannot be read as Rust or written.
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("`--cfg` takes a selector after `=`"), std::string::npos) << bad.err;
}

// One JSON object per line. A rewrite has `selector` and `result` and a null `level`; a gate left
// as written has it the other way round, with the reason as its message. The manifest's change
// gets no record.
TEST_F(MigrateTest, GivesARecordPerRewriteInJson) {
    write_file(dir_ / "src/lib.rs", std::string(kLib) + "#[cfg(any(unix, no_foo))]\nfn either() {}\n");
    Outcome r = run({"migrate", "--format", "json"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Offsets count bytes from 0 and the end is exclusive, while lines and columns count from 1.
    // `#[cfg(no_foo)]` has 14 bytes, so it spans 0 to 14 and ends at column 15; the attribute
    // added after the 60 bytes of `kLib` spans 60 to 85.
    EXPECT_EQ(r.out,
              "{\"file\":\"src/lib.rs\",\"line\":1,\"column\":1,\"span\":{\"begin\":0,\"end\":14,\"end_line\":1,"
              "\"end_column\":15},\"level\":null,\"message\":null,\"selector\":\"before(1.36)\",\"result\":{\"before\":"
              "\"#[cfg(no_foo)]\",\"after\":\"#[corvane::before(1.36)]\",\"cfgs\":[\"no_foo\"]}}\n"
              "{\"file\":\"src/lib.rs\",\"line\":4,\"column\":1,\"span\":{\"begin\":28,\"end\":47,\"end_line\":4,"
              "\"end_column\":20},\"level\":null,\"message\":null,\"selector\":\"since(1.36)\",\"result\":{\"before\":"
              "\"#[cfg(not(no_foo))]\",\"after\":\"#[corvane::since(1.36)]\",\"cfgs\":[\"no_foo\"]}}\n"
              "{\"file\":\"src/lib.rs\",\"line\":6,\"column\":1,\"span\":{\"begin\":60,\"end\":85,\"end_line\":6,"
              "\"end_column\":26},\"level\":\"note\",\"message\":\"left as written: its predicate joins a release cfg "
              "with another cfg in a way that no `cfg` beside a corvane gate says (only `all(…)` of the two kinds "
              "splits)\",\"selector\":null,\"result\":null}\n");
}

TEST_F(MigrateTest, WritesNothingWhenAFileMayNotBeWritten) {
    write_file(dir_ / "src/lib.rs", std::string(kLib));
    write_file(dir_ / "src/other.rs", std::string(kLib));
    // Takes away the write permission of everyone. On POSIX, removing a file depends on the
    // permissions of its folder, so TearDown can still clean up.
    fs::permissions(dir_ / "src/other.rs", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::string manifest = read_file(dir_ / "Cargo.toml");
    Outcome r = run({"migrate", "--write"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("couldn't write `src/other.rs`"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("corvane migrate: nothing written, as 1 file may not be written"), std::string::npos) << r.err;
    // This file could have been written, and so could the manifest; both must be as they were.
    EXPECT_EQ(read_file(dir_ / "src/lib.rs"), kLib);
    EXPECT_EQ(read_file(dir_ / "Cargo.toml"), manifest);
}

TEST_F(MigrateTest, ReadsTheBuildScriptTheManifestNamesAndNeverMigratesIt) {
    // The attribute added at the end would be rewritten in any ordinary source file, so a diff for
    // the script would show that it was taken for one.
    std::string script_text = read_file(dir_ / "build.rs") + "#[cfg(no_foo)]\nfn unused() {}\n";
    // With the default script gone, the mapping can come from nowhere but the path in the
    // manifest's `build` key.
    fs::remove(dir_ / "build.rs");
    write_file(dir_ / "tools/probe.rs", script_text);
    write_file(dir_ / "Cargo.toml", "[package]\nname = \"p\"\nbuild = \"tools/probe.rs\"\n");
    write_file(dir_ / "src/lib.rs", std::string(kLib));
    // Named as a path, the script is still the script: read, not rewritten.
    Outcome r = run({"migrate", "src", "tools/probe.rs"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("`no_foo` is `before(1.36)`, from tools/probe.rs:8:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("--- tools/probe.rs"), std::string::npos) << r.out;
    // `build = false` turns the build script off. tools/probe.rs is still on disk, but it must not
    // be read, and with no `--cfg` either there is nothing to migrate by, which counts as success.
    write_file(dir_ / "Cargo.toml", "[package]\nname = \"p\"\nbuild = false\n");
    Outcome none = run({"migrate"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.err.find("has no build script, and no --cfg says which cfgs to migrate"), std::string::npos)
        << none.err;
}

TEST_F(MigrateTest, NamesALineUnusedOnlyWhenEveryCfgItPrintsIs) {
    write_file(dir_ / "build.rs", script(R"x(    for &(cfg, fixed) in &[("no_a", 30), ("no_b", 40)] {
        if minor < fixed {
            println!("cargo:rustc-cfg={}", cfg);
        }
    }
    println!("cargo:rustc-check-cfg=cfg(no_a)");
    println!("cargo:rustc-check-cfg=cfg(no_b)");)x"));
    // `no_b` stays in an inner attribute: the table's print line is needed.
    write_file(dir_ / "src/lib.rs", "#![cfg_attr(no_b, allow(unused))]\n#[cfg(no_a)]\nfn f() {}\n");
    Outcome r = run({"migrate"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("no file read names the cfgs of these lines of build.rs:\n  build.rs:12: "
                         "println!(\"cargo:rustc-check-cfg=cfg(no_a)\");\ncorvane migrate: "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("is needed any more"), std::string::npos) << r.err;
}

// Without a readable script the mappings are unknown, so even `--write` stops with an error
// instead of carrying on as if the script had set no cfgs.
TEST_F(MigrateTest, RefusesABuildScriptItCannotLex) {
    write_file(dir_ / "src/lib.rs", std::string(kLib));
    write_file(dir_ / "build.rs", "fn main() { \"open }\n");
    Outcome r = run({"migrate", "--write"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("build.rs"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir_ / "src/lib.rs"), kLib);
}

// The same rule as for files that may not be written: one file that does not lex holds back the
// changes to all the others, even though src/lib.rs could be migrated by itself.
TEST_F(MigrateTest, MigratesNothingWhenAFileDoesNotLex) {
    write_file(dir_ / "src/lib.rs", std::string(kLib));
    write_file(dir_ / "src/broken.rs", "fn f() { \"unterminated }\n");
    Outcome r = run({"migrate", "--write"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("nothing written, as 1 path cannot be migrated"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir_ / "src/lib.rs"), kLib);
}

} // namespace
} // namespace corvane::cli::testing
