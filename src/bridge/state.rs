//! The state of one macro call: every stream, tree and span the core holds a
//! handle to, the failure that ends the call, and every operation of the
//! host table on them. The callbacks only unpack their arguments and call
//! these.

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};
use std::{mem, ptr, str};

use super::abi::{CvOp, CvStr, CvToken, CvTokens, Handle};
use super::abi::{
    CV_ALONE, CV_IDENT, CV_JOINT, CV_LITERAL, CV_OP_CLOSE, CV_OP_IDENT, CV_OP_OPEN, CV_OP_PUNCT,
    CV_OP_STREAM, CV_OP_STRING, CV_OP_TREE, CV_PUNCT,
};
use super::builder::Builder;
use super::helpers::{ascii, borrowed, delimiter, empty_str, empty_tokens, group_kind, owned};
use super::read::{Kept, Read, Room};

pub(super) struct State {
    // The call's first tree (the first of the arguments read ahead, unless
    // they are empty), named by `FIRST`; `None` before it is given and once
    // it is consumed. `cfg!`'s input is one
    // tree, and with it here a use of `cfg!` allocates no table.
    first: Option<TokenTree>,
    first_given: bool,
    // Every other object of the call, named by its index plus two. Texts and read arrays handed to the core are kept here
    // too: moving a string or a vector into the table does not move its
    // buffer, so the core's pointers stay valid until the call ends. One
    // table, allocated once where the call has an item, because every
    // allocation costs much in this unoptimised code.
    objects: Vec<Object>,
    site: Span,
    site_handle: Handle,
    failure: Option<String>,
    // Where reads put their tokens and texts while they fit (read.rs): the
    // core's pointers into it hold because the state stays where `run` put
    // it until the call ends, as the host table's pointer to it requires.
    room: Room,
    // The arguments, read before the entry (`read_ahead`), and their handle
    // until the core's read of them takes the tokens: 0 from then on.
    ahead: Handle,
    ahead_tokens: CvTokens,
    // The first stream of one identifier that the core built (`add_word`),
    // named by `WORD` until it is taken.
    word: Option<Word>,
}

enum Object {
    // A stream whole, as the compiler handed it over or as one tree made
    // it: most streams are read, passed on or returned as they are, and a
    // builder's vectors would be moved and dropped for nothing.
    Whole(TokenStream),
    // A stream being put together from others and new trees.
    Stream(Builder),
    Tree(TokenTree),
    Span(Span),
    // What a stream was read into, in the stream's slot: held only so that
    // its buffers outlive the core's pointers into them.
    #[allow(dead_code)]
    Read(Kept),
    // A text handed to the core (`env_var`), held for the same reason.
    #[allow(dead_code)]
    Text(String),
    Consumed,
}

/// The handle of the arguments of a call, read before the entry
/// (`read_ahead`): no object has it, so that once the core's read has taken
/// the tokens it names nothing.
pub(super) const ARGS: Handle = Handle::MAX;

/// The handle of the state's `word`, which no object has either.
const WORD: Handle = Handle::MAX - 1;

/// The longest identifier that `add_word` keeps as its text.
const WORD_BYTES: usize = 15;

/// An identifier the core built as a stream of its own (the `true` or
/// `false` of `cfg!`), kept as its bytes: the compiler makes it only when
/// the stream is taken, which is after the entry has returned when it is
/// the output.
#[derive(Clone, Copy)]
pub(super) struct Word {
    bytes: [u8; WORD_BYTES],
    len: u8,
}

/// The handle of the state's `first` tree.
const FIRST: Handle = 1;

impl State {
    /// The state of a call, with room in its table for what a typical use
    /// makes when it has an item; a function-like macro's call needs no
    /// room beyond the state's own.
    pub(super) fn new(has_item: bool) -> State {
        State {
            first: None,
            first_given: false,
            objects: if has_item {
                Vec::with_capacity(8)
            } else {
                Vec::new()
            },
            site: Span::call_site(),
            site_handle: 0,
            failure: None,
            room: Room::EMPTY,
            ahead: 0,
            ahead_tokens: empty_tokens(),
            word: None,
        }
    }

    /// Whether a host operation has failed, which ends the call.
    #[inline(always)]
    pub(super) fn failed(&self) -> bool {
        self.failure.is_some()
    }

