// The node extents: where each field, arm, statement or argument of a
// sequence begins and ends, as rustc's parser reads it, and what a group
// holds from the trees before it.
#include <string>
#include <vector>

#include "core_testing.hpp"
#include "extent.hpp"

namespace corvane::testing {
namespace {

using extent::Holds;
using extent::Place;

// Checks how a flat sequence of token trees is cut into nodes, and what a group in it is taken to
// hold, by comparing readable text with tables of expected text. The fixture turns source into
// tokens; `split` passes them to `extent::nodes` and prints each extent with its place, while
// `holds` picks one group and asks `extent::inside` about it. Two name functions turn the enums
// into the words the tables use. The table-driven tests clear the shared arena before each row, so
// a row has to be done with its tokens before the next one starts.
const char* place_name(Place p) {
    switch (p) {
    case Place::Item: return "item";
    case Place::FileModule: return "file module";
    case Place::MacroCall: return "macro call";
    case Place::Statement: return "statement";
    case Place::Field: return "field";
    case Place::Variant: return "variant";
    case Place::Arm: return "arm";
    case Place::Param: return "param";
    case Place::Expression: return "expression";
    case Place::StructField: return "struct field";
    case Place::None: return "none";
    }
    return "?";
}

// These words are compared with the last column of the group table below, so a changed word needs
// its rows changed too. A value outside the listed enumerators falls through the switch and shows
// as "?".
const char* holds_name(Holds h) {
    switch (h) {
    case Holds::Items: return "items";
    case Holds::Statements: return "statements";
    case Holds::Fields: return "fields";
    case Holds::Variants: return "variants";
    case Holds::Arms: return "arms";
    case Holds::Params: return "params";
    case Holds::Expressions: return "expressions";
    case Holds::StructFields: return "struct fields";
    case Holds::Tuple: return "tuple";
    case Holds::Other: return "other";
    }
    return "?";
}

// A group counts as one token in the sequences handled here, so a comma or semicolon within
// brackets is not seen at the level being split: `f(a, b);` is the three tokens `f`, `(a, b)` and
// `;`.
class Extents : public CoreTest {
protected:
    Slice<const cv_token> trees(std::string_view source) { return host.read(lex(source)); }

    // Joins the spans of the first and last token and asks the arena for the text they cover, so
    // spaces between tokens come back as written. `end` is exclusive: for `a: u8,` the range 0 to
    // 4 gives the whole text, comma included. The result is a copy and outlives a later
    // `arena.clear()`.
    std::string text(Slice<const cv_token> t, std::size_t first, std::size_t end) {
        // Has to come before the lookup below: with `end` at 0, `end - 1` would wrap round to a
        // huge index.
        if (first >= end) return "<empty>";
        // A first token with no tree has handle 0 and contributes 0 in place of a span. The last
        // token is looked up without that check.
        auto covered = arena.text_of(t[first].tree ? arena.span(t[first].tree) : 0, arena.span(t[end - 1].tree));
        return covered ? std::string(*covered) : "<no text>";
    }

