//! What each compiler keeps of a crate that supports several.

#[allow(clippy::incompatible_msrv)]
/// The new way, where the compiler has it.
pub fn ready(value: Option<u32>) -> bool {
    value.is_some_and(|v| v > 3)
}

#[allow(clippy::incompatible_msrv)]
#[inline]
pub const fn answer() -> u32 {
    42
}

#[allow(clippy::incompatible_msrv)]
pub(crate) const unsafe extern "C" fn raw() {}

pub struct Plain {
    a: u8, // kept as written
}

#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), derive(Debug))]
pub struct OnlyNightlyDebug;

pub struct Api;

impl Api {
    #[allow(clippy::incompatible_msrv)]
    pub fn experimental(&self) {}

    pub fn channel(&self) -> &'static str {
        if true {
            "nightly"
        } else if false {
            "beta"
        } else {
            "stable"
        }
    }
}

macro_rules! gated {
    ($since:literal) => {
        #[corvane::since($since)]
        pub fn gated() {}
    };
}

pub const RECENT_NIGHTLY: bool = true;
