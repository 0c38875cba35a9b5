//! `corvane::attr`: attributes attached, and `const` inserted, only when the
//! selector holds. The selectors hold (`since(1.31)`) or fail (`before(1.31)`)
//! on every compiler that can build the crate.

// Several types exist only for their layout; their fields are never read.
#![allow(dead_code)]

use std::mem::{align_of, size_of};
use std::process::Command;

#[corvane::attr(since(1.31), derive(Debug, Clone, Copy, PartialEq))]
struct Derived(u8);

#[corvane::attr(since(1.31), derive(Debug), derive(Default))]
struct TrailingComma(u8);

#[corvane::attr(since(1.31), repr(C, packed))]
struct Packed(u8, u32);

#[corvane::attr(since(1.33), repr(packed(2)))]
struct PackedTwo(u8, u32);

#[corvane::attr(before(1.31), repr(packed))]
struct NotPacked(u8, u32);

#[corvane::attr(since(1.31), repr(align(16)))]
struct Aligned(u8);

#[corvane::attr(since(1.31), derive(Clone, Copy), repr(u8))]
enum Small {
    A = 1,
    B,
}

// Attributes stack: on one item, two `attr`s and a selector attribute.
#[corvane::since(1.31)]
#[corvane::attr(since(1.31), derive(Debug))]
#[corvane::attr(not(before(1.31)), derive(PartialEq))]
struct Stacked(u8);

// An attached `cfg` removes the item; this definition would clash otherwise.
#[corvane::attr(since(1.31), cfg(any()))]
fn which() -> u8 {
    1
}

fn which() -> u8 {
    2
}

#[corvane::attr(since(1.31), inline(always))]
fn inlined(x: u8) -> u8 {
    x + 1
}

#[test]
fn attributes_attached_when_the_selector_holds() {
    let d = Derived(3);
    let copy = d;
    assert_eq!(format!("{:?}", copy), "Derived(3)");
    assert_eq!(d.clone(), Derived(3));
    assert_eq!(
        format!("{:?}", TrailingComma::default()),
        "TrailingComma(0)"
    );
    assert_eq!(format!("{:?}", Stacked(1)), "Stacked(1)");
    assert!(Stacked(1) == Stacked(1));
    assert_eq!(which(), 2);
    assert_eq!(inlined(1), 2);
    let layouts = [
        ("repr(C, packed)", size_of::<Packed>(), 5),
        ("repr(packed(2))", size_of::<PackedTwo>(), 6),
        ("no repr(packed)", size_of::<NotPacked>(), 8),
        ("repr(align(16))", align_of::<Aligned>(), 16),
        ("repr(u8)", size_of::<Small>(), 1),
        ("repr(u8) discriminant", Small::B as usize, 2),
    ];
    for (what, seen, expected) in layouts {
        assert_eq!(seen, expected, "{}", what);
    }
}

#[corvane::attr(since(1.31), const)]
fn plain(x: u32) -> u32 {
    x + 1
}

#[corvane::attr(since(1.31), const)]
pub(crate) unsafe fn unsafe_fn(x: u32) -> u32 {
    x + 2
}

#[corvane::attr(since(1.31), const)]
#[inline]
unsafe fn after_attributes(x: u32) -> u32 {
    x + 3
}

#[corvane::attr(since(1.62), const)]
pub(crate) unsafe extern "C" fn with_abi(x: u32) -> u32 {
    x + 4
}

#[corvane::attr(since(1.62), const)]
extern "C" fn extern_only(x: u32) -> u32 {
    x + 5
}

#[corvane::attr(since(1.61), const)]
fn generic<T: Copy>(x: T) -> T {
    x
}

struct Maker(u32);

impl Maker {
    #[corvane::attr(since(1.31), const)]
    pub fn new() -> Maker {
        Maker(6)
    }
}

// When the selector fails the item is left alone, even one that could never
// take `const`.
#[corvane::attr(before(1.31), const)]
struct NotAFunction;

// Fragments of macro_rules! arrive in invisible groups, around the item or
// around the attributes to add.
macro_rules! const_item {
    ($item:item) => {
        #[corvane::attr(since(1.31), const)]
        $item
    };
}
macro_rules! with_attributes {
    ($attributes:meta, $item:item) => {
        #[corvane::attr(since(1.31), $attributes)]
        $item
    };
}

const_item!(
    pub fn from_a_macro(x: u32) -> u32 {
        x + 8
    }
);
with_attributes!(derive(Debug, Default), struct FromAMacro(u8););

