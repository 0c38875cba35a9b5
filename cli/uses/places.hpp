// Where in Rust's grammar a sequence of token trees stands (a module's items,
// a block's statements, a struct's fields…), and so what an attribute in it
// is written on. rustc runs an attribute macro on items only; the command
// line tells the other places apart to report a use there as rustc does.
//
// The place of a group's inside follows from the tokens before the group in
// its own sequence: `match x {` holds arms, `struct S {` fields, `fn f(`
// parameters. Where the tokens say nothing sure, the place is `Other`, and
// nothing is reported there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "arena.hpp"

namespace corvane::cli::places {

using host::Arena;
using host::NodeId;

enum class Place : std::uint8_t {
    Items,       // a file, an inline module, an `impl`, `trait` or `extern` block
    Block,       // the statements of a block
    Fields,      // a struct's or a variant's fields
    Literal,     // the fields of a struct expression, `S { a: 1, b }`
    Variants,    // an enum's variants
    Arms,        // a `match`'s arms
    Params,      // a function's parameters
    Expressions, // the operands of a call, a tuple or an array
    Other,       // types, patterns, macro input, attributes, and all that is unsure
};

// The place of the trees inside the group nodes[at], in a sequence that
// stands at `outer`.
Place inside(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, Place outer);

// The item that the group nodes[at] belongs to, in a sequence at `place`,
// when it is one that an attribute macro may stand on: a fn, impl, trait,
// struct, enum, union, mod with a body, const or static. Its head is its
// trees past its outer attributes up to its name (an impl's up to its body).
struct Head {
    std::size_t first = 0;
    std::size_t last = 0;
};
std::optional<Head> holder(const Arena& arena, std::span<const NodeId> nodes, std::size_t at, Place place);

// What an outer attribute stands on, when the run of attributes it belongs to
// begins at nodes[first] and `next` is the first tree after it.
enum class Target : std::uint8_t {
    Item,
    FileModule, // `mod name;`, whose items are in another file
    Statement,
    Expression,
    Field,
    LiteralField, // `a: 1` or `b` in `S { a: 1, b }`
    Variant,
    Arm,
    Param,
    Unknown,
};
Target target(const Arena& arena, std::span<const NodeId> nodes, std::size_t first, std::size_t next, Place place);

} // namespace corvane::cli::places