    // The nodes of `source` read as a sequence that holds `holds`, each as
    // "text" with " [place]" where the place is not the list's own and a
    // trailing "," shown only through the text.
    std::vector<std::string> split(std::string_view source, Holds holds) {
        Slice<const cv_token> t = trees(source);
        std::vector<std::string> out;
        Vec<extent::Extent> found = extent::nodes(t, holds);
        for (const extent::Extent& e : found) {
            std::string shown = text(t, e.first, e.end);
            // From `first` to `start` stand the node's outer attributes, from `start` to `end` the
            // node itself. Marking the attributes with "@" lets a row pin down where one ends and
            // the other begins, which the joined text alone would not show.
            if (e.start != e.first) shown = "@" + text(t, e.first, e.start) + " " + text(t, e.start, e.end);
            // `separator` must be set exactly when the node's last token is a comma, so it stays
            // unset for a statement ending in `;`. The tests on `start` and `end` come first
            // because they keep the index `end - 1` within a non-empty node and within the
            // sequence.
            EXPECT_EQ(e.separator, e.end > e.start && e.end <= t.size() && t[e.end - 1].kind == CV_PUNCT &&
                                       t[e.end - 1].text.ptr[0] == ',')
                << shown;
            out.push_back(shown + " [" + place_name(e.place) + "]");
        }
        // The nodes cover the sequence without a gap, past inner attributes.
        std::size_t at = found.empty() ? t.size() : found[0].first;
        // Walks the extents in order with `at` as the expected start of the next one. For `a: u8,
        // pub b: Vec<u8>` the first node is 0 to 4, so the second has to start at 4; a skipped or
        // doubly claimed token fails here even if the printed texts look right.
        for (const extent::Extent& e : found) {
            EXPECT_EQ(e.first, at) << source;
            EXPECT_LE(e.first, e.start);
            // Means `start <= end`: a node may be empty, as when attributes stand with nothing
            // after them, but may not run backwards.
            EXPECT_LT(e.start, e.end + 1);
            at = e.end;
        }
        // The last node has to reach the end of the sequence. When no node was found, `at` began
        // at `t.size()` and this passes, so a wrongly empty result is caught by the caller's
        // comparison with the expected list.
        EXPECT_EQ(at, t.size()) << source;
        return out;
    }

    // What the `n`th group of `source` holds, read as a sequence that holds
    // `outer`.
    std::string holds(std::string_view source, Holds outer, std::size_t n = 0) {
        Slice<const cv_token> t = trees(source);
        // The group kinds are the lowest values of `kind`, so one comparison finds them. `n` drops
        // only when a group is met, since `&&` skips the decrement for other tokens. Groups are
        // counted at the top level, attribute brackets included: in `#[cfg(x)] f(a);` number 0 is
        // `[cfg(x)]` and number 1 is `(a)`.
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].kind <= CV_GROUP_NONE && n-- == 0) return holds_name(extent::inside(t, i, outer));
        return "no such group";
    }
};

using Nodes = std::vector<std::string>;

// The hard part is telling a separating comma from one between angle brackets. In `Box<dyn Fn(u8,
// u8) -> Vec<u8>>,` the depth goes to 1 at `Box<`, ignores the `->`, goes to 2 at `Vec<` and back
// to 0 at `>>`, so the comma after it ends the field. In expressions `a < b, c > d` has to stay
// two nodes, while `::<`, `as` and a leading `<T as` do open generics.
TEST_F(Extents, ListElementsRunToTheCommaAtTheirLevel) {
    struct Case {
        std::string_view source;
        Holds holds;
        Nodes nodes;
    } cases[] = {
        {"a: u8, pub b: Vec<u8>", Holds::Fields, {"a: u8, [field]", "pub b: Vec<u8> [field]"}},
        {"a: HashMap<K, V>, b: Box<dyn Fn(u8, u8) -> Vec<u8>>,",
         Holds::Fields,
         {"a: HashMap<K, V>, [field]", "b: Box<dyn Fn(u8, u8) -> Vec<u8>>, [field]"}},
        {"pub(crate) BTreeMap<K, Vec<<T as X>::A>>, u8",
         Holds::Fields,
         {"pub(crate) BTreeMap<K, Vec<<T as X>::A>>, [field]", "u8 [field]"}},
        {"#[doc = \"x\"] #[cfg(x)] a: u8, b: u8",
         Holds::Fields,
         {"@#[doc = \"x\"] #[cfg(x)] a: u8, [field]", "b: u8 [field]"}},
        {"A, B(u8, u16), C { x: u8 }, D = 1 << 2, E = 3,",
         Holds::Variants,
         {"A, [variant]", "B(u8, u16), [variant]", "C { x: u8 }, [variant]", "D = 1 << 2, [variant]",
          "E = 3, [variant]"}},
        {"&mut self, x: impl Fn(u8, u16) -> Result<A, B>, (a, b): (u8, u8)",
         Holds::Params,
         {"&mut self, [param]", "x: impl Fn(u8, u16) -> Result<A, B>, [param]", "(a, b): (u8, u8) [param]"}},
        // Comparisons are no generics, but a turbofish, a cast's type and a
        // qualified path are.
        {"a < b, c > d, x.collect::<Vec<_, A>>(), y as Vec<u8, A>, <T as Tr<A, B>>::f()",
         Holds::Expressions,
         {"a < b, [expression]", "c > d, [expression]", "x.collect::<Vec<_, A>>(), [expression]",
          "y as Vec<u8, A>, [expression]", "<T as Tr<A, B>>::f() [expression]"}},
        {"a << b, c <= d, e >> f, g >= h",
         Holds::Expressions,
         {"a << b, [expression]", "c <= d, [expression]", "e >> f, [expression]", "g >= h [expression]"}},
        // A closure's parameters and return type are no separators.
        {"|a, b| a + b, move |x: Vec<u8, A>| x, || 1, |x| -> Result<A, B> { x }, a || b, c | d",
         Holds::Expressions,
         {"|a, b| a + b, [expression]", "move |x: Vec<u8, A>| x, [expression]", "|| 1, [expression]",
          "|x| -> Result<A, B> { x }, [expression]", "a || b, [expression]", "c | d [expression]"}},
        {"a: 1, #[corvane::since(1.70)] b: x < y, c, ..base",
         Holds::StructFields,
         {"a: 1, [struct field]", "@#[corvane::since(1.70)] b: x < y, [struct field]", "c, [struct field]",
          "..base [struct field]"}},
        // No list: `[x; N]` and one expression in parentheses.
        {"x; 4", Holds::Expressions, {"x; 4 [none]"}},
        {"x", Holds::Tuple, {"x [none]"}},
        {"x,", Holds::Tuple, {"x, [expression]"}},
        {"x, y", Holds::Tuple, {"x, [expression]", "y [expression]"}},
    };
    for (const Case& c : cases) {
        // The expected nodes are strings of their own and the source points at a literal, so
        // neither is touched by the clearing.
        arena.clear();
        EXPECT_EQ(split(c.source, c.holds), c.nodes) << c.source;
    }
}

