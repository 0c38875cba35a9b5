//! Gates inside an item under `#[corvane::nested]`, on every node they can
//! stand on, one kept and one removed in each place.
//!
//! `since(1.0)` holds on every compiler that builds the crate and
//! `before(1.0)` on none, so each check is the same everywhere. A removed
//! node that stayed, or a kept one that went, would fail to compile (a
//! missing field, a non-exhaustive match, an argument too many) or change a
//! value the table compares; that the file compiles at all shows rustc
//! accepts the attributes in the macro's input, since none is left in its
//! output.

extern crate corvane as cv;

use std::collections::HashMap;
use std::mem::size_of;

#[corvane::nested]
#[allow(dead_code)]
struct Named {
    a: u8,
    #[corvane::since(1.0)]
    kept: u16,
    #[corvane::before(1.0)]
    removed: HashMap<u8, Vec<u8>>,
    #[doc = "a field after the removed one keeps its place"]
    b: u8,
}

#[corvane::nested]
#[allow(dead_code)]
struct Tuple(
    u8,
    #[corvane::since(1.0)] u16,
    #[corvane::before(1.0)] Vec<(u8, u8)>,
);

#[corvane::nested]
#[allow(dead_code)]
enum Variant {
    A,
    #[corvane::since(1.0)]
    Kept(u8),
    #[corvane::before(1.0)]
    Removed {
        x: Result<u8, u16>,
    },
}

// Exhaustive only when `Removed` is gone, and naming `Kept`.
fn variant_name(v: &Variant) -> &'static str {
    match v {
        Variant::A => "A",
        Variant::Kept(_) => "Kept",
    }
}

#[corvane::nested]
fn params(a: u8, #[corvane::since(1.0)] b: u8, #[corvane::before(1.0)] c: HashMap<u8, u8>) -> u8 {
    a + b
}

#[corvane::nested]
fn arms(x: u8) -> &'static str {
    match x {
        #[corvane::since(1.0)]
        1 => "kept",
        #[corvane::before(1.0)]
        2 => "removed",
        #[corvane::before(1.0)]
        3 | 4 if x > 0 => "removed",
        _ => "other",
    }
}

macro_rules! push {
    ($v:ident, $x:expr) => {
        $v.push($x)
    };
}

#[corvane::nested]
fn statements() -> Vec<u32> {
    let mut v = Vec::new();
    #[corvane::since(1.0)]
    v.push(1);
    #[corvane::before(1.0)]
    v.push(100);
    #[corvane::before(1.0)]
    let v = vec![200];
    #[corvane::since(1.0)]
    let w: HashMap<u8, u32> = HashMap::new();
    v.push(w.len() as u32 + 2);
    #[corvane::before(1.0)]
    if v.is_empty() {
        v.push(300)
    } else if v.len() == 1 {
        v.push(301)
    } else {
        v.push(302)
    }
    #[corvane::since(1.0)]
    if v.len() == 2 {
        v.push(3)
    } else {
        v.push(303)
    }
    #[corvane::before(1.0)]
    match v.len() {
        _ => v.push(400),
    }
    #[corvane::before(1.0)]
    for _ in 0..3 {
        v.push(500);
    }
    #[corvane::before(1.0)]
    while v.len() < 10 {
        v.push(600);
    }
    #[corvane::before(1.0)]
    loop {
        v.push(700);
        break;
    }
    #[corvane::before(1.0)]
    'outer: for _ in 0..1 {
        v.push(800);
        break 'outer;
    }
    #[corvane::before(1.0)]
    unsafe {
        v.push(900);
    }
    #[corvane::before(1.0)]
    {
        v.push(1000);
    }
    #[corvane::before(1.0)]
    push!(v, 1100);
    #[corvane::since(1.0)]
    push!(v, 4);
    // A kept statement is decided inside too.
    #[corvane::since(1.0)]
    {
        #[corvane::before(1.0)]
        v.push(1200);
        v.push(5);
    }
    v
}

#[derive(Default, Debug, PartialEq)]
struct Literal {
    a: u8,
    b: u8,
    c: Option<Vec<u8>>,
}

#[corvane::nested]
fn struct_literal() -> Literal {
    Literal {
        a: 1,
        #[corvane::since(1.0)]
        b: 2,
        #[corvane::before(1.0)]
        c: Some(vec![1, 2]),
        ..Default::default()
    }
}