    pub(super) fn fail(&mut self, message: String) {
        if self.failure.is_none() {
            self.failure = Some(message);
        }
    }

    pub(super) fn finish(&mut self, out: Handle) -> Result<TokenStream, String> {
        if let Some(message) = self.failure.take() {
            return Err(message);
        }
        if out == 0 {
            return Err(owned(
                "the core returned no token stream and reported nothing",
            ));
        }
        match self.take_stream(out) {
            Ok(Taken::Whole(stream)) => Ok(stream),
            Ok(Taken::Built(builder)) => Ok(builder.build()),
            Ok(Taken::Word(word)) => self.word_stream(&word),
            Err(message) => Err(message),
        }
    }

    /// The new object's handle; past the last handle there is, the failure
    /// is recorded and the handle is 0, which names nothing. Not a `Result`:
    /// every object of every use passes here, in unoptimised code. The
    /// handles stop below `WORD` and `ARGS`, which no object has.
    #[inline(always)]
    fn add(&mut self, object: Object) -> Handle {
        if self.objects.len() >= (WORD - FIRST - 1) as usize {
            return self.full();
        }
        self.objects.push(object);
        (self.objects.len() + 1) as Handle
    }

    /// A new tree's handle: `FIRST` for the call's first tree, which is
    /// the first of its arguments unless they are empty.
    #[inline(always)]
    fn add_tree(&mut self, tree: TokenTree) -> Handle {
        if !self.first_given {
            self.first = Some(tree);
            self.first_given = true;
            return FIRST;
        }
        self.add(Object::Tree(tree))
    }

    /// The index in `objects` that `handle` names, or an index past them.
    #[inline(always)]
    fn index(handle: Handle) -> usize {
        (handle as usize).wrapping_sub(2)
    }

    /// The first tree (`FIRST`), or why it cannot be used.
    fn first_tree(&self) -> Result<&TokenTree, String> {
        match &self.first {
            Some(tree) => Ok(tree),
            None if self.first_given => {
                Err(message!("{} was used after it had been consumed", FIRST))
            }
            None => Err(message!("handle {} was never handed out", FIRST)),
        }
    }

    /// Why `FIRST` names no other object, out of line as in `full`.
    fn not_an_object(&self) -> String {
        match self.first_tree() {
            Ok(_) => message!("{} is a tree", FIRST),
            Err(message) => message,
        }
    }

    /// The failure of `add` past the last handle, out of line: `add` is
    /// compiled into each of its callers.
    fn full(&mut self) -> Handle {
        self.fail(owned("more than 2^32 objects in one macro call"));
        0
    }

    // Here and below the objects are indexed as a slice: `Vec::get` and
    // `Vec`'s indexing are generic code of std, which an incremental build
    // compiles into a codegen unit of its own.
    fn object(&self, handle: Handle) -> Result<&Object, String> {
        if handle == FIRST {
            return Err(self.not_an_object());
        }
        let objects: &[Object] = &self.objects;
        let index = State::index(handle);
        if index >= objects.len() {
            return Err(message!("handle {} was never handed out", handle));
        }
        match &objects[index] {
            Object::Consumed | Object::Read(_) | Object::Text(_) => {
                Err(message!("{} was used after it had been consumed", handle))
            }
            object => Ok(object),
        }
    }

    fn stream(&self, handle: Handle) -> Result<(), String> {
        match self.object(handle)? {
            Object::Whole(_) | Object::Stream(_) => Ok(()),
            _ => Err(message!("{} is not a stream", handle)),
        }
    }

    fn tree(&self, handle: Handle) -> Result<&TokenTree, String> {
        if handle == FIRST {
            return self.first_tree();
        }
        match self.object(handle)? {
            Object::Tree(tree) => Ok(tree),
            _ => Err(message!("{} is not a tree", handle)),
        }
    }

