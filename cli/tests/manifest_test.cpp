// The minimum and the edition of a file's package, read as cargo reads them,
// on small trees of manifests. Each case also says what cargo answers
// (`cargo metadata`): where cargo is on PATH, the test asks it too, so the
// table cannot drift from cargo's own reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/settling.hpp"
#include "cli_testing.hpp"
#include "project/edition.hpp"
#include "project/facts.hpp"
#include "project/minimum.hpp"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// `path` is relative to the case's own folder. `text` reaches the disk byte for byte, so a row can
// hold CRLF or bytes that are not UTF-8.
struct File {
    std::string path;
    std::string text;
};

// What cargo says of a package: its `rust_version` and `edition`, or that it
// refuses the manifest.
struct Cargo {
    std::string rust_version; // "" for none; "refused"
    std::string edition;
};

// One tree of files and the answers expected for one package in it. write_case reads just `name`
// and `files`, so tests that have their own expectations leave the rest empty.
struct Case {
    std::string name;
    std::vector<File> files;
    // Its last part must be the package's `name` too, since cargo's answer is looked up by it:
    // `ws/crates/old` is looked up as `old`.
    std::string package; // the folder of the package asked about
    // On success it must equal the release as corvane prints it; on failure it need just occur in
    // the message. It can differ from cargo's spelling: `rust-version = "1"` is `1.0` here and `1`
    // for cargo.
    std::string minimum; // corvane's, or a part of its failure
    // Compared where cargo accepts the manifest; in a row that cargo refuses it is not looked at,
    // be it empty or `2015`.
    std::string edition; // corvane's
    Cargo cargo;
};

// Builds the deep nestings: 80 times `{a=`, then `1`, then 80 times `}` is a value 80 inline
// tables deep, the deepest that a row expects to be read.
std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t n = 0; n < times; ++n)
        out += text;
    return out;
}

std::string package(const std::string& name, const std::string& more) {
    return "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n" + more;
}

