//! Items kept and dropped by the selector attributes, wherever items stand,
//! and `cfg!` as an expression.
//!
//! Most checks define one name twice, under a selector and under its
//! negation: keeping both would not compile, and keeping neither would leave
//! the use unresolved. The selectors here have the same value on every
//! compiler that can build the crate (1.63 and later, any channel), or are
//! compared with `cfg!`, whose values `versions.rs` checks against the
//! compiler itself.

use std::mem::size_of;

/// For each selector: the constant kept by its attribute, `cfg!` of it, and
/// the value it has on every supported compiler (`None` when that depends on
/// the channel).
macro_rules! cases {
    ($($name:ident: $kw:ident $(($($args:tt)*))? => $expected:expr;)*) => {
        $(
            #[corvane::$kw $(($($args)*))?]
            const $name: bool = true;
            #[corvane::not($kw $(($($args)*))?)]
            const $name: bool = false;
        )*
        const CASES: &[(&str, bool, bool, Option<bool>)] = &[$(
            (stringify!($kw $(($($args)*))?), $name, corvane::cfg!($kw $(($($args)*))?), $expected),
        )*];
    };
}

cases! {
    SINCE_1_0: since(1.0) => Some(true);
    SINCE_1_31: since(1.31) => Some(true);
    SINCE_1_31_1: since(1.31.1) => Some(true);
    SINCE_1_63_0: since(1.63.0) => Some(true);
    SINCE_TRAILING_COMMA: since(1.31,) => Some(true);
    SINCE_LAST: since(1.65535) => Some(false);
    SINCE_LAST_PATCH: since(1.65535.65535) => Some(false);
    BEFORE_1_31: before(1.31) => Some(false);
    BEFORE_1_63: before(1.63) => Some(false);
    BEFORE_LAST: before(1.65535) => Some(true);
    STABLE_1_34: stable(1.34) => Some(false);
    STABLE_1_34_0: stable(1.34.0) => Some(false);
    STABLE_ANY_SPELLING: stable(1.062) => Some(false);
    STABLE: stable => None;
    BETA: beta => None;
    NIGHTLY: nightly => None;
    NIGHTLY_DATE: nightly(2025-01-01) => None;
    NIGHTLY_SPACED: nightly(2025 - 01 - 01,) => None;
    SINCE_DATE: since(2025-01-01) => None;
    BEFORE_DATE: before(2016-03-01) => None;
    NOT_BEFORE: not(before(1.31)) => Some(true);
    NOT_TRAILING: not(before(1.31),) => Some(true);
    NOT_NOT_NOT: not(not(not(before(1.31)))) => Some(true);
    ANY_EMPTY: any(any()) => Some(false);
    ALL_EMPTY: all(all()) => Some(true);
    NOT_ANY_EMPTY: not(any()) => Some(true);
    EVERY_CHANNEL: any(stable, beta, nightly,) => Some(true);
    TWO_CHANNELS: any(all(stable, beta), all(stable, nightly), all(beta, nightly)) => Some(false);
    EITHER_SIDE: any(before(1.31), since(1.31)) => Some(true);
    BETWEEN: all(since(1.31), before(1.65535)) => Some(true);
    // Every nightly that is 1.63 or newer is from after 2016, and stable
    // and beta compilers come before any date.
    DATE_OR_RELEASED: any(since(2016-03-01), stable, beta) => Some(true);
    DATE_AND_RELEASED: all(since(2016-03-01), any(stable, beta)) => Some(false);
    DATE_PAIR: all(since(2025-01-01), before(2025-01-01)) => Some(false);
}

#[test]
fn attributes_and_cfg_agree_on_every_selector() {
    for &(selector, kept, value, expected) in CASES {
        assert_eq!(
            kept, value,
            "#[corvane::{}] and cfg!({})",
            selector, selector
        );
        if let Some(expected) = expected {
            assert_eq!(value, expected, "cfg!({})", selector);
        }
    }
}

// An attribute with empty parentheses is its bare keyword: `stable()` is the
// selector `stable`, not a release number left out.
#[corvane::stable()]
const STABLE_PARENS: bool = true;
#[corvane::not(stable)]
const STABLE_PARENS: bool = false;
#[corvane::nightly()]
const NIGHTLY_PARENS: bool = true;
#[corvane::not(nightly)]
const NIGHTLY_PARENS: bool = false;

#[test]
fn empty_parentheses_give_the_bare_keyword() {
    assert_eq!(STABLE_PARENS, corvane::cfg!(stable));
    assert_eq!(NIGHTLY_PARENS, corvane::cfg!(nightly));
}

#[test]
fn cfg_is_a_bool_in_any_context() {
    const IN_CONST: bool = corvane::cfg!(since(1.31));
    let array = [0u8; corvane::cfg!(since(1.31)) as usize * 3];
    let branch = if corvane::cfg!(before(1.31)) {
        "old"
    } else {
        "new"
    };
    let matched = match corvane::cfg!(any()) {
        true => 1,
        false => 2,
    };
    assert_eq!(
        (IN_CONST, array.len(), branch, matched),
        (true, 3, "new", 2)
    );
}

#[corvane::since(1.31)]
fn module_level() -> &'static str {
    "kept"
}

