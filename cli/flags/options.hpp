// The options of the commands, each one typed entry: its name, its short
// name, the kind of value it takes and its help. The command table lists
// them by reference (a misspelt option does not compile), the parser reads
// and checks every value here, once, and the commands get typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer.hpp"
#include "release.hpp"
#include "report/expected.hpp"
#include "report/style.hpp"

namespace corvane::cli {

enum class ColorChoice : std::uint8_t { Auto, Always, Never };

// `--msrv`: a release, or none for `auto`, the `rust-version` of the
// Cargo.toml nearest to each file.
struct Minimum {
    std::optional<Release> release;

    friend bool operator==(const Minimum& a, const Minimum& b);
};

struct Options {
    std::vector<std::string> operands;     // selectors, or paths
    std::optional<std::string> rustc;      // --rustc, resolved by the command (it may ask rustc)
    std::optional<std::uint16_t> from;     // --from: the minor of a stable release
    std::optional<std::uint16_t> to;       // --to
    std::optional<unsigned> jobs;          // --jobs
    Format format = Format::Text;          // --format
    ColorChoice color = ColorChoice::Auto; // --color
    std::optional<Minimum> msrv;           // --msrv
    std::optional<host::Edition> edition;  // --edition
    bool deny_dead = false;                // --deny-dead
    bool write = false;                    // --write
    // --cfg NAME=SELECTOR, each time it is given: the selector that stands
    // for a build script's cfg, in the order given.
    std::vector<std::pair<std::string, std::string>> cfgs;

    bool operator==(const Options&) const = default;
};

// What an option takes; help shows it by `value_name`.
enum class Value : std::uint8_t {
    None,      // a flag
    Toolchain, // VERSION, or what names one (`stable`, `+TOOLCHAIN`, `-`)
    Stable,    // a stable release, 1.M
    Count,     // a positive number
    Format,    // text|json
    Color,     // auto|always|never
    Minimum,   // a release or `auto`, which may be left out: `--msrv` alone is `--msrv auto`
    Edition,   // 2015|2018|2021|2024
    Cfg,       // NAME=SELECTOR
};

std::string value_name(Value value);

struct Option {
    std::string_view name; // `--jobs`
    char short_name;       // 'j', or 0
    Value value;
    std::string_view help;
    // Stores the value, which `value` has checked the kind of; a flag's is
    // empty. A value refused is a failure that says why as it follows the
    // option's name: "takes `text` or `json`, not `xml`".
    Expected<Unit> (*set)(Options& options, std::string_view value);
    // The default, when help should show it and it is not a fixed text.
    std::string (*default_text)() = nullptr;
    // An option it means nothing without.
    const Option* needs = nullptr;
    // May be given more than once, each time for one more value.
    bool repeats = false;
};

extern const Option kRustc;
extern const Option kFrom;
extern const Option kTo;
extern const Option kJobs;
extern const Option kFormat;
extern const Option kColor;
extern const Option kMsrv;
extern const Option kEdition;
extern const Option kDenyDead;
extern const Option kWrite;
extern const Option kCfg;
extern const Option kHelp;

// Every option, in the order help lists them.
std::span<const Option* const> all_options();

// `matrix`'s range without --from and --to: from the first release of
// edition 2021 to the newest stable release the calendar gives today (or the
// core's, if that is newer).
inline constexpr std::uint16_t kChartFrom = 56;
std::uint16_t chart_to();

} // namespace corvane::cli