// A row whose manifests give no edition expects 2015, cargo's default. In `not Rust 1` the two
// readers part: cargo takes `2.0` as written, while corvane fails on the minimum and still reads
// the edition. The workspace rows turn on who claims the package: `exclude` loses to a member
// listed by its path but beats a glob, and `package.workspace` goes before a root in a folder
// above, which gives 1.63 there and not 1.70.
const Case kCases[] = {
    {"a release",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\nedition = \"2018\"\n")}},
     "p",
     "1.70",
     "2018",
     {"1.70", "2018"}},
    {"a patch",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70.2\"\n")}},
     "p",
     "1.70.2",
     "2015",
     {"1.70.2", "2015"}},
    {"a major alone", {{"p/Cargo.toml", package("p", "rust-version = \"1\"\n")}}, "p", "1.0", "2015", {"1", "2015"}},
    {"blanks around",
     {{"p/Cargo.toml", package("p", "rust-version = \" 1.70 \"\n")}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    {"a leading zero",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.065\"\n")}},
     "p",
     "is not a version like \"1.32\"",
     "",
     {"refused", ""}},
    {"a pre-release",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70.0-beta\"\n")}},
     "p",
     "is not a version like \"1.32\"",
     "",
     {"refused", ""}},
    {"not Rust 1",
     {{"p/Cargo.toml", package("p", "rust-version = \"2.0\"\n")}},
     "p",
     "is not a release of Rust 1",
     "2015",
     {"2.0", "2015"}},
    {"none", {{"p/Cargo.toml", package("p", "")}}, "p", "has no `rust-version`", "2015", {"", "2015"}},
    {"the nearest manifest",
     {{"outer/Cargo.toml", package("outer", "rust-version = \"1.60\"\n")},
      {"outer/inner/Cargo.toml", package("inner", "rust-version = \"1.70\"\nedition = \"2021\"\n")}},
     "outer/inner",
     "1.70",
     "2021",
     {"1.70", "2021"}},
    {"from the workspace",
     {{"ws/Cargo.toml",
       "[workspace]\nmembers = [\n    # the one member\n    \"p\",\n]\n\n[workspace.package]\nrust-version = "
       "\"1.70\"\nedition = \"2018\"\n"},
      {"ws/p/Cargo.toml", package("p", "rust-version.workspace = true\nedition = { workspace = true }\n")}},
     "ws/p",
     "1.70",
     "2018",
     {"1.70", "2018"}},
    {"the root package",
     {{"ws/Cargo.toml", package("ws", "rust-version.workspace = true\n\n[workspace]\n\n[workspace.package]\n"
                                      "rust-version = \"1.66\"\n")}},
     "ws",
     "1.66",
     "2015",
     {"1.66", "2015"}},
    {"package.workspace names the root",
     {{"root/Cargo.toml", "[workspace]\nmembers = [\"p\"]\n\n[workspace.package]\nrust-version = \"1.70\"\n"},
      {"root/other/Cargo.toml", "[workspace]\nmembers = [\"../p\"]\n\n[workspace.package]\nrust-version = \"1.63\"\n"},
      {"root/p/Cargo.toml", package("p", "workspace = \"../other\"\n# over lines, as TOML 1.1 and cargo "
                                         "allow\nrust-version = {\n    workspace = true,\n}\n")}},
     "root/p",
     "1.63",
     "2015",
     {"1.63", "2015"}},
    {"excluded from the workspace",
     {{"ws/Cargo.toml", "[workspace]\nexclude = [\"p\"]\n\n[workspace.package]\nrust-version = \"1.70\"\n"},
      {"ws/p/Cargo.toml", package("p", "rust-version.workspace = true\n")}},
     "ws/p",
     "no workspace above it claims it",
     "2015",
     {"refused", ""}},
    {"a member wins over exclude",
     {{"ws/Cargo.toml", "[workspace]\nmembers = [\"p\"]\nexclude = [\"p\"]\n\n[workspace.package]\nrust-version = "
                        "\"1.70\"\n"},
      {"ws/p/Cargo.toml", package("p", "rust-version.workspace = true\n")}},
     "ws/p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    {"a glob of members does not win over exclude",
     {{"ws/Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\nexclude = [\"crates/old\"]\n\n[workspace.package]\n"
                        "rust-version = \"1.70\"\n"},
      {"ws/crates/new/Cargo.toml", package("new", "rust-version.workspace = true\n")},
      {"ws/crates/old/Cargo.toml", package("old", "rust-version.workspace = true\n")}},
     "ws/crates/old",
     "no workspace above it claims it",
     "2015",
     {"refused", ""}},
    {"the root has none",
     {{"ws/Cargo.toml", "[workspace]\nmembers = [\"p\"]\n"},
      {"ws/p/Cargo.toml", package("p", "rust-version.workspace = true\n")}},
     "ws/p",
     "has none in `[workspace.package]`",
     "2015",
     {"refused", ""}},
    {"a table in a string is no table",
     {{"ws/Cargo.toml", "[workspace]\nmembers = [\"p\"]\n[workspace.package]\nrust-version = \"1.70\"\n"},
      {"ws/p/Cargo.toml", package("p", "description = \"\"\"\n[workspace.package]\nrust-version = \"1.50\"\n\"\"\"\n"
                                       "rust-version.workspace = true # from above\n")}},
     "ws/p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    // What cargo reads as written, and what it refuses with the line.
    {"a byte order mark",
     {{"p/Cargo.toml", "\xEF\xBB\xBF" + package("p", "rust-version = \"1.70\"\n")}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    {"escapes of four, eight and two digits in a value",
     {{"p/Cargo.toml", package("p", "rust-version = \"\\u0031.\\U00000037\\x30\"\nedition = \"20\\u00321\"\n")}},
     "p",
     "1.70",
     "2021",
     {"1.70", "2021"}},
    {"an escape in a quoted key",
     {{"p/Cargo.toml", package("p", "\"rust\\u002dversion\" = \"1.70\"\n")}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    {"an escape TOML does not have",
     {{"p/Cargo.toml", package("p", "rust-version = \"\\q1.70\"\n")}},
     "p",
     "line 4: an escape that TOML does not have",
     "",
     {"refused", ""}},
    {"an escape of a surrogate",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\ndescription = \"\\uD800\"\n")}},
     "p",
     "line 5: an escape that is no Unicode character",
     "",
     {"refused", ""}},
    {"inline tables as deep as cargo takes them",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\nx = " + repeat("{a=", 80) + "1" +
                                        repeat("}", 80) + "\n")}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    // 4 KB, which took seconds when each level copied the key.
    {"inline tables a thousand deep",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\nx = " + repeat("{a=", 1000) + "1" +
                                        repeat("}", 1000) + "\n")}},
     "p",
     "line 6: arrays and inline tables nested deeper than 80, which cargo refuses",
     "",
     {"refused", ""}},
    // Deep enough to overflow the stack of a reader that recursed on every level.
    {"arrays forty thousand deep",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\n\nx = " + repeat("[", 40000) +
                                        repeat("]", 40000) + "\n")}},
     "p",
     "line 7: arrays and inline tables nested deeper than 80",
     "",
     {"refused", ""}},
    {"a key written twice",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.60\"\nrust-version = \"1.70\"\n")}},
     "p",
     "line 5: a duplicate key, `rust-version`",
     "",
     {"refused", ""}},
    {"a key written twice, once quoted and over a dotted key",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.60\"\n[package.metadata]\nx.y = 1\n\"x\".'y' = 2\n")}},
     "p",
     "line 7: a duplicate key, `y`",
     "",
     {"refused", ""}},
    {"a table opened twice",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\n[package]\n")}},
     "p",
     "line 6: a duplicate key, `package`",
     "",
     {"refused", ""}},
    {"a table made by dotted keys, opened by a header",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\nmetadata.a = 1\n[package.metadata]\n")}},
     "p",
     "line 6: a duplicate key, `metadata`",
     "",
     {"refused", ""}},
    {"an inline table extended",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\nmetadata = { a = 1 }\nmetadata.b = 2\n")}},
     "p",
     "line 6: `metadata` is a value that a dotted key cannot extend",
     "",
     {"refused", ""}},
    {"arrays of tables, parents opened after children, dotted keys under headers",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[[package.metadata.list]]\nn = 1\n[[package.metadata."
                                    "list]]\nn = 2\n[package.metadata.x.y]\n[package.metadata.x]\nz.w = 1\n"
                                    "[package.metadata.x.z.v]\n")}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    {"a byte that is not UTF-8",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n# caf\xE9\n")}},
     "p",
     "line 5: text that is not UTF-8",
     "",
     {"refused", ""}},
    {"a control character in a string",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\ndescription = 'a\x01'\n")}},
     "p",
     "line 5: a control character in a string",
     "",
     {"refused", ""}},
    {"a control character in a comment",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\" # \x7f\n")}},
     "p",
     "line 4: a control character in a comment",
     "",
     {"refused", ""}},
    {"numbers, dates and times as TOML writes them",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\nx = [+1, -0.0, 1_000, 0xdead_BEEF, "
                                    "0o17, 0b1, 1.5e-3, 1E+5, -inf, nan, 1979-05-27, 1979-05-27 07:32:00.999-07:00, "
                                    "1979-05-27T07:32, 07:32, 1979-05-27t07:32:60z]\n")}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
    {"a word that is no value",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\nx = [1, 2]\ny = 1.\n")}},
     "p",
     "line 7: a value that is no string, number, date, time or boolean",
     "",
     {"refused", ""}},
    {"a leading zero, a radix with a sign, a day past the month's",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\nx = [01, +0x1, 2000-02-30]\n")}},
     "p",
     "line 6: a value that is no string, number, date, time or boolean",
     "",
     {"refused", ""}},
    // Where it opened, however the file ends after it.
    {"an array the file ends in",
     {{"p/Cargo.toml", package("p", "rust-version = \"1.70\"\n[package.metadata]\nx = [\n  \"a\",\n# the end\n")}},
     "p",
     "line 6: an array that is not closed",
     "",
     {"refused", ""}},
    {"line breaks of CRLF, in a string too, and a tab in a comment",
     {{"p/Cargo.toml", "[package]\r\nname = \"p\"\r\nversion = \"0.1.0\"\r\ndescription = \"\"\"\r\na\r\n\"\"\"\r\n"
                       "rust-version = \"1.70\" #\ta tab\r\n"}},
     "p",
     "1.70",
     "2015",
     {"1.70", "2015"}},
};

