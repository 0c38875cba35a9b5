// Where in Rust's grammar a sequence of token trees stands (a module's items,
// a block's statements, a struct's fields…), and so what an attribute in it
// is written on. rustc runs an attribute macro on items only; the command
// line tells the other places apart to report a use there as rustc does.
//
// The core's extent finder (extent.hpp) decides all of it, for the macro
// `nested` as for the command line: what is here only reads the arena's
// trees as the core reads them, and names what the command asks that the
// macro does not (an attribute inside a statement, the item a gate's outer
// attribute goes on).
#pragma once

#include <cstddef>
#include <forward_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arena.hpp"
#include "extent.hpp"

namespace corvane::cli::places {

using extent::Holds;
using host::Arena;
using host::NodeId;

// A sequence of the arena's trees as the core reads them (kind and text; a
// raw identifier's text with its `r#`): no tree handles are made, and the
// arena is left as it is. Its nodes are found once, when first asked for.
class Sequence {
public:
    Sequence() = default;
    Sequence(const Arena& arena, std::span<const NodeId> nodes) { read(arena, nodes); }
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Reads another sequence in the place of this one's, in the storage it
    // has: a walk reads one sequence at each depth at a time.
    void read(const Arena& arena, std::span<const NodeId> nodes);

    Slice<const cv_token> trees() const { return {tokens_.data(), tokens_.size()}; }
    // The nodes of the sequence when it holds `holds` (which a sequence
    // always does: it is asked for one only), found when first asked for.
    Slice<const extent::Extent> nodes(Holds holds) const;

private:
    std::vector<cv_token> tokens_;
    std::forward_list<std::string> raw_; // stays put as it grows, and costs nothing empty
    mutable std::optional<Vec<extent::Extent>> nodes_;
};

// What the trees inside the group at `at` hold, in a sequence that holds
// `outer`.
Holds inside(const Sequence& sequence, std::size_t at, Holds outer);

// The item that the group at `at` belongs to, in a sequence that holds
// `holds`, when it is one that an attribute macro may stand on: a fn, impl,
// trait, struct, enum, union, mod with a body, const or static. Its head is
// its trees past its outer attributes up to its name (an impl's up to its
// body).
struct Head {
    std::size_t first = 0;
    std::size_t last = 0;
};
std::optional<Head> holder(const Sequence& sequence, std::size_t at, Holds holds);

// What the outer attribute at `at` (its `#`) stands on, in a sequence that
// holds `holds`: the node the core finds there; on an operand or a
// closure's parameter inside a statement or a list of operands, an
// `Expression` or a `Param`; `None` where nothing sure can be said.
extent::Place target(const Sequence& sequence, std::size_t at, Holds holds);

// Whether `#[corvane::nested]` decides a gate whose `#` is at `at`: the
// core finds a node that begins there (an operand inside a statement is
// none, though rustc says of it what it says of an expression).
bool nested_decides(const Sequence& sequence, std::size_t at, Holds holds);

} // namespace corvane::cli::places
