// The per-file work of check, matrix and prune, done one way: each file one
// job on the worker pool, read, lexed and walked for its uses, with each
// use handed to the command's work; findings in the format and colours the
// command line asked for; and the tally that the summary and the exit
// status are made from.
#pragma once

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.hpp"
#include "commands/plan.hpp"
#include "commands/workers.hpp"
#include "project/files.hpp"
#include "report/json.hpp"
#include "report/status.hpp"
#include "report/style.hpp"
#include "uses/finder.hpp"
#include "uses/selector.hpp"
#include "uses/source.hpp"

namespace corvane::cli::driver {

struct Tally {
    std::size_t uses = 0;
    std::size_t malformed = 0; // uses the compiler refuses
    std::size_t skipped = 0;   // uses only a call of their macro decides
    std::size_t warnings = 0;
    std::size_t gates = 0;   // that the minimum settles or simplifies
    std::size_t unread = 0;  // files and folders
    std::size_t unlexed = 0; // files that are not Rust's tokens

    Tally& operator+=(const Tally& other);
    bool failed() const { return malformed || unread || unlexed; }
};

struct FileReport {
    std::string out; // for the output: a chart, JSON records
    std::string err; // diagnostics for people
    Tally tally;
};

// The file being worked on, as the command's work sees it.
struct File {
    const std::string& path;
    std::string& bytes; // as read; the work may keep them
    host::Arena& arena;
    const Source& source;
    const Style& style;
    FileReport& report;
    host::Edition edition; // the source's

    // The diagnostic where its format puts it: for people on the error
    // stream, in JSON as a record of the output, with the selector it is
    // about and the command's answer (a JSON value).
    void say(const Diagnostic& d, std::optional<std::string> selector = std::nullopt,
             std::string_view result = "null") const {
        (style.json() ? report.out : report.err) += style(d, std::move(selector), result);
    }
};

struct UseAt {
    const uses::Record& use;
    Range where;                         // the use, from `#` to `]` or from the path to the call's end
    std::optional<std::string> selector; // as JSON records show it; only for them
};

template <class Work> struct Done {
    FileReport report;
    Work work;
};

// Each file of the plan's listing read, lexed in its edition and walked on
// the plan's threads, in the order of the listing; a file whose package
// cannot say its edition or minimum is not read. make(path, facts) gives
// the work of a file (a file not read has a Work{}), which is called as
// work.use(file, use) for each use in the order of the source and
// work.finish(file) after the last. A use whose work throws is reported as
// an internal error of corvane at the use, and counts as malformed.
//
// A work that reads nothing of a file but its uses and what they stand on
// says so (`static constexpr bool kOnlyUses = true;`): then a file that
// names no crate is only read through for what rustc would refuse in it,
// and the groups of the others that hold no use are folded. Any other work
// (a migration reads what is not a use yet) has every file lexed whole.
template <class Work> constexpr bool only_uses() {
    if constexpr (requires { Work::kOnlyUses; })
        return Work::kOnlyUses;
    else
        return false;
}

template <class Work, class Make> std::vector<Done<Work>> each_file(const Plan& plan, Make make) {
    const Style& style = plan.style;
    return map_files<Done<Work>>(plan.listing.files, plan.jobs, [&](host::Arena& arena, const std::string& path) {
        arena.clear();
        Done<Work> done{};
        FileReport& report = done.report;
        auto refuse = [&](const Diagnostic& d) { (style.json() ? report.out : report.err) += style(d); };
        const Expected<facts::Facts>& facts = plan.facts.at(path);
        if (!facts.ok()) {
            refuse(Diagnostic{"error", facts.error().message, std::nullopt, {}, {}, {}});
            ++report.tally.unread;
            return done;
        }
        done.work = make(path, facts.value());
        const host::Edition lexed_in = facts.value().edition;
        Expected<std::string> read = files::read(path);
        if (!read.ok()) {
            refuse(Diagnostic{"error", read.error().message, std::nullopt, {}, {}, {}});
            ++report.tally.unread;
            return done;
        }
        // What the file's package calls the crate, before any import.
        const uses::Names prelude = uses::Names::prelude(facts.value().crate_names);
        // Kept whole for the job: the arena reads its tokens' text in place.
        std::string bytes = std::move(read).value();
        // A file that names no crate holds no use: it is only read through,
        // for what rustc would refuse in it, and its tokens are never kept.
        auto lexed = [&]() -> Expected<Source, Diagnostic> {
            // Groups that hold no use (the bodies of most functions) are
            // kept as one node each, lexed again only if a reader asks.
            if (!only_uses<Work>()) return Source::lex_in_place(arena, path, bytes, lexed_in);
            if (uses::may_name_crate(bytes, prelude))
                return Source::lex_in_place(arena, path, bytes, lexed_in, uses::words_of_uses(prelude));
            host::LexOptions lexing;
            lexing.edition = lexed_in;
            host::Scanned scanned = host::scan(bytes, lexing);
            if (!scanned.ok()) return Source::failure(path, bytes, *scanned.error);
            return Source::unlexed(arena, path, bytes);
        }();
        if (!lexed.ok()) {
            refuse(lexed.error());
            // Bytes that are not UTF-8 are a file rustc cannot read; the
            // others are text it cannot lex.
            ++(lexed.error().place ? report.tally.unlexed : report.tally.unread);
            return done;
        }
        const Source& source = lexed.value();
        File file{path, bytes, arena, source, style, report, lexed_in};
        uses::for_each(arena, source.top(), prelude, [&](const uses::Record& use) {
            ++report.tally.uses;
            UseAt at{use, source.use_range(use, use.sequence),
                     style.json() ? uses::selector_of(arena, source, use) : std::nullopt};
            try {
                done.work.use(file, at);
            } catch (const std::exception& e) {
                file.say(source.diagnostic(std::string("internal error of corvane: ") + e.what(), at.where),
                         at.selector, "\"malformed\"");
                ++report.tally.malformed;
            }
        });
        done.work.finish(file);
        // The file's tokens are freed with its job, not kept for the next.
        arena.release();
        return done;
    });
}

// What is about no one file: the paths that could not be read, a listing
// without a file, and with `facts`, the minimums raised to corvane's own.
FileReport about_listing(const files::Listing& listing, const Style& style, const facts::ByFile* facts = nullptr);

// `12 uses in 3 files, all well-formed`, or what failed, and what was
// skipped and warned of.
std::string findings_summary(const Tally& tally, std::size_t files);
// `, 2 malformed, 1 file not read`: empty when nothing failed.
std::string failures(const Tally& tally);

using cli::plural;

// Everything the files gave, in their order; the tally of them all.
template <class Work> Tally write(Io io, const FileReport& first, const std::vector<Done<Work>>& files) {
    Tally total = first.tally;
    io.out << first.out;
    io.err << first.err;
    for (const Done<Work>& f : files) {
        io.out << f.report.out;
        io.err << f.report.err;
        total += f.report.tally;
    }
    return total;
}

} // namespace corvane::cli::driver
