// Where a node of Rust's grammar begins and ends in a sequence of token
// trees (a group's inside, or an item's own trees), as rustc's parser decides
// it: the run of trees that an outer attribute written before it stands on.
// The macro `nested` and the command line both ask it, so that the two never
// decide differently.
//
// Everything here reads one sequence as it was read from the host and looks
// into no group: what a group holds follows from the trees before it in its
// own sequence (`match x {` holds arms, `struct S {` fields, `fn f(`
// parameters). An invisible group is one tree, as an interpolated `$e:expr`
// is one expression to the parser.
#pragma once

#include "abi.h"
#include "vocab.hpp"

namespace corvane::extent {

// What the trees of a sequence are, as the grammar reads them.
enum class Holds : uint8_t {
    Items,        // a file, an inline module, an `impl`, `trait` or `extern` block, an item's own trees
    Statements,   // the statements of a block
    Fields,       // a struct's, union's or variant's fields, named or tuple
    Variants,     // an enum's variants
    Arms,         // a `match`'s arms
    Params,       // a function's parameters
    Expressions,  // the arguments of a call, the elements of a tuple or an array
    StructFields, // the fields of a struct expression, `S { a: 1, b }`
    Tuple,        // a tuple's elements, or one parenthesized expression, which is no list
    Other,        // types, patterns, generics, macro input, attributes, and all that is unsure
};

// What a node is.
enum class Place : uint8_t {
    Item,        // an item or an associated item, in a block too: rustc runs attribute macros on it
    FileModule,  // `mod name;`, whose items are in another file
    MacroCall,   // a macro call among items or statements, `m!(…);` or `m! {…}`
    Statement,   // `let`, an expression statement, an empty `;`
    Field,       // a named or tuple field
    Variant,     // an enum variant
    Arm,         // a match arm
    Param,       // a function parameter
    Expression,  // a call's or method's argument, a tuple's or array's element
    StructField, // a struct expression's field
    None,        // no node can be decided: a where-clause predicate, a generic parameter, a pattern in a pattern
};

// A node as a range of its sequence's trees.
struct Extent {
    size_t first = 0;       // its first outer attribute, or its first tree when it has none
    size_t start = 0;       // its first tree past its outer attributes
    size_t end = 0;         // past its last tree, its separating comma included
    bool separator = false; // the tree before `end` is the comma that separates it from the next
    Place place = Place::None;
};

// A read gives punctuation one character at a time and no spacing: what the
// lexer joined (`::`, `->`, `=>`, `<=`) is told by what stands next to it,
// which in Rust that parses is the same.
inline bool punct(Slice<const cv_token> trees, size_t i, char ch) {
    return i < trees.size() && trees[i].kind == CV_PUNCT && trees[i].text.len == 1 && trees[i].text.ptr[0] == ch;
}

// A plain identifier's text; empty for anything else. A raw identifier reads
// `r#name`, so it never passes for a keyword.
inline Str word(Slice<const cv_token> trees, size_t i) {
    if (i >= trees.size() || trees[i].kind != CV_IDENT) return {};
    return {trees[i].text.ptr, trees[i].text.len};
}

// Whether trees[at] begins an outer attribute (`#` and a bracket group), or
// an inner one (`#`, `!` and a bracket group).
bool is_outer_attribute(Slice<const cv_token> trees, size_t at);
bool is_inner_attribute(Slice<const cv_token> trees, size_t at);
// Past the run of outer attributes that begins at trees[at].
size_t attributes_end(Slice<const cv_token> trees, size_t at);

// The keyword of the item whose first tree after its attributes is
// trees[at] (`fn`, `struct`, `const`…): past its visibility and qualifiers.
size_t keyword(Slice<const cv_token> trees, size_t at);

// Past the item whose first tree after its attributes is trees[at]: it ends
// with a `;`, or with a brace group that is its body, or with the sequence.
size_t item_end(Slice<const cv_token> trees, size_t at);

// What the trees inside the group trees[at] hold, in a sequence that holds
// `outer`.
Holds inside(Slice<const cv_token> trees, size_t at, Holds outer);
// Whether a group in a sequence that holds `outer` may hold anything but
// `Holds::Other`: not in types, patterns, fields or parameters, whose groups
// `inside` need not read the trees for.
constexpr bool may_hold_nodes(Holds outer) {
    return outer != Holds::Other && outer != Holds::Fields && outer != Holds::Params;
}

// Whether the group trees[at] is the input of a macro call or a macro's
// definition (`m!(…)`, `macro_rules! m {…}`): tokens that are no Rust syntax
// yet, which nothing here looks into.
bool is_macro_input(Slice<const cv_token> trees, size_t at);

// The nodes of a sequence that holds `holds`, in order, each from its first
// outer attribute; inner attributes at the start are no node. Nothing for
// `Holds::Other`, and every node's place is `Place::None` for operands
// that are no list (`[x; N]`).
Vec<Extent> nodes(Slice<const cv_token> trees, Holds holds);

// The node that the outer attribute at trees[at] (its `#`) stands on, given
// the sequence's nodes: place `None` when the attribute stands inside a node
// rather than before it (on a generic parameter, an operand, a where-clause
// predicate), or where the sequence holds no nodes.
Extent node_at(Slice<const Extent> nodes, size_t at);

} // namespace corvane::extent
