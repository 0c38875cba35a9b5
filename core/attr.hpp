// The arguments of `attr`: a selector, a comma, and what to add.
#pragma once

#include <variant>
#include <vector>

#include "error.hpp"
#include "expr.hpp"

namespace corvane::attr {

// `const`: make the function a `const fn`; the span is that of the keyword
// in the arguments, which the inserted `const` carries.
struct Const {
    Span span;
};
// Everything after the selector's comma, as written.
struct Attributes {
    std::vector<Tree> trees;
};

// What `attr` adds when its selector holds.
using Addition = std::variant<Const, Attributes>;

struct Args {
    Expr selector;
    Addition addition;
};

Result<Args> parse(const Host& host, Stream args);

} // namespace corvane::attr