    #[inline(always)]
    fn take_stream(&mut self, handle: Handle) -> Result<Taken, String> {
        if handle == WORD {
            if let Some(word) = self.word.take() {
                return Ok(Taken::Word(word));
            }
        }
        let objects: &mut [Object] = &mut self.objects;
        let index = State::index(handle);
        if index < objects.len() {
            match objects[index] {
                Object::Whole(_) | Object::Stream(_) => {
                    match mem::replace(&mut objects[index], Object::Consumed) {
                        Object::Whole(stream) => return Ok(Taken::Whole(stream)),
                        Object::Stream(builder) => return Ok(Taken::Built(builder)),
                        _ => {}
                    }
                }
                _ => {}
            }
        }
        Err(self.not_a_stream(handle))
    }

    /// Why `handle` names no stream to take, out of line as in `full`.
    fn not_a_stream(&self, handle: Handle) -> String {
        match self.stream(handle) {
            Ok(()) => String::new(),
            Err(message) => message,
        }
    }

    fn take_tree(&mut self, handle: Handle) -> Result<TokenTree, String> {
        if handle == FIRST {
            if let Some(tree) = self.first.take() {
                return Ok(tree);
            }
        }
        let objects: &mut [Object] = &mut self.objects;
        let index = State::index(handle);
        if index < objects.len() {
            if let Object::Tree(_) = objects[index] {
                if let Object::Tree(tree) = mem::replace(&mut objects[index], Object::Consumed) {
                    return Ok(tree);
                }
            }
        }
        Err(self.tree(handle).err().unwrap_or_default())
    }

    /// The span of a build step: 0 is the call site.
    #[inline(always)]
    fn span(&self, handle: Handle) -> Result<Span, String> {
        if handle == 0 {
            return Ok(self.site);
        }
        self.span_object(handle)
    }

    /// A span other than the call site's, out of line as in `full`.
    fn span_object(&self, handle: Handle) -> Result<Span, String> {
        match self.object(handle)? {
            Object::Span(span) => Ok(*span),
            _ => Err(message!("{} is not a span", handle)),
        }
    }

    /// A stream of the compiler's, as a new stream object.
    #[inline(always)]
    pub(super) fn add_stream(&mut self, stream: TokenStream) -> Handle {
        self.add(Object::Whole(stream))
    }

    /// The call-site span's handle, made the first time it is asked for.
    pub(super) fn call_site(&mut self) -> Handle {
        if self.site_handle == 0 {
            self.site_handle = self.add(Object::Span(self.site));
        }
        self.site_handle
    }

    /// Reads the arguments before the entry runs, as `read_stream` reads a
    /// stream, for the core's read of them to take (`take_ahead`), and gives
    /// their handle, `ARGS`. Every macro's core reads its arguments first
    /// thing, and a read made here, outside any callback, needs no guard
    /// against panics: a panic is the macro's own. The stream itself never
    /// enters the table, which it would only leave again at once.
    pub(super) fn read_ahead(&mut self, args: TokenStream) -> Result<Handle, String> {
        let read = Read::new(&self.room);
        match self.read_trees(read, args.into_iter(), None) {
            Ok(tokens) => self.ahead_tokens = tokens,
            Err(message) => return Err(message),
        }
        self.ahead = ARGS;
        Ok(ARGS)
    }

    /// Reads the arguments ahead as `read_ahead` does, when the trees before
    /// `rest` have been taken from them (`cfg!`'s, to see whether its input
    /// is one identifier).
    pub(super) fn read_ahead_after(
        &mut self,
        first: Option<TokenTree>,
        second: Option<TokenTree>,
        rest: token_stream::IntoIter,
    ) -> Result<Handle, String> {
        let mut read = Read::new(&self.room);
        if let Some(tree) = first {
            if let Err(message) = self.read(tree, &mut read) {
                return Err(message);
            }
        }
        if let Some(tree) = second {
            if let Err(message) = self.read(tree, &mut read) {
                return Err(message);
            }
        }
        match self.read_trees(read, rest, None) {
            Ok(tokens) => self.ahead_tokens = tokens,
            Err(message) => return Err(message),
        }
        self.ahead = ARGS;
        Ok(ARGS)
    }

    /// The tokens read ahead, the first time the core reads `stream`; after
    /// that the stream is consumed like any other read one. Compares two
    /// handles and copies two words: nothing here can panic, which is what
    /// lets the `stream_read` callback call it without a guard.
    #[inline(always)]
    pub(super) fn take_ahead(&mut self, stream: Handle) -> Option<CvTokens> {
        if stream == 0 || stream != self.ahead {
            return None;
        }
        self.ahead = 0;
        Some(self.ahead_tokens)
    }

