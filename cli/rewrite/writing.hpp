// Files rewritten in place, for every command that rewrites them (prune,
// migrate): all or nothing up front, each file replaced at once.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/diagnostic.hpp"
#include "report/expected.hpp"
#include "rewrite/patch.hpp"

namespace corvane::cli::writing {

// One file's rewrite: the bytes read and the arranged edits made to them.
struct Change {
    const std::string* path; // as the command named it
    std::string_view was;
    const std::vector<patch::Edit>* edits;
};

// The error for a file whose edits cross each other, which no rewrite of the
// command makes: a fault of corvane's own, said alike by every command.
Diagnostic crossing_rewrites(const std::string& path);

// Whether a file may be replaced, or why not: the user may not write it, or
// it is marked read-only for everyone (which root may write all the same).
Expected<Unit> writable(const std::string& path);

// Writes the changes, or none when one of them may not be written; each file
// is written beside itself and renamed over, so that it is never seen
// half-written, keeps its permissions, and a link is followed to the file it
// names (a file named twice through a link is written once). A file that
// changed since it was read is left to its new content. Errors go to `err`
// (in rustc's colours with `color`), each with `command`'s summary
// ("corvane prune: 1 file of 2 written; the others are as they were"); true
// when every file was written.
bool write_all(std::ostream& err, bool color, std::string_view command, std::string_view doing,
               const std::vector<Change>& changes);

} // namespace corvane::cli::writing
