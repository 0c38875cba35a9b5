// What every command starts from: its options resolved once, before any
// file is read, into what they name. The compiler to decide for, the files
// under the paths and what each is compiled under, the chart's range, how
// findings are said and on how many threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/facts.hpp"
#include "project/files.hpp"
#include "report/style.hpp"
#include "use.hpp"

namespace corvane::cli {

// `matrix`'s stable releases, first and last.
struct Chart {
    std::uint16_t from = 0, to = 0;
    bool from_given = false; // `--from`; else the chart starts at each file's minimum, when it has one
};

struct Plan {
    std::vector<std::string> operands; // as given: selectors, a file, paths
    Style style;
    unsigned jobs = 1;
    std::optional<Version> compiler; // for the commands that take `--rustc`
    // For the commands that take paths: the files under them (or under the
    // package's), and what each is compiled under; for `expand`, its file's.
    files::Listing listing;
    facts::ByFile facts;
    bool minimum = false; // `--msrv`: the facts hold each file's minimum
    Chart chart;          // for the command that takes `--from`
    bool deny_dead = false;
    bool write = false;
    // `--cfg NAME=SELECTOR`, in the order given.
    std::vector<std::pair<std::string, std::string>> cfgs;
    std::optional<host::Edition> edition; // `--edition`, for files the listing does not hold
};

} // namespace corvane::cli
