// The Rust files under the paths a command is given, and their text.
#pragma once

#include <string>
#include <vector>

#include "report/expected.hpp"

namespace corvane::cli::files {

struct Listing {
    std::vector<std::string> files;  // sorted, each once
    std::vector<std::string> errors; // paths that could not be read, with why
};

// Every `.rs` file under the paths. A path that names a file is taken
// whatever its name; folders are walked without following links to folders,
// and skipping hidden folders and cargo's `target` folders, which hold no
// sources of the project. A `.rs` link that leads nowhere is an error, as it
// is when named.
Listing collect(const std::vector<std::string>& paths);

// How every failure to read a path is worded, as rustc words it:
// "couldn't read `src/lib.rs`: Permission denied (os error 13)".
std::string couldnt_read(const std::string& path, const std::string& why);

// The whole file, as bytes.
Expected<std::string> read(const std::string& path);

} // namespace corvane::cli::files
