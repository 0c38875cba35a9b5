//! What every layer of the binding uses: error messages, and the conversions
//! between the boundary's values and Rust's or `proc_macro`'s. Nothing here
//! knows a call's state.

use proc_macro::Delimiter;
use std::any::Any;
use std::{fmt, ptr, str};

use super::abi::{CvStr, CvToken, CvTokens};
use super::abi::{CV_GROUP_BRACE, CV_GROUP_BRACKET, CV_GROUP_NONE, CV_GROUP_PAREN};

// Every generic of std used here is compiled into every user's build
// (ARCHITECTURE.md, "Compile cost"), so the messages, made only on failure,
// use what the path of every use needs anyway.

/// `format!` by the `String` writer that reading tokens uses: `format!`
/// itself is two codegen units more.
macro_rules! message {
    ($($arg:tt)*) => {{
        let mut text = String::new();
        // Writing into a `String` cannot fail.
        let _ = std::fmt::write(&mut text, format_args!($($arg)*));
        text
    }};
}

/// `text` as a `String`: `to_string`, `String::from` and `clone` are two
/// codegen units more.
pub(super) fn owned(text: &str) -> String {
    let mut owned = String::new();
    owned.push_str(text);
    owned
}

/// What a panic said, for the message of the failure it becomes.
pub(super) fn panic_message(payload: &(dyn Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        owned(text)
    } else if let Some(text) = payload.downcast_ref::<String>() {
        owned(text)
    } else {
        owned("a panic without a message")
    }
}

pub(super) fn group_kind(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => CV_GROUP_PAREN,
        Delimiter::Brace => CV_GROUP_BRACE,
        Delimiter::Bracket => CV_GROUP_BRACKET,
        Delimiter::None => CV_GROUP_NONE,
    }
}

pub(super) fn delimiter(kind: u32) -> Result<Delimiter, String> {
    match kind {
        CV_GROUP_PAREN => Ok(Delimiter::Parenthesis),
        CV_GROUP_BRACE => Ok(Delimiter::Brace),
        CV_GROUP_BRACKET => Ok(Delimiter::Bracket),
        CV_GROUP_NONE => Ok(Delimiter::None),
        _ => Err(message!("{} is not a group kind", kind)),
    }
}

/// The text of a string the core passed.
///
/// # Safety
///
/// Unless `s.len` is 0, `s.ptr` must be null or point to `s.len` bytes that
/// stay valid and unchanged for `'a`: the core's strings are, for the call.
#[inline(always)]
pub(super) unsafe fn borrowed<'a>(s: CvStr) -> Result<&'a str, String> {
    if s.len == 0 {
        return Ok("");
    }
    if s.ptr.is_null() {
        return Err(owned("a string of non-zero length at a null pointer"));
    }
    // `slice_from_raw_parts` rather than `slice::from_raw_parts`, whose
    // checks of what was just checked cost more than the conversion in
    // unoptimised code.
    // SAFETY: non-null and valid for `len` bytes, by the caller's promise.
    let bytes = unsafe { &*ptr::slice_from_raw_parts(s.ptr.cast::<u8>(), s.len) };
    match str::from_utf8(bytes) {
        Ok(text) => Ok(text),
        Err(e) => Err(not_utf8(e)),
    }
}

/// The failure of `borrowed`, out of line: `borrowed` is compiled into
/// each of its callers.
fn not_utf8(e: str::Utf8Error) -> String {
    message!("a string that is not UTF-8: {}", e)
}

#[inline(always)]
pub(super) fn empty_str() -> CvStr {
    CvStr {
        ptr: "".as_ptr().cast(),
        len: 0,
    }
}

#[inline(always)]
pub(super) fn empty_tokens() -> CvTokens {
    CvTokens {
        ptr: ptr::NonNull::<CvToken>::dangling().as_ptr(),
        len: 0,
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

/// The text of a punctuation character, which stays valid for the process.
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

/// The longest text that a `ShortText` holds.
const SHORT_TEXT: usize = 16;

/// A text written into a small array, for the identifier of a `cfg!` that
/// may be decided alone: longer texts make the write fail, and no such
/// text is one.
pub(super) struct ShortText {
    bytes: [u8; SHORT_TEXT],
    len: usize,
}

impl ShortText {
    /// A constant, copied in one go, as the room of reads (read.rs).
    pub(super) const EMPTY: ShortText = ShortText {
        bytes: [0; SHORT_TEXT],
        len: 0,
    };

    /// The text, valid while `self` is neither moved nor written.
    pub(super) fn as_cv_str(&self) -> CvStr {
        CvStr {
            ptr: self.bytes.as_ptr().cast(),
            len: self.len,
        }
    }
}

impl fmt::Write for ShortText {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        if s.len() > SHORT_TEXT - self.len {
            return Err(fmt::Error);
        }
        // By pointer, as in the sink of reads (read.rs).
        let at = self.bytes.as_mut_ptr().wrapping_add(self.len);
        // SAFETY: `len + s.len()` is within the array, checked above.
        let to = unsafe { &mut *ptr::slice_from_raw_parts_mut(at, s.len()) };
        to.copy_from_slice(s.as_bytes());
        self.len += s.len();
        Ok(())
    }
}
