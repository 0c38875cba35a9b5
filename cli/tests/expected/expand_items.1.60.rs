//! What each compiler keeps of a crate that supports several.

#[allow(clippy::incompatible_msrv)]
/// The old way.
pub fn ready(value: Option<u32>) -> bool {
    matches!(value, Some(v) if v > 3)
}

#[inline]
pub fn answer() -> u32 {
    42
}

pub(crate) unsafe extern "C" fn raw() {}

#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), derive(Debug, Clone), repr(C))]
pub struct Plain {
    a: u8, // kept as written
}

pub struct OnlyNightlyDebug;

pub struct Api;

impl Api {
    #[allow(clippy::incompatible_msrv)] #[allow(clippy::incompatible_msrv)]
    pub fn everywhere_but_nightly(&self) {}

    pub fn channel(&self) -> &'static str {
        if false {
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

pub const RECENT_NIGHTLY: bool = false;
