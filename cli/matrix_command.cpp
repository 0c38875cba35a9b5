// `corvane matrix PATH… [--from 1.56 --to 1.96]`: for every use, the stable
// releases for which its selector holds, and the answer on the other
// channels where it differs.
//
// A selector can only change its answer at the releases and dates it names,
// so it is evaluated at each minor release of the range, at each patch it
// names (and the one after), and, for nightlies, at the start of each
// release's nightly period and at each date it names (and the day after).
#include <algorithm>
#include <exception>
#include <ostream>
#include <set>

#include "calendar.hpp"
#include "commands.hpp"
#include "files.hpp"
#include "findings.hpp"
#include "inspect.hpp"
#include "json.hpp"
#include "minimum.hpp"
#include "msrv.hpp"
#include "package.hpp"
#include "toolchain.hpp"
#include "workers.hpp"

namespace corvane::cli {

namespace {

// The places where a selector's answer may change inside a minor release or inside its nightly
// period. The sets keep them sorted and free of duplicates.
struct Named {
    std::set<std::pair<std::uint16_t, std::uint16_t>> patches; // (minor, patch) with patch > 0
    std::set<Date> dates;
};

Named named_in(const Expr& root) {
    Named n;
    use::Named found = use::named(root);
    // A release named without a patch, or with patch 0, adds nothing: release_ranges tests x.y.0
    // for each minor of the range anyway.
    for (const Release& r : found.releases)
        if (r.patch && *r.patch > 0) n.patches.insert({r.minor, *r.patch});
    n.dates.insert(found.dates.begin(), found.dates.end());
    return n;
}

std::string release_text(std::uint16_t minor, std::optional<std::uint16_t> patch = std::nullopt) {
    return msrv::release_text(Release{minor, patch});
}

// A version at which the selector is evaluated. It also stands for the patches after it, up to the
// next point of the same minor.
struct Point {
    std::uint16_t minor;
    std::uint16_t patch;
};

// The releases of one channel for which the selector holds, as ranges:
// `1.56-1.69, 1.72.1-1.96`, or `none`.
std::string release_ranges(const Expr& e, const Named& named, std::uint16_t from, std::uint16_t to, Channel channel) {
    std::vector<Point> points;
    // The counter is wider than `to`, so the loop still ends when `to` is the largest 16-bit
    // value.
    for (std::uint32_t m = from; m <= to; ++m) {
        // Sorted and without duplicates, so the points come out in release order: naming 1.72.1
        // and 1.72.2 gives patches 0, 1, 2 and 3 for minor 72.
        std::set<std::uint16_t> patches{0};
        for (auto [minor, patch] : named.patches)
            if (minor == m) {
                patches.insert(patch);
                // The patch after a named one is where the answer can change back. At the largest
                // value, adding one would wrap to patch 0.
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
        // Extends the run while the next point also holds, across minors too; `j` ends on the last
        // point that does.
        std::size_t j = i;
        while (j + 1 < points.size() && e.eval(Version{points[j + 1].minor, points[j + 1].patch, channel}))
            ++j;
        std::string low =
            points[i].patch == 0 ? release_text(points[i].minor) : release_text(points[i].minor, points[i].patch);
        // Up to the next point that differs: the rest of a minor release, or
        // the patches before the next one named.
        bool to_end = j + 1 == points.size() || points[j + 1].minor != points[j].minor;
        // If 1.72.1 is named and the selector stops holding there, the run ends at patch 0 of 1.72
        // and the next point is patch 1, so the end is written with patch 1 - 1 = 0. A next point
        // in the same minor has patch 1 or more, so this cannot wrap. When the run reaches the
        // last point of its minor, the end is the bare minor, as in `1.72.1-1.72`.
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
        // Both ends belong to the period: `last` is itself a nightly of this minor.
        Date first = calendar::first_nightly(std::uint16_t(m)), last = calendar::last_nightly(std::uint16_t(m));
        std::set<Date> starts{first};
        // A named date can change the answer on that day and on the day after. Days outside the
        // period are dropped, and `first` is in the set already, which is why the lower test is
        // strict.
        for (Date d : named.dates)
            for (Date c : {d, calendar::add_days(d, 1)})
                if (first < c && c <= last) starts.insert(c);
        // Each bound opens a stretch of days with a single answer, which lasts until the day
        // before the next bound. There is at least one, `first`, so `all` is not left true for
        // want of a test.
        std::vector<Date> bounds(starts.begin(), starts.end());
        std::vector<std::pair<Date, Date>> spans; // where it holds, first to last day
        bool all = true, any = false;
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            Date lo = bounds[k];
            Date hi = k + 1 < bounds.size() ? calendar::add_days(bounds[k + 1], -1) : last;
            // The first day answers for the whole stretch. The patch is 0 because nightlies are
            // x.y.0.
            bool holds = e.eval(Version{std::uint16_t(m), 0, Channel::nightly(lo)});
            all = all && holds;
            any = any || holds;
            if (!holds) continue;
            // Joins stretches that touch, so a named date that does not change the answer leaves
            // no break in the text.
            if (!spans.empty() && calendar::add_days(spans.back().second, 1) == lo)
                spans.back().second = hi;
            else
                spans.push_back({lo, hi});
        }
        // Empty stands for all and a dash for none; a split release starts empty too, and the
        // block below fills it in.
        std::string dates = all ? "" : !any ? "-" : "";
        if (any && !all) {
            dates.clear();
            for (std::size_t k = 0; k < spans.size(); ++k) {
                auto [lo, hi] = spans[k];
                dates += k ? ", " : "";
                // The one-day case comes first, so a single day at either end of the period is
                // given as a date. A span cannot cover both ends, because then every stretch would
                // hold and this block would not run.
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
    // Whole releases in a row become one range, while a split one stands alone and ends the run.
    // If 1.70 and 1.71 hold throughout and 1.72 in part, the text is `1.70-1.71, 1.72 (...)`.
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
    // 97 characters and three dots make 100 again; a text of exactly 100 is left whole.
    if (out.size() > 100) out = out.substr(0, 97) + "...";
    return out;
}

// What one file adds to the output. The workers fill these and matrix writes them after all the
// work is done, so lines of different files do not mix.
struct FileReport {
    std::string table;       // or, in JSON, the records
    std::string diagnostics; // empty in JSON: they are records of the table
    bool failed = false;
};

// What the minimum, when there is one, makes of the selector.
std::string under_minimum(const msrv::Classification& c, Release minimum) {
    std::string line = "    rust-version " + msrv::release_text(minimum) + ": ";
    switch (c.verdict) {
    case msrv::Verdict::Always: return line + "always holds\n";
    case msrv::Verdict::Never: return line + "never holds\n";
    case msrv::Verdict::Depends: break;
    }
    // Reached only when the answer depends on the compiler; the settled verdicts have returned
    // above without looking at `simpler`.
    if (c.simpler) return line + "depends; simpler: " + msrv::to_text(*c.simpler) + "\n";
    return line + "depends\n";
}

// The same as a JSON value: `{"verdict":"depends","simpler":"before(1.80)"}`.
std::string under_minimum_json(const msrv::Classification& c) {
    std::string_view verdict = c.verdict == msrv::Verdict::Always  ? "always"
                               : c.verdict == msrv::Verdict::Never ? "never"
                                                                   : "depends";
    // `simpler` is present for every verdict and is null when there is no shorter form, so a
    // reader can count on the key.
    return "{\"verdict\":\"" + std::string(verdict) +
           "\",\"simpler\":" + (c.simpler ? json::quote(msrv::to_text(*c.simpler)) : std::string("null")) + "}";
}

// The range and the way of reporting, shared read-only by the workers; a file with a minimum gets
// its own copy with another range.
struct Chart {
    std::uint16_t from, to;
    Findings findings;

    bool json() const { return findings.json(); }
    // A diagnostic into the report: in JSON a record of the table.
    void report(FileReport& r, const Diagnostic& d, std::optional<std::string> selector = std::nullopt) const {
        (json() ? r.table : r.diagnostics) += findings(d, std::move(selector));
    }
};

FileReport chart_file(host::Arena& arena, const std::string& path, const Chart& chart, std::optional<Release> minimum) {
    // A worker goes through many files with one arena, so what the previous file left is dropped
    // before this one is lexed.
    arena.clear();
    FileReport report;
    Expected<std::string> bytes = files::read(path);
    // A file that cannot be read fails its own report and the others go on.
    if (!bytes.ok()) {
        report.failed = true;
        chart.report(report, Diagnostic{"error", bytes.error().message, std::nullopt, {}, {}, {}});
        return report;
    }
    auto lexed = Source::lex(arena, path, bytes.value());
    if (auto* d = std::get_if<Diagnostic>(&lexed)) {
        report.failed = true;
        chart.report(report, *d);
        return report;
    }
    // Cannot throw: the other alternative, a Diagnostic, has returned above.
    const Source& source = std::get<Source>(lexed);
    uses::for_each(
        arena, source.top(), [&](std::span<const host::NodeId> sequence, const uses::Use& use, const uses::Context&) {
            Range where = source.use_range(use, sequence);
            std::string selector = json::selector_of(arena, source, use);
            // Written before the inspection, so that whatever comes out of it, ranges, `malformed`
            // or `skipped`, stands under the place and text of the use.
            if (!chart.json()) {
                LineColumn at = source.line_column(where.begin);
                report.table += path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                                shown(source.text().substr(where.begin, where.end - where.begin)) + "\n";
            }
            Inspection found;
            // An exception raised by one use becomes an error at that use, and the remaining uses
            // of the file are still charted.
            try {
                found = inspect(arena, source, sequence, use);
            } catch (const std::exception& e) {
                found.errors.push_back(source.diagnostic(std::string("internal error of corvane: ") + e.what(), where));
            }
            if (!found.errors.empty()) {
                report.failed = true;
                // Each error is reported in full, but the text table has room for the first one
                // only.
                for (const Diagnostic& d : found.errors)
                    chart.report(report, d, selector);
                if (!chart.json()) report.table += "    malformed: " + found.errors.front().message + "\n";
                return;
            }
            // A skipped use does not fail the file. JSON gets the note as a record, while the text
            // chart gets a line of its own and no diagnostic.
            if (found.skipped) {
                if (chart.json())
                    chart.report(report, *found.skipped, selector);
                else
                    report.table += "    skipped: decided where the macro that holds it is called\n";
                return;
            }
            // Holds a value here: inspect gives a selector whenever it gives neither errors nor a
            // skip note.
            const Expr& e = *found.selector;
            Named named = named_in(e);
            std::string stable = release_ranges(e, named, chart.from, chart.to, Channel::stable());
            std::string beta = release_ranges(e, named, chart.from, chart.to, Channel::beta());
            std::string nightly = nightly_ranges(e, named, chart.from, chart.to);
            std::string dev = release_ranges(e, named, chart.from, chart.to, Channel::dev());
            std::optional<msrv::Classification> settled;
            // Without a minimum this stays empty, and both formats leave the verdict out.
            if (minimum) settled = msrv::classify(e, *minimum);
            if (chart.json()) {
                std::string result = "{\"stable\":" + json::quote(stable) + ",\"beta\":" + json::quote(beta) +
                                     ",\"nightly\":" + json::quote(nightly) + ",\"dev\":" + json::quote(dev);
                if (settled) result += ",\"msrv\":" + under_minimum_json(*settled);
                result += "}";
                report.table += json::line({path, source.place(where), {}, {}, selector, result});
                return;
            }
            report.table += "    stable: " + stable + "\n";
            // Nightlies are all x.y.0: they agree with stable when stable does
            // at the x.y.0 releases.
            std::string stable_at_zero =
                release_ranges(e, Named{{}, named.dates}, chart.from, chart.to, Channel::stable());
            // Nightly is compared with stable at patch 0 alone. A selector that starts to hold at
            // 1.72.1 gives `1.72.1-1.96` on stable but `1.73-1.96` on nightly; comparing those two
            // would report a dependence on the channel that is not there. Beta and dev are
            // evaluated at the same points as stable, so they compare directly.
            if (beta != stable || nightly != stable_at_zero || dev != stable)
                report.table +=
                    "    note: depends on the channel: beta " + beta + "; nightly " + nightly + "; dev " + dev + "\n";
            if (settled) report.table += under_minimum(*settled, *minimum);
        });
    return report;
}

// Empty for a name that does not parse and for one of another channel; matrix words both as the
// same mistake.
std::optional<std::uint16_t> minor_of(const std::string& text) {
    Expected<Version> v = toolchain::parse_name(text);
    if (!v.ok() || v.value().channel.kind != Channel::Stable) return std::nullopt;
    return v.value().minor;
}

} // namespace

// Mistakes in the range, the paths or the minimums end the run with kUsage before any file is
// charted. After that a failure belongs to a file or a path: the rest is still printed, and the
// status becomes kMalformed at the end.
int matrix(const Options& options, Io io) {
    // A core built for a release after 1.96 moves the default end up to its own minor; an older
    // core leaves it at 96.
    std::uint16_t from = 56, to = std::max<std::uint16_t>(96, COMPILER_VERSION.minor);
    // One loop serves both options: `given` points at the optional text and `into` at the number
    // it replaces, so an option left out keeps its default.
    for (auto [given, into, name] :
         {std::tuple{&options.from, &from, "--from"}, std::tuple{&options.to, &to, "--to"}}) {
        if (!*given) continue;
        std::optional<std::uint16_t> minor = minor_of(**given);
        if (!minor) {
            io.err << heading("error", std::string(name) + " takes a stable release like 1.56, not `" + **given + "`",
                              io.color);
            return kUsage;
        }
        *into = *minor;
    }
    // Checked once both are known, so a --from past the default end is caught as well. Equal ends
    // are fine and chart a single release.
    if (from > to) {
        io.err << heading("error", "--from " + release_text(from) + " comes after --to " + release_text(to), io.color);
        return kUsage;
    }
    Expected<std::vector<std::string>> paths = package::paths_or_package(options.operands, "matrix");
    if (!paths.ok()) {
        io.err << heading("error", paths.error().message, io.color);
        return kUsage;
    }
    const Chart chart{from, to, {options.format, io.color}};
    files::Listing listing = files::collect(paths.value());
    // Looked up for the whole listing before the workers start, so a failure here ends the run
    // before any chart is printed.
    Expected<minimum::ByFile> minimums = minimum::for_files(options.msrv, listing.files);
    if (!minimums.ok()) {
        io.err << heading("error", minimums.error().message, io.color);
        return kUsage;
    }
    std::vector<FileReport> reports = map_files<FileReport>(
        listing.files, options.jobs.value_or(default_threads()), [&](host::Arena& arena, const std::string& path) {
            std::optional<Release> msrv = minimum::of(minimums.value(), path);
            if (!msrv) return chart_file(arena, path, chart, std::nullopt);
            // The releases before the minimum are none of the crate's concern.
            Chart from_minimum = chart;
            // With a minimum of 1.70 and no --from, the chart runs from 1.70; a --from that was
            // typed wins over the minimum.
            from_minimum.from = options.from ? from : msrv->minor;
            // A minimum past the end would leave no releases at all: with 1.98 and an end of 1.96,
            // the chart shows 1.98 alone.
            from_minimum.to = std::max(from_minimum.from, to);
            return chart_file(arena, path, from_minimum, msrv);
        });
    bool failed = !listing.errors.empty();
    FileReport found; // what is not about one file
    for (const std::string& e : listing.errors)
        chart.report(found, Diagnostic{"error", e, std::nullopt, {}, {}, {}});
    // Warns only when no listing error already explains the lack of files. The warning does not
    // count as a failure, so the status stays kOk.
    if (listing.files.empty() && listing.errors.empty())
        chart.report(found, Diagnostic{"warning", "no .rs files under the paths given", std::nullopt, {}, {}, {}});
    io.out << found.table;
    io.err << found.diagnostics;
    // Runs after map_files has returned, so a single thread writes to the streams. One failed file
    // is enough to fail the run, but every report is still printed.
    for (const FileReport& r : reports) {
        io.out << r.table;
        io.err << r.diagnostics;
        failed = failed || r.failed;
    }
    return failed ? kMalformed : kOk;
}

} // namespace corvane::cli
