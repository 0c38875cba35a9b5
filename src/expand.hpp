// The expansions: what a macro use is replaced by.
#pragma once

#include <string_view>

#include "attr.hpp"
#include "error.hpp"

namespace corvane::expand {

// A selector attribute: the item, kept with the `allow` prefix or dropped, by
// the selector made of `keyword` and the arguments; or the compile error.
Stream cfg(const Host& host, std::string_view keyword, Stream args, Stream item);
Result<Stream> try_cfg(const Host& host, std::string_view keyword, Stream args, Stream item);

// `#[allow(clippy::incompatible_msrv)]` followed by the item: the item may use
// what its selector proved the compiler has.
Stream allow_incompatible_msrv(const Host& host, Stream item);

// `cfg!`: the identifier `true` or `false`, or the compile error.
Stream cfg_macro(const Host& host, Stream input);

// `attr`: the item with the attributes attached or `const` inserted when the
// selector holds, the item unchanged when it does not.
Result<Stream> try_attr(const Host& host, attr::Args args, Stream item);
Stream attr(const Host& host, Stream args, Stream item);

} // namespace corvane::expand
