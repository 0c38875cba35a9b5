//! The boundary's crossings: the entry that hands the core a host table
//! over one call's [`State`], and the `extern "C"` callbacks of that table.
//! Each callback is called by the core with the `ctx` of the table it was
//! given, during the entry call; it unpacks its arguments, runs the State's
//! operation, and lets no panic escape into C++.

use proc_macro::{Ident, Span, TokenStream, TokenTree};
use std::alloc::{self, Layout};
use std::fmt;
use std::os::raw::{c_int, c_void};
use std::panic::{self, AssertUnwindSafe};
use std::process;
use std::ptr;
use std::time::{SystemTime, UNIX_EPOCH};

use super::abi::{
    corvane_cfg_word, corvane_expand, Ctx, CvHost, CvOp, CvStr, CvTokens, Handle, CV_MACRO_CFG,
};
use super::helpers::{borrowed, empty_str, empty_tokens, owned, panic_message, ShortText};
use super::state::State;

/// Expands one use of the macro numbered `macro_` (a `CV_MACRO_` constant)
/// with an item: an attribute's arguments and item.
pub(crate) fn expand(macro_: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let mut state = State::new(item.is_some());
    let args = state.read_ahead(args);
    match run(&mut state, macro_, args, item) {
        Ok(stream) => stream,
        Err(message) => panic!("corvane: internal error: {}", message),
    }
}

/// Expands one use of `cfg!`. An input of one identifier that the core
/// decides by itself, a channel's keyword, is decided by `corvane_cfg_word`
/// without a call's state or host table; any other input goes to the entry,
/// the trees taken on the way read first as its arguments.
pub(crate) fn cfg(input: TokenStream) -> TokenStream {
    let mut rest = input.into_iter();
    let first = rest.next();
    let second = match &first {
        Some(TokenTree::Ident(_)) => rest.next(),
        _ => None,
    };
    if let (Some(TokenTree::Ident(ident)), None) = (&first, &second) {
        if let Some(stream) = lone_word(ident) {
            return stream;
        }
    }
    let mut state = State::new(false);
    let args = state.read_ahead_after(first, second, rest);
    match run(&mut state, CV_MACRO_CFG, args, None) {
        Ok(stream) => stream,
        Err(message) => panic!("corvane: internal error: {}", message),
    }
}

/// The expansion of `cfg!` whose input is `ident` alone, when the core
/// decides that word by itself; `None` leaves the use to the entry.
fn lone_word(ident: &Ident) -> Option<TokenStream> {
    let mut word = ShortText::EMPTY;
    // A text too long for `word` is no word that the core decides alone.
    if fmt::write(&mut word, format_args!("{}", ident)).is_err() {
        return None;
    }
    // Unguarded, and needing no guard: `corvane_cfg_word` calls no host
    // operation (abi.h), and deciding a channel's keyword allocates nothing,
    // so no Rust code runs while the core is on the stack; the allocation
    // functions below, the one Rust code it could reach, abort rather than
    // unwind.
    // SAFETY: declared as abi.h declares it; the text is valid for the call,
    // which keeps nothing of it.
    let value = unsafe { corvane_cfg_word(word.as_cv_str()) };
    if value.len == 0 {
        return None;
    }
    // SAFETY: the core's answer is a static string (abi.h).
    let text = match unsafe { borrowed(value) } {
        Ok(text) => text,
        Err(message) => panic!("corvane: internal error: {}", message),
    };
    Some(TokenStream::from(TokenTree::Ident(Ident::new(
        text,
        Span::call_site(),
    ))))
}

/// Runs the entry over `state`, with the arguments that it read ahead (or
/// the failure of that read), and takes the output out of it.
fn run(
    state: &mut State,
    macro_: u32,
    args: Result<Handle, String>,
    item: Option<TokenStream>,
) -> Result<TokenStream, String> {
    let args = match args {
        Ok(handle) => handle,
        Err(message) => return Err(message!("reading the arguments failed: {}", message)),
    };
    let item = match item {
        Some(item) => state.add_stream(item),
        None => 0,
    };
    let host = CvHost::new(state);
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

impl CvHost {
    fn new(state: &mut State) -> CvHost {
        CvHost {
            ctx: state as *mut State as Ctx,
            failed,
            call_site,
            stream_read,
            stream_build,
            tree_span,
            group_stream,
            internal_error,
            unix_time,
            env_var,
        }
    }
}

/// The state of the call behind a table's `ctx`.
///
/// # Safety
///
/// `ctx` must be the `ctx` of a table that `CvHost::new` made for a call that
/// is still running, and nothing else may use the state meanwhile (`run`
/// explains why that holds for every callback).
#[inline(always)]
unsafe fn state_of<'a>(ctx: Ctx) -> &'a mut State {
    // SAFETY: by the caller's promise.
    unsafe { &mut *(ctx as *mut State) }
}

/// Runs one host operation: nothing after a failure, and a failure or panic
/// recorded. `op` puts its result where its callback reads it, which holds
/// the callback's fallback otherwise. It is called through a reference and
/// returns nothing, so that the catching of panics is compiled once for
/// every callback rather than once for each callback or kind of result.
fn host_op(state: &mut State, name: &str, op: &mut dyn FnMut(&mut State) -> Result<(), String>) {
    if state.failed() {
        return;
    }
    match panic::catch_unwind(AssertUnwindSafe(|| op(state))) {
        Ok(Ok(())) => {}
        Ok(Err(message)) => record(state, name, "failed", message),
        Err(payload) => record(state, name, "panicked", panic_message(&*payload)),
    }
}

/// Records that the host operation `name` failed or panicked (`how`), as
/// `message` says.
fn record(state: &mut State, name: &str, how: &str, message: String) {
    state.fail(message!("host operation `{}` {}: {}", name, how, message));
}

// The callbacks. Each one is called by the core with the `ctx` of the table
// it was given, during the entry call, which is what `state_of` requires.

unsafe extern "C" fn failed(ctx: Ctx) -> c_int {
    // SAFETY: `ctx` is the live state of this call; this only reads it.
    let state = unsafe { &*(ctx as *const State) };
    c_int::from(state.failed())
}

unsafe extern "C" fn call_site(ctx: Ctx) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    let mut out = 0;
    host_op(state, "call_site", &mut |state| {
        out = state.call_site();
        Ok(())
    });
    out
}

