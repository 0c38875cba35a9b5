// Edition 2015, where a path that starts with `::` begins at the crate's own
// root: the errors still arrive with their messages, in a module as at the
// root, with a `compile_error` macro of the crate's own in scope.

#[allow(unused_macros)]
macro_rules! compile_error {
    ($($anything:tt)*) => {};
}

#[corvane::since(1.34.x)]
pub fn malformed_release() {}

pub const MALFORMED_CFG: bool = corvane::cfg!(any(stable beta));

mod inner {
    #[corvane::attr(stable, const)]
    pub struct NotAFunction;
}
