//! The host table of `abi.h`, implemented over `proc_macro` objects.
//!
//! A macro use is one call of a C++ entry. For its duration the core sees the
//! compiler's tokens only through the host table: every stream, tree and
//! span it touches is a slot in the per-call [`State`](state::State), named
//! by a 32-bit handle (the slot's index plus one, so that 0 is never valid).
//! When the entry returns, the output stream is taken out of its slot and the
//! whole state is dropped with everything in it; no handle outlives the call.
//!
//! Tokens pass by value, never through text: the item a selector keeps is the
//! compiler's own `TokenStream`, moved from the input slot into the output
//! and joined with the few trees the core makes, so a use costs the same for a
//! one-line `fn` as for a huge `impl`.
//!
//! A use crosses the boundary a handful of times: the core reads a stream in
//! one callback and builds its output in one. The arguments are read before
//! the entry is called, and the core's read of them only takes their tokens.
//! A `cfg!` whose input is a word that the core decides alone (a channel's
//! keyword) crosses once, without a state or a host table: its text goes to
//! `corvane_cfg_word`, which calls back into nothing and gives the text of
//! the identifier it expands to.
//! This code is compiled the way cargo compiles every procedural macro,
//! without optimisation, so each callback and each container operation here
//! costs many times what it would in a release build; the code is written
//! plainly for that reason.
//!
//! Nothing unwinds into C++: `corvane_cfg_word` runs no Rust code, and every
//! callback runs under `catch_unwind`, but for two steps that run no code
//! that can panic, each of which says why:
//! handing over the arguments read ahead, and keeping a lone identifier as
//! its bytes, which the compiler makes once the entry has returned. A
//! failure of a callback (a panic, or a handle the core should not have used)
//! is recorded, the callback returns 0 or an empty array, `failed` tells the
//! core to stop, and once the entry has returned the recorded failure, like
//! an `internal_error` message, becomes a panic of this one macro use.

// On the path every use takes, `match` stands where `?` would: in the
// unoptimised code this is built as (see above) each `?` is a call.
#![allow(clippy::question_mark)]

// The layers, from the bottom; each uses only those before it.
// The mirror of abi.h, and helpers that know no call's state.
pub(crate) mod abi;
#[macro_use]
mod helpers;

// Plain data: streams being built, and streams read.
mod builder;
mod read;

// One call's state, with every operation on it.
mod state;

// The entry and the callbacks, which cross the boundary.
mod callbacks;

pub(crate) use callbacks::{cfg, expand};
