// Mistakes, each reported where the compiler reports it.

core::compile_error! { "expected rustc release number, like 1.31" }

core::compile_error! { "expected `(` after `since`" }

core::compile_error! { "only allowed on a fn item" }

pub const NO_COMMA: bool = core::compile_error! { "expected `,`" };

core::compile_error! { "expected rustc release number like 1.85, or nightly date like 2025-02-25" }

#[corvane::sinse(1.34)]
pub fn misspelt() {}

pub const WRONG_FORM: bool = corvane::since!(1.34);

#[corvane::cfg(stable)]
pub fn cfg_as_attribute() {}

core::compile_error! { "expected nightly date, like 2025-02-25" }

pub mod nested {
    pub fn deep() -> bool {
        if true {
            core::compile_error! { "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`" }
        } else {
            false
        }
    }
}

#[cfg_attr(all(), inline, corvane::since)]
pub fn under_cfg_attr() {}
