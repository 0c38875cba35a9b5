//! The mirror of `abi.h`: the constants this side uses, which the crate's
//! tests check one by one against the header (tests/abi_check.rs), so that a
//! value that differs cannot pass them; its types and
//! entry, which the sizes below and the header's own checks keep in step; and
//! the conversions between its values and `proc_macro`'s.

use proc_macro::Delimiter;
use std::os::raw::{c_char, c_int, c_void};
use std::{ptr, str};

use super::owned;

// Each `pub(crate) const CV_...: u32 = N;` line is read by tests/abi_check.rs.

// cv_kind
pub(crate) const CV_GROUP_PAREN: u32 = 0;
pub(crate) const CV_GROUP_BRACE: u32 = 1;
pub(crate) const CV_GROUP_BRACKET: u32 = 2;
pub(crate) const CV_GROUP_NONE: u32 = 3;
pub(crate) const CV_IDENT: u32 = 4;
pub(crate) const CV_PUNCT: u32 = 5;
pub(crate) const CV_LITERAL: u32 = 6;

// cv_spacing
pub(crate) const CV_ALONE: u32 = 0;
pub(crate) const CV_JOINT: u32 = 1;

// cv_op_code
pub(crate) const CV_OP_IDENT: u32 = 0;
pub(crate) const CV_OP_PUNCT: u32 = 1;
pub(crate) const CV_OP_STRING: u32 = 2;
pub(crate) const CV_OP_OPEN: u32 = 3;
pub(crate) const CV_OP_CLOSE: u32 = 4;
pub(crate) const CV_OP_TREE: u32 = 5;
pub(crate) const CV_OP_STREAM: u32 = 6;

// cv_macro, the rows of core/macros.def
pub(crate) const CV_MACRO_STABLE: u32 = 0;
pub(crate) const CV_MACRO_BETA: u32 = 1;
pub(crate) const CV_MACRO_NIGHTLY: u32 = 2;
pub(crate) const CV_MACRO_SINCE: u32 = 3;
pub(crate) const CV_MACRO_BEFORE: u32 = 4;
pub(crate) const CV_MACRO_NOT: u32 = 5;
pub(crate) const CV_MACRO_ANY: u32 = 6;
pub(crate) const CV_MACRO_ALL: u32 = 7;
pub(crate) const CV_MACRO_ATTR: u32 = 8;
pub(crate) const CV_MACRO_CFG: u32 = 9;

pub(super) type Handle = u32;

// The types of `abi.h`. Field order, types and the ABI of every function
// pointer follow the header exactly; `#[repr(C)]` gives the same layout.

#[repr(C)]
#[derive(Clone, Copy)]
pub(super) struct CvStr {
    pub(super) ptr: *const c_char,
    pub(super) len: usize,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(super) struct CvToken {
    pub(super) tree: Handle,
    pub(super) kind: u32,
    pub(super) text: CvStr,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(super) struct CvTokens {
    pub(super) ptr: *const CvToken,
    pub(super) len: usize,
}

#[repr(C)]
#[derive(Clone, Copy)]
pub(super) struct CvOp {
    pub(super) code: u32,
    pub(super) value: u32,
    pub(super) span: Handle,
    pub(super) spacing: u32,
    pub(super) text: CvStr,
}

pub(super) type Ctx = *mut c_void;

#[repr(C)]
pub(super) struct CvHost {
    pub(super) ctx: Ctx,
    pub(super) failed: unsafe extern "C" fn(Ctx) -> c_int,
    pub(super) call_site: unsafe extern "C" fn(Ctx) -> Handle,
    pub(super) stream_read: unsafe extern "C" fn(Ctx, Handle) -> CvTokens,
    pub(super) stream_build: unsafe extern "C" fn(Ctx, *const CvOp, usize) -> Handle,
    pub(super) tree_span: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    pub(super) group_stream: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    pub(super) internal_error: unsafe extern "C" fn(Ctx, CvStr),
}

// The header's table is a context pointer and seven function pointers, all
// of one size; a field missing on this side, or one too many, stops the build.
const _: () = assert!(std::mem::size_of::<CvHost>() == 8 * std::mem::size_of::<Ctx>());
const _: () = assert!(std::mem::size_of::<CvStr>() == 2 * std::mem::size_of::<usize>());
const _: () = assert!(std::mem::size_of::<CvToken>() == 8 + std::mem::size_of::<CvStr>());
const _: () = assert!(std::mem::size_of::<CvOp>() == 16 + std::mem::size_of::<CvStr>());

extern "C" {
    pub(super) fn corvane_expand(
        host: *const CvHost,
        macro_: u32,
        args: Handle,
        item: Handle,
    ) -> Handle;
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
        Err(e) => Err(message!("a string that is not UTF-8: {}", e)),
    }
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
