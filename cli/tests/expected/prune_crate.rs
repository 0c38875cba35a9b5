//! A crate.

/// New way.
pub fn parse(s: &str) -> u32 {
    u32::try_from(s.len()).unwrap()
}

pub const fn answer() -> u32 { 42 }

#[inline] #[must_use]
pub fn two() -> u32 { 2 }

#[corvane::before(1.80)]
pub fn mid() {}

pub fn three() -> u32 { 3 }

pub fn f() -> bool {
    if true { corvane::cfg!(nightly) } else { false }
}

macro_rules! m {
    ($x:expr) => {
        #[corvane::since($x)]
        fn g() {}
        fn h() {}
    };
}

fn k() {}

pub const unsafe extern "C" fn raw() -> u8 { 0 }

// A plain comment stays where it is.

#[corvane::nightly]
fn still_gated() {}
