//! The callbacks of the host table. Each one is called by the core with the
//! `ctx` of the table it was given, during the entry call; none lets a panic
//! escape into C++.

use proc_macro::TokenTree;
use std::any::Any;
use std::fmt;
use std::os::raw::{c_char, c_int};
use std::panic::{self, AssertUnwindSafe};
use std::ptr;

use super::abi::{Ctx, CvHost, CvOp, CvStr, CvToken, CvTokens, Handle};
use super::abi::{CV_IDENT, CV_LITERAL, CV_PUNCT};
use super::builder::Builder;
use super::helpers::{borrowed, empty_str, empty_tokens, group_kind, owned};
use super::objects::{Object, State};

impl CvHost {
    pub(super) fn new(state: &mut State) -> CvHost {
        CvHost {
            ctx: state as *mut State as Ctx,
            failed,
            call_site,
            stream_read,
            stream_build,
            tree_span,
            group_stream,
            internal_error,
        }
    }
}

/// The tokens of one read, and the texts of its identifiers and literals.
pub(super) struct Read {
    pub(super) tokens: Vec<CvToken>,
    pub(super) texts: String,
}

impl Read {
    /// Appends the tree's text; the token's text holds its offset until
    /// `finish`, since the buffer may still move as it grows.
    pub(super) fn write(&mut self, start: usize, text: &dyn fmt::Display) -> Result<CvStr, String> {
        if fmt::write(&mut self.texts, format_args!("{}", text)).is_err() {
            return Err(owned("a token that cannot be shown"));
        }
        Ok(CvStr {
            ptr: start as *const c_char,
            len: self.texts.len() - start,
        })
    }

    /// Points every text into the finished buffer, which moves no more.
    pub(super) fn finish(&mut self) -> CvTokens {
        let base = self.texts.as_ptr();
        // Indexed, not iterated: a slice's iterator is generic code of std,
        // a codegen unit of its own in an incremental build.
        let tokens: &mut [CvToken] = &mut self.tokens;
        let mut at = 0;
        while at < tokens.len() {
            let token = &mut tokens[at];
            if token.kind == CV_IDENT || token.kind == CV_LITERAL {
                // SAFETY: the offset was taken within the buffer by `write`.
                token.text.ptr = unsafe { base.add(token.text.ptr as usize) }.cast();
            }
            at += 1;
        }
        CvTokens {
            ptr: self.tokens.as_ptr(),
            len: self.tokens.len(),
        }
    }
}

impl State {
    /// Hands out `tree` as the next token of `read`. An identifier's or a
    /// literal's text goes into the read's one text buffer; its pointer is
    /// set once the buffer is complete (see `Read::finish`).
    fn read(&mut self, tree: TokenTree, read: &mut Read) -> Result<(), String> {
        let start = read.texts.len();
        let (kind, text) = match &tree {
            TokenTree::Group(group) => (group_kind(group.delimiter()), Ok(empty_str())),
            TokenTree::Ident(ident) => (CV_IDENT, read.write(start, ident)),
            TokenTree::Punct(punct) => (CV_PUNCT, ascii(punct.as_char())),
            TokenTree::Literal(literal) => (CV_LITERAL, read.write(start, literal)),
        };
        let text = match text {
            Ok(text) => text,
            Err(message) => return Err(message),
        };
        let handle = self.add(Object::Tree(tree));
        read.tokens.push(CvToken {
            tree: handle,
            kind,
            text,
        });
        Ok(())
    }
}

/// Every ASCII character, for the texts of punctuation.
static ASCII: [u8; 128] = {
    let mut table = [0u8; 128];
    let mut i = 0;
    while i < 128 {
        table[i] = i as u8;
        i += 1;
    }
    table
};

pub(super) fn ascii(ch: char) -> Result<CvStr, String> {
    let index = ch as usize;
    if index >= ASCII.len() {
        return Err(message!("punctuation {:#x} is not ASCII", index));
    }
    Ok(CvStr {
        ptr: (&ASCII[index] as *const u8).cast(),
        len: 1,
    })
}

