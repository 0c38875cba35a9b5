// `nested`: the gates inside an item, each keeping or removing its node,
// through the use API as the entry and the command line reach it.
#include <string>
#include <vector>

#include "core_testing.hpp"
#include "use.hpp"

namespace corvane::testing {
namespace {

// Runs `nested` on whole items and compares the printed result, at releases on either side of the
// gates' limit. `expanded` takes the path of a real use: it parses the macro's arguments, expands
// the item for a given version and hands the output to `shown_all`, which separates leading
// compile errors from the code that follows. Most tests are tables of such runs, compared without
// spaces. The last one calls `nested::find` directly and checks how gates, nodes and groups refer
// to each other by index.
constexpr Version v1_60{60, 0, Channel::stable()};
// Sits exactly on the limit used by most gates below: at this version `since(1.70)` holds and
// `before(1.70)` no longer does, while at 1.60 it is the other way round.
constexpr Version v1_70{70, 0, Channel::stable()};

// Printed token streams compared without their spaces, which the printer
// puts by its own rules.
std::string squeezed(std::string text) {
    // Spaces go from string literals and error messages too, so both sides of a comparison have to
    // be squeezed. Since `a b` and `ab` become equal, the result says nothing about spacing
    // between words.
    std::erase(text, ' ');
    return text;
}

class Nested : public CoreTest {
protected:
    // The prefix tells which stage failed: "malformed: " for the macro's own arguments, "error: "
    // for the expansion. An expansion that succeeds but carries compile errors also shows "error:
    // ", with each one closed by "; " and the remaining code after it.
    std::string expanded(std::string_view item, const Version& version, std::string_view args = "") {
        // Clearing here lets one test call the helper repeatedly, each run starting from an empty
        // arena. Results leave as strings, so earlier ones stay valid.
        arena.clear();
        Result<use::Use> parsed = use::parse(host, CV_MACRO_NESTED, lex(args));
        if (!parsed.ok()) return "malformed: " + failure(parsed.error());
        // The parsed use is moved out, so `parsed` is not to be read after this line.
        Result<Stream> out = use::expand(host, std::move(parsed).value(), lex(item), version);
        if (!out.ok()) return "error: " + failure(out.error());
        return shown_all(out.value());
    }

