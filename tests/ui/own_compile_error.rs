// A crate's own `compile_error` macro, which swallows everything, does not
// swallow the errors: each malformed use still fails where it is written.

#[allow(unused_macros)]
macro_rules! compile_error {
    ($($anything:tt)*) => {};
}

#[corvane::since(1.34.x)]
pub fn malformed_release() {}

pub const MALFORMED_CFG: bool = corvane::cfg!(any(stable beta));

#[corvane::attr(stable, const)]
pub struct NotAFunction;

mod inner {
    #[corvane::before(nightly)]
    pub fn malformed_bound() {}
}
