//! The cheapest macros there are: each hands back the tokens it was given.
//! Their cost per use is what rustc spends on any attribute or function-like
//! procedural macro, before the macro does any work of its own.

extern crate proc_macro;

use proc_macro::TokenStream;

/// Returns the item unchanged, whatever the arguments.
#[proc_macro_attribute]
pub fn identity(_args: TokenStream, item: TokenStream) -> TokenStream {
    item
}

/// Returns its input unchanged: `identity_fn!(false)` is `false`.
#[proc_macro]
pub fn identity_fn(input: TokenStream) -> TokenStream {
    input
}
