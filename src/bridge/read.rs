//! A stream as the core reads it: one token for each top-level tree, and
//! the texts of its identifiers and literals in one buffer.

use std::fmt;
use std::mem::{self, MaybeUninit};
use std::os::raw::c_char;
use std::ptr;

use super::abi::{CvStr, CvToken, CvTokens};
use super::abi::{CV_IDENT, CV_LITERAL};
use super::helpers::owned;

/// Tokens and text bytes that the reads of one call take from the state's
/// room before they need vectors of their own: what a use's arguments, the
/// groups inside them and a short item take. Two allocations cost more than
/// the rest of a short read in this unoptimised code; a bigger room costs
/// every call its copy (12 tokens: `attr(since(1.34), const)` on
/// `pub fn f() {}` reads 10).
const ROOM_TOKENS: usize = 12;
const ROOM_TEXT: usize = 64;

/// Room in the state for the first reads of a call, taken from the front:
/// the state stays in place while the core runs, so the core's pointers
/// into it stay valid until the call ends. The tokens are left
/// uninitialised, as filling them costs more in this unoptimised code than
/// the allocations they save (the bytes are one `memset`): only what a
/// read wrote before is read.
pub(super) struct Room {
    tokens: [MaybeUninit<CvToken>; ROOM_TOKENS],
    texts: [u8; ROOM_TEXT],
    tokens_used: usize,
    texts_used: usize,
}

impl Room {
    /// A constant, which the state copies in one go: built field by field,
    /// the room costs a loop over its tokens in this unoptimised code.
    pub(super) const EMPTY: Room = Room {
        tokens: [MaybeUninit::uninit(); ROOM_TOKENS],
        texts: [0; ROOM_TEXT],
        tokens_used: 0,
        texts_used: 0,
    };
}

/// What a read put in vectors of its own, once the room was full: held
/// until the call ends, for the core's pointers into it.
#[allow(dead_code)]
pub(super) struct Kept {
    tokens: Vec<CvToken>,
    texts: String,
}

/// The tokens of one read, and the texts of its identifiers and literals:
/// in the room while they fit, in vectors of their own from then on.
pub(super) struct Read {
    tokens: Vec<CvToken>,
    texts: String,
    // Where the read starts in the room, and how much of it it has.
    token_start: usize,
    text_start: usize,
    room_tokens: usize,
    room_text: usize,
    // Whether the tokens, or the texts, have moved to the vectors.
    tokens_out: bool,
    texts_out: bool,
}

impl Read {
    pub(super) fn new(room: &Room) -> Read {
        Read {
            tokens: Vec::new(),
            texts: String::new(),
            token_start: room.tokens_used,
            text_start: room.texts_used,
            room_tokens: 0,
            room_text: 0,
            tokens_out: false,
            texts_out: false,
        }
    }

    /// Appends the tree's text; the token's text holds its offset until
    /// `finish`, since the buffer may still move as it grows.
    pub(super) fn write(
        &mut self,
        room: &mut Room,
        text: &dyn fmt::Display,
    ) -> Result<CvStr, String> {
        let start = self.text_len();
        let mut sink = Sink { read: self, room };
        if fmt::write(&mut sink, format_args!("{}", text)).is_err() {
            return Err(owned("a token that cannot be shown"));
        }
        Ok(CvStr {
            ptr: start as *const c_char,
            len: self.text_len() - start,
        })
    }

    fn text_len(&self) -> usize {
        if self.texts_out {
            self.texts.len()
        } else {
            self.room_text
        }
    }

    pub(super) fn push(&mut self, room: &mut Room, token: CvToken) {
        if !self.tokens_out {
            let at = self.token_start + self.room_tokens;
            if at < ROOM_TOKENS {
                room.tokens[at] = MaybeUninit::new(token);
                self.room_tokens += 1;
                return;
            }
            // Indexed, not iterated, as in `finish`.
            self.tokens.reserve(2 * self.room_tokens + 1);
            let mut i = self.token_start;
            while i < at {
                // SAFETY: the read wrote the tokens before `at`.
                self.tokens.push(unsafe { room.tokens[i].assume_init() });
                i += 1;
            }
            self.tokens_out = true;
        }
        self.tokens.push(token);
    }

    /// Points every text into the finished buffer, which moves no more, and
    /// gives the room that the read took to the next one no more.
    pub(super) fn finish(&mut self, room: &mut Room) -> CvTokens {
        if !self.tokens_out {
            room.tokens_used = self.token_start + self.room_tokens;
        }
        if !self.texts_out {
            room.texts_used = self.text_start + self.room_text;
        }
        let base = if self.texts_out {
            self.texts.as_ptr()
        } else {
            // SAFETY: `text_start` is at most `ROOM_TEXT`: the sink writes
            // only within the room.
            unsafe { room.texts.as_ptr().add(self.text_start) }
        };
        // Indexed, not iterated: a slice's iterator is generic code of std,
        // a codegen unit of its own in an incremental build.
        let tokens: &mut [CvToken] = if self.tokens_out {
            &mut self.tokens
        } else {
            // `wrapping_add` rather than a range of the array or `add`,
            // whose checks cost more than the rest of a short read's finish
            // in unoptimised code; `token_start` is within the room.
            let first = room
                .tokens
                .as_mut_ptr()
                .wrapping_add(self.token_start)
                .cast::<CvToken>();
            // SAFETY: the read wrote these `room_tokens` tokens from
            // `token_start` on, and the room lives as long as the state.
            unsafe { &mut *ptr::slice_from_raw_parts_mut(first, self.room_tokens) }
        };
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
            ptr: tokens.as_ptr(),
            len: tokens.len(),
        }
    }

    /// Whether the read has vectors of its own, which must then be kept
    /// until the call ends.
    pub(super) fn has_own(&self) -> bool {
        self.tokens_out || self.texts_out
    }

    /// Ends a read that has no vectors of its own (`has_own` is false): they
    /// were never allocated, so there is nothing to free, and their drop,
    /// which is code for every read in this unoptimised build, is skipped.
    pub(super) fn forget(self) {
        debug_assert!(!self.has_own());
        mem::forget(self);
    }

    /// The read's own vectors: moving them does not move their buffers.
    pub(super) fn into_kept(self) -> Kept {
        Kept {
            tokens: self.tokens,
            texts: self.texts,
        }
    }
}

/// The writer of a read's texts: into the room while they fit, then into
/// the read's own string, which takes over what the room held.
struct Sink<'a> {
    read: &'a mut Read,
    room: &'a mut Room,
}

impl fmt::Write for Sink<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        let read = &mut *self.read;
        if !read.texts_out {
            let start = read.text_start + read.room_text;
            let end = start + s.len();
            if end <= ROOM_TEXT {
                // By pointer rather than a range of the array, whose checks
                // of what was just checked cost more than the copy.
                let at = self.room.texts.as_mut_ptr().wrapping_add(start);
                // SAFETY: `start..end` is within the room, checked above.
                let to = unsafe { &mut *ptr::slice_from_raw_parts_mut(at, s.len()) };
                to.copy_from_slice(s.as_bytes());
                read.room_text += s.len();
                return Ok(());
            }
            let held = &self.room.texts[read.text_start..start];
            // SAFETY: the read wrote these bytes, whole strings each, so
            // they are UTF-8.
            let held = unsafe { std::str::from_utf8_unchecked(held) };
            read.texts.reserve(2 * held.len() + s.len());
            read.texts.push_str(held);
            read.texts_out = true;
        }
        read.texts.push_str(s);
        Ok(())
    }
}