#[corvane::before(1.31)]
fn module_level() -> &'static str {
    "dropped"
}

// A dropped item is never expanded further: neither this error nor the
// unresolvable import is seen.
#[corvane::before(1.31)]
mod never_compiled {
    compile_error!("an item under a false selector was kept");
}

#[corvane::before(1.31)]
use std::this_path::does_not_exist;

#[corvane::since(1.31)]
mod kept_module {
    pub fn inside() -> u8 {
        7
    }
}

#[test]
fn items_at_module_level() {
    assert_eq!(module_level(), "kept");
    assert_eq!(kept_module::inside(), 7);
}

#[test]
fn items_inside_function_bodies() {
    #[corvane::since(1.31)]
    fn inner() -> u8 {
        1
    }
    #[corvane::before(1.31)]
    fn inner() -> u8 {
        2
    }

    #[corvane::any(since(1.31))]
    struct Local(u8);
    #[corvane::all(before(1.31))]
    struct Local(u64);

    #[corvane::not(before(1.31))]
    static GREETING: &str = "kept";
    #[corvane::before(1.31)]
    static GREETING: &str = "dropped";

    assert_eq!(inner(), 1);
    assert_eq!(size_of::<Local>(), 1);
    assert_eq!(GREETING, "kept");
    let _ = Local(0).0;
}

struct Subject;

impl Subject {
    #[corvane::since(1.31)]
    const LEVEL: u8 = 3;
    #[corvane::before(1.31)]
    const LEVEL: u8 = 4;

    #[corvane::since(1.31)]
    fn value(&self) -> u8 {
        1
    }
    #[corvane::before(1.31)]
    fn value(&self) -> u8 {
        2
    }
}

trait Behaviour {
    // Dropped, so the implementation below need not provide it.
    #[corvane::before(1.31)]
    fn required(&self);

    #[corvane::since(1.31)]
    fn provided(&self) -> u8 {
        5
    }
}

impl Behaviour for Subject {
    #[corvane::before(1.31)]
    fn provided(&self) -> u8 {
        6
    }
}

#[test]
fn impl_and_trait_items() {
    assert_eq!(Subject::LEVEL, 3);
    assert_eq!(Subject.value(), 1);
    assert_eq!(Subject.provided(), 5);
}

#[test]
fn kept_items_carry_everything_after_the_attribute() {
    #[corvane::since(1.31)]
    #[derive(Debug, Default, PartialEq)]
    #[repr(C)]
    /// Documented.
    struct Tagged<T>
    where
        T: Copy,
    {
        value: T,
    }
    assert_eq!(Tagged::<u8>::default(), Tagged { value: 0 });
    assert_eq!(
        format!("{:?}", Tagged { value: 2u8 }),
        "Tagged { value: 2 }"
    );
}

// Arguments that macro_rules! passes on as fragments reach the macros inside
// invisible groups; `tt` fragments arrive as they are.
macro_rules! since_expr {
    ($e:expr) => {
        corvane::cfg!(since($e))
    };
}
macro_rules! before_literal {
    ($l:literal) => {
        corvane::cfg!(before($l))
    };
}
macro_rules! selector_meta {
    ($m:meta) => {
        corvane::cfg!($m)
    };
}
macro_rules! either_path {
    ($p:path) => {
        corvane::cfg!(any($p, not($p)))
    };
}
macro_rules! selector_tts {
    ($($t:tt)*) => {
        corvane::cfg!($($t)*)
    };
}
macro_rules! twice_wrapped {
    ($e:expr) => {
        since_expr!($e)
    };
}
macro_rules! keep_since {
    ($e:expr, $item:item) => {
        #[corvane::since($e)]
        $item
    };
}
macro_rules! keep_tts {
    ([$($selector:tt)*] $item:item) => {
        #[corvane::any($($selector)*)]
        $item
    };
}

keep_since!(
    1.31,
    fn via_expr() -> u8 {
        1
    }
);
keep_since!(
    1.65535,
    fn via_expr() -> u8 {
        2
    }
);
keep_tts!([since(1.31)] fn via_tts() -> u8 { 3 });
keep_tts!([before(1.31)] fn via_tts() -> u8 { 4 });

#[test]
fn selectors_from_macro_fragments() {
    let seen = [
        ("expr release", since_expr!(1.31), true),
        ("expr release with patch", since_expr!(1.31.1), true),
        (
            "expr date",
            since_expr!(2016 - 03 - 01),
            corvane::cfg!(since(2016 - 03 - 01)),
        ),
        ("literal", before_literal!(1.31), false),
        (
            "meta",
            selector_meta!(all(since(1.31), not(before(1.31)))),
            true,
        ),
        (
            "meta keyword",
            selector_meta!(nightly),
            corvane::cfg!(nightly),
        ),
        ("path", either_path!(stable), true),
        ("tts", selector_tts!(any(before(1.31), since(1.31),)), true),
        ("expr in expr", twice_wrapped!(1.65535), false),
    ];
    for (fragment, value, expected) in seen {
        assert_eq!(value, expected, "{}", fragment);
    }
    assert_eq!(via_expr(), 1);
    assert_eq!(via_tts(), 3);
}