    // The output printed, each leading compile error shown as
    // "error: message @ place; ".
    std::string shown_all(Stream out) {
        std::vector<cv_tree> trees = arena.trees(out.handle);
        std::string errors;
        std::size_t at = 0;
        // A compile error takes up six trees with its name at index 3. The size test comes first
        // so that `trees[at + 3]` is within range. With 14 trees and two errors, `at` goes 0, 6,
        // 12, and the last two trees are left as code. An error further back would be printed as
        // part of that code.
        while (at + 6 <= trees.size() && arena.kind(trees[at + 3]) == CV_IDENT &&
               arena.text(trees[at + 3]) == "compile_error") {
            // `shown` takes a stream, so the six trees of one error are put in a stream of their
            // own, which keeps each message with its own place.
            cv_stream one = arena.make_stream();
            for (std::size_t i = at; i < at + 6; ++i)
                arena.push(one, arena.tree_of(arena.node_of(trees[i])));
            errors += shown(one) + "; ";
            at += 6;
        }
        // Everything from the first tree that does not open an error is printed, which lets a row
        // check that the item survives beside its errors.
        cv_stream rest = arena.make_stream();
        for (std::size_t i = at; i < trees.size(); ++i)
            arena.push(rest, arena.tree_of(arena.node_of(trees[i])));
        return errors + print({rest});
    }
};

// A removed node takes its own trailing comma along, not the one before it: `struct S(u8,
// #[corvane::since(1.70)] u16);` becomes `struct S(u8,);` at 1.60. A kept node loses the gate but
// keeps its other attributes. With `since(1.60)` and `before(1.70)` on one field, both hold at
// 1.60 and it stays; at 1.70 the second fails and it goes. `attr` differs: when its selector
// fails, the field stays and the attribute alone disappears.
TEST_F(Nested, EachGateKeepsOrRemovesItsNode) {
    struct Case {
        std::string_view item;
        // The expected output at 1.60 and at 1.70, in that order, whichever kind of gate the row
        // uses.
        std::string before, since;
    } cases[] = {
        {"struct S { a: u8, #[corvane::since(1.70)] b: Vec<u8, A>, c: u8 }", "struct S{a:u8,c:u8}",
         "struct S{a:u8,b:Vec<u8,A>,c:u8}"},
        {"struct S(u8, #[corvane::since(1.70)] u16);", "struct S(u8,);", "struct S(u8,u16);"},
        {"enum E { A, #[::corvane::before(1.70)] B(u8), C }", "enum E{A,B(u8),C}", "enum E{A,C}"},
        {"fn f(a: u8, #[corvane::since(1.70)] b: u8) {}", "fn f(a:u8,){}", "fn f(a:u8,b:u8){}"},
        {"fn f() { let a = 1; #[corvane::since(1.70)] if a == 1 { g() } else { h() } a }", "fn f(){let a=1;a}",
         "fn f(){let a=1;if a==1{g()}else{h()}a}"},
        {"fn f() { match x { #[corvane::since(1.70)] A => {} B => 1, } }", "fn f(){match x{B=>1,}}",
         "fn f(){match x{A=>{}B=>1,}}"},
        {"fn f() { S { a: 1, #[corvane::since(1.70)] b: 2 } }", "fn f(){S{a:1,}}", "fn f(){S{a:1,b:2}}"},
        {"fn f() { g(a, #[corvane::since(1.70)] b, c); }", "fn f(){g(a,c);}", "fn f(){g(a,b,c);}"},
        {"fn f() { let v = [a, #[corvane::since(1.70)] b]; }", "fn f(){let v=[a,];}", "fn f(){let v=[a,b];}"},
        {"fn f() { #[corvane::since(1.70)] m!(a); }", "fn f(){}", "fn f(){m!(a);}"},
        // Gates nest: a kept node is decided inside too.
        {"fn f() { #[corvane::since(1.70)] { #[corvane::before(1.70)] a(); b(); } }", "fn f(){}", "fn f(){{b();}}"},
        // Every gate on a node must hold; other attributes stay.
        {"struct S { #[doc = \"x\"] #[corvane::since(1.60)] #[corvane::before(1.70)] a: u8 }",
         "struct S{#[doc=\"x\"]a:u8}", "struct S{}"},
        {"impl X { fn f(&self) { #[corvane::since(1.70)] g(); } }", "impl X{fn f(&self){}}",
         "impl X{fn f(&self){g();}}"},
        // `attr` gives its attributes where its selector holds.
        {"struct S { #[corvane::attr(since(1.70), serde(default), doc = \"y\")] a: u8 }", "struct S{a:u8}",
         "struct S{#[cfg_attr(all(),serde(default),doc=\"y\")]a:u8}"},
        // Items are rustc's to expand, and macro input is no code yet.
        {"mod m { #[corvane::since(1.70)] fn g() {} }", "mod m{#[corvane::since(1.70)]fn g(){}}",
         "mod m{#[corvane::since(1.70)]fn g(){}}"},
        {"fn f() { vec![#[corvane::since(1.70)] a]; }", "fn f(){vec![#[corvane::since(1.70)]a];}",
         "fn f(){vec![#[corvane::since(1.70)]a];}"},
        // What is not a gate of corvane's is left alone.
        {"fn f() { #[other::since(1.70)] a(); #[corvane::cfg] b(); }",
         "fn f(){#[other::since(1.70)]a();#[corvane::cfg]b();}",
         "fn f(){#[other::since(1.70)]a();#[corvane::cfg]b();}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(squeezed(expanded(c.item, v1_60)), squeezed(c.before)) << c.item;
        EXPECT_EQ(squeezed(expanded(c.item, v1_70)), squeezed(c.since)) << c.item;
    }
}

// Each row puts a gate deeper in, behind closures, `match` in `match`, struct literals in
// arguments or trait bodies, so the groups on the way down have to be recognised first. In
// `fold(0, #[corvane::before(1.70)] |a, b| a + b)` the comma between the bars belongs to the
// closure, and the whole argument goes, leaving `fold(0,)`.
TEST_F(Nested, GatesAreFoundInTheShapesRealCodeTakes) {
    // Each `$` gate removes its node, and nothing else changes.
    struct Case {
        std::string_view item, expanded;
    } cases[] = {
        {"fn f() { let c = |x| { #[corvane::before(1.70)] g(x); h(x) }; }", "fn f(){let c=|x|{h(x)};}"},
        {"fn f() { let c = move |x| -> u8 { #[corvane::before(1.70)] g(x); 1 }; }", "fn f(){let c=move|x|->u8{1};}"},
        {"fn f() { let a = async move { #[corvane::before(1.70)] g().await; }; }", "fn f(){let a=async move{};}"},
        {"fn f() { if let Some(x) = y { #[corvane::before(1.70)] g(x); } else { #[corvane::before(1.70)] h(); } }",
         "fn f(){if let Some(x)=y{}else{}}"},
        {"fn f() { while i < n { #[corvane::before(1.70)] i += 1; } }", "fn f(){while i<n{}}"},
        {"fn f() { match a { A => match b { #[corvane::before(1.70)] B => 1, _ => 2 }, _ => 3 } }",
         "fn f(){match a{A=>match b{_=>2},_=>3}}"},
        {"fn f() { g(S { a, #[corvane::before(1.70)] b: h(x, y) }, Some(T { #[corvane::before(1.70)] c }), z); }",
         "fn f(){g(S{a,},Some(T{}),z);}"},
        {"fn f() -> S { S { a: vec![1, 2], #[corvane::before(1.70)] b: [0; 4], c: (1, 2) } }",
         "fn f()->S{S{a:vec![1,2],c:(1,2)}}"},
        {"fn f() { x.iter().map(|v| v + 1).fold(0, #[corvane::before(1.70)] |a, b| a + b); }",
         "fn f(){x.iter().map(|v|v+1).fold(0,);}"},
        {"fn f() { let v: Vec<u8> = Vec::with_capacity(#[corvane::before(1.70)] n); }",
         "fn f(){let v:Vec<u8>=Vec::with_capacity();}"},
        {"impl<T: Clone> Tr for W<T> where T: Copy { fn m(&self) -> Option<T> { #[corvane::before(1.70)] return None; "
         "Some(self.0) } }",
         "impl<T:Clone>Tr for W<T>where T:Copy{fn m(&self)->Option<T>{Some(self.0)}}"},
        {"trait Tr { fn d(&self) { #[corvane::before(1.70)] g(); } }", "trait Tr{fn d(&self){}}"},
        {"const C: [u8; 2] = [1, #[corvane::before(1.70)] 2];", "const C:[u8;2]=[1,];"},
        {"static S: P = P { a: 1, #[corvane::before(1.70)] b: 2 };", "static S:P=P{a:1,};"},
        {"enum E { A = 1, #[corvane::before(1.70)] B = 1 << 2, C }", "enum E{A=1,C}"},
        {"union U { a: u8, #[corvane::before(1.70)] b: u16 }", "union U{a:u8,}"},
        {"fn f() { 'l: loop { #[corvane::before(1.70)] break 'l; } }", "fn f(){'l:loop{}}"},
        {"fn f() { unsafe { #[corvane::before(1.70)] g(); } }", "fn f(){unsafe{}}"},
    };
    // One run is enough, since `before(1.70)` fails at 1.70 and each gated node must vanish. The
    // view is turned into a string because `squeezed` takes one and a view does not convert by
    // itself.
    for (const Case& c : cases)
        EXPECT_EQ(squeezed(expanded(c.item, v1_70)), squeezed(std::string(c.expanded))) << c.item;
}

// The name given in the arguments replaces `corvane` and is not added to it: at 1.60 the `cv` gate
// removes its field, while the `corvane` one stays in the output as a foreign attribute.
TEST_F(Nested, ARenamedCrateIsNamedInTheArguments) {
    EXPECT_EQ(squeezed(expanded("struct S { #[cv::since(1.70)] a: u8, #[corvane::since(1.70)] b: u8 }", v1_60, "cv")),
              squeezed("struct S{#[corvane::since(1.70)]b:u8}"));
    // Arguments are parsed before the item is expanded, so a wrong one yields just the message and
    // no item. The place named is the first token that does not fit, here the comma.
    EXPECT_EQ(expanded("struct S {}", v1_60, "cv, x"), "malformed: unexpected token @ ,");
    EXPECT_EQ(expanded("struct S {}", v1_60, "\"cv\""),
              "malformed: expected nothing, or the name the crate is imported by where it is renamed: "
              "`nested(cv)` @ \"cv\"");
}

// Such a gate becomes a compile error ahead of the item, and the item follows without the
// attribute but with the code it stood on. Two faulty gates give two errors in source order, as in
// the row with `not` and `since =`.
TEST_F(Nested, AGateWithNoNodeOrAMalformedSelectorIsAnErrorOnTheAttribute) {
    // Made a string so that the rows can join it to literals with `+`.
    std::string misplaced = std::string(nested::kMisplaced);
    struct Case {
        std::string_view item;
        std::string shown;
    } cases[] = {
        {"fn f<#[corvane::since(1.70)] T>() {}", "error: " + misplaced + " @ #[corvane::since(1.70)]; fn f<T>(){}"},
        {"fn f<T>() where #[corvane::since(1.70)] T: Copy {}",
         "error: " + misplaced + " @ #[corvane::since(1.70)]; fn f<T>()where T:Copy{}"},
        {"fn f() { let (a, #[corvane::since(1.70)] b) = t; }",
         "error: " + misplaced + " @ #[corvane::since(1.70)]; fn f(){let(a,b)=t;}"},
        {"fn f() { let x = (#[corvane::since(1.70)] a); }",
         "error: " + misplaced + " @ #[corvane::since(1.70)]; fn f(){let x=(a);}"},
        {"fn f() { let x = [#[corvane::since(1.70)] a; 3]; }",
         "error: " + misplaced + " @ #[corvane::since(1.70)]; fn f(){let x=[a;3];}"},
        // Malformed as the item's own attribute would be, on the gate.
        {"struct S { #[corvane::since(1.70.x)] a: u8 }",
         "error: expected rustc release number, like 1.31 @ 1.70.x; struct S{a:u8}"},
        {"struct S { #[corvane::not] a: u8, #[corvane::since = \"1.70\"] b: u8 }",
         "error: expected `(` after `not` @ #[corvane::not]; error: key-value macro attributes are not supported @ "
         "#[corvane::since = \"1.70\"]; struct S{a:u8,b:u8}"},
        {"struct S { #[corvane::attr(since(1.0), const)] a: u8 }",
         "error: only allowed on a fn item @ const; struct S{a:u8}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(squeezed(expanded(c.item, v1_70)), squeezed(c.shown)) << c.item;
}

TEST_F(Nested, FindListsEachGateWithItsNode) {
    Stream item = lex("fn f(a: u8) { g(#[corvane::since(1.70)] a, b); #[corvane::before(1.70)] let x = 1; }");
    Slice<const cv_token> trees = host.read(item);
    nested::Gates found = nested::find(host, trees, "corvane");
    // Stops the test before the two gates are reached by index.
    ASSERT_EQ(found.gates.size(), 2u);
    const nested::Gate& arg = found.gates[0];
    // A gate names its group by index into `found.groups`, and a group names its parent the same
    // way, so the references here hold as long as `found` is left unchanged.
    const nested::Group& call = found.groups[arg.group];
    EXPECT_EQ(call.holds, extent::Holds::Expressions);
    EXPECT_EQ(arg.attribute, 0u);
    // Within the call the tokens are `#` 0, `[...]` 1, `a` 2, `,` 3 and `b` 4. The attribute
    // starts at 0, the argument at 2, and the exclusive end of 4 takes in the comma.
    EXPECT_EQ(arg.node.first, 0u);
    EXPECT_EQ(arg.node.start, 2u);
    EXPECT_EQ(arg.node.end, 4u);
    EXPECT_TRUE(arg.node.separator);
    EXPECT_EQ(arg.node.place, extent::Place::Expression);
    ASSERT_TRUE(arg.use.ok());
    EXPECT_EQ(arg.use.value().macro, CV_MACRO_SINCE);
    // The group's own tree, as the read of its parent gave it.
    const nested::Group& body = found.groups[call.parent];
    EXPECT_EQ(body.holds, extent::Holds::Statements);
    // `at` is the position of the group in its parent's trees, here 1, just after `g`. The handles
    // must be the same one, not merely two trees that read alike.
    EXPECT_EQ(body.trees[call.at].tree, call.tree.handle);
    const nested::Gate& let = found.gates[1];
    // The `let` stands in the function body, the very group that holds the call, so both paths
    // must lead to one index. Its gate comes second although it lies less deep, as the call
    // precedes it in the source.
    EXPECT_EQ(let.group, call.parent);
    EXPECT_EQ(let.node.place, extent::Place::Statement);
    // The body has ten trees and the `let` node covers 3 to 10, from the `#` of its gate through
    // the final semicolon.
    EXPECT_EQ(let.node.end, body.trees.size());
}

} // namespace
} // namespace corvane::testing
