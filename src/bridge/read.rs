//! A stream as the core reads it: one token for each top-level tree, and
//! the texts of its identifiers and literals in one buffer.

use std::fmt;
use std::os::raw::c_char;

use super::abi::{CvStr, CvToken, CvTokens};
use super::abi::{CV_IDENT, CV_LITERAL};
use super::helpers::owned;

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
