// What a minimum supported Rust version settles of a version gate: whether
// its selector still tells apart any of the compilers a crate admits, and the
// simplest selector that tells them apart the same way.
//
// A minimum admits every stable and beta release from it on, whatever the
// patch; the nightlies of those releases, dated by the six-week calendar
// (with the days around a beta branch counted for both releases); the
// development builds of those releases; and every release newer than any
// known today.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "expr.hpp"
#include "release.hpp"

namespace corvane::settling {

enum class Verdict : std::uint8_t {
    Always,  // holds for every compiler the minimum admits
    Never,   // holds for none of them
    Depends, // holds for some
};

struct Classification {
    Verdict verdict = Verdict::Depends;
    // For Depends only: an equivalent selector under the minimum, when one is
    // simpler than the original.
    std::optional<Expr> simpler;
};

// `minimum` without a patch means its .0 release.
Classification classify(const Expr& selector, Release minimum);

// A minimum as `rust-version` writes it: `1.70` or `1.70.2`.
std::optional<Release> parse_minimum(std::string_view text);

// `1.70`, `1.70.2`: as written, a patch only when there is one.
std::string release_text(Release release);

// The selector as source text: `all(since(1.70), nightly)`.
std::string to_text(const Expr& selector);

// What a settled `attr` leaves in the source: whether its arguments add
// `const` (rather than attributes), and the function item with `const` put
// where the macro puts it.
Result<bool> adds_const(const Host& host, Stream args);
Result<Stream> with_const(const Host& host, Stream item);

} // namespace corvane::settling
