// What a package's build script says about the release of the compiler: the
// cfgs it prints (`cargo:rustc-cfg=no_foo`, or `cargo::rustc-cfg=`) and the
// condition on the release or the channel under which it prints each, read
// from its tokens as far as the common shapes go — the minor compared with
// a constant, `match` arms over the minor, a table of (cfg, minor) pairs,
// `nightly` found in the output of `rustc -vV` or `--version`, early
// returns. What it cannot read (a compile probe, a feature or target check)
// is named, not guessed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "uses/source.hpp"

namespace corvane::cli::build_script {

// A cfg whose printing the script ties to the compiler alone.
struct Mapping {
    std::string cfg;           // `no_foo`
    std::string selector;      // `before(1.36)`
    std::vector<Range> prints; // the string literals that print it
    std::string condition;     // the condition as written, on one line
};

// A cfg the script prints under a condition migrate does not read.
struct Unread {
    std::string cfg; // empty when the cfg's name is made at run time
    Range print;
    std::string why; // "printed when `compile_probe()`, which is not the compiler's release"
};

// Every cfg the script names, read or not, with every line that names it:
// the prints and the `rustc-check-cfg` declarations.
struct Named {
    std::string cfg;
    std::vector<Range> lines; // ranges of the string literals
};

struct Reading {
    std::vector<Mapping> mappings; // in the order of the script
    std::vector<Unread> unread;
    std::vector<Named> named;
    // Directives other than cfgs, check-cfgs and rerun-if-*: what the script
    // is needed for besides cfgs (`cargo:rustc-link-lib=…`, say).
    std::vector<Range> other_directives;
    // Whether it prints any directive through something other than a string
    // literal migrate can see (a `{}` whose directive is built elsewhere).
    bool opaque_prints = false;
};

Reading read(const host::Arena& arena, const Source& script);

} // namespace corvane::cli::build_script
