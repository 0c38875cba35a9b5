// What a use says, whatever the compiler: its selector when it is well-formed,
// the errors rustc would report when it is not, or why it cannot be decided
// outside a call of the macro that holds it.
#pragma once

#include <optional>
#include <vector>

#include "diagnostic.hpp"
#include "source.hpp"
#include "use.hpp"

namespace corvane::cli {

struct Inspection {
    std::vector<Diagnostic> errors;
    std::optional<Diagnostic> skipped;
    std::optional<Expr> selector; // when there are no errors and nothing was skipped
};

// `const` asked for an item that is not a function is an error here whatever
// the selector says: a compiler for which it holds refuses it.
Inspection inspect(host::Arena& arena, const Source& source, std::span<const host::NodeId> sequence,
                   const uses::Use& use);

// The error rustc reports for a path under `corvane::` that names none of its
// macros, or one of the other form; nothing for a use of a real macro.
std::optional<Diagnostic> misnamed(const Source& source, const uses::Use& use);

} // namespace corvane::cli