// An arm with a block-like body ends at its closing brace, unless a comma follows, which it then
// takes, or the expression goes on, as in `{}.len(),`. A struct literal's brace is no such block,
// so `S { a: 1, b: 2 }` runs to its comma, and the comma between a closure's bars does not end the
// arm.
TEST_F(Extents, ArmsRunThroughTheirBody) {
    struct Case {
        std::string_view source;
        Nodes nodes;
    } cases[] = {
        {"A => 1, B | C => f(a, b), _ => {}", {"A => 1, [arm]", "B | C => f(a, b), [arm]", "_ => {} [arm]"}},
        // A block-like body needs no comma; one that goes on with a method
        // call does.
        {"A => {} B => if x { 1 } else if y { 2 } else { 3 } C => match c { _ => 0 }, D => 'l: loop {}",
         {"A => {} [arm]", "B => if x { 1 } else if y { 2 } else { 3 } [arm]", "C => match c { _ => 0 }, [arm]",
          "D => 'l: loop {} [arm]"}},
        {"A => {}.len(), B if f(a, b) => unsafe { g() } C => S { a: 1, b: 2 }, D => |a, b| a",
         {"A => {}.len(), [arm]", "B if f(a, b) => unsafe { g() } [arm]", "C => S { a: 1, b: 2 }, [arm]",
          "D => |a, b| a [arm]"}},
        {"#[corvane::since(1.70)] Some(x) => x, None => 0",
         {"@#[corvane::since(1.70)] Some(x) => x, [arm]", "None => 0 [arm]"}},
    };
    for (const Case& c : cases) {
        arena.clear();
        EXPECT_EQ(split(c.source, Holds::Arms), c.nodes) << c.source;
    }
}

