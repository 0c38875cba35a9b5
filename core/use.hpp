// A macro use as everything outside the core sees it: the entry, the fuzzers
// and the command line. A use is parsed from its macro and arguments, then
// expanded for a compiler. The records a caller needs to look at a parsed use
// (the selector, versions, dates, errors) come with this header.
#pragma once

#include "abi.h"
#include "attr.hpp"
#include "error.hpp"
#include "expr.hpp"
#include "macros.hpp"
#include "version.hpp"

namespace corvane::use {

struct Use {
    cv_macro macro;
    Expr selector;
    // What `attr` adds when its selector holds; nothing for the other macros.
    Optional<attr::Addition> addition;
    // `nested`: the name its gates are written with. Its `selector` means
    // nothing: what it does is decided gate by gate (nested.hpp).
    Str crate;

    // `attr` making a function `const`: where its `const` was written.
    Optional<Span> const_span() const;
    bool holds(const Version& version) const { return selector.eval(version); }
};

// The use of `macro` with these arguments (of a function-like macro, its
// input), or the error that makes it malformed whatever the compiler.
Result<Use> parse(const Host& host, cv_macro macro, Stream args);

// What the use, which this consumes, is replaced by for `version`; `item` is
// the item an attribute stands on (a function-like macro has none: 0).
Result<Stream> expand(const Host& host, Use&& use, Stream item, const Version& version);

// What the item makes of the use whatever the compiler: `const` asked for an
// item that is not a function is an error even where the selector does not
// hold, since a compiler where it does refuses it.
Status check_item(const Host& host, const Use& use, Stream item);

// The release numbers and nightly dates that a selector's bounds and
// arguments name, in no particular order and as often as written: between
// two of them its value cannot change.
struct Named {
    Vec<Release> releases;
    Vec<Date> dates;
};
Named named(const Expr& selector);

// The entry's whole work: the expansion for the compiler that built corvane
// (or, for the fuzzers, for any other), or a failure's compile error.
Stream expand_or_error(const Host& host, cv_macro macro, Stream args, Stream item,
                       const Version& version = COMPILER_VERSION);

} // namespace corvane::use

// The gates inside an item under `nested`, which the command line lists too.
#include "nested.hpp"
