//! The mirror of `abi.h`: the constants this side uses, the types and the
//! entry. The crate's tests check it whole against the header
//! (tests/abi_check.rs): every constant's value, and every field's offset and
//! size in every struct, so that neither side can change alone.
//!
//! The tests compile this file on its own, so it uses nothing but `std`.

use std::os::raw::{c_char, c_int, c_void};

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
pub(crate) const CV_MACRO_NESTED: u32 = 10;

pub(super) type Handle = u32;

// The types of `abi.h`, each named as its C struct in camel case (`CvHost`
// for `cv_host`), with the header's field names: tests/abi_check.rs reads
// them here and compiles this file to take every field's offset and size.
// That each field's type, and each function pointer's parameters, are the
// header's is kept by reading; `#[repr(C)]` gives the same layout.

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
    pub(super) unix_time: unsafe extern "C" fn(Ctx) -> i64,
    pub(super) env_var: unsafe extern "C" fn(Ctx, CvStr) -> CvStr,
}

extern "C" {
    pub(super) fn corvane_expand(
        host: *const CvHost,
        macro_: u32,
        args: Handle,
        item: Handle,
    ) -> Handle;
    pub(super) fn corvane_cfg_word(word: CvStr) -> CvStr;
}
