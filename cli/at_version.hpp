// The macros' expansions decided for a chosen compiler, where the entries
// decide for the compiler that built the core.
//
// Parsing, evaluation and the output are the core's own functions; what is
// repeated here is only the glue of `expand::try_cfg` and `expand::cfg_macro`
// around them (the keyword and the argument group, and the end check), with
// the version passed in instead of COMPILER_VERSION.
#pragma once

#include <string_view>

#include "attr.hpp"
#include "error.hpp"
#include "expr.hpp"

namespace corvane::cli::at_version {

// The selector of a selector attribute: its name, and its arguments in
// parentheses when there are any.
Result<Expr> attribute_selector(const Host& host, std::string_view keyword, Stream args);
// The selector of `cfg!`: its whole input.
Result<Expr> macro_selector(const Host& host, Stream input);

// What each macro use expands to for `version`.
Result<Stream> selector_attribute(const Host& host, std::string_view keyword, Stream args, Stream item,
                                  const Version& version);
Result<Stream> attr(const Host& host, Stream args, Stream item, const Version& version);
Result<Stream> cfg(const Host& host, Stream input, const Version& version);

} // namespace corvane::cli::at_version