// Which brace ends a statement depends on what came before it. In `if let S { a } = s { a }` the
// first brace belongs to the pattern and the second is the body. Words such as `const`, `unsafe`,
// `static` and `union` do not make an item by themselves: `const { 1 }` and `static || 1;` are
// statements, `const N` and `static M` are items. A `;` straight after a block joins that
// statement, and a further one is a statement of its own.
TEST_F(Extents, StatementsRunToTheirSemicolonOrThroughTheirLastBlock) {
    struct Case {
        std::string_view source;
        Nodes nodes;
    } cases[] = {
        {"#![allow(x)] let a = 1; f(a, b); a", {"let a = 1; [statement]", "f(a, b); [statement]", "a [statement]"}},
        {"if a { 1 } else if b { 2 } else { 3 } x;",
         {"if a { 1 } else if b { 2 } else { 3 } [statement]", "x; [statement]"}},
        {"if let S { a } = s { a } match x { _ => {} } while let Some(S { b }) = it.next() {} for S { c } in v {} "
         "loop {} 'outer: for i in 0..3 {} 'b: {} unsafe { f() } {} const { 1 } ; ;",
         {"if let S { a } = s { a } [statement]", "match x { _ => {} } [statement]",
          "while let Some(S { b }) = it.next() {} [statement]", "for S { c } in v {} [statement]",
          "loop {} [statement]", "'outer: for i in 0..3 {} [statement]", "'b: {} [statement]",
          "unsafe { f() } [statement]", "{} [statement]", "const { 1 } ; [statement]", "; [statement]"}},
        // A block-like statement that goes on, or takes its `;`.
        {"match x { _ => v }.len(); if a {} else {}; let y = if a { 1 } else { 2 }; z",
         {"match x { _ => v }.len(); [statement]", "if a {} else {}; [statement]",
          "let y = if a { 1 } else { 2 }; [statement]", "z [statement]"}},
        {"let Some(x) = y else { return; }; let s = S { a: 1 }; x = || { 1 };",
         {"let Some(x) = y else { return; }; [statement]", "let s = S { a: 1 }; [statement]",
          "x = || { 1 }; [statement]"}},
        {"fn g<T>() where T: Fn(u8) -> u8 {} struct P; const N: Vec<u8> = Vec { a: 1 }; unsafe fn h() {} "
         "impl<T> A for B<T> {} use a::{b, c}; static M: u8 = 0; async fn k() {}",
         {"fn g<T>() where T: Fn(u8) -> u8 {} [item]", "struct P; [item]", "const N: Vec<u8> = Vec { a: 1 }; [item]",
          "unsafe fn h() {} [item]", "impl<T> A for B<T> {} [item]", "use a::{b, c}; [item]",
          "static M: u8 = 0; [item]", "async fn k() {} [item]"}},
        {"println!(\"{}\", a); m! { x } vec![1].len(); macro_rules! r { () => {} } n!()",
         {"println!(\"{}\", a); [macro call]", "m! { x } [macro call]", "vec![1].len(); [statement]",
          "macro_rules! r { () => {} } [macro call]", "n!() [macro call]"}},
        {"let f = async move { 1 }; let union = 1; union; static || 1;",
         {"let f = async move { 1 }; [statement]", "let union = 1; [statement]", "union; [statement]",
          "static || 1; [statement]"}},
        {"#[corvane::since(1.70)] #[allow(unused)] let x = 1;",
         {"@#[corvane::since(1.70)] #[allow(unused)] let x = 1; [statement]"}},
    };
    for (const Case& c : cases) {
        arena.clear();
        EXPECT_EQ(split(c.source, Holds::Statements), c.nodes) << c.source;
    }
}

// A brace does not end every item: `const C: X<u8> = X { a: 1 };` runs on to its semicolon,
// whereas a struct with a `where` clause stops at its field block. `mod m;` gets a place of its
// own, apart from `mod n { }`, and macro calls are told apart from items as well.
TEST_F(Extents, ItemsEndWhereTheItemFinderSays) {
    struct Case {
        std::string_view source;
        Nodes nodes;
    } cases[] = {
        {"#![doc = \"x\"] pub struct S<T: A<B>> where T: C { f: T } enum E { A } fn f() -> Vec<u8> { v } mod m; "
         "mod n { } type X<T> = Y<T>; const C: X<u8> = X { a: 1 }; m!(); n! {} struct U(u8); trait T: A {} "
         "impl X { } extern \"C\" { } union W { a: u8 }",
         {"pub struct S<T: A<B>> where T: C { f: T } [item]", "enum E { A } [item]", "fn f() -> Vec<u8> { v } [item]",
          "mod m; [file module]", "mod n { } [item]", "type X<T> = Y<T>; [item]", "const C: X<u8> = X { a: 1 }; [item]",
          "m!(); [macro call]", "n! {} [macro call]", "struct U(u8); [item]", "trait T: A {} [item]",
          "impl X { } [item]", "extern \"C\" { } [item]", "union W { a: u8 } [item]"}},
    };
    for (const Case& c : cases) {
        arena.clear();
        EXPECT_EQ(split(c.source, Holds::Items), c.nodes) << c.source;
    }
}