// Lays the tree out under the temporary folder and returns the case's folder, not the package's:
// callers append `package` or a path of their own.
fs::path write_case(const Case& c) {
    fs::path root = fs::path(::testing::TempDir()) / "corvane-manifest-test";
    std::string folder;
    for (char ch : c.name)
        folder += ch == ' ' || ch == '.' ? '-' : ch;
    fs::path dir = root / folder;
    // Files of an earlier run must go first: a manifest left from a row since changed could claim
    // the package or be the nearest one. On a first run there is nothing to remove, and that is no
    // error.
    fs::remove_all(dir);
    for (const File& f : c.files) {
        fs::create_directories((dir / f.path).parent_path());
        // Binary mode keeps line breaks and odd bytes as the row spells them. The stream is a
        // temporary, closed at the end of the statement, so the text is written out before a
        // resolver or cargo reads it.
        std::ofstream(dir / f.path, std::ios::binary) << f.text;
        // Every package has a target, as cargo requires.
        if (f.text.find("[package]") != std::string::npos) {
            // The search above is for `[package]` with its opening bracket, which
            // `[workspace.package]` does not contain, so a root that is just a workspace gets no
            // target.
            fs::create_directories((dir / f.path).parent_path() / "src");
            std::ofstream((dir / f.path).parent_path() / "src" / "lib.rs") << "";
        }
    }
    return dir;
}