fn two(a: u8, b: u8) -> u8 {
    a * 10 + b
}

struct Pair;

impl Pair {
    fn two(&self, a: u8, b: u8) -> u8 {
        a * 10 + b
    }
}

#[corvane::nested]
fn arguments() -> (u8, u8, u8) {
    let call = two(
        1,
        #[corvane::before(1.0)]
        HashMap::<u8, u8>::new().len() as u8,
        #[corvane::since(1.0)]
        2,
    );
    let method = Pair.two(
        #[corvane::since(1.0)]
        3,
        #[corvane::before(1.0)]
        9,
        4,
    );
    let closure = two(
        5,
        #[corvane::before(1.0)]
        (|a: u8, b: u8| a + b)(1, 2),
        6,
    );
    (call, method, closure)
}

#[corvane::nested]
fn elements() -> ([u8; 2], (u8, u16)) {
    let array = [
        1,
        #[corvane::since(1.0)]
        2,
        #[corvane::before(1.0)]
        3,
    ];
    let tuple = (
        1u8,
        #[corvane::before(1.0)]
        "removed",
        #[corvane::since(1.0)]
        2u16,
    );
    (array, tuple)
}

// The attributes attached are rustc's own `cfg`: attached, the statement goes.
#[corvane::nested]
fn attached() -> u8 {
    let x = 3;
    #[corvane::attr(since(1.0), cfg(any()))]
    let x = 100;
    let mut y = x;
    #[corvane::attr(before(1.0), cfg(any()))]
    {
        y += 1;
    }
    y
}

// A dependency renamed: the gates are written with its new name.
#[cv::nested(cv)]
#[allow(dead_code)]
struct Renamed {
    #[cv::since(1.0)]
    kept: u8,
    #[cv::before(1.0)]
    removed: u64,
}

#[corvane::nested]
impl Pair {
    fn in_impl(&self) -> u8 {
        #[corvane::before(1.0)]
        return 0;
        7
    }
}

#[corvane::nested]
mod in_module {
    //! The first item after a module's inner docs and attributes is read as
    //! any other: its fields are its fields.
    #![allow(dead_code)]

    pub struct First {
        pub a: u8,
        #[corvane::before(1.0)]
        pub removed: u64,
    }

    pub fn value() -> u8 {
        let x = 8;
        #[::corvane::before(1.0)]
        let x = 0;
        x
    }
}

#[test]
fn each_gate_keeps_or_removes_its_node() {
    let cases: &[(&str, String, String)] = &[
        (
            "named fields",
            size_of::<Named>().to_string(),
            "4".to_string(),
        ),
        (
            "tuple fields",
            size_of::<Tuple>().to_string(),
            "4".to_string(),
        ),
        (
            "variants",
            variant_name(&Variant::Kept(1)).to_string(),
            "Kept".to_string(),
        ),
        ("params", params(1, 2).to_string(), "3".to_string()),
        (
            "arms",
            format!("{} {} {}", arms(1), arms(2), arms(3)),
            "kept other other".to_string(),
        ),
        (
            "statements",
            format!("{:?}", statements()),
            "[1, 2, 3, 4, 5]".to_string(),
        ),
        (
            "struct-literal fields",
            format!("{:?}", struct_literal()),
            "Literal { a: 1, b: 2, c: None }".to_string(),
        ),
        (
            "arguments",
            format!("{:?}", arguments()),
            "(12, 34, 56)".to_string(),
        ),
        (
            "elements",
            format!("{:?}", elements()),
            "([1, 2], (1, 2))".to_string(),
        ),
        ("attr", attached().to_string(), "4".to_string()),
        (
            "renamed crate",
            size_of::<Renamed>().to_string(),
            "1".to_string(),
        ),
        ("in an impl", Pair.in_impl().to_string(), "7".to_string()),
        (
            "in a module",
            in_module::value().to_string(),
            "8".to_string(),
        ),
        (
            "after inner attributes",
            size_of::<in_module::First>().to_string(),
            "1".to_string(),
        ),
    ];
    for (place, got, expected) in cases {
        assert_eq!(got, expected, "{}", place);
    }
}