fn panic_message(payload: &(dyn Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        owned(text)
    } else if let Some(text) = payload.downcast_ref::<String>() {
        owned(text)
    } else {
        owned("a panic without a message")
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
/// recorded, with `fallback` given back in its place.
#[inline(always)]
fn host_op<R>(
    state: &mut State,
    name: &str,
    fallback: R,
    op: impl FnOnce(&mut State) -> Result<R, String>,
) -> R {
    if state.failure.is_some() {
        return fallback;
    }
    match panic::catch_unwind(AssertUnwindSafe(|| op(state))) {
        Ok(Ok(value)) => value,
        Ok(Err(message)) => {
            state.fail(message!("host operation `{}` failed: {}", name, message));
            fallback
        }
        Err(payload) => {
            state.fail(message!(
                "host operation `{}` panicked: {}",
                name,
                panic_message(&*payload)
            ));
            fallback
        }
    }
}

// The callbacks. Each one is called by the core with the `ctx` of the table
// it was given, during the entry call, which is what `state_of` requires.

pub(super) unsafe extern "C" fn failed(ctx: Ctx) -> c_int {
    // SAFETY: `ctx` is the live state of this call; this only reads it.
    let state = unsafe { &*(ctx as *const State) };
    c_int::from(state.failure.is_some())
}

pub(super) unsafe extern "C" fn call_site(ctx: Ctx) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "call_site", 0, |state| {
        if state.site_handle == 0 {
            state.site_handle = state.add(Object::Span(state.site));
        }
        Ok(state.site_handle)
    })
}

pub(super) unsafe extern "C" fn stream_read(ctx: Ctx, stream: Handle) -> CvTokens {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "stream_read", empty_tokens(), |state| {
        // `match` rather than `?` on the path of every read: in unoptimised
        // code each `?` is a call.
        let builder = match state.take_stream(stream) {
            Ok(builder) => builder,
            Err(message) => return Err(message),
        };
        let mut read = Read {
            tokens: Vec::with_capacity(builder.trees.len() + 4),
            texts: String::with_capacity(64),
        };
        if let Some(stream) = builder.first {
            for tree in stream {
                if let Err(message) = state.read(tree, &mut read) {
                    return Err(message);
                }
            }
        }
        // Loops cost even when empty, in this unoptimised code.
        if !builder.streams.is_empty() {
            for stream in builder.streams {
                for tree in stream {
                    if let Err(message) = state.read(tree, &mut read) {
                        return Err(message);
                    }
                }
            }
        }
        if !builder.trees.is_empty() {
            for tree in builder.trees {
                if let Err(message) = state.read(tree, &mut read) {
                    return Err(message);
                }
            }
        }
        let tokens = read.finish();
        // The read stream's slot is free now, and keeps the texts alive.
        let objects: &mut [Object] = &mut state.objects;
        objects[stream as usize - 1] = Object::Read(read);
        Ok(tokens)
    })
}

pub(super) unsafe extern "C" fn stream_build(ctx: Ctx, ops: *const CvOp, len: usize) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "stream_build", 0, |state| {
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
            Ok(built) => Ok(state.add(Object::Stream(built))),
            Err(message) => Err(message),
        }
    })
}

pub(super) unsafe extern "C" fn tree_span(ctx: Ctx, tree: Handle) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "tree_span", 0, |state| {
        let span = state.tree(tree)?.span();
        Ok(state.add(Object::Span(span)))
    })
}

pub(super) unsafe extern "C" fn group_stream(ctx: Ctx, group: Handle) -> Handle {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "group_stream", 0, |state| {
        let inner = match state.tree(group)? {
            TokenTree::Group(group) => group.stream(),
            _ => return Err(message!("tree {} is not a group", group)),
        };
        Ok(state.add(Object::Stream(Builder::from(inner))))
    })
}

pub(super) unsafe extern "C" fn internal_error(ctx: Ctx, message: CvStr) {
    // SAFETY: a callback's `ctx` (see above).
    let state = unsafe { state_of(ctx) };
    host_op(state, "internal_error", (), |state| {
        // SAFETY: the core passes a string valid for this call (abi.h).
        let message = unsafe { borrowed(message) }?;
        state.fail(owned(message));
        Ok(())
    })
}