// `"key":"value"` or `"key":null` in cargo's JSON, after `from`.
std::string json_string(const std::string& json, const std::string& key, std::size_t from) {
    // Matches the text of the JSON, with no blank after the colon, and takes the first such key at
    // or after `from`; the same key in an earlier object is passed over just because `from` lies
    // beyond it. A missing key gives `?`, which no row expects, so the comparison fails.
    std::size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return "?";
    // Past the two quotes and the colon: for `edition` that is 7 + 3 characters, which lands on
    // the value's opening quote or on the `n` of `null`.
    at += key.size() + 3;
    if (json.compare(at, 4, "null") == 0) return "";
    std::size_t end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
}

// Runs cargo on the package's own manifest and picks its two answers out of the JSON. No value
// comes back just when the pipe cannot be opened; a status other than 0 counts as "refused", and a
// package not found in the output gives `?` for both.
std::optional<Cargo> ask_cargo(const fs::path& package, const std::string& name) {
    // `--no-deps` and `--offline` keep cargo from resolving dependencies and from the network. Its
    // messages are dropped, as the status alone tells of a refusal.
    std::string command = "cargo metadata --no-deps --format-version 1 --offline --manifest-path '" +
                          (package / "Cargo.toml").string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string json;
    char buf[4096];
    // Reads to the end before pclose: closing the pipe while cargo still writes could stop it with
    // a broken pipe, and a good manifest would look refused.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
        json.append(buf, n);
    int status = pclose(pipe);
    if (status != 0) return Cargo{"refused", ""};
    // The package's object starts with its name; its own `edition` comes
    // after its targets, which have one each, at `manifest_path`.
    std::size_t at = json.find("{\"name\":\"" + name + "\",\"version\"");
    if (at == std::string::npos) return Cargo{"?", "?"};
    std::size_t after_targets = json.find("\"manifest_path\":", at);
    return Cargo{json_string(json, "rust_version", after_targets), json_string(json, "edition", after_targets)};
}

