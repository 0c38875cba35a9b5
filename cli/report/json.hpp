// Findings as JSON, one record per line, for CI and editors. Every record
// has the same keys, null where they do not apply:
//
//   {"file": …, "line": …, "column": …, "span": {"begin": …, "end": …,
//    "end_line": …, "end_column": …}, "level": …, "message": …,
//    "selector": …, "result": …}
//
// The README says what each command puts in them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/diagnostic.hpp"

namespace corvane::cli::json {

struct Record {
    std::optional<std::string> file;
    std::optional<Place> place; // line, column and span come from it
    std::optional<std::string> level, message, selector;
    std::string result = "null"; // a JSON value
};

// A diagnostic's place, level and message.
Record of(const Diagnostic& diagnostic);

// The record on one line, with its newline.
std::string line(const Record& record);

// `text` as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);

} // namespace corvane::cli::json
