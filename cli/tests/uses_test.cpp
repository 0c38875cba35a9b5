/*
 * Checks how uses of the corvane macros are found in Rust source and what is recorded of them. A
 * test lexes a source into the fixture's arena, hands the top-level trees to `for_each`, and turns
 * each `Record` its callback gets into a string or an enum value to compare with a table. Node ids
 * are looked up in the arena, so lexing, walking and printing must share it, and a loop over cases
 * clears it before the next source is lexed. A few tests call the helpers beneath the walk
 * directly, such as `item_end` and `has_metavariable`, with indices into the same sequence of
 * trees.
 */
#include <gtest/gtest.h>

#include "lexer.hpp"
#include "printer.hpp"
#include "uses/finder.hpp"

namespace corvane::cli::uses {
namespace {

class UsesTest : public ::testing::Test {
public:
    // Ids from an earlier `lex` must not be used after `clear()`. The loops keep to this by
    // storing strings, enum values or plain numbers from one case and no ids.
    host::Arena arena;

    // Returns the ids of the outermost trees only; a group counts as one tree and its contents are
    // reached through the arena.
    std::vector<NodeId> lex(std::string_view source) {
        host::Lexed lexed = host::lex(arena, source);
        // A function that returns a value cannot use the fatal ASSERT macros, so a source that
        // does not lex is reported here and the test goes on.
        EXPECT_TRUE(lexed.ok()) << source;
        return top_level(arena, lexed.stream);
    }

    // The result is spaced by the printer and not as in the source: the `$v` of a macro comes out
    // as `$ v`. Expected strings have to be written in the printed form.
    std::string print(std::span<const NodeId> nodes) {
        std::vector<NodeId> copy(nodes.begin(), nodes.end());
        host::PrintOptions options;
        options.compact = true;
        return host::print(arena, arena.stream_from(copy), options);
    }