// The keyword past an item's visibility and qualifiers: `const` qualifies a
// function, and is the keyword of `const NAME`.
TEST_F(Extents, FindsAnItemsKeywordPastItsQualifiers) {
    struct Case {
        std::string_view source;
        std::string_view keyword;
    } cases[] = {
        {"pub(crate) unsafe fn f() {}", "fn"},
        {"const fn f() {}", "fn"},
        {"pub const unsafe extern \"C\" fn f() {}", "fn"},
        {"const N: u8 = 1;", "const"},
        {"pub const _: () = ();", "const"},
        {"extern \"C\" { }", "extern"},
        {"default async fn f() {}", "fn"},
        {"static mut X: u8 = 0;", "static"},
    };
    for (const Case& c : cases) {
        arena.clear();
        Slice<const cv_token> t = trees(c.source);
        // The result is an index into the tokens, not the word itself. For `pub const unsafe
        // extern "C" fn f() {}` it has to pass four qualifying words and a string to reach `fn`;
        // in `extern "C" { }` no `fn` follows, so `extern` is the keyword.
        std::size_t key = extent::keyword(t, 0);
        // Checked with ASSERT because the next line indexes with `key`; a failure leaves the whole
        // test, not just this row.
        ASSERT_LT(key, t.size()) << c.source;
        EXPECT_EQ(std::string_view(t[key].text.ptr, t[key].text.len), c.keyword) << c.source;
    }
}

TEST_F(Extents, AnAttributeInsideANodeStandsOnNone) {
    // `fn f<#[a] T>()`: on a generic parameter, no node of the sequence.
    Slice<const cv_token> t = trees("fn f<#[a] T>() {} #[b] fn g() {}");
    // The tokens number `fn` 0, `f` 1, `<` 2, `#` 3, `[a]` 4, `T` 5, `>` 6, `()` 7, `{}` 8, `#` 9,
    // `[b]` 10 and `fn` 11. The first item therefore covers 0 to 9 and the second starts at 9.
    Vec<extent::Extent> found = extent::nodes(t, Holds::Items);
    ASSERT_EQ(found.size(), 2u);
    // Token 3 is the `#` of `#[a]`. It lies within the first item's range but not among attributes
    // in front of it, so falling inside an extent is not enough to be given that node.
    extent::Extent inside = extent::node_at(found, 3);
    EXPECT_EQ(inside.place, Place::None);
    // Token 9 opens `#[b]`, which stands before the second item: the extent starts at the
    // attribute, and the item proper two tokens later at 11.
    extent::Extent before = extent::node_at(found, 9);
    EXPECT_EQ(before.place, Place::Item);
    EXPECT_EQ(before.first, 9u);
    EXPECT_EQ(before.start, 11u);
    // An empty list has no extent to return, and the answer is again `None`.
    EXPECT_EQ(extent::node_at(Slice<const extent::Extent>{}, 0).place, Place::None);
}

