// What a use says, whatever the compiler: its selector when it is well-formed,
// the errors rustc would report when it is not, or why it cannot be decided
// outside a call of the macro that holds it.
#pragma once

#include <optional>
#include <vector>

#include "report/diagnostic.hpp"
#include "use.hpp"
#include "uses/source.hpp"

namespace corvane::cli {

struct Inspection {
    std::vector<Diagnostic> errors;
    std::optional<Diagnostic> skipped;
    std::optional<Expr> selector; // when there are no errors and nothing was skipped
};

// `const` asked for an item that is not a function is an error here whatever
// the selector says: a compiler for which it holds refuses it.
// Messages are worded as `rustc` words them (as the newest release does
// without one). A gate that `nested` decides (`gate`) is the macro's: its
// errors are those the macro gives it.
Inspection inspect(host::Arena& arena, const Source& source, const uses::Record& use, const Version* rustc = nullptr,
                   const nested::Gate* gate = nullptr);

// The error rustc reports for a path under `corvane::` that names none of its
// macros, or one of the other form; nothing for a use of a real macro.
std::optional<Diagnostic> misnamed(const Source& source, const uses::Record& use, const Version* rustc = nullptr);

// What rustc reports for an attribute use written where no attribute macro
// may stand (a field, a variant, an arm, a parameter), or where one is
// behind a feature gate (a statement, an expression, an inner attribute, a
// `mod name;`). Behind a gate rustc still runs the macro: `expanded`.
struct Misplaced {
    std::vector<Diagnostic> errors;
    bool expanded = false;
};
using uses::ActingFirst;

// Warnings for an order of attributes that changes what a use means: one of
// those acting first, above the first corvane attribute of an item.
std::vector<Diagnostic> order_warnings(const Source& source, const uses::Record& use);

// Warnings for a `#[corvane::nested]` that decides no gate: its item holds
// none, or the one on an item around it decides them all first.
std::vector<Diagnostic> nested_warnings(const Source& source, const uses::Record& use);

// A warning for a corvane attribute on a `#[macro_export] macro_rules!` (or
// one that exports it): the macro is then made by a macro expansion, and
// rustc refuses every path to it from its own crate (`$crate::name!`).
std::optional<Diagnostic> export_warning(const host::Arena& arena, const Source& source, const uses::Record& use);

// Where `#[corvane::nested]` would make a misplaced gate one that works: on
// the item around it, which decides each gate in it. Nothing where the
// outer attribute could not decide it either (an inner attribute, a `mod
// name;`, an operand that is no list's element), or where its path names no
// crate (`nested` sees `corvane::NAME` paths only).
std::optional<Diagnostic> nested_help(host::Arena& arena, const Source& source, const uses::Record& use);

// Where the use stands is its context's `position`.
std::optional<Misplaced> misplaced(const Source& source, const uses::Record& use, const Version* rustc = nullptr);

} // namespace corvane::cli