// The shell gives a status other than 0 when it finds no cargo, so a missing command and a failing
// one both read as false.
bool cargo_runs() { return std::system("cargo --version >/dev/null 2>&1") == 0; }

// Each row is asked for its minimum, its nearest manifest and its edition, and then put to cargo
// if there is one. A failed ASSERT ends the test at that row, while a failed EXPECT lets the later
// rows run.
TEST(Manifest, TheMinimumAndEditionAreCargos) {
    // The trees need a folder that no Cargo.toml above it claims.
    if (std::optional<fs::path> above = manifest::nearest(::testing::TempDir()))
        GTEST_SKIP() << "a Cargo.toml at " << *above;
    bool with_cargo = cargo_runs();
    if (!with_cargo) std::printf("cargo is not on PATH: the table is not checked against it\n");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::path dir = write_case(c);
        fs::path package = dir / c.package;
        std::string file = (package / "src" / "lib.rs").string();

        // Shared by the two resolvers of this row, so the edition is asked of an object that has
        // already served the minimum, whether that failed or not. A new one per row keeps what was
        // read for one tree out of the next.
        manifest::Packages read;
        minimum::Resolver resolver(std::nullopt, read); // --msrv auto
        Expected<Release> minimum = resolver.for_file(file);
        if (minimum.ok())
            EXPECT_EQ(settling::release_text(minimum.value()), c.minimum);
        else
            EXPECT_NE(minimum.error().message.find(c.minimum), std::string::npos) << minimum.error().message;

        // A second, fresh object finds the manifest with nothing read before. This must succeed in
        // refused rows as well: which Cargo.toml is nearest does not depend on whether its text
        // can be read.
        manifest::Packages packages;
        Expected<fs::path> manifest = packages.of_file(file);
        ASSERT_TRUE(manifest.ok()) << manifest.error().message;
        EXPECT_EQ(manifest.value(), (package / "Cargo.toml").lexically_normal());
        Expected<host::Edition> edition = edition::Resolver(std::nullopt, read).for_file(file);
        if (c.cargo.rust_version != "refused") {
            ASSERT_TRUE(edition.ok()) << edition.error().message;
            std::optional<host::Edition> expected = host::edition_named(c.edition);
            ASSERT_TRUE(expected);
            EXPECT_EQ(edition.value(), *expected) << "the edition";
        }

        if (with_cargo) {
            std::string name = package.filename().string();
            std::optional<Cargo> said = ask_cargo(package, name);
            ASSERT_TRUE(said);
            // Cargo's own spelling, trimmed but not filled up: ` 1.70 ` comes back as `1.70`, and
            // `1` stays `1`. A mismatch means the table is wrong about cargo, whatever corvane
            // answered above.
            EXPECT_EQ(said->rust_version, c.cargo.rust_version) << "cargo's answer";
            EXPECT_EQ(said->edition, c.cargo.edition) << "cargo's answer";
        }
    }
}