// Fragments reach `const` insertion in invisible groups, which must not change
// how the item parses: `&'static $t` of `dyn Fn() -> u32 + Sync` read as bare
// tokens is ambiguous.
macro_rules! const_fragments {
    ($t:ty, $v:vis, $p:path, $b:block, $i:item) => {
        #[corvane::attr(since(1.61), const)]
        fn keep_type(f: &'static $t) -> &'static $t {
            f
        }

        #[corvane::attr(since(1.31), const)]
        $v fn from_vis() -> u32 {
            10
        }

        #[corvane::attr(since(1.31), const)]
        fn from_path(x: u32) -> $p {
            Some(x)
        }

        #[corvane::attr(since(1.31), const)]
        fn from_block() -> u32 $b

        #[corvane::attr(since(1.62), const)]
        $i
    };
}
macro_rules! const_without_vis {
    ($v:vis $name:ident) => {
        #[corvane::attr(since(1.31), const)]
        $v unsafe fn $name() -> u32 {
            15
        }
    };
}

const_fragments!(
    dyn Fn() -> u32 + Sync,
    pub(crate),
    Option<u32>,
    { 12 },
    pub(crate) unsafe extern "C" fn from_item(x: u32) -> u32 { x + 13 }
);
const_without_vis!(without_vis);
// A type inside an item fragment.
macro_rules! typed_item {
    ($t:ty) => {
        const_item!(
            fn keep_nested(f: &'static $t) -> &'static $t {
                f
            }
        );
    };
}
typed_item!(dyn Fn() -> u32 + Sync);

static NESTED: &(dyn Fn() -> u32 + Sync) = keep_nested(&|| 16);

// A type handed on by one macro to another arrives in a type around it.
macro_rules! forwarded {
    ($t:ty) => {
        forwarded_as_reference!(&'static $t);
    };
}
macro_rules! forwarded_as_reference {
    ($u:ty) => {
        #[corvane::attr(since(1.61), const)]
        fn keep_forwarded(f: $u) -> $u {
            f
        }
    };
}
forwarded!(dyn Fn() -> u32 + Sync);

// A bounded type among generic arguments needs no parentheses, and gets none:
// they would draw the `unused_parens` warning.
macro_rules! returning {
    ($t:ty) => {
        #[corvane::attr(since(1.61), const)]
        fn nothing() -> $t {
            None
        }
    };
}
returning!(Option<Box<dyn Fn() -> u32 + Sync>>);

static FORWARDED: &(dyn Fn() -> u32 + Sync) = keep_forwarded(&|| 17);

static KEPT: &(dyn Fn() -> u32 + Sync) = keep_type(&|| 9);
const FROM_FRAGMENTS: [u32; 5] = unsafe {
    [
        from_vis(),
        match from_path(11) {
            Some(x) => x,
            None => 0,
        },
        from_block(),
        from_item(1),
        without_vis(),
    ]
};

const VALUES: [u32; 8] = unsafe {
    [
        plain(0),
        unsafe_fn(0),
        after_attributes(0),
        with_abi(0),
        extern_only(0),
        generic(7),
        Maker::new().0,
        from_a_macro(0),
    ]
};

#[test]
fn const_inserted_when_the_selector_holds() {
    assert_eq!(VALUES, [1, 2, 3, 4, 5, 7, 6, 8]);
    assert_eq!(format!("{:?}", FromAMacro::default()), "FromAMacro(0)");
    let sized = [0u8; plain(2) as usize];
    assert_eq!(sized.len(), 3);
    assert_eq!((KEPT(), NESTED(), FORWARDED()), (9, 16, 17));
    const NOTHING: Option<Box<dyn Fn() -> u32 + Sync>> = nothing();
    assert!(NOTHING.is_none());
    assert_eq!(FROM_FRAGMENTS, [10, 11, 12, 14, 15]);
}

// Arguments and items longer than the short reads the binding keeps without
// an allocation: more trees, and longer texts, than fit, so that a read
// moves what it has so far to vectors of its own part way through, after
// earlier reads of the same use took part of that room.
#[corvane::attr(
    since(1.31),
    doc = "a text longer than the identifiers and literals of a short read",
    derive(Debug, Clone, Copy, PartialEq, Eq, PartialOrd, Ord, Hash, Default),
    repr(C)
)]
struct LongArguments(u8, u32);

#[corvane::attr(all(since(1.31), not(before(1.31)), any(stable, beta, nightly)), const)]
pub(crate) fn a_function_whose_signature_is_long(first_argument: u32, second_argument: u32) -> u32 {
    first_argument * 10 + second_argument
}

#[test]
fn long_arguments_and_items_read_in_full() {
    let made = LongArguments::default();
    assert_eq!(format!("{:?}", made), "LongArguments(0, 0)");
    let copy = made;
    assert!(made < LongArguments(1, 0) && made == copy);
    assert_eq!(size_of::<LongArguments>(), 8);
    const LONG: u32 = a_function_whose_signature_is_long(4, 2);
    assert_eq!(LONG, 42);
}

// Whether these are ignored is read from the test harness's own list.
#[corvane::attr(since(1.31), ignore)]
#[test]
fn ignored_by_a_true_selector() {}

#[corvane::attr(before(1.31), ignore)]
#[test]
fn run_despite_a_false_selector() {}

#[corvane::attr(not(nightly), ignore)]
#[test]
fn ignored_unless_nightly() {}

#[test]
fn ignore_follows_the_selector() {
    let exe = std::env::current_exe().unwrap();
    let output = Command::new(exe)
        .args(["--list", "--ignored"])
        .output()
        .unwrap();
    assert!(output.status.success(), "{:?}", output);
    let listed = String::from_utf8(output.stdout).unwrap();
    let ignored = |name: &str| listed.lines().any(|line| line == format!("{}: test", name));
    let expected = [
        ("ignored_by_a_true_selector", true),
        ("run_despite_a_false_selector", false),
        ("ignored_unless_nightly", !corvane::cfg!(nightly)),
        ("ignore_follows_the_selector", false),
    ];
    for (name, is_ignored) in expected {
        assert_eq!(ignored(name), is_ignored, "{} in:\n{}", name, listed);
    }
}
