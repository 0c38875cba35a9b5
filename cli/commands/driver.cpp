/*
 * Adds up the counts of a run and words what concerns it as a whole. The report on the listing
 * carries its own tally, which `write` takes as the start of the total before adding each file's;
 * the summary is then worded from that total.
 */
#include "commands/driver.hpp"

#include <ostream>
#include <set>

namespace corvane::cli::driver {

// A count left out here would be missing from the total, and so from the summary and the exit
// status.
Tally& Tally::operator+=(const Tally& o) {
    uses += o.uses;
    malformed += o.malformed;
    skipped += o.skipped;
    warnings += o.warnings;
    gates += o.gates;
    unread += o.unread;
    unlexed += o.unlexed;
    return *this;
}

FileReport about_listing(const files::Listing& listing, const Style& style, const facts::ByFile* facts) {
    FileReport r;
    std::string& to = style.json() ? r.out : r.err;
    // Once for each manifest whose minimum was raised.
    std::set<std::string_view> said;
    // Without `facts` the list is empty, so the null pointer is never followed.
    for (const std::string& path : facts ? listing.files : std::vector<std::string>{}) {
        auto f = facts->find(path);
        if (f != facts->end() && f->second.ok() && !f->second.value().raised.empty() &&
            said.insert(f->second.value().raised).second)
            to += style(Diagnostic{"note", f->second.value().raised, std::nullopt, {}, {}, {}});
    }
    for (const std::string& e : listing.errors)
        to += style(Diagnostic{"error", e, std::nullopt, {}, {}, {}});
    // Makes `failed()` true for a path that could not be read.
    r.tally.unread = listing.errors.size();
    if (listing.files.empty() && listing.errors.empty())
        to += style(Diagnostic{"warning", "no .rs files under the paths given", std::nullopt, {}, {}, {}});
    return r;
}

// Each part brings its own leading comma, so the result can be appended as it is.
std::string failures(const Tally& t) {
    std::string s;
    if (t.malformed) s += ", " + plural(t.malformed, "malformed", "malformed");
    if (t.unread) s += ", " + plural(t.unread, "file", "files") + " not read";
    if (t.unlexed) s += ", " + plural(t.unlexed, "file", "files") + " not lexed";
    return s;
}

std::string findings_summary(const Tally& t, std::size_t files) {
    std::string s = plural(t.uses, "use", "uses") + " in " + plural(files, "file", "files");
    s += t.failed() ? failures(t) : ", all well-formed";
    if (t.skipped) s += ", " + plural(t.skipped, "skipped", "skipped") + " (in macro definitions)";
    if (t.warnings) s += ", " + plural(t.warnings, "warning", "warnings");
    return s;
}

} // namespace corvane::cli::driver