// Asks for the facts of three files at once and expects one entry for each, with its facts or one
// failure. `good` has both facts, `unset` lacks a minimum, and `odd` has an edition and a minimum
// that both fail, so it shows which is said first.
TEST(Manifest, EachFileHasBothFactsOrTheFirstThatCannotBeRead) {
    if (std::optional<fs::path> above = manifest::nearest(::testing::TempDir()))
        GTEST_SKIP() << "a Cargo.toml at " << *above;
    Case tree{"facts of files",
              {{"good/Cargo.toml", package("good", "rust-version = \"1.70\"\nedition = \"2021\"\n")},
               {"unset/Cargo.toml", package("unset", "edition = \"2018\"\n")},
               {"odd/Cargo.toml", package("odd", "rust-version = \"1.0x\"\nedition = \"2019\"\n")}},
              "",
              "",
              "",
              {}};
    fs::path dir = write_case(tree);
    auto file = [&](const char* package) { return (dir / package / "src/lib.rs").string(); };
    const std::vector<std::string> files{file("good"), file("unset"), file("odd")};
    struct Expect {
        std::string says; // of the failure; empty for facts
        host::Edition edition = host::Edition::E2015;
        std::optional<Release> minimum = std::nullopt;
    };
    struct Row {
        const char* asked_for;
        // As the rows fill it: the edition the options fix, if one; whether a minimum is wanted;
        // and the minimum the options fix, if one. `--msrv auto` is thus nothing, true, nothing,
        // and both gaps are left to the manifest. `Release{75, {}}` is 1.75.
        facts::Asked asked;
        Expect good, unset, odd;
    } rows[] = {
        // Without --msrv, no minimum is asked for, nor missed.
        {"the editions alone",
         {},
         {"", host::Edition::E2021},
         {"", host::Edition::E2018},
         {"has `edition = \"2019\"`, which is not 2015, 2018, 2021 or 2024"}},
        // An edition that cannot be read is said first, whatever the minimum.
        {"--msrv auto",
         {std::nullopt, true, std::nullopt},
         {"", host::Edition::E2021, Release{70, {}}},
         {"has no `rust-version`; add one, or give --msrv 1.70"},
         {"has `edition = \"2019\"`"}},
        // What the command line fixes needs no manifest to say it.
        {"--msrv 1.75 --edition 2024",
         {host::Edition::E2024, true, Release{75, {}}},
         {"", host::Edition::E2024, Release{75, {}}},
         {"", host::Edition::E2024, Release{75, {}}},
         {"", host::Edition::E2024, Release{75, {}}}},
        {"--msrv auto --edition 2021",
         {host::Edition::E2021, true, std::nullopt},
         {"", host::Edition::E2021, Release{70, {}}},
         {"has no `rust-version`"},
         {"is not a version like \"1.32\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked_for);
        facts::ByFile got = facts::of_each(row.asked, files);
        ASSERT_EQ(got.size(), files.size());
        // In the order of `files`, since the loop pairs the two by index.
        const Expect* expected[] = {&row.good, &row.unset, &row.odd};
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            const Expected<facts::Facts>& f = got.at(files[i]);
            const Expect& e = *expected[i];
            // A failure carries no facts, so the loop moves on before it would read `value()`. For
            // `odd` under `--msrv auto` the edition `2019` is named and not `1.0x`; with
            // `--edition 2021` the edition is settled, and `1.0x` is what remains to fail.
            if (!e.says.empty()) {
                ASSERT_FALSE(f.ok());
                EXPECT_NE(f.error().message.find(e.says), std::string::npos) << f.error().message;
                continue;
            }
            ASSERT_TRUE(f.ok()) << f.error().message;
            EXPECT_EQ(f.value().edition, e.edition);
            // Both must have a minimum, or neither, before either is dereferenced. With the
            // editions alone, `good` has 1.70 in its manifest and must still come back without
            // one.
            ASSERT_EQ(f.value().minimum.has_value(), e.minimum.has_value());
            if (e.minimum) {
                EXPECT_EQ(settling::release_text(*f.value().minimum), settling::release_text(*e.minimum));
            }
        }
    }
}

// Runs the command on a file with no package around it. `kind#value` tells the editions apart: up
// to 2018 it is three tokens, which the macro takes, and from 2021 on `kind#` is a reserved prefix
// and an error. Success without options thus shows an edition before 2021; rustc's default is
// 2015.
TEST(Manifest, AFileAloneIsInRustcsEditionUnlessTold) {
    // The test needs a folder that no Cargo.toml above it claims.
    fs::path lonely = fs::path(::testing::TempDir()) / "corvane-edition-alone";
    if (manifest::nearest(lonely)) GTEST_SKIP() << "a Cargo.toml above " << lonely;
    fs::create_directories(lonely);
    std::string file = (lonely / "quoted.rs").string();
    std::ofstream(file) << "macro_rules! q { ($($t:tt)*) => {} }\nq! { #name = #kind#value }\n";
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string says;
    } cases[] = {
        {{}, 0, "corvane check: 0 uses in 1 file"},
        {{"--edition", "2018"}, 0, "corvane check: 0 uses in 1 file"},
        {{"--edition", "2021"}, 2, "error: prefix `kind` is unknown\n --> " + file + ":2:15\n"},
        // The span is the prefix's, as rustc marks it.
        {{"--edition", "2021", "--format", "json"}, 2, "\"line\":2,\"column\":15,\"span\":{\"begin\":51,\"end\":55,"},
        {{"--edition", "2019"}, 3, "`--edition` takes `2015`, `2018`, `2021` or `2024`, not `2019`"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"check", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        testing::Outcome r = testing::run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    }
}

// An edition that is asked of a workspace and not found does not fall back to 2015: that could
// read the source by the wrong rules, so the file is left unread and the command fails.
TEST(Manifest, AFileWhoseEditionCannotBeReadIsNotRead) {
    // The package takes its edition from a workspace that excludes it.
    Case c{"edition from nowhere",
           {{"ws/Cargo.toml", "[workspace]\nexclude = [\"p\"]\n\n[workspace.package]\nedition = \"2021\"\n"},
            {"ws/p/Cargo.toml", package("p", "edition.workspace = true\n")}},
           "ws/p",
           "",
           "",
           {"refused", ""}};
    fs::path dir = write_case(c);
    std::string file = (dir / "ws/p/src/lib.rs").string();
    testing::Outcome r = testing::run({"check", file});
    EXPECT_EQ(r.status, 2) << r.err;
    // The path named is the package's manifest, where `edition.workspace` stands, and not the
    // root's, which excludes it.
    EXPECT_NE(r.err.find("error: `" + (dir / "ws/p/Cargo.toml").string() +
                         "` takes `edition` from its workspace, and no workspace above it claims it\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 file not read"), std::string::npos) << r.err;
    // expand says the same of its one file, and writes nothing of it.
    testing::Outcome expanded = testing::run({"expand", file, "--rustc", "1.70"});
    EXPECT_EQ(expanded.status, 2) << expanded.err;
    EXPECT_EQ(expanded.out, "");
    EXPECT_NE(expanded.err.find("takes `edition` from its workspace, and no workspace above it claims it\n"),
              std::string::npos)
        << expanded.err;
}

// The names a package's code reaches corvane by: the keys of its
// dependencies on it, of every kind and target, renamed or inherited from
// the workspace, as cargo's metadata gives them.
TEST(Manifest, TheCratesNamesAreTheKeysOfItsDependencies) {
    if (std::optional<fs::path> above = manifest::nearest(::testing::TempDir()))
        GTEST_SKIP() << "a Cargo.toml at " << *above;
    struct Row {
        std::string name;
        std::vector<File> files;
        std::string package;
        // In sorted order, as the test sorts before it joins: `corvane rv`, though the manifest
        // has `rv` first. It is empty where the key is `corvane` but the package is another, since
        // that name then reaches `other`.
        std::string names; // joined by spaces; or a part of the failure
    };
    const Row rows[] = {
        {"by its own name", {{"p/Cargo.toml", package("p", "[dependencies]\ncorvane = \"0.1\"\n")}}, "p", "corvane"},
        {"renamed inline",
         {{"p/Cargo.toml", package("p", "[dependencies]\ncv = { package = \"corvane\", version = \"0.1\" }\n")}},
         "p",
         "cv"},
        {"renamed in a table of its own",
         {{"p/Cargo.toml", package("p", "[dev-dependencies.cv]\npackage = \"corvane\"\nversion = \"0.1\"\n")}},
         "p",
         "cv"},
        {"renamed by dotted keys for a target, and by its name for builds",
         {{"p/Cargo.toml", package("p", "[target.'cfg(unix)'.dependencies]\nrv.package = \"corvane\"\nrv.version = "
                                        "\"0.1\"\n[build-dependencies]\ncorvane = \"0.1\"\n")}},
         "p",
         "corvane rv"},
        {"another package under its name",
         {{"p/Cargo.toml", package("p", "[dependencies]\ncorvane = { package = \"other\", version = \"0.1\" }\n")}},
         "p",
         ""},
        {"inherited from the workspace, renamed there",
         {{"ws/Cargo.toml", "[workspace]\nmembers = [\"p\"]\n[workspace.dependencies]\ncv = { package = \"corvane\", "
                            "version = \"0.1\" }\n"},
          {"ws/p/Cargo.toml", package("p", "[dependencies]\ncv.workspace = true\n")}},
         "ws/p",
         "cv"},
        {"a package that is not a string",
         {{"p/Cargo.toml", package("p", "[dependencies]\ncv = { package = 1, version = \"0.1\" }\n")}},
         "p",
         "`dependencies.cv.package` that is not a string"},
    };
    bool with_cargo = cargo_runs();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path dir = write_case(Case{row.name, row.files, row.package, "", "", {}});
        fs::path manifest = dir / row.package / "Cargo.toml";
        manifest::Packages packages;
        Expected<std::vector<std::string>> names = packages.names_of(manifest, "corvane");
        if (!names.ok()) {
            EXPECT_NE(names.error().message.find(row.names), std::string::npos) << names.error().message;
            continue;
        }
        // The order in which `names_of` gives the names is left open, so a sorted copy is
        // compared, with the row and again with cargo's.
        std::vector<std::string> sorted = names.value();
        std::sort(sorted.begin(), sorted.end());
        std::string joined;
        for (const std::string& n : sorted)
            joined += (joined.empty() ? "" : " ") + n;
        EXPECT_EQ(joined, row.names);
        if (!with_cargo) continue;
        // Cargo's dependencies on the package `corvane`, by the name each
        // gives it in the code.
        std::string command = "cargo metadata --no-deps --format-version 1 --offline --manifest-path '" +
                              manifest.string() + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string json;
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
            json.append(buf, n);
        // Unlike in ask_cargo, a refusal is a failure here: the rows that come this far are ones
        // corvane has read, and cargo must accept them for the comparison to mean anything.
        ASSERT_EQ(pclose(pipe), 0) << "cargo refused the manifest";
        std::vector<std::string> cargos;
        // The package asked about is `p` in each row, so an object that starts with the name
        // `corvane` is a dependency on it. One with `corvane` as its key and `other` as its
        // package starts with `other` and is passed over.
        for (std::size_t at = json.find("{\"name\":\"corvane\""); at != std::string::npos;
             at = json.find("{\"name\":\"corvane\"", at + 1)) {
            // Cut at the first closing brace, so that `rename` is read from this dependency and
            // not from the next. This holds as long as an entry has no object within it.
            std::string entry = json.substr(at, json.find('}', at) - at);
            // Null, read as empty, where the key is the package's own name; for `cv = { package =
            // "corvane" }` it is `cv`.
            std::string rename = json_string(entry, "rename", 0);
            std::string name = rename.empty() ? "corvane" : rename;
            // Cargo lists a dependency once for each kind and target, while its name is wanted
            // once. `names_of` is held to the same: a name given twice would make the sorted lists
            // differ.
            if (std::find(cargos.begin(), cargos.end(), name) == cargos.end()) cargos.push_back(name);
        }
        std::sort(cargos.begin(), cargos.end());
        EXPECT_EQ(cargos, sorted) << "cargo's answer";
    }
}

} // namespace
} // namespace corvane::cli