unsafe extern "C" fn stream_read(ctx: Ctx, stream: Handle) -> CvTokens {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    // Unguarded: `take_ahead` cannot panic (see there), and the arguments
    // are the one read of most uses.
    if let Some(tokens) = state.take_ahead(stream) {
        return tokens;
    }
    let mut out = empty_tokens();
    host_op(state, "stream_read", &mut |state| {
        match state.read_stream(stream) {
            Ok(tokens) => out = tokens,
            Err(message) => return Err(message),
        }
        Ok(())
    });
    out
}

unsafe extern "C" fn stream_build(ctx: Ctx, ops: *const CvOp, len: usize) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    // Unguarded: `add_word` cannot panic (see there), and an identifier
    // alone is the whole output of `cfg!`.
    if let Some(stream) = state.add_word(ops, len) {
        return stream;
    }
    let mut out = 0;
    host_op(state, "stream_build", &mut |state| {
        let ops = if len == 0 {
            &[]
        } else if ops.is_null() {
            return Err(owned("steps of non-zero length at a null pointer"));
        } else {
            // SAFETY: the core passes `len` steps valid for this call (abi.h).
            // (Unchecked as in `borrowed`, for the same reason.)
            unsafe { &*ptr::slice_from_raw_parts(ops, len) }
        };
        match state.build(ops) {
            Ok(stream) => out = stream,
            Err(message) => return Err(message),
        }
        Ok(())
    });
    out
}

unsafe extern "C" fn tree_span(ctx: Ctx, tree: Handle) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    let mut out = 0;
    host_op(state, "tree_span", &mut |state| {
        out = state.tree_span(tree)?;
        Ok(())
    });
    out
}

unsafe extern "C" fn group_stream(ctx: Ctx, group: Handle) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    let mut out = 0;
    host_op(state, "group_stream", &mut |state| {
        out = state.group_stream(group)?;
        Ok(())
    });
    out
}

unsafe extern "C" fn internal_error(ctx: Ctx, message: CvStr) {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "internal_error", &mut |state| {
        // SAFETY: the core passes a string valid for this call (abi.h).
        let message = unsafe { borrowed(message) }?;
        state.fail(owned(message));
        Ok(())
    });
}

unsafe extern "C" fn unix_time(ctx: Ctx) -> i64 {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    let mut out = -1;
    // Under `host_op` as every callback, though the state is not needed:
    // `SystemTime::now` panics when the system's clock call fails.
    host_op(state, "unix_time", &mut |_| {
        if let Ok(elapsed) = SystemTime::now().duration_since(UNIX_EPOCH) {
            if elapsed.as_secs() <= i64::MAX as u64 {
                out = elapsed.as_secs() as i64;
            }
        }
        Ok(())
    });
    out
}

unsafe extern "C" fn env_var(ctx: Ctx, name: CvStr) -> CvStr {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    let mut out = empty_str();
    host_op(state, "env_var", &mut |state| {
        // SAFETY: the core passes a string valid for this call (abi.h).
        let name = unsafe { borrowed(name) }?;
        out = state.env_var(name)?;
        Ok(())
    });
    out
}

// The core's memory (abi.h), defined here at link time: Rust's allocator
// serves it, and a failure aborts, as it does for Rust's own allocations.
// Neither unwinds.

#[no_mangle]
pub extern "C" fn corvane_allocate(size: usize, align: usize) -> *mut c_void {
    let layout = match Layout::from_size_align(size, align) {
        Ok(layout) if size != 0 => layout,
        _ => process::abort(),
    };
    // SAFETY: the layout's size is not zero.
    let ptr = unsafe { alloc::alloc(layout) };
    if ptr.is_null() {
        alloc::handle_alloc_error(layout);
    }
    ptr.cast()
}

/// # Safety
///
/// `ptr` must come from `corvane_allocate` with the same size and alignment,
/// and not have been given back already.
#[no_mangle]
pub unsafe extern "C" fn corvane_deallocate(ptr: *mut c_void, size: usize, align: usize) {
    // Checked as in `corvane_allocate`, not by `from_size_align_unchecked`,
    // whose own checks are a function more in every user's build.
    let layout = match Layout::from_size_align(size, align) {
        Ok(layout) => layout,
        Err(_) => process::abort(),
    };
    // SAFETY: by the caller's promise, this is the layout it was allocated with.
    unsafe { alloc::dealloc(ptr as *mut u8, layout) }
}