    // Each use as `path(arguments)`, `path = arguments` or `path`.
    std::vector<std::string> found(std::string_view source) {
        std::vector<std::string> out;
        std::vector<NodeId> top = lex(source);
        for_each(arena, top, [&](const Record& use) {
            std::string shown = use.path;
            // `holder` tells `nightly()` from `nightly`: both have no arguments, but only the
            // first has a group. The kind of the group is not shown, so `since[1.34]` and
            // `since{1.34}` both appear as `since(1.34)`.
            if (use.key_value)
                shown += " = " + print(use.arguments());
            else if (use.holder)
                shown += "(" + print(use.arguments()) + ")";
            if (use.form == Form::Macro) shown += "!";
            // The two marks stay apart by their side: `!corvane::since(1.34)` is an inner
            // attribute, `corvane::cfg(stable)!` a macro call.
            if (use.inner) shown = "!" + shown;
            if (use.context.in_definition) shown += " in a definition";
            out.push_back(shown);
        });
        return out;
    }
};

// The path decides, not whether the macro exists or fits the form. It must be `corvane::name`,
// with or without a leading `::`: `corvane` alone, `corvane::since::x` and `other::corvane::cfg!`
// are no uses. Nor is an attribute with tokens after its arguments. Inside `cfg_attr` the first
// argument is a predicate and is passed over, while each later one may be a use, so a single
// attribute can give three.
TEST_F(UsesTest, FindsEveryFormOfUse) {
    struct Case {
        const char* source;
        // In source order; an empty list says that nothing in the source is a use.
        std::vector<std::string> uses;
    } cases[] = {
        {"#[corvane::since(1.34)] fn f() {}", {"corvane::since(1.34)"}},
        {"#[::corvane::attr(stable, const)] fn f() {}", {"::corvane::attr(stable, const)"}},
        {"#[corvane::nightly] fn f() {}", {"corvane::nightly"}},
        {"#[corvane::nightly()] fn f() {}", {"corvane::nightly()"}},
        {"#[corvane::since[1.34]] #[corvane::since{1.34}] fn f() {}", {"corvane::since(1.34)", "corvane::since(1.34)"}},
        {"#[corvane::since = \"1.34\"] fn f() {}", {"corvane::since = \"1.34\""}},
        {"const X: bool = corvane::cfg!(stable);", {"corvane::cfg(stable)!"}},
        {"fn f() -> bool { return ::corvane::cfg![beta] }", {"::corvane::cfg(beta)!"}},
        {"const X: bool = corvane::cfg!{nightly};", {"corvane::cfg(nightly)!"}},
        // Wrong forms and names are uses too: rustc reports them.
        {"const X: bool = corvane::since!(1.34);", {"corvane::since(1.34)!"}},
        {"#[corvane::cfg(stable)] #[corvane::foo] fn f() {}", {"corvane::cfg(stable)", "corvane::foo"}},
        // Not uses of the crate's macros.
        {"#![corvane::since(1.34)] fn f() {}", {"!corvane::since(1.34)"}},
        {"#[corvane] #[corvane::since::x] #[corvane::since(1.34) x] fn f() {}", {}},
        {"const X: bool = other::corvane::cfg!(stable) || T>::corvane::cfg!(stable);", {}},
        // A path's keyword segments and raw identifiers continue a path; a
        // keyword starts one.
        {"fn f() -> bool { crate::corvane::cfg!(a) || self::corvane::cfg!(b) || Self::corvane::cfg!(c) }", {}},
        {"fn f() -> bool { r#async::corvane::cfg!(a) || r#fn::corvane::cfg!(b) || r#as::corvane::cfg!(c) }", {}},
        {"fn f() -> bool { if true { ::corvane::cfg!(a) } else { x as ::corvane::cfg!(b) } }",
         {"::corvane::cfg(a)!", "::corvane::cfg(b)!"}},
        {"const X: bool = corvane::cfg;", {}},
        {"/// corvane::cfg!(stable)\n// #[corvane::since(1.34)]\nconst S: &str = \"corvane::cfg!(x)\";", {}},
        {"#[r#corvane::since(1.34)] fn f() {}", {}},
        // What `cfg_attr` makes when its predicate holds.
        {"#[cfg_attr(all(), inline, corvane::since(1.34), ::corvane::nightly, corvane::since = \"x\")] fn f() {}",
         {"corvane::since(1.34)", "::corvane::nightly", "corvane::since = \"x\""}},
        // A `cfg_attr` in the list makes its uses when both predicates hold;
        // the predicate itself is no use.
        {"#[cfg_attr(corvane::since(1.34))] #[cfg_attr(all(), cfg_attr(all(), corvane::beta), "
         "cfg_attr(corvane::nightly))] "
         "fn f() {}",
         {"corvane::beta"}},
    };
    for (const Case& c : cases) {
        arena.clear();
        // The whole list is compared, so a use that is missed, found twice or given out of order
        // fails the case.
        EXPECT_EQ(found(c.source), c.uses) << c.source;
    }
}

TEST_F(UsesTest, FindsUsesAtEveryDepthInSourceOrder) {
    // The order follows the text through modules, functions and impls, not the depth. The last
    // entry also shows that the mark for a definition ends with the macro's body: `corvane::beta`
    // comes after two definitions and is not marked.
    std::vector<std::string> expected = {
        "corvane::since(1.0)",
        "corvane::cfg(nightly)!",
        "corvane::not(beta)",
        "corvane::since($ v) in a definition",
        "corvane::cfg(stable)! in a definition",
        "corvane::cfg(any())! in a definition",
        "corvane::beta",
    };
    // Both kinds of definition are here, `macro_rules!` with its arms and `macro` with a plain
    // body, and the uses in either must be marked.
    EXPECT_EQ(found("#[corvane::since(1.0)] mod m { fn f() { if corvane::cfg!(nightly) {} }\n"
                    "  impl S { #[corvane::not(beta)] fn g() {} } }\n"
                    "macro_rules! m { ($v:literal) => { #[corvane::since($v)] fn h() { corvane::cfg!(stable); } } }\n"
                    "macro n($x:tt) { corvane::cfg!(any()) }\n"
                    "#[corvane::beta] fn last() {}"),
              expected);
}

// An import is looked up in its own module: one at the top of the file serves the bodies of
// functions there, but not `mod m { ... }`, and one inside `m` does not reach out. Glob imports
// bring in nothing, and `as _` gives no name to use. An imported `cfg` counts for `cfg!(stable)`,
// while `#[cfg(test)]` and `#[stable]` remain the built-in attributes.
TEST_F(UsesTest, ResolvesTheNamesTheFileImportsFromTheCrate) {
    struct Case {
        const char* source;
        // Names appear as the source writes them, so `before as until` is expected as
        // `until(1.34)`.
        std::vector<std::string> uses;
    } cases[] = {
        {"use corvane::since; #[since(1.34)] fn f() {}", {"since(1.34)"}},
        {"use ::corvane::{since, before as until, cfg}; #[until(1.34)] fn f() { cfg!(stable); since!(x); }",
         {"until(1.34)", "cfg(stable)!", "since(x)!"}},
        {"use corvane as cv; #[cv::nightly] fn f() -> bool { cv::cfg!(beta) }", {"cv::nightly", "cv::cfg(beta)!"}},
        {"pub use corvane::{self as cv, attr}; #[cv::since(1.0)] #[attr(stable, inline)] fn f() {}",
         {"cv::since(1.0)", "attr(stable, inline)"}},
        // Through another import, in any order; `extern crate` renames too.
        {"#[at(stable, cold)] fn f() {} use cv::attr as at; use corvane as cv;", {"at(stable, cold)"}},
        {"extern crate corvane as cv; #[cv::beta] fn f() {}", {"cv::beta"}},
        {"use {std::fmt, corvane::{self, any}}; #[any()] fn f() {}", {"any()"}},
        // The file's imports do not reach into an inline module.
        {"use corvane::since; mod m { #[since(1.0)] fn f() {} } fn g() { #[since(2.0)] fn h() {} }", {"since(2.0)"}},
        // Not imports of the crate's macros, or not uses of them.
        {"use other::since; use corvane::*; use corvane::since as _; #[since(1.0)] #[any()] fn f() {}", {}},
        {"use corvane::cfg; #[cfg(test)] fn f() {}", {}},
        {"use corvane::stable; #[stable] fn f() {}", {}},
        {"use corvane::since; #[x::since(1.0)] #[::since(1.0)] fn f() { a::since!(x); }", {}},
        {"use corvane as cv; #[::cv::since(1.0)] fn f() {}", {}},
        {"mod m { use corvane::since; } #[since(1.0)] fn f() {}", {}},
    };
    for (const Case& c : cases) {
        arena.clear();
        EXPECT_EQ(found(c.source), c.uses) << c.source;
    }
}

// The innermost construct decides. In `S { a: 1, b: { #[corvane::x] let c = 1; c } }` the
// attribute is within a struct expression, but the block around it makes it stand on a statement.
TEST_F(UsesTest, TellsWhatAnAttributeStandsOn) {
    using Target = extent::Place;
    struct Case {
        const char* source; // one use, `#[corvane::x]`
        // `Field` belongs to a declaration and `StructField` to an expression that builds a value.
        // `FileModule` is a `mod m;` without a body, told apart from other items. `None` is the
        // answer where the place cannot be settled.
        Target target;
    } cases[] = {
        {"#[corvane::x] fn f() {}", Target::Item},
        {"mod m { impl S { #[corvane::x] pub fn f() {} } }", Target::Item},
        {"trait T { #[corvane::x] fn f(&self); }", Target::Item},
        {"extern \"C\" { #[corvane::x] fn f(); }", Target::Item},
        {"fn f() { #[corvane::x] fn g() {} }", Target::Item},
        {"fn f() { if a { #[corvane::x] struct S; } }", Target::Item},
        {"#[corvane::x] pub mod m;", Target::FileModule},
        {"fn f() { #[corvane::x] let a = 1; }", Target::Statement},
        {"fn f() { loop { #[corvane::x] g(); } }", Target::Statement},
        {"fn f() { let a = #[corvane::x] 1; }", Target::Expression},
        {"fn f() { g(1, #[corvane::x] 2); }", Target::Expression},
        {"fn f() { let a = [#[corvane::x] 1]; }", Target::Expression},
        {"fn f() { match a { _ => (#[corvane::x] 1) } }", Target::Expression},
        {"struct S { #[corvane::x] a: u8 }", Target::Field},
        {"struct S<T>(#[corvane::x] T);", Target::Field},
        {"fn f() { union U { #[corvane::x] a: u8 } }", Target::Field},
        {"enum E { A { #[corvane::x] a: u8 } }", Target::Field},
        {"fn f() { let s = S { a: 1, #[corvane::x] b: 2 }; }", Target::StructField},
        {"fn f() { g(S { #[corvane::x] a }); }", Target::StructField},
        {"fn f() { S { a: 1, b: { #[corvane::x] let c = 1; c } }; }", Target::Statement},
        {"fn f() { S { a: g(#[corvane::x] 1) }; }", Target::Expression},
        {"fn f() { let c = || -> S { #[corvane::x] let a = 1; a }; }", Target::Statement},
        {"enum E { A, #[corvane::x] B(u8) }", Target::Variant},
        {"fn f() { let v = match a { #[corvane::x] 0 => 1, _ => 2 }; }", Target::Arm},
        {"fn f() { match a { 0 => {} #[corvane::x] _ => {} } }", Target::Arm},
        {"fn f<T: Clone>(a: u8, #[corvane::x] b: u8) {}", Target::Param},
        {"impl S { fn f(#[corvane::x] self) {} }", Target::Param},
        {"fn f() { let c = |#[corvane::x] a| a; }", Target::Param},
        // As rustc 1.95 parses them: a block and a macro call are statements
        // too, a closure's parameter list in a bound is no function's, and
        // `const NAME` is an item.
        {"fn f() { #[corvane::x] unsafe { g() }; }", Target::Statement},
        {"fn f() { #[corvane::x] m!(); }", Target::Statement},
        {"#[corvane::x] m! {}", Target::Item},
        {"fn f<F: Fn(u8)>(#[corvane::x] f: F) {}", Target::Param},
        {"fn f() { #[corvane::x] const N: u8 = 1; }", Target::Item},
        {"fn f() { let c = g(|#[corvane::x] a| a); }", Target::Param},
        // Nothing sure: a struct expression, a pattern, macro input, an
        // arm's body or pattern, a discriminant.
        {"fn f() { S { a: #[corvane::x] 1 }; }", Target::None},
        {"fn f() { match a { S { #[corvane::x] a } => {} } }", Target::None},
        {"fn f() { let S { #[corvane::x] a } = s; }", Target::None},
        {"m! { #[corvane::x] 1 }", Target::None},
        {"const A: [u8; { #[corvane::x] 1 }] = [];", Target::None},
        {"fn f() { match a { 0 => #[corvane::x] 1, _ => 2 } }", Target::None},
        {"fn f() { match a { 0 | #[corvane::x] 1 => 1, _ => 2 } }", Target::None},
        {"enum E { A = #[corvane::x] 1 }", Target::None},
    };
    for (const Case& c : cases) {
        arena.clear();
        std::vector<Target> targets;
        for_each(arena, lex(c.source), [&](const Record& use) { targets.push_back(use.context.position); });
        // Comparing lists also checks that the source holds exactly one use.
        EXPECT_EQ(targets, std::vector<Target>{c.target}) << c.source;
    }
}

// Inner attributes and inner docs stand on what holds them: the first item
// or statement after them is the same as any other.
TEST_F(UsesTest, TellsWhatAnAttributeStandsOnAfterInnerAttributes) {
    using Target = extent::Place;
    struct Case {
        // A row without `@` still meets inner attributes, since they are also put at the top of
        // the holder around it.
        const char* source; // one use, `#[corvane::x]`; `@` where a block's inner attributes may go
        Target target;
    } cases[] = {
        {"struct S { #[corvane::x] a: u8, b: u8 }", Target::Field},
        {"struct S(#[corvane::x] u8, u8);", Target::Field},
        {"enum E { #[corvane::x] A, B }", Target::Variant},
        {"fn f(a: u8) { @match a { #[corvane::x] 0 => 1, _ => 2 }; }", Target::Arm},
        {"fn f(#[corvane::x] a: u8) {}", Target::Param},
        {"fn f() { @#[corvane::x] g(); }", Target::Statement},
        {"fn f() { @#[corvane::x] let a = 1; }", Target::Statement},
        {"fn f() { @let a = #[corvane::x] 1; }", Target::Expression},
        {"fn f() { @S { #[corvane::x] a: 1 }; }", Target::StructField},
        {"fn f() { @let s = a::S { a: 1, #[corvane::x] b }; }", Target::StructField},
        {"fn f() { @g(1, #[corvane::x] 2); }", Target::Expression},
        {"#[corvane::x] mod m;", Target::FileModule},
        {"#[corvane::x] fn f() {}", Target::Item},
        {"#[corvane::x] pub struct S { a: u8 }", Target::Item},
        {"fn f() { @#[corvane::x] fn g() {} }", Target::Item},
    };
    // The empty entry is the plain case to compare with. The others end in a line break, without
    // which `//! Docs.` would take the code after it into the comment.
    const std::string inner[] = {
        "", "#![allow(unused)]\n", "//! Docs.\n", "/*! Docs. */\n", "#![allow(unused)]\n//! Docs.\n#![deny(x)]\n",
    };
    // At the top of a file, of an inline module and of a function's body.
    const std::pair<std::string, std::string> holders[] = {{"", ""}, {"mod m {\n", "}\n"}, {"fn h() {\n", "}\n"}};
    for (const Case& c : cases)
        for (const std::string& attributes : inner)
            for (const auto& [open, close] : holders) {
                std::string body = c.source;
                // The search starts over from the beginning after each replacement. That ends
                // because no entry of `inner` contains an `@`; with the empty entry the mark is
                // just removed.
                for (std::size_t at = body.find('@'); at != std::string::npos; at = body.find('@'))
                    body.replace(at, 1, attributes);
                std::string source = open + attributes + body + "\n" + close;
                arena.clear();
                std::vector<Target> targets;
                for_each(arena, lex(source), [&](const Record& use) { targets.push_back(use.context.position); });
                EXPECT_EQ(targets, std::vector<Target>{c.target}) << source;
            }
}

// The item `#[corvane::nested]` goes on for a gate inside it, as the first
// and last trees of its head; and the outer attribute that decides the gate.
TEST_F(UsesTest, KnowsTheItemAroundEveryUse) {
    struct Case {
        const char* source; // the last use is `#[corvane::x]`
        // The head leaves out attributes and the generics after a name, but takes in the
        // visibility and a `where` clause. `pub(crate) enum E` gives `pub E`, and `impl<T> Tr for
        // S<T> where T: Copy` gives `impl Copy`.
        const char* holder; // "" for none
        // The reach of `#[corvane::nested]` ends with its item: after `#[corvane::nested] struct
        // S;` the function that follows is outside it.
        bool nested;
    } cases[] = {
        {"struct S<T> { #[corvane::x] a: T }", "struct S", false},
        {"#[derive(Debug)] pub(crate) enum E { #[corvane::x] A }", "pub E", false},
        {"impl<T> Tr for S<T> { fn f(&self) { #[corvane::x] let a = 1; } }", "fn f", false},
        {"impl<T> Tr for S<T> where T: Copy { #[corvane::x] fn f() {} }", "impl Copy", false},
        {"impl S { const A: u8 = g(#[corvane::x] 1); }", "const A", false},
        {"pub unsafe fn f(#[corvane::x] a: u8) {}", "pub f", false},
        {"extern \"C\" fn f(#[corvane::x] a: u8) {}", "extern f", false},
        {"static mut X: S = S { #[corvane::x] a: 1 };", "static X", false},
        {"fn f() { let c = |x| { #[corvane::x] g(); }; }", "fn f", false},
        {"fn f() { struct S(#[corvane::x] u8); }", "struct S", false},
        {"mod m { trait T { fn f(&self) { match 1 { #[corvane::x] _ => {} } } } }", "fn f", false},
        {"#[corvane::x] fn f() {}", "", false},
        {"mod m { #[corvane::x] fn f() {} }", "mod m", false},
        {"#[corvane::nested] impl S { fn f() { #[corvane::x] let a = 1; } }", "fn f", true},
        {"#[corvane::nested] #[inline] fn f() { #[corvane::x] let a = 1; }", "fn f", true},
        {"#[corvane::nested] struct S; fn f() { #[corvane::x] let a = 1; }", "fn f", false},
        {"#[corvane::nested] mod m { fn f() -> S { S { #[corvane::x] a: 1 } } }", "fn f", true},
    };
    for (const Case& c : cases) {
        arena.clear();
        // Differs from both a head and the empty string, so a source in which no use is found
        // cannot pass as one without a holder.
        std::string holder = "?";
        bool nested = false;
        for_each(arena, lex(c.source), [&](const Record& use) {
            // Runs for the `nested` attribute as well. Each call overwrites the one before, which
            // leaves the answer for the last use in the source.
            Context::Holder around = use.context.holder();
            // A first id of zero means that there is no holder, and then `last` must not be
            // printed either.
            holder = around.first ? print(std::span<const NodeId>(&around.first, 1)) + " " +
                                        print(std::span<const NodeId>(&around.last, 1))
                                  : "";
            nested = use.context.nested != 0;
        });
        EXPECT_EQ(holder, c.holder) << c.source;
        EXPECT_EQ(nested, c.nested) << c.source;
    }
}

// Under `#[corvane::nested]`, each use is the gate the macro takes it for,
// or none: the finder asks the core's own finder.
TEST_F(UsesTest, GivesEachUseUnderNestedTheGateTheMacroSees) {
    using extent::Place;
    struct Case {
        const char* source; // the last use is the one looked at
        // "none" and "no gate" differ: the attribute on a generic parameter is a gate whose place
        // is `None`, while "no gate" means the macro does not take the use for one.
        const char* gate;   // its place, "no gate", "outside" (no nested) or "hidden" (a malformed one)
    } cases[] = {
        {"#[corvane::nested] struct S { #[corvane::since(1.0)] a: u8 }", "field"},
        {"#[corvane::nested] enum E { A, #[::corvane::before(1.0)] B }", "variant"},
        {"#[corvane::nested] fn f(#[corvane::since(1.0)] a: u8) {}", "parameter"},
        {"#[corvane::nested] fn f() { g(1, #[corvane::attr(since(1.0), allow(x))] 2); }", "expression"},
        {"#[corvane::nested] fn f() -> S { S { #[corvane::since(1.0)] a: 1 } }", "struct field"},
        {"#[corvane::nested] fn f() { match 1 { #[corvane::since(1.0)] _ => {} } }", "arm"},
        {"#[corvane::nested] fn f() { #[corvane::since(1.0)] if a { } else { } }", "statement"},
        {"#[corvane::nested] fn f<#[corvane::since(1.0)] T>() {}", "none"},
        {"#[corvane::nested] impl S { #[corvane::since(1.0)] fn f() {} }", "item"},
        {"#[corvane::nested] fn f() { m!(#[corvane::since(1.0)] 1); }", "no gate"},
        {"use corvane::since; #[corvane::nested] struct S { #[since(1.0)] a: u8 }", "no gate"},
        {"#[corvane::nested] struct S { #[cfg_attr(x, corvane::since(1.0))] a: u8 }", "no gate"},
        {"extern crate corvane as cv; #[cv::nested(cv)] struct S { #[cv::since(1.0)] a: u8 }", "field"},
        {"#[corvane::nested(x y)] struct S { #[corvane::since(1.0)] a: u8 }", "hidden"},
        {"#[corvane::nested] struct S; struct T { #[corvane::since(1.0)] a: u8 }", "outside"},
        {"#[corvane::nested] mod m { #[corvane::nested] fn f() { #[corvane::since(1.0)] let a = 1; } }", "statement"},
    };
    // The order of the questions matters. A hidden context is asked for first, or it would be
    // reported as one of the answers below, and `gate` is tested for null before its place is
    // read.
    auto shown = [](const Context& context) -> std::string {
        if (context.hidden()) return "hidden";
        if (!context.nested) return "outside";
        if (!context.gate) return "no gate";
        // Has no default label, so that a compiler's warning about unhandled enumerators can point
        // here when a `Place` is added.
        switch (context.gate->node.place) {
        case Place::Item: return "item";
        case Place::FileModule: return "file module";
        case Place::MacroCall: return "macro call";
        case Place::Statement: return "statement";
        case Place::Field: return "field";
        case Place::Variant: return "variant";
        case Place::Arm: return "arm";
        case Place::Param: return "parameter";
        case Place::Expression: return "expression";
        case Place::StructField: return "struct field";
        case Place::None: return "none";
        }
        return "?";
    };
    for (const Case& c : cases) {
        arena.clear();
        std::string gate = "?";
        // As the last use wins, the outer `nested` attributes in a source do not disturb the
        // answer.
        for_each(arena, lex(c.source), [&](const Record& use) { gate = shown(use.context); });
        EXPECT_EQ(gate, c.gate) << c.source;
    }
}

TEST_F(UsesTest, FindsMetavariablesAtAnyDepth) {
    // The `$v` is two groups down, in `all(...)` within `since(...)`, so a look at the top-level
    // trees alone would miss it. Both sources are lexed without a `clear()` between them, which
    // keeps the first list of ids usable.
    std::vector<NodeId> with = lex("since(all($v))"), without = lex("since(all(1.34))");
    EXPECT_TRUE(has_metavariable(arena, with));
    EXPECT_FALSE(has_metavariable(arena, without));
}

// Braces end an item only where they are its body. In `const X: S = S { a: 1 };` and `let x = if a
// { 1 } else { 2 };` they belong to a value and the semicolon ends it, and in `struct S<const N:
// usize = { 3 }>` they are a default in the generics. A macro call ends at its braces, as in `foo!
// { a b }`, but with parentheses it runs to the semicolon.
TEST_F(UsesTest, EndsAnItemWhereTheCompilerDoes) {
    // Each source is an item followed by `NEXT`: the item must end right
    // before it.
    const char* items[] = {
        "fn f() {}",
        "pub(crate) async unsafe fn f<T: Iterator<Item = u8>>(x: T) -> impl Fn() -> u8 where T: Clone { x }",
        "struct S(u8);",
        "struct S<T>(T) where T: Clone;",
        "struct S<const N: usize = { 3 }> { a: [u8; N] }",
        "enum E { A = 1, B }",
        "use std::{fmt, io};",
        "use std::fmt;",
        "const X: S = S { a: 1 };",
        "static S: &str = \"{\";",
        "type T = Vec<{ 1 }>;",
        "trait T = A + B;",
        "impl<T> A for T where T: Fn() -> Box<dyn Fn() -> u8> {}",
        "fn f() where [(); 1]: Sized {}",
        "fn f() -> u8 where Self: Sized;",
        "let x = if a { 1 } else { 2 };",
        "macro_rules! m { () => {} }",
        "macro_rules! m ( () => {} );",
        "foo! { a b }",
        "foo!(a, b);",
        "mod m;",
        "extern \"C\" { fn f(); }",
        "const fn f() -> bool { a == b && c >= d }",
    };
    for (const char* item : items) {
        arena.clear();
        std::vector<NodeId> nodes = lex(std::string(item) + " NEXT");
        // The result is the index one past the item's last tree, counted in the sequence passed
        // in.
        std::size_t end = item_end(arena, nodes, 0);
        // `NEXT` is a single tree, so dropping the last one leaves the item. Printed text is
        // compared so that a failure shows where the item was cut.
        EXPECT_EQ(print(std::span(nodes).first(end)), print(std::span(nodes).first(nodes.size() - 1))) << item;
    }
    arena.clear();
    std::vector<NodeId> unfinished = lex("fn f()");
    // An item that breaks off ends with the sequence, so the result may equal the size and must
    // not be used as an index unchecked.
    EXPECT_EQ(item_end(arena, unfinished, 0), unfinished.size());
}

// The walk's own read of the whole sequence ends an item where a window read
// from the item's first tree does, also where the tree before it is
// punctuation that the core would take as the first half of `<=` (which
// makes `= {} x;` an initialiser there, and the braces a body here).
TEST_F(UsesTest, EndsAnItemInTheWalksSequenceAsInAWindow) {
    struct Case {
        const char* source;
        // The index of the item's first tree. `#[a]` is two trees, the `#` and the bracket group,
        // which makes it 2; after a lone `<` or `-` it is 1.
        std::size_t at;
    } cases[] = {
        {"#[a] fn f() {} NEXT", 2},
        {"#[a] const X: S = S { a: 1 }; NEXT", 2},
        {"#[a] use std::{fmt, io}; NEXT", 2},
        {"#[a] fn f() -> u8 where Self: Sized; NEXT", 2},
        {"#[a] = {} x; NEXT", 2},
        {"< = {} x; NEXT", 1},
        {"- > {} x; NEXT", 1},
        {"#[a] fn f()", 2},
    };
    for (const Case& c : cases) {
        arena.clear();
        std::vector<NodeId> nodes = lex(c.source);
        // Reads the trees once from the start, so it has seen what stands before the item, which a
        // read beginning at the item has not.
        places::Sequence read(arena, nodes);
        // With the fourth argument the reading already made is used; without it the item is read
        // afresh from `c.at`.
        EXPECT_EQ(item_end(arena, nodes, c.at, &read), item_end(arena, nodes, c.at)) << c.source;
    }
    // The guard matters: read whole from the `<`, the braces end the item.
    arena.clear();
    // The trees are `<` 0, `=` 1, `{}` 2, `x` 3, `;` 4 and `NEXT` 5. Read from the `=`, the braces
    // are part of an initialiser and the item ends after the semicolon, at 5. With `<` and `=`
    // taken together there is no initialiser, so the braces count as a body and the end is 3.
    std::vector<NodeId> joined = lex("< = {} x; NEXT");
    EXPECT_EQ(item_end(arena, joined, 1), 5u);
    EXPECT_EQ(extent::item_end(places::Sequence(arena, joined).trees(), 1), 3u);
}

// The item starts at its first attribute, even when that comes before the corvane one, and a doc
// comment counts as an attribute. The macro's own attribute is left out of the nodes while the
// others keep their order.
TEST_F(UsesTest, HandsTheMacroTheItemWithItsOtherAttributes) {
    std::vector<NodeId> nodes = lex("/// Doc.\n#[inline] #[corvane::since(1.0)] #[cold] pub fn f() {} fn g() {}");
    std::vector<Item> items;
    for_each(arena, nodes, [&](const Record& use) { items.push_back(use.item()); });
    // Fatal, because the lines below index the first item.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, 0u);
    EXPECT_EQ(print(items[0].nodes), "#[doc = \" Doc.\"] #[inline] #[cold] pub fn f() {}");
    // `end` counts in the original sequence, with the removed attribute included, so it can be
    // used to find what follows the item.
    EXPECT_EQ(print(std::span(nodes).subspan(items[0].end)), "fn g() {}");
}

// What the record says of each use: the macro its name is (whatever the
// form), how it misses the crate's macros, its run of attributes, and the
// built-in attributes that act on its item before it does.
TEST_F(UsesTest, RecordsWhatEachUseIs) {
    struct Case {
        const char* source;
        // One string per use: the macro's name or `none`, how the use is misnamed, the run, then
        // what applies of being not the first and of the attributes that act before it.
        std::vector<std::string> records;
    } cases[] = {
        {"#[corvane::since(1.34)] fn f() {}", {"since, named, run 0..2"}},
        {"#[derive(Debug)] #[corvane::nightly] #[test] struct S;", {"nightly, named, run 0..6, after derive"}},
        {"#[cfg_attr(test, derive(Clone))] #[test] #[corvane::attr(stable, inline)] fn f() {}",
         {"attr, named, run 0..6, after derive under cfg_attr, after test harness"}},
        // `any()` never holds; a longer path is not the built-in one.
        {"#[cfg_attr(any(), derive(Debug))] #[a::derive] #[corvane::stable] fn f() {}", {"stable, named, run 0..6"}},
        {"#[corvane::cfg] fn f() {}", {"cfg, macro as attribute, run 0..2"}},
        {"const X: bool = corvane::since!(1.0);", {"since, attribute as macro, run 5..11"}},
        {"#[corvane::sinse(1.0)] #[::corvane::nested] struct S;",
         {"none, unknown, run 0..4", "nested, named, run 0..4, not first"}},
        {"#[derive(Debug)] fn f() { #![corvane::beta] }", {"beta, named, run 0..3"}},
        // The item's first corvane attribute is the one written first, not
        // one a `cfg_attr` makes.
        {"#[derive(Debug)] #[corvane::since(1.0)] #[corvane::stable] struct S;",
         {"since, named, run 0..6, after derive", "stable, named, run 0..6, not first, after derive"}},
        {"#[cfg_attr(x, corvane::beta)] #[corvane::stable] fn f() {} #[corvane::nightly] fn g() {}",
         {"beta, named, run 0..4", "stable, named, run 0..4", "nightly, named, run 8..10"}},
    };
    // `MacroAsAttribute` and `AttributeAsMacro` are for names that exist but are used in the other
    // form, so the record still carries the macro; `Unknown` is for `sinse`, which has none.
    auto said = [](Misnamed m) {
        switch (m) {
        case Misnamed::No: return "named";
        case Misnamed::Unknown: return "unknown";
        case Misnamed::MacroAsAttribute: return "macro as attribute";
        case Misnamed::AttributeAsMacro: return "attribute as macro";
        }
        return "?";
    };
    for (const Case& c : cases) {
        arena.clear();
        std::vector<std::string> records;
        // `macro` is null for an unknown name, so it is tested before the table is asked for the
        // name.
        for_each(arena, lex(c.source), [&](const Record& use) {
            std::string shown =
                use.macro ? std::string(macros::of(*use.macro).name.data(), macros::of(*use.macro).name.size())
                          : "none";
            shown += std::string(", ") + said(use.misnamed) + ", run " + std::to_string(use.run_first) + ".." +
                     std::to_string(use.run_end);
            // A misspelt name still counts: after `#[corvane::sinse(1.0)]` the `nested` that
            // follows is not the first.
            if (!use.first_in_run) shown += ", not first";
            // Only attributes written before the use are listed: in `#[derive(Debug)]
            // #[corvane::nightly] #[test]` the derive is given and the test is not. One inside a
            // `cfg_attr` is marked, as it acts only if the predicate holds.
            for (const ActingFirst& a : use.acting_first()) {
                shown += ", after " + std::string(a.name);
                if (a.conditional) shown += " under cfg_attr";
                if (a.harness) shown += " harness";
            }
            records.push_back(shown);
        });
        EXPECT_EQ(records, c.records) << c.source;
    }
}

// The outermost unknown macro settles it: `vec!` reads its input as code, but not within `count!`,
// whose name the reason gives. The path matters too, since `std::vec!` is the standard macro and
// `mine::vec!` is not. In a `macro_rules!` arm the matcher is no code, while the body after `=>`
// is.
TEST_F(UsesTest, TellsCodeFromTheTokensOfAMacro) {
    struct Case {
        const char* source;
        std::vector<std::string> reasons; // of each use, in order; empty in code
    } cases[] = {
        {"const S: &str = stringify!(corvane::cfg!(stable));",
         {"it stands in the input of `stringify!`, whose tokens are the macro's to make what it likes of"}},
        {"fn f() { quote! { #[corvane::since(1.34)] fn g() {} } }",
         {"it stands in the input of `quote!`, whose tokens are the macro's to make what it likes of"}},
        // Within a macro's input, a standard macro reads what it is given.
        {"count!(vec![corvane::cfg!(stable)]);",
         {"it stands in the input of `count!`, whose tokens are the macro's to make what it likes of"}},
        {"fn f() { println!(\"{}\", corvane::cfg!(stable)); assert!(::corvane::cfg!(beta)); "
         "let v = std::vec![corvane::cfg!(nightly)]; }",
         {"", "", ""}},
        {"fn f() { let v = mine::vec![corvane::cfg!(stable)]; if !(corvane::cfg!(beta)) {} }",
         {"it stands in the input of `vec!`, whose tokens are the macro's to make what it likes of", ""}},
        {"macro_rules! m { (#[corvane::since(1.34)] $i:item) => { #[corvane::since(1.34)] $i }; }",
         {"it stands in a macro's matcher, a pattern of tokens that is not code", ""}},
        {"fn f() { match x { (a, b) => corvane::cfg!(stable) } }", {""}},
        // 2015 code calls `try!`; a keyword before `!` negates, and a raw
        // identifier names a macro.
        {"fn f() { try!(corvane::cfg!(stable)); while !(corvane::cfg!(beta)) {} r#match!(corvane::cfg!(nightly)); }",
         {"it stands in the input of `try!`, whose tokens are the macro's to make what it likes of", "",
          "it stands in the input of `match!`, whose tokens are the macro's to make what it likes of"}},
    };
    for (const Case& c : cases) {
        arena.clear();
        std::vector<std::string> reasons;
        // The reason is text made for the user, and an empty one means that the use stands in
        // code.
        for_each(arena, lex(c.source), [&](const Record& use) { reasons.push_back(use.context.opaque.reason()); });
        EXPECT_EQ(reasons, c.reasons) << c.source;
    }
}

TEST_F(UsesTest, KnowsTheBodiesOfMacroDefinitions) {
    std::vector<NodeId> nodes = lex("macro_rules! m { } macro n($x:tt) { } macro o { } fn f() { }");
    std::vector<bool> definition;
    // The loop passes over words and punctuation: kinds up to `CV_GROUP_NONE` are the groups, and
    // only they add an entry. The whole sequence goes along with the index because a group is
    // known by what stands before it: the parentheses after `macro n` belong to a definition,
    // those after `fn f` do not.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (arena.node(nodes[i]).kind <= CV_GROUP_NONE) definition.push_back(is_macro_definition(arena, nodes, i));
    // m's body; n's arguments and body; o's body; f's parameters and body.
    EXPECT_EQ(definition, (std::vector<bool>{true, true, true, true, false, false}));
}

} // namespace
} // namespace corvane::cli::uses
