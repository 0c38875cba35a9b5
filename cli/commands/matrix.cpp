// `corvane matrix PATH… [--from 1.56 --to 1.96]`: for every use, the stable
// releases for which its selector holds, and the answer on the other
// channels where it differs.
//
// A selector can only change its answer at the releases and dates it names,
// so it is evaluated at each minor release of the range, at each patch it
// names (and the one after), and, for nightlies, at the start of each
// release's nightly period and at each date it names (and the day after).
#include <algorithm>
#include <ostream>
#include <set>

#include "analysis/calendar.hpp"
#include "analysis/settling.hpp"
#include "commands/commands.hpp"
#include "commands/driver.hpp"
#include "project/minimum.hpp"
#include "report/json.hpp"
#include "uses/inspect.hpp"

namespace corvane::cli {

namespace {

struct Named {
    std::set<std::pair<std::uint16_t, std::uint16_t>> patches; // (minor, patch) with patch > 0
    std::set<Date> dates;
};

Named named_in(const Expr& root) {
    Named n;
    use::Named found = use::named(root);
    for (const Release& r : found.releases)
        if (r.patch && *r.patch > 0) n.patches.insert({r.minor, *r.patch});
    n.dates.insert(found.dates.begin(), found.dates.end());
    return n;
}

std::string release_text(std::uint16_t minor, std::optional<std::uint16_t> patch = std::nullopt) {
    return settling::release_text(Release{minor, patch});
}

struct Point {
    std::uint16_t minor;
    std::uint16_t patch;
};

// The releases of one channel for which the selector holds, as ranges:
// `1.56-1.69, 1.72.1-1.96`, or `none`.
std::string release_ranges(const Expr& e, const Named& named, std::uint16_t from, std::uint16_t to, Channel channel) {
    std::vector<Point> points;
    for (std::uint32_t m = from; m <= to; ++m) {
        std::set<std::uint16_t> patches{0};
        for (auto [minor, patch] : named.patches)
            if (minor == m) {
                patches.insert(patch);
                if (patch < UINT16_MAX) patches.insert(std::uint16_t(patch + 1));
            }
        for (std::uint16_t p : patches)
            points.push_back({std::uint16_t(m), p});
    }
    std::vector<std::string> ranges;
    for (std::size_t i = 0; i < points.size();) {
        if (!e.eval(Version{points[i].minor, points[i].patch, channel})) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < points.size() && e.eval(Version{points[j + 1].minor, points[j + 1].patch, channel}))
            ++j;
        std::string low =
            points[i].patch == 0 ? release_text(points[i].minor) : release_text(points[i].minor, points[i].patch);
        // Up to the next point that differs: the rest of a minor release, or
        // the patches before the next one named.
        bool to_end = j + 1 == points.size() || points[j + 1].minor != points[j].minor;
        std::string high = to_end ? release_text(points[j].minor)
                                  : release_text(points[j].minor, std::uint16_t(points[j + 1].patch - 1));
        ranges.push_back(low == high ? low : low + "-" + high);
        i = j + 1;
    }
    if (ranges.empty()) return "none";
    std::string out;
    for (const std::string& r : ranges)
        out += (out.empty() ? "" : ", ") + r;
    return out;
}

// The nightlies for which the selector holds: whole releases as ranges, and
// the releases whose nightlies it splits, with the dates.
std::string nightly_ranges(const Expr& e, const Named& named, std::uint16_t from, std::uint16_t to) {
    struct Answer {
        std::uint16_t minor;
        std::string dates; // empty: all its nightlies; "-": none
    };
    std::vector<Answer> answers;
    for (std::uint32_t m = from; m <= to; ++m) {
        // Those near a beta branch may carry this number or the one before,
        // as they do for the minimum's verdict.
        Date first = calendar::earliest_nightly(std::uint16_t(m)), last = calendar::last_nightly(std::uint16_t(m));
        std::set<Date> starts{first};
        for (Date d : named.dates)
            for (Date c : {d, calendar::add_days(d, 1)})
                if (first < c && c <= last) starts.insert(c);
        std::vector<Date> bounds(starts.begin(), starts.end());
        std::vector<std::pair<Date, Date>> spans; // where it holds, first to last day
        bool all = true, any = false;
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            Date lo = bounds[k];
            Date hi = k + 1 < bounds.size() ? calendar::add_days(bounds[k + 1], -1) : last;
            bool holds = e.eval(Version{std::uint16_t(m), 0, Channel::nightly(lo)});
            all = all && holds;
            any = any || holds;
            if (!holds) continue;
            if (!spans.empty() && calendar::add_days(spans.back().second, 1) == lo)
                spans.back().second = hi;
            else
                spans.push_back({lo, hi});
        }
        std::string dates = all ? "" : !any ? "-" : "";
        if (any && !all) {
            dates.clear();
            for (std::size_t k = 0; k < spans.size(); ++k) {
                auto [lo, hi] = spans[k];
                dates += k ? ", " : "";
                if (lo == hi)
                    dates += "the nightly of " + lo.to_string();
                else if (lo == first)
                    dates += "nightlies until " + hi.to_string();
                else if (hi == last)
                    dates += "nightlies from " + lo.to_string();
                else
                    dates += "nightlies from " + lo.to_string() + " to " + hi.to_string();
            }
        }
        answers.push_back({std::uint16_t(m), dates});
    }
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < answers.size();) {
        if (answers[i].dates == "-") {
            ++i;
        } else if (!answers[i].dates.empty()) {
            parts.push_back(release_text(answers[i].minor) + " (" + answers[i].dates + ")");
            ++i;
        } else {
            std::size_t j = i;
            while (j + 1 < answers.size() && answers[j + 1].dates.empty())
                ++j;
            parts.push_back(i == j ? release_text(answers[i].minor)
                                   : release_text(answers[i].minor) + "-" + release_text(answers[j].minor));
            i = j + 1;
        }
    }
    if (parts.empty()) return "none";
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : ", ") + p;
    return out;
}

