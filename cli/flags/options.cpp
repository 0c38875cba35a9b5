/*
 * Turns the text given to an option into a typed field of Options, and ties each option's name to
 * its value kind, help and setter in one Option entry. A setter that refuses a value returns a
 * Failure worded to follow the option's name and leaves Options as it was. The word lists behind
 * --format, --color and --edition feed both value_name and the refusals, so help and errors cannot
 * disagree. chart_to supplies the end of the default chart range, which to_text words for help.
 */
#include "flags/options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <span>
#include <vector>

#include "analysis/calendar.hpp"
#include "analysis/settling.hpp"
#include "arena.hpp"
#include "flags/suggest.hpp"
#include "project/minimum.hpp"
#include "project/toolchain.hpp"
#include "time.hpp"
#include "use.hpp"
#include "version.hpp"

namespace corvane::cli {

// `auto` equals `auto` and differs from every release; the minors and patches are read only once
// both sides are known to hold a release. The patch is compared as an optional, so a release
// without one differs from the same release with patch 0. The defaulted comparison of Options uses
// this for its msrv field.
bool operator==(const Minimum& a, const Minimum& b) {
    if (a.release.has_value() != b.release.has_value()) return false;
    return !a.release || (a.release->minor == b.release->minor && a.release->patch == b.release->patch);
}

namespace {

std::string quoted(std::string_view value) { return "`" + std::string(value) + "`"; }

// Keeps the minor alone, so `1.56` stores 56. A name that parses but belongs to another channel
// gets the same refusal as one that does not parse, and `into` is written only on success.
Expected<Unit> stable_release(std::string_view value, std::optional<std::uint16_t>& into) {
    Expected<Version> v = toolchain::parse_name(std::string(value));
    if (!v.ok() || v.value().channel.kind != Channel::Stable)
        return Failure{"takes a stable release like 1.56, not " + quoted(value)};
    into = v.value().minor;
    return Unit{};
}

Expected<Unit> set_rustc(Options& o, std::string_view v) {
    o.rustc = std::string(v);
    return Unit{};
}

Expected<Unit> set_from(Options& o, std::string_view v) { return stable_release(v, o.from); }
Expected<Unit> set_to(Options& o, std::string_view v) { return stable_release(v, o.to); }

Expected<Unit> set_jobs(Options& o, std::string_view v) {
    unsigned n = 0;
    // from_chars stops at the first character that is no digit, so the end must be compared too,
    // or `4x` would pass as 4. Empty text, a sign and a number too large for unsigned fail through
    // `ec` or `end`; 0 parses and needs its own test.
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || end != v.data() + v.size() || n == 0)
        return Failure{"takes a number of threads, not " + quoted(v)};
    o.jobs = n;
    return Unit{};
}

// The words an option of a few choices takes, and what each sets.
template <class T> struct Choice {
    std::string_view word;
    T value;
};
constexpr Choice<Format> kFormats[] = {{"text", Format::Text}, {"json", Format::Json}};
constexpr Choice<ColorChoice> kColors[] = {
    {"auto", ColorChoice::Auto}, {"always", ColorChoice::Always}, {"never", ColorChoice::Never}};

template <class T> std::vector<std::string_view> words(std::span<const Choice<T>> choices) {
    std::vector<std::string_view> out;
    for (const Choice<T>& c : choices)
        out.push_back(c.word);
    return out;
}

// The match is exact, case included. The refusal is built from the same table as the test: for
// --color it reads "takes `auto`, `always` or `never`, not `red`".
template <class T> Expected<Unit> choose(std::span<const Choice<T>> choices, std::string_view v, T& into) {
    for (const Choice<T>& c : choices)
        if (c.word == v) {
            into = c.value;
            return Unit{};
        }
    std::vector<std::string_view> said = words(choices);
    return Failure{"takes " + suggest::join(said, "`", "`", "or") + ", not " + quoted(v)};
}

// The bar goes before every word but the first, which is known by `out` still being empty: text
// and json give `text|json`.
std::string joined(const std::vector<std::string_view>& words) {
    std::string out;
    for (std::string_view w : words)
        out += (out.empty() ? "" : "|") + std::string(w);
    return out;
}

// The template argument is spelt out because a span's element type cannot be deduced from a plain
// array.
Expected<Unit> set_format(Options& o, std::string_view v) { return choose<Format>(kFormats, v, o.format); }
Expected<Unit> set_color(Options& o, std::string_view v) { return choose<ColorChoice>(kColors, v, o.color); }

Expected<Unit> set_msrv(Options& o, std::string_view v) {
    if (v == "auto") {
        // An engaged msrv that holds no release means `auto`; a disengaged one means that --msrv
        // was not given. plan_of relies on the difference.
        o.msrv = Minimum{};
        return Unit{};
    }
    // Read as cargo reads `rust-version`, which `auto` takes it from.
    Expected<Release> r = minimum::rust_version(v);
    if (!r.ok()) return Failure{"takes a release like 1.70 or 1.70.2, or `auto`, not " + quoted(v)};
    o.msrv = Minimum{r.value()};
    return Unit{};
}

// Read from the lexer's own table, so an edition added there shows up in help and in the refusal
// without a change here.
std::vector<std::string_view> edition_words() {
    std::vector<std::string_view> out;
    for (const host::EditionName& e : host::kEditions)
        out.push_back(e.name);
    return out;
}

Expected<Unit> set_edition(Options& o, std::string_view v) {
    std::optional<host::Edition> e = host::edition_named(v);
    if (!e) return Failure{"takes " + suggest::join(edition_words(), "`", "`", "or") + ", not " + quoted(v)};
    o.edition = e;
    return Unit{};
}

Expected<Unit> set_deny_dead(Options& o, std::string_view) {
    o.deny_dead = true;
    return Unit{};
}

Expected<Unit> set_write(Options& o, std::string_view) {
    o.write = true;
    return Unit{};
}

// `NAME=SELECTOR`: a cfg's name, and a selector the core reads.
Expected<Unit> set_cfg(Options& o, std::string_view v) {
    // The first `=` splits the value, so later ones belong to the selector. Without any, the name
    // comes out empty and is refused below, which is why `eq + 1` further down is a real position;
    // for `foo=` it is the end, and the selector is empty.
    std::size_t eq = v.find('=');
    std::string_view name = v.substr(0, eq == std::string_view::npos ? 0 : eq);
    // The casts matter: isdigit and isalnum are undefined for a negative char, which a byte of
    // non-ASCII text can be.
    bool named = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                 std::all_of(name.begin(), name.end(),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (!named) return Failure{"takes a cfg's name and a selector, like `no_foo=before(1.36)`, not " + quoted(v)};
    std::string selector(v.substr(eq + 1));
    // The selector is lexed and parsed just to refuse a bad one early. What gets stored is its
    // text; the arena and the tokens end with this call.
    host::Arena arena;
    host::Lexed lexed = host::lex(arena, selector);
    Host host(*arena.table());
    if (!lexed.ok() || !use::parse(host, CV_MACRO_CFG, {lexed.stream}).ok())
        return Failure{"takes a selector after `=`, like `before(1.36)`, not " + quoted(std::string_view(selector))};
    // A second selector for a name is refused instead of replacing the first, so each name stands
    // once in cfgs.
    for (auto& [cfg, was] : o.cfgs)
        if (cfg == name) return Failure{"names `" + std::string(name) + "` twice"};
    o.cfgs.emplace_back(std::string(name), std::move(selector));
    return Unit{};
}

// The parser answers `--help` before it reads any other option.
Expected<Unit> set_nothing(Options&, std::string_view) { return Unit{}; }

std::string from_text() { return settling::release_text(Release{kChartFrom, {}}); }
// A function and not a fixed string, because the end of the range depends on today's date.
std::string to_text() {
    return settling::release_text(Release{chart_to(), {}}) + ", the newest by the six-week calendar";
}

} // namespace

// There is no default case, so a compiler can warn when a new kind has no text here; the last
// return is for a value outside the enumerators.
std::string value_name(Value value) {
    switch (value) {
    case Value::None: return "";
    case Value::Toolchain: return "VERSION";
    case Value::Stable: return "1.M";
    case Value::Count: return "N";
    case Value::Format: return joined(words<Format>(kFormats));
    case Value::Color: return joined(words<ColorChoice>(kColors));
    case Value::Minimum: return "VERSION|auto";
    case Value::Edition: return joined(edition_words());
    case Value::Cfg: return "NAME=SELECTOR";
    }
    return "";
}

std::uint16_t chart_to() {
    std::uint16_t newest = COMPILER_VERSION.minor;
    // While 1.N is the newest stable release, the nightlies carry 1.(N+2).
    // Today as the core reads it, through a host's clock.
    host::Arena arena;
    Host host(*arena.table());
    // With nightlies at 1.98 the newest stable is 1.96, so a core built for 1.95 gives 96. The
    // date can only raise the core's own minor, and without a nightly for today that minor stands.
    // The test for 2 keeps the subtraction from wrapping in 16 bits.
    if (std::optional<calendar::NightlyRelease> nightly = calendar::nightly_release(time::today(host)))
        if (nightly->minor >= 2) newest = std::max<std::uint16_t>(newest, std::uint16_t(nightly->minor - 2));
    return newest;
}

// Constants at namespace scope are local to their file by default; `extern` makes each entry one
// object for the whole program, which comparisons by address such as `== &kHelp` need.
extern constexpr Option kRustc{"--rustc", 0, Value::Toolchain, "the compiler to decide for (see below)", &set_rustc};
extern constexpr Option kFrom{"--from", 0, Value::Stable, "the chart's first stable release", &set_from, &from_text};
extern constexpr Option kTo{"--to", 0, Value::Stable, "its last one", &set_to, &to_text};
extern constexpr Option kJobs{"--jobs", 'j', Value::Count, "files read at once (default: one per core, up to 16)",
                              &set_jobs};
extern constexpr Option kFormat{"--format", 0, Value::Format,
                                "json: a record per line on standard output (see the README)", &set_format};
extern constexpr Option kColor{"--color", 0, Value::Color, "colours (auto: on a terminal, unless NO_COLOR is set)",
                               &set_color};
extern constexpr Option kMsrv{
    "--msrv", 0, Value::Minimum,
    "the minimum Rust version whose dead gates to find (auto, or no value: `rust-version` of the nearest Cargo.toml)",
    &set_msrv};
extern constexpr Option kEdition{
    "--edition", 0, Value::Edition,
    "the edition to lex the files in (default: their package's, and 2015 for a file outside any package)",
    &set_edition};
// The nullptr means there is no default to show; it has to be written to reach `needs`, which ties
// this flag to --msrv.
extern constexpr Option kDenyDead{
    "--deny-dead",  0,       Value::None, "make each dead or simplifiable gate an error (exit 2)",
    &set_deny_dead, nullptr, &kMsrv};
extern constexpr Option kWrite{"--write", 0, Value::None, "change the files in place instead of printing a diff",
                               &set_write};
// The one entry that repeats: set_cfg appends to a list, where the other setters overwrite a
// single field or flag.
extern constexpr Option kCfg{
    "--cfg",  0,       Value::Cfg, "the selector for a cfg of the build script, read or not (may be given again)",
    &set_cfg, nullptr, nullptr,    true};
extern constexpr Option kHelp{"--help", 'h', Value::None, "print this help", &set_nothing};

// The array is static because the span only points at it and must outlive the call. A new option
// has to be added here too, or code that walks this list will not see it.
std::span<const Option* const> all_options() {
    static constexpr const Option* kAll[] = {&kRustc, &kFrom,    &kTo,       &kJobs,  &kFormat, &kColor,
                                             &kMsrv,  &kEdition, &kDenyDead, &kWrite, &kCfg,    &kHelp};
    return kAll;
}

} // namespace corvane::cli
