//! Streams as the core has them built: the compiler's own streams joined
//! with the trees that the build steps of `stream_build` make.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, TokenStream, TokenTree};
use std::mem;

use super::abi::{CvOp, Handle};
use super::abi::{
    CV_ALONE, CV_JOINT, CV_OP_CLOSE, CV_OP_IDENT, CV_OP_OPEN, CV_OP_PUNCT, CV_OP_STREAM,
    CV_OP_STRING, CV_OP_TREE,
};
use super::helpers::{borrowed, delimiter, owned};
use super::objects::State;

/// A stream being put together: whole streams, then trees after them. The
/// compiler joins them once, when the stream is built, and a stream read
/// back before that is never joined at all. Most builders hold one stream
/// only, as the compiler handed it over, so the first needs no vector.
#[derive(Default)]
pub(super) struct Builder {
    pub(super) first: Option<TokenStream>,
    pub(super) streams: Vec<TokenStream>,
    pub(super) trees: Vec<TokenTree>,
}

impl From<TokenStream> for Builder {
    fn from(stream: TokenStream) -> Builder {
        Builder {
            first: Some(stream),
            streams: Vec::new(),
            trees: Vec::new(),
        }
    }
}

impl Builder {
    #[inline(always)]
    pub(super) fn push(&mut self, tree: TokenTree) {
        self.trees.push(tree);
    }

    pub(super) fn append(&mut self, mut other: Builder) {
        if self.first.is_none() && self.trees.is_empty() {
            *self = other;
            return;
        }
        if let Some(stream) = other.first.take() {
            self.flush();
            self.streams.push(stream);
            self.streams.append(&mut other.streams);
        }
        self.trees.append(&mut other.trees);
    }

    /// Turns the trees so far into a stream, so that a stream can follow them.
    pub(super) fn flush(&mut self) {
        if self.trees.is_empty() {
            return;
        }
        let stream = match self.trees.pop() {
            Some(tree) if self.trees.is_empty() => TokenStream::from(tree),
            Some(last) => {
                let mut trees = mem::take(&mut self.trees);
                trees.push(last);
                trees.into_iter().collect()
            }
            None => TokenStream::new(),
        };
        if self.first.is_none() {
            self.first = Some(stream);
        } else {
            self.streams.push(stream);
        }
    }

    pub(super) fn build(mut self) -> TokenStream {
        self.flush();
        match self.first {
            None => TokenStream::new(),
            Some(first) if self.streams.is_empty() => first,
            Some(first) => {
                let mut all = Vec::with_capacity(1 + self.streams.len());
                all.push(first);
                all.append(&mut self.streams);
                all.into_iter().collect()
            }
        }
    }
}

impl State {
    pub(super) fn build(&mut self, ops: &[CvOp]) -> Result<Builder, String> {
        // The groups still open, outermost first: each one's delimiter and
        // span, and what its parent had so far.
        let mut open: Vec<(Delimiter, Handle, Builder)> = Vec::new();
        let mut current = Builder {
            first: None,
            streams: Vec::new(),
            trees: Vec::with_capacity(ops.len()),
        };
        // Indexed, not iterated, as in `Read::finish`.
        let mut at = 0;
        while at < ops.len() {
            let op = &ops[at];
            at += 1;
            match op.code {
                CV_OP_IDENT => {
                    // SAFETY: the core passes strings valid for this call (abi.h).
                    let text = unsafe { borrowed(op.text) }?;
                    let span = self.span(op.span)?;
                    current.push(TokenTree::Ident(Ident::new(text, span)));
                }
                CV_OP_PUNCT => {
                    // Every punctuation character is ASCII, and a cast of
                    // it needs none of the code of `char::from_u32`.
                    if op.value > 0x7f {
                        return Err(message!("{:#x} is not an ASCII character", op.value));
                    }
                    let ch = op.value as u8 as char;
                    let spacing = match op.spacing {
                        CV_ALONE => Spacing::Alone,
                        CV_JOINT => Spacing::Joint,
                        other => return Err(message!("{} is not a spacing", other)),
                    };
                    let mut punct = Punct::new(ch, spacing);
                    if op.span != 0 {
                        punct.set_span(self.span(op.span)?);
                    }
                    current.push(TokenTree::Punct(punct));
                }
                CV_OP_STRING => {
                    // SAFETY: as for identifiers.
                    let value = unsafe { borrowed(op.text) }?;
                    let mut literal = Literal::string(value);
                    if op.span != 0 {
                        literal.set_span(self.span(op.span)?);
                    }
                    current.push(TokenTree::Literal(literal));
                }
                CV_OP_OPEN => {
                    let delimiter = delimiter(op.value)?;
                    open.push((delimiter, op.span, mem::take(&mut current)));
                }
                CV_OP_CLOSE => {
                    let (delimiter, span, parent) = match open.pop() {
                        Some(open) => open,
                        None => return Err(owned("a group closed that was never opened")),
                    };
                    let inner = mem::replace(&mut current, parent).build();
                    // `Group::new` gives the group the call-site span.
                    let mut group = Group::new(delimiter, inner);
                    if span != 0 {
                        group.set_span(self.span(span)?);
                    }
                    current.push(TokenTree::Group(group));
                }
                CV_OP_TREE => current.push(self.take_tree(op.value)?),
                CV_OP_STREAM => current.append(self.take_stream(op.value)?),
                other => return Err(message!("{} is not a build step", other)),
            }
        }
        if !open.is_empty() {
            return Err(message!("{} groups were left open", open.len()));
        }
        Ok(current)
    }
}
