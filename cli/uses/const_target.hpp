// Where `attr(SEL, const)` makes a `const fn` that rustc refuses: on a fn
// that is `const` already or `async`, or on one of a trait, a trait impl or
// an `extern` block. The macro sees only the fn, so rustc alone reports
// these, once the `const` is in; the command sees the file, and says so first.
#pragma once

#include <span>
#include <vector>

#include "expr.hpp"
#include "report/diagnostic.hpp"
#include "uses/finder.hpp"
#include "uses/source.hpp"
#include "version.hpp"

namespace corvane::cli {

// The errors rustc gives on the `const` the use adds to the fn after it,
// worded as `rustc` words them (as the newest release does when
// none is named); none when the selector does not hold for `rustc`, and
// none for a use that adds no `const`.
std::vector<Diagnostic> refused_const(const host::Arena& arena, const Source& source, const uses::Record& use,
                                      const Expr& selector, const Version* rustc);

} // namespace corvane::cli
