// The arguments of `attr`: a selector, a comma, and what to add.
#pragma once

#include "error.hpp"
#include "expr.hpp"

namespace corvane::attr {

// What `attr` adds when its selector holds: a plain tagged record.
struct Addition {
    enum Kind : uint8_t {
        // Make the function a `const fn`; `const_span` is that of the keyword
        // in the arguments, which the inserted `const` carries.
        Const,
        // Attach `trees`, everything after the selector's comma as written.
        Attributes,
    };

    Kind kind = Attributes;
    Span const_span;
    Vec<Tree> trees;
};

struct Args {
    Expr selector;
    Addition addition;
};

Result<Args> parse(const Host& host, Stream args);

} // namespace corvane::attr