    /// Consumes the stream and reads its top-level trees, each as a new
    /// tree object.
    pub(super) fn read_stream(&mut self, stream: Handle) -> Result<CvTokens, String> {
        // `match` rather than `?` on the path of every read: in unoptimised
        // code each `?` is a call.
        let whole = match self.take_stream(stream) {
            Ok(Taken::Whole(stream)) => stream,
            // A stream that the core built and reads back (as the tests'
            // fault injection does) is joined first: that is rare, and one
            // loop here is less code in every user's build than three.
            Ok(Taken::Built(builder)) => builder.build(),
            Ok(Taken::Word(word)) => match self.word_stream(&word) {
                Ok(stream) => stream,
                Err(message) => return Err(message),
            },
            Err(message) => return Err(message),
        };
        // The read stream's slot is free now, and keeps the texts alive.
        let read = Read::new(&self.room);
        self.read_trees(read, whole.into_iter(), Some(State::index(stream)))
    }

    /// Reads the trees of `rest` after what `read` has, each as a new tree
    /// object, and gives their tokens. What the read put in vectors of its
    /// own is kept until the call ends in the slot `keep_in`, or in a new one.
    fn read_trees(
        &mut self,
        mut read: Read,
        rest: token_stream::IntoIter,
        keep_in: Option<usize>,
    ) -> Result<CvTokens, String> {
        for tree in rest {
            if let Err(message) = self.read(tree, &mut read) {
                return Err(message);
            }
        }
        let tokens = read.finish(&mut self.room);
        if !read.has_own() {
            read.forget();
            return Ok(tokens);
        }
        let kept = Object::Read(read.into_kept());
        match keep_in {
            Some(slot) => {
                let objects: &mut [Object] = &mut self.objects;
                objects[slot] = kept;
            }
            // Past the last handle the texts are gone, and the tokens are
            // never handed out.
            None => {
                if self.add(kept) == 0 {
                    return Err(owned("more than 2^32 objects in one macro call"));
                }
            }
        }
        Ok(tokens)
    }

    /// Hands out `tree` as the next token of `read`. An identifier's or a
    /// literal's text goes into the read's one text buffer; its pointer is
    /// set once the buffer is complete (see `Read::finish`).
    fn read(&mut self, tree: TokenTree, read: &mut Read) -> Result<(), String> {
        let (kind, text) = match &tree {
            TokenTree::Group(group) => (group_kind(group.delimiter()), Ok(empty_str())),
            TokenTree::Ident(ident) => (CV_IDENT, read.write(&mut self.room, ident)),
            TokenTree::Punct(punct) => (CV_PUNCT, ascii(punct.as_char())),
            TokenTree::Literal(literal) => (CV_LITERAL, read.write(&mut self.room, literal)),
        };
        let text = match text {
            Ok(text) => text,
            Err(message) => return Err(message),
        };
        let handle = self.add_tree(tree);
        read.push(
            &mut self.room,
            CvToken {
                tree: handle,
                kind,
                text,
            },
        );
        Ok(())
    }

    /// The stream of `ops` when it is one identifier at the call site, short
    /// enough to keep as a `Word`, and the first of the call: its handle,
    /// `WORD`, or `None` for `build` to make it. Nothing here can panic,
    /// which is what lets the `stream_build` callback call it without a
    /// guard: it reads one step and copies at most `WORD_BYTES` bytes into
    /// the state, allocating nothing; the text is checked when the stream
    /// is taken (`word_stream`).
    #[inline(always)]
    pub(super) fn add_word(&mut self, ops: *const CvOp, len: usize) -> Option<Handle> {
        if len != 1 || ops.is_null() || self.word.is_some() {
            return None;
        }
        // SAFETY: the core passes `len` steps valid for this call (abi.h).
        let op = unsafe { &*ops };
        let text = op.text;
        // An empty text, which no identifier has, is left to `build`, to fail
        // there with its message.
        if op.code != CV_OP_IDENT
            || op.span != 0
            || text.len == 0
            || text.len > WORD_BYTES
            || text.ptr.is_null()
        {
            return None;
        }
        let mut word = Word {
            bytes: [0; WORD_BYTES],
            len: text.len as u8,
        };
        // SAFETY: the core's string is valid for `text.len` bytes (abi.h),
        // and `text.len`, at most `WORD_BYTES`, is within the array.
        let (from, to) = unsafe {
            (
                &*ptr::slice_from_raw_parts(text.ptr.cast::<u8>(), text.len),
                &mut *ptr::slice_from_raw_parts_mut(word.bytes.as_mut_ptr(), text.len),
            )
        };
        // The two lengths are the same, so this cannot panic. (By pointer:
        // a range of the array, and `copy_nonoverlapping`, check more than
        // the copy costs in unoptimised code.)
        to.copy_from_slice(from);
        self.word = Some(word);
        Some(WORD)
    }

