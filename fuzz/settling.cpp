// The classification of a selector under a minimum Rust version, against
// the compilers the minimum admits, sampled here without the classifier's
// own reasoning about which ones stand for the others.
//
// Input: a selector as `cfg!` reads it (the lines of
// cli/tests/fixtures/compare/selectors.txt are seeds), then optionally a
// 0xFF byte, the minimum's minor release and a byte for its patch (0: none;
// else the patch plus one). Without them, every release the selector names
// is tried as the minimum, so that its gates settle.
//
// Sampled: stable, beta and development builds at the minimum, around it
// and around every release the selector names, patches included; releases
// far beyond any known today; the first, middle and last nightly of each of
// those minors, and the nightlies of and around every date it names, with
// both release numbers the calendar gives near a beta branch.
//
// Checked for each minimum:
// - "always" holds on every sample, "never" on none;
// - a simpler selector decides as the original on every sample, and still
//   depends on the compiler;
// - the text of the selector, and of the simpler one, reads back to a
//   selector that decides as it does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/calendar.hpp"
#include "analysis/settling.hpp"
#include "lexer.hpp"
#include "use.hpp"

namespace {

using namespace corvane;

// The selector of `cfg!(text)`; nothing when it does not lex or parse.
std::optional<Expr> read_selector(std::string_view text) {
    host::Arena arena;
    host::Lexed lexed = host::lex(arena, text);
    if (!lexed.ok()) return std::nullopt;
    Host host(*arena.table());
    Result<use::Use> parsed = use::parse(host, CV_MACRO_CFG, Stream{lexed.stream});
    if (!parsed.ok() || host.failed()) return std::nullopt;
    return corvane::move(parsed).value().selector;
}

class Samples {
public:
    explicit Samples(Release minimum) : low_{minimum.minor, minimum.patch.value_or(0)} {
        first_nightly_minor_ = low_.patch > 0 ? low_.minor + 1 : low_.minor;
    }

    void around_release(int minor, int patch, bool patch_named) {
        for (int m : {minor - 1, minor, minor + 1})
            for (int p : {0, 1, 9})
                release(m, p);
        if (patch_named)
            for (int p : {patch - 1, patch, patch + 1})
                release(minor, p);
        for (int m : {minor - 1, minor, minor + 1, minor + 2})
            nightlies_of(m);
    }

    void around_date(Date d) {
        for (int shift : {-1, 0, 1})
            nightly_on(calendar::add_days(d, shift));
    }

    void far_beyond() {
        release(1000, 0);
        release(UINT16_MAX, UINT16_MAX);
    }

    const std::vector<Version>& all() const { return out_; }

private:
    struct Point {
        int minor, patch;
    };

    bool admitted(int minor, int patch) const {
        return minor > low_.minor || (minor == low_.minor && patch >= low_.patch);
    }
    void release(int minor, int patch) {
        if (minor < 0 || minor > UINT16_MAX || patch < 0 || patch > UINT16_MAX || !admitted(minor, patch)) return;
        for (Channel c : {Channel::stable(), Channel::beta(), Channel::dev()})
            out_.push_back(Version{std::uint16_t(minor), std::uint16_t(patch), c});
    }
    // A nightly carries x.y.0; the calendar names the nightlies of a minor
    // up to a little below the largest.
    void nightlies_of(int minor) {
        if (minor < 2 || minor < first_nightly_minor_ || minor > UINT16_MAX - 3) return;
        Date first = calendar::first_nightly(std::uint16_t(minor));
        Date last = calendar::last_nightly(std::uint16_t(minor));
        std::int64_t middle = (date::to_days(first) + date::to_days(last)) / 2;
        for (Date d : {first, last, *date::from_days(middle)})
            out_.push_back(Version{std::uint16_t(minor), 0, Channel::nightly(d)});
    }
    void nightly_on(Date d) {
        std::optional<calendar::NightlyRelease> r = calendar::nightly_release(d);
        if (!r) return;
        for (std::optional<std::uint16_t> minor : {std::optional<std::uint16_t>(r->minor), r->alternative})
            if (minor && *minor >= 2 && *minor >= first_nightly_minor_)
                out_.push_back(Version{*minor, 0, Channel::nightly(d)});
    }

    Point low_;
    int first_nightly_minor_ = 0;
    std::vector<Version> out_;
};

[[noreturn]] void fail(const char* what, const Expr& selector, Release minimum, const Version* at) {
    std::fprintf(stderr, "%s\n  selector: %s\n  minimum: %s\n", what, settling::to_text(selector).c_str(),
                 settling::release_text(minimum).c_str());
    if (at)
        std::fprintf(stderr, "  at: 1.%u.%u, channel %u, date %s\n", unsigned(at->minor), unsigned(at->patch),
                     unsigned(at->channel.kind), std::string(Str(at->channel.date.to_string())).c_str());
    std::abort();
}

void check(const Expr& selector, Release minimum) {
    Samples samples(minimum);
    samples.around_release(minimum.minor, minimum.patch.value_or(0), minimum.patch.has_value());
    use::Named named = use::named(selector);
    for (const Release& r : named.releases)
        samples.around_release(r.minor, r.patch.value_or(0), r.patch.has_value());
    for (const Date& d : named.dates)
        samples.around_date(d);
    samples.far_beyond();

    settling::Classification c = settling::classify(selector, minimum);
    for (const Version& v : samples.all()) {
        bool holds = selector.eval(v);
        if (c.verdict == settling::Verdict::Always && !holds) fail("\"always\" does not hold", selector, minimum, &v);
        if (c.verdict == settling::Verdict::Never && holds) fail("\"never\" holds", selector, minimum, &v);
        if (c.simpler && c.simpler->eval(v) != holds)
            fail("the simpler selector decides otherwise", selector, minimum, &v);
    }
    if (c.simpler && settling::classify(*c.simpler, minimum).verdict != settling::Verdict::Depends)
        fail("the simpler selector no longer depends on the compiler", selector, minimum, nullptr);

    const Expr* simpler = c.simpler ? &*c.simpler : nullptr;
    for (const Expr* e : {&selector, simpler}) {
        if (!e) continue;
        std::optional<Expr> again = read_selector(settling::to_text(*e));
        if (!again) fail("the selector's text does not read back", *e, minimum, nullptr);
        for (const Version& v : samples.all())
            if (again->eval(v) != e->eval(v)) fail("the selector's text reads back otherwise", *e, minimum, &v);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\xff');
    std::optional<Expr> selector = read_selector(input.substr(0, split));
    if (!selector) return 0;
    if (split != std::string_view::npos) {
        std::string_view rest = input.substr(split + 1);
        if (rest.empty()) return 0;
        Release minimum{static_cast<std::uint8_t>(rest[0]), none};
        if (rest.size() > 1 && rest[1] != '\0') minimum.patch = std::uint16_t(static_cast<std::uint8_t>(rest[1]) - 1);
        check(*selector, minimum);
        return 0;
    }
    use::Named named = use::named(*selector);
    check(*selector, Release{0, none});
    for (std::size_t i = 0; i < named.releases.size() && i < 8; ++i)
        check(*selector, named.releases[i]);
    return 0;
}
