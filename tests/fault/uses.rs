// Ordinary uses of the macros around one that fails inside the core, which
// stands in the line `FAULT`. Every ordinary use breaks the build unless it
// expands as usual; the last one is an error of the system's own.

pub trait Kept {
    const KEPT: bool = false;
}

#[corvane::since(1.0)]
pub fn kept_before() {}

pub const BEFORE: () = assert!(corvane::cfg!(all(since(1.0), not(before(1.0)))));

FAULT

pub const AFTER: () = assert!(!corvane::cfg!(any(before(1.0))));

pub struct Probe;
impl Kept for Probe {}
#[corvane::before(1.0)]
impl Probe {
    pub const KEPT: bool = true;
}
pub const DROPPED: () = assert!(!Probe::KEPT);

#[corvane::attr(since(1.0), const)]
pub fn made_const() -> u8 {
    7
}
pub const MADE_CONST: u8 = made_const();

#[corvane::attr(all(), derive(Debug))]
pub struct Attached;

pub fn uses() -> String {
    kept_before();
    format!("{:?}", Attached)
}

#[corvane::stable(1.0.x)]
pub fn deliberate() {}
