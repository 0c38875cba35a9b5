// Making a function a `const fn`: `const` goes right before the run of
// qualifiers (`async`, `unsafe`, `extern "ABI"`) that ends at `fn`.
#pragma once

#include "error.hpp"

namespace corvane {

// How far the scan has come through a run of qualifiers, in the order the
// language writes them.
enum class Qualifiers : uint8_t { None = 0, Async = 1, Unsafe = 2, Extern = 3, Abi = 4 };

namespace qualifiers {
Qualifiers from_ident(Str text);
} // namespace qualifiers

class Builder;

namespace constfn {
// Writes the item (consumed) to `out` with `const` inserted; on failure what
// was written is to be thrown away.
Status insert_const(Builder& out, const Host& host, Stream item, Span const_span);
Result<Stream> insert_const(const Host& host, Stream item, Span const_span);
} // namespace constfn

} // namespace corvane