    /// The stream of one identifier that a `Word` keeps.
    fn word_stream(&self, word: &Word) -> Result<TokenStream, String> {
        // SAFETY: `len` is at most `WORD_BYTES` (`add_word`).
        let bytes = unsafe { &*ptr::slice_from_raw_parts(word.bytes.as_ptr(), word.len as usize) };
        let text = match str::from_utf8(bytes) {
            Ok(text) => text,
            Err(_) => return Err(owned("an identifier that is not UTF-8")),
        };
        Ok(TokenStream::from(TokenTree::Ident(Ident::new(
            text, self.site,
        ))))
    }

    /// A new stream made by `ops`, the steps of `stream_build`.
    pub(super) fn build(&mut self, ops: &[CvOp]) -> Result<Handle, String> {
        // An identifier alone (the `true` or `false` of `cfg!`) is its
        // stream at once: no vector of trees to fill, and none to take apart
        // when the stream is built.
        if ops.len() == 1 && ops[0].code == CV_OP_IDENT {
            // SAFETY: the core passes strings valid for this call (abi.h).
            let text = match unsafe { borrowed(ops[0].text) } {
                Ok(text) => text,
                Err(message) => return Err(message),
            };
            let span = match self.span(ops[0].span) {
                Ok(span) => span,
                Err(message) => return Err(message),
            };
            let stream = TokenStream::from(TokenTree::Ident(Ident::new(text, span)));
            return Ok(self.add(Object::Whole(stream)));
        }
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
                CV_OP_STREAM => match self.take_stream(op.value)? {
                    Taken::Whole(stream) => current.append(Builder::from(stream)),
                    Taken::Built(builder) => current.append(builder),
                    Taken::Word(word) => current.append(Builder::from(self.word_stream(&word)?)),
                },
                other => return Err(message!("{} is not a build step", other)),
            }
        }
        if !open.is_empty() {
            return Err(message!("{} groups were left open", open.len()));
        }
        Ok(self.add(Object::Stream(current)))
    }

    /// The tree's span, as a new span object.
    pub(super) fn tree_span(&mut self, tree: Handle) -> Result<Handle, String> {
        let span = self.tree(tree)?.span();
        Ok(self.add(Object::Span(span)))
    }

    /// The inner stream of a group, as a new stream object.
    pub(super) fn group_stream(&mut self, group: Handle) -> Result<Handle, String> {
        let inner = match self.tree(group)? {
            TokenTree::Group(group) => group.stream(),
            _ => return Err(message!("tree {} is not a group", group)),
        };
        Ok(self.add_stream(inner))
    }

    /// The value of an environment variable, empty when it is unset or not
    /// UTF-8; the table keeps the text until the call ends.
    pub(super) fn env_var(&mut self, name: &str) -> Result<CvStr, String> {
        let value = match std::env::var(name) {
            Ok(value) => value,
            Err(_) => return Ok(empty_str()),
        };
        // Moving the string into the table does not move its buffer.
        let text = CvStr {
            ptr: value.as_ptr().cast(),
            len: value.len(),
        };
        // Past the last handle the string is dropped, and the failure recorded.
        if self.add(Object::Text(value)) == 0 {
            return Ok(empty_str());
        }
        Ok(text)
    }
}

/// A stream taken out of its slot.
enum Taken {
    Whole(TokenStream),
    Built(Builder),
    Word(Word),
}
