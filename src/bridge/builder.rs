//! Streams as the core has them built: the compiler's own streams joined
//! with the trees that the build steps of `stream_build` make.

use proc_macro::{TokenStream, TokenTree};
use std::mem;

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
