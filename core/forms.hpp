// The macros by their form (macros.def: a selector attribute, `attr`,
// `cfg!`): how a use of each reads its selector, and what it is replaced by
// for a compiler the caller chooses (the entry the one that built corvane,
// the command line others), given as the version or as whether the selector
// holds for it.
#pragma once

#include "attr.hpp"
#include "builder.hpp"
#include "error.hpp"
#include "version.hpp"

namespace corvane::forms {

// The selector of a selector attribute: its own name as the keyword, then its
// arguments in parentheses when there are any; nothing may follow.
Result<Expr> parse_selector(const Host& host, Str keyword, Stream args);
// The selector of `cfg!`: its whole input, as a stream or read.
Result<Expr> parse_cfg_input(const Host& host, Stream input);
Result<Expr> parse_cfg_input(const Host& host, Slice<const cv_token> input);

// A selector attribute: the item, kept with the `allow` prefix when its
// selector holds, or dropped.
Stream kept(const Host& host, bool holds, Stream item);

// Writes `#[allow(clippy::incompatible_msrv)]`, for the item that follows: it
// may use what its selector proved the compiler has.
Builder& allow_incompatible_msrv(Builder& out);

// Writes `#[cfg_attr(all(), TREES)]`, which attaches the attributes in
// `trees` as written, whatever their form.
Builder& attach(Builder& out, Slice<const Tree> trees);

// `cfg!`: the identifier `true` or `false`.
Stream value(const Host& host, bool holds);

// The text of that identifier.
Str value_word(bool holds);

// The identifier that `cfg!` expands to for `version` when its input is the
// identifier `word` alone, as the compiler shows it, and that word is decided
// without the parser (a channel's keyword); empty for any other word, whose
// use must go through the entry.
Str lone_word_value(Str word, const Version& version = COMPILER_VERSION);

// `cfg!`'s whole expansion, its input parsed and decided for `version`.
Result<Stream> cfg(const Host& host, Stream input, const Version& version = COMPILER_VERSION);

// `attr`: the item with the attributes attached or `const` inserted when the
// selector holds, the item unchanged when it does not.
Result<Stream> try_attr(const Host& host, attr::Args args, Stream item, const Version& version = COMPILER_VERSION);

} // namespace corvane::forms