// The same brackets mean different things after different trees. `[a, b]` after `=` is a list, but
// `[a]` after `w` is an index; `(a, b)` after `=` is a tuple, but after `let` a pattern. In `if a
// == b { c }` the brace opens a body although a name precedes it, and so does the one after a
// closure's return type in `|x| -> S { x }`.
TEST_F(Extents, WhatAGroupHoldsFollowsFromTheTreesBeforeIt) {
    struct Case {
        std::string_view source;
        // What the whole source is read as, which can decide the answer: `(u8)` after `A` holds
        // fields among variants, while `(a, b)` after `A` in an arm is a pattern and counts as
        // "other".
        Holds outer;
        std::size_t group;
        std::string holds;
    } cases[] = {
        {"struct S { a: u8 }", Holds::Items, 0, "fields"},
        {"struct S(u8, u16);", Holds::Items, 0, "fields"},
        {"enum E { A }", Holds::Items, 0, "variants"},
        {"fn f(a: u8) -> u8 { a }", Holds::Items, 0, "params"},
        {"fn f(a: u8) -> u8 { a }", Holds::Items, 1, "statements"},
        {"fn f<F: Fn(u8)>(f: F) {}", Holds::Items, 0, "other"},
        {"fn f<F: Fn(u8)>(f: F) {}", Holds::Items, 1, "params"},
        {"pub(crate) unsafe fn f() {}", Holds::Items, 0, "other"},
        {"impl X { }", Holds::Items, 0, "items"},
        // What stands after a module's or a block's inner attributes.
        {"#![allow(unused)] pub struct S { f: u8 }", Holds::Items, 1, "fields"},
        {"//! docs\npub enum E { A }", Holds::Items, 1, "variants"},
        {"/*! docs */ fn f(a: u8) {}", Holds::Items, 1, "params"},
        {"#![allow(unused)] let s = S { a: 1 };", Holds::Statements, 1, "struct fields"},
        {"#![allow(unused)] match x { A => 1 }", Holds::Statements, 1, "arms"},
        {"#[a] mod m { }", Holds::Items, 1, "items"},
        {"const X: S = S { a: 1 };", Holds::Items, 0, "struct fields"},
        {"m! { a }", Holds::Items, 0, "other"},
        {"macro_rules! m { () => {} }", Holds::Items, 0, "other"},
        {"match x { A => 1 }", Holds::Statements, 0, "arms"},
        {"if a == b { c }", Holds::Statements, 0, "statements"},
        {"let s = S { a: 1 };", Holds::Statements, 0, "struct fields"},
        {"let s = S::<T> { a: 1 };", Holds::Statements, 0, "struct fields"},
        {"f(a, b);", Holds::Statements, 0, "expressions"},
        {"x.m(a, b);", Holds::Statements, 0, "expressions"},
        {"let t = (a, b);", Holds::Statements, 0, "tuple"},
        {"let (a, b) = t;", Holds::Statements, 0, "other"},
        {"if let Some((a, b)) = t {}", Holds::Statements, 0, "other"},
        {"let v = [a, b];", Holds::Statements, 0, "expressions"},
        {"let v = w[a];", Holds::Statements, 0, "other"},
        {"let c = |x| -> S { x };", Holds::Statements, 0, "statements"},
        {"vec![a, b];", Holds::Statements, 0, "other"},
        {"#[cfg(x)] f(a);", Holds::Statements, 0, "other"},
        {"#[cfg(x)] f(a);", Holds::Statements, 1, "expressions"},
        {"A(a, b) => f(a, b)", Holds::Arms, 0, "other"},
        {"A(a, b) => f(a, b)", Holds::Arms, 1, "expressions"},
        {"A => { a }", Holds::Arms, 0, "statements"},
        {"A => S { a: 1 }", Holds::Arms, 0, "struct fields"},
        {"a: f(x), b: S { c: 1 }", Holds::StructFields, 0, "expressions"},
        {"a: f(x), b: S { c: 1 }", Holds::StructFields, 1, "struct fields"},
        {"A(u8), B { a: u8 }, C = (1)", Holds::Variants, 0, "fields"},
        {"A(u8), B { a: u8 }, C = (1)", Holds::Variants, 1, "fields"},
        {"A(u8), B { a: u8 }, C = (1)", Holds::Variants, 2, "other"},
        {"a: (u8, u8)", Holds::Fields, 0, "other"},
        {"g(a), [b], (c, d)", Holds::Expressions, 0, "expressions"},
        {"g(a), [b], (c, d)", Holds::Expressions, 1, "expressions"},
        {"g(a), [b], (c, d)", Holds::Expressions, 2, "tuple"},
    };
    for (const Case& c : cases) {
        arena.clear();
        // The group number is added to the message because several rows share one source and
        // differ in that number alone.
        EXPECT_EQ(holds(c.source, c.outer, c.group), c.holds) << c.source << " #" << c.group;
    }
}

} // namespace
} // namespace corvane::testing
