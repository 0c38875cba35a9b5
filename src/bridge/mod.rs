//! The host table of `abi.h`, implemented over `proc_macro` objects.
//!
//! A macro use is one call of a C++ entry. For its duration the core sees the
//! compiler's tokens only through the table below: every stream, tree and
//! span it touches is a slot in the per-call [`State`], named by a 32-bit
//! handle (the slot's index plus one, so that 0 is never valid). When the
//! entry returns, the output stream is taken out of its slot and the whole
//! state is dropped with everything in it; no handle outlives the call.
//!
//! Tokens pass by value, never through text: the item a selector keeps is the
//! compiler's own `TokenStream`, moved from the input slot into the output
//! and joined with the few trees the core makes, so a use costs the same for a
//! one-line `fn` as for a huge `impl`.
//!
//! A use crosses the boundary a handful of times: the core reads a stream in
//! one callback and builds its output in one. This code is compiled the way
//! cargo compiles every procedural macro, without optimisation, so each
//! callback and each container operation here costs many times what it
//! would in a release build; the code is written plainly for that reason.
//!
//! Nothing unwinds into C++: every callback runs under `catch_unwind`. A
//! failure of a callback (a panic, or a handle the core should not have used)
//! is recorded, the callback returns 0 or an empty array, `failed` tells the
//! core to stop, and once the entry has returned the recorded failure, like
//! an `internal_error` message, becomes a panic of this one macro use.

// On the path every use takes, `match` stands where `?` would: in the
// unoptimised code this is built as (see above) each `?` is a call.
#![allow(clippy::question_mark)]

#[macro_use]
mod helpers;

pub(crate) mod abi;
mod builder;
mod callbacks;
mod objects;

use proc_macro::TokenStream;

use abi::{corvane_expand, CvHost};
use builder::Builder;
use objects::{Object, State};

/// Expands one use of the macro numbered `macro_` (a `CV_MACRO_` constant):
/// an attribute's arguments and item, or a function-like macro's input alone.
pub(crate) fn expand(macro_: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    match run(macro_, args, item) {
        Ok(stream) => stream,
        Err(message) => panic!("corvane: internal error: {}", message),
    }
}

/// Runs the entry over a fresh state and takes the output out of it.
fn run(macro_: u32, args: TokenStream, item: Option<TokenStream>) -> Result<TokenStream, String> {
    let mut state = State::default();
    let args = state.add(Object::Stream(Builder::from(args)));
    let item = match item {
        Some(item) => state.add(Object::Stream(Builder::from(item))),
        None => 0,
    };
    let host = CvHost::new(&mut state);
    // From here until the entry returns, the core reaches `state` only
    // through `host.ctx`, and this function does not touch it: the raw
    // pointer is the one way in, and every callback makes its `&mut` from it
    // for the callback's own duration. The core calls back only on this
    // thread and only while the entry runs (abi.h), and no callback calls
    // into the core, so those borrows never overlap.
    // SAFETY: `corvane_expand` is declared as abi.h declares it; `host` and
    // both handles (0 standing for no item) are valid for the whole call.
    let out = unsafe { corvane_expand(&host, macro_, args, item) };
    state.finish(out)
}
