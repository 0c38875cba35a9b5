// The gates written inside an item under `#[corvane::nested]`: where each
// stands, the node it keeps or removes (extent.hpp), and the expansion that
// decides them. The command line lists them with `find`, over the trees it
// lexed, as the macro does over the compiler's: over the in-process host,
// `find(host, host.read({arena.stream_from(item)}), crate)`, and a group's
// node in the arena is `arena.node_of(group.tree.handle)`.
#pragma once

#include "extent.hpp"
#include "use.hpp"

namespace corvane::nested {

// What a gate is told where no node can be decided: the macro and the
// command line say it alike.
inline constexpr Str kMisplaced =
    "no node here for this gate to keep or remove: under `#[corvane::nested]` a gate goes on an item, a field, "
    "a variant, a function parameter, a match arm, a statement, a struct-literal field, a call or method argument, "
    "or an array or tuple element";

// The name the gates inside are written with: `corvane`, unless the
// arguments of `nested` give the name a renamed dependency goes by
// (`#[cv::nested(cv)]`).
Result<Str> parse_args(const Host& host, Stream args);

// A group that `find` looked into, or the item's own trees.
struct Group {
    Tree tree; // handle 0 for the item's own trees
    Slice<const cv_token> trees;
    extent::Holds holds = extent::Holds::Other;
    size_t parent = static_cast<size_t>(-1); // its index in `Gates::groups`; none for the item
    size_t at = 0;                           // its place among the parent's trees
};

// A corvane gate inside the item: `#[corvane::since(1.70)]`, `#[::corvane::attr(…)]`.
struct Gate {
    size_t group = 0;     // the group whose trees hold it, an index in `Gates::groups`
    size_t attribute = 0; // its `#` among that group's trees; the bracket group follows
    extent::Extent node;  // what it keeps or removes; `Place::None` where nothing can be decided
    // The use, or the error it is: malformed as the item's own attribute
    // would be, or `kMisplaced`. An error stands on the attribute.
    Result<use::Use> use;
};

struct Gates {
    Vec<Group> groups; // the item's own trees first, then each group looked into in the order of the source
    Vec<Gate> gates;   // in the order of the source
};

// The gates in the trees of `item`, and in every group that holds code (not
// the input of a macro call, not an attribute's). The item's own outer
// attributes and those on an item inside are listed with `Place::Item`:
// rustc expands those itself, and the expansion leaves them as they are.
Gates find(const Host& host, Slice<const cv_token> item, Str crate);

// The item (consumed) with its gates decided for `version`: each node kept
// without its gate, or removed with its separating comma; an `attr` gives the
// node its attributes where its selector holds. Only the groups on the way to
// a gate are built again; every other tree is passed on as it came. The
// errors of gates, when there are any, come first, as compile errors.
Stream expand(const Host& host, Str crate, Stream item, const Version& version);

} // namespace corvane::nested