// A use's text for the chart, on one line and cut at 100 characters.
std::string shown(std::string_view text) {
    std::string out = one_line(text);
    if (out.size() > 100) out = out.substr(0, 97) + "...";
    return out;
}

// What the minimum, when there is one, makes of the selector.
std::string under_minimum(const settling::Classification& c, Release minimum) {
    std::string line = "    rust-version " + settling::release_text(minimum) + ": ";
    switch (c.verdict) {
    case settling::Verdict::Always: return line + "always holds\n";
    case settling::Verdict::Never: return line + "never holds\n";
    case settling::Verdict::Depends: break;
    }
    if (c.simpler) return line + "depends; simpler: " + settling::to_text(*c.simpler) + "\n";
    return line + "depends\n";
}

// The same as a JSON value: `{"verdict":"depends","simpler":"before(1.80)"}`.
std::string under_minimum_json(const settling::Classification& c) {
    std::string_view verdict = c.verdict == settling::Verdict::Always  ? "always"
                               : c.verdict == settling::Verdict::Never ? "never"
                                                                       : "depends";
    return "{\"verdict\":\"" + std::string(verdict) +
           "\",\"simpler\":" + (c.simpler ? json::quote(settling::to_text(*c.simpler)) : std::string("null")) + "}";
}

// One file's chart, from `from` to `to`; with the minimum, what it makes of
// each selector.
struct ChartFile {
    static constexpr bool kOnlyUses = true;

    std::uint16_t from, to;
    std::optional<Release> minimum;

    void use(driver::File& f, const driver::UseAt& u) {
        // `nested` has no selector of its own: its gates are charted one by one.
        if (u.use.context.hidden() || u.use.is_nested()) return;
        const bool json = f.style.json();
        std::string& table = f.report.out;
        if (!json) {
            LineColumn at = f.source.line_column(u.where.begin);
            table += f.path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                     shown(f.source.text().substr(u.where.begin, u.where.end - u.where.begin)) + "\n";
        }
        Inspection found = inspect(f.arena, f.source, u.use, nullptr, u.use.context.nested_gate());
        if (!found.errors.empty()) {
            ++f.report.tally.malformed;
            for (const Diagnostic& d : found.errors)
                f.say(d, u.selector);
            if (!json) table += "    malformed: " + found.errors.front().message + "\n";
            return;
        }
        if (found.skipped) {
            ++f.report.tally.skipped;
            if (json)
                f.say(*found.skipped, u.selector);
            else
                table += "    skipped: decided where the macro that holds it is called\n";
            return;
        }
        const Expr& e = *found.selector;
        Named named = named_in(e);
        std::string stable = release_ranges(e, named, from, to, Channel::stable());
        std::string beta = release_ranges(e, named, from, to, Channel::beta());
        std::string nightly = nightly_ranges(e, named, from, to);
        std::string dev = release_ranges(e, named, from, to, Channel::dev());
        std::optional<settling::Classification> settled;
        if (minimum) settled = settling::classify(e, *minimum);
        if (json) {
            std::string result = "{\"stable\":" + json::quote(stable) + ",\"beta\":" + json::quote(beta) +
                                 ",\"nightly\":" + json::quote(nightly) + ",\"dev\":" + json::quote(dev);
            if (settled) result += ",\"msrv\":" + under_minimum_json(*settled);
            result += "}";
            table += json::line({f.path, f.source.place(u.where), {}, {}, u.selector, result});
            return;
        }
        table += "    stable: " + stable + "\n";
        // A gate for older releases than the chart shows: say that is why,
        // and whether any compiler that builds corvane is among them.
        if (!minimum && stable == "none" && from > 0) {
            std::string earlier = release_ranges(e, named, 0, from - 1, Channel::stable());
            bool buildable = from > minimum::kCorvaneNeeds &&
                             release_ranges(e, named, minimum::kCorvaneNeeds, from - 1, Channel::stable()) != "none";
            if (earlier != "none")
                table += "    note: it holds on " + earlier + ", before the chart begins; " +
                         (buildable ? "--from charts them\n"
                                    : "none of them builds corvane, which needs rustc " +
                                          settling::release_text(Release{minimum::kCorvaneNeeds, {}}) + "\n");
        }
        // Nightlies are all x.y.0: they agree with stable when stable does
        // at the x.y.0 releases.
        std::string stable_at_zero = release_ranges(e, Named{{}, named.dates}, from, to, Channel::stable());
        if (beta != stable || nightly != stable_at_zero || dev != stable)
            table += "    note: depends on the channel: beta " + beta + "; nightly " + nightly + "; dev " + dev + "\n";
        if (settled) table += under_minimum(*settled, *minimum);
    }
    void finish(driver::File&) {}
};

} // namespace

ExitStatus matrix(const Plan& plan, Io io) {
    const std::uint16_t from = plan.chart.from, to = plan.chart.to;
    auto done = driver::each_file<ChartFile>(plan, [&](const std::string&, const facts::Facts& facts) {
        const std::optional<Release>& minimum = facts.minimum;
        if (!minimum) return ChartFile{from, to, std::nullopt};
        // The releases before the minimum are none of the crate's concern.
        std::uint16_t first = plan.chart.from_given ? from : minimum->minor;
        return ChartFile{first, std::max(first, to), minimum};
    });
    // The chart is the summary.
    driver::Tally total = driver::write(io, driver::about_listing(plan.listing, plan.style, &plan.facts), done);
    return total.failed() ? kMalformed : kOk;
}

} // namespace corvane::cli
