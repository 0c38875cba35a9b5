//! The host table of `abi.h`, implemented over `proc_macro` objects.
//!
//! A macro use is one call of a C++ entry. For its duration the core sees the
//! compiler's tokens only through the table below: every stream, tree and
//! span it touches is a slot in the per-call [`State`], named by a 32-bit
//! handle (the slot's index plus one, so that 0 is never valid). When the
//! entry returns, the output stream is taken out of its slot and the whole
//! state is dropped with everything in it; no handle outlives the call.
//!
//! Tokens pass by value, never through text: the item a selector keeps is the
//! compiler's own `TokenStream`, moved from the input slot into the output
//! and joined with the few trees the core makes, so a use costs the same for a
//! one-line `fn` as for a huge `impl`.
//!
//! A use crosses the boundary a handful of times: the core reads a stream in
//! one callback and builds its output in one. This code is compiled the way
//! cargo compiles every procedural macro, without optimisation, so each
//! callback and each container operation here costs many times what it
//! would in a release build; the code is written plainly for that reason.
//!
//! Nothing unwinds into C++: every callback runs under `catch_unwind`. A
//! failure of a callback (a panic, or a handle the core should not have used)
//! is recorded, the callback returns 0 or an empty array, `failed` tells the
//! core to stop, and once the entry has returned the recorded failure, like
//! an `internal_error` message, becomes a panic of this one macro use.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::any::Any;
use std::fmt::{self, Write as _};
use std::mem;
use std::os::raw::{c_char, c_int, c_void};
use std::panic::{self, AssertUnwindSafe};
use std::{slice, str};

type Handle = u32;

// The mirror of `abi.h`. Field order, types and the ABI of every function
// pointer follow the header exactly; `#[repr(C)]` gives the same layout.

#[repr(C)]
#[derive(Clone, Copy)]
struct CvStr {
    ptr: *const c_char,
    len: usize,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct CvToken {
    tree: Handle,
    kind: u32,
    text: CvStr,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct CvTokens {
    ptr: *const CvToken,
    len: usize,
}

#[repr(C)]
#[derive(Clone, Copy)]
struct CvOp {
    code: u32,
    value: u32,
    span: Handle,
    spacing: u32,
    text: CvStr,
}

const CV_GROUP_PAREN: u32 = 0;
const CV_GROUP_BRACE: u32 = 1;
const CV_GROUP_BRACKET: u32 = 2;
const CV_GROUP_NONE: u32 = 3;
const CV_IDENT: u32 = 4;
const CV_PUNCT: u32 = 5;
const CV_LITERAL: u32 = 6;

const CV_ALONE: u32 = 0;
const CV_JOINT: u32 = 1;

const CV_OP_IDENT: u32 = 0;
const CV_OP_PUNCT: u32 = 1;
const CV_OP_STRING: u32 = 2;
const CV_OP_OPEN: u32 = 3;
const CV_OP_CLOSE: u32 = 4;
const CV_OP_TREE: u32 = 5;
const CV_OP_STREAM: u32 = 6;

type Ctx = *mut c_void;

#[repr(C)]
struct CvHost {
    ctx: Ctx,
    failed: unsafe extern "C" fn(Ctx) -> c_int,
    call_site: unsafe extern "C" fn(Ctx) -> Handle,
    stream_read: unsafe extern "C" fn(Ctx, Handle) -> CvTokens,
    stream_build: unsafe extern "C" fn(Ctx, *const CvOp, usize) -> Handle,
    tree_span: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    group_stream: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    internal_error: unsafe extern "C" fn(Ctx, CvStr),
}

// The header's table is a context pointer and seven function pointers, all
// of one size; a field missing on this side, or one too many, stops the build.
const _: () = assert!(std::mem::size_of::<CvHost>() == 8 * std::mem::size_of::<Ctx>());
const _: () = assert!(std::mem::size_of::<CvStr>() == 2 * std::mem::size_of::<usize>());
const _: () = assert!(std::mem::size_of::<CvToken>() == 8 + std::mem::size_of::<CvStr>());
const _: () = assert!(std::mem::size_of::<CvOp>() == 16 + std::mem::size_of::<CvStr>());

type AttributeEntry = unsafe extern "C" fn(*const CvHost, Handle, Handle) -> Handle;
type FunctionEntry = unsafe extern "C" fn(*const CvHost, Handle) -> Handle;

extern "C" {
    fn corvane_stable(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_beta(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_nightly(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_since(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_before(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_not(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_any(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_all(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_attr(host: *const CvHost, args: Handle, item: Handle) -> Handle;
    fn corvane_cfg(host: *const CvHost, input: Handle) -> Handle;
}

/// The attribute macros, each with its entry in the core.
#[derive(Clone, Copy)]
pub(crate) enum Attribute {
    Stable,
    Beta,
    Nightly,
    Since,
    Before,
    Not,
    Any,
    All,
    Attr,
}

impl Attribute {
    fn entry(self) -> AttributeEntry {
        match self {
            Attribute::Stable => corvane_stable,
            Attribute::Beta => corvane_beta,
            Attribute::Nightly => corvane_nightly,
            Attribute::Since => corvane_since,
            Attribute::Before => corvane_before,
            Attribute::Not => corvane_not,
            Attribute::Any => corvane_any,
            Attribute::All => corvane_all,
            Attribute::Attr => corvane_attr,
        }
    }
}

/// Expands one use of an attribute macro.
pub(crate) fn attribute(macro_: Attribute, args: TokenStream, item: TokenStream) -> TokenStream {
    let entry = macro_.entry();
    expand(|state| {
        let args = state.add(Object::Stream(Builder::from(args)))?;
        let item = state.add(Object::Stream(Builder::from(item)))?;
        Ok(move |host: *const CvHost| {
            // SAFETY: `entry` is one of the core's attribute entries, declared
            // above as abi.h declares it; `host` and both handles are valid
            // for the whole call (see `expand`).
            unsafe { entry(host, args, item) }
        })
    })
}

/// Expands one use of `cfg!`.
pub(crate) fn cfg(input: TokenStream) -> TokenStream {
    let entry: FunctionEntry = corvane_cfg;
    expand(|state| {
        let input = state.add(Object::Stream(Builder::from(input)))?;
        Ok(move |host: *const CvHost| {
            // SAFETY: as for the attribute entries, with one input stream.
            unsafe { entry(host, input) }
        })
    })
}

/// Runs one entry over a fresh state and turns its result into the macro's
/// output. `prepare` stores the inputs and gives the call to make.
fn expand<P, C>(prepare: P) -> TokenStream
where
    P: FnOnce(&mut State) -> Result<C, String>,
    C: FnOnce(*const CvHost) -> Handle,
{
    let mut state = State::default();
    let result = prepare(&mut state).and_then(|call| {
        let host = CvHost::new(&mut state);
        // From here until `call` returns, the core reaches `state` only
        // through `host.ctx`, and this function does not touch it: the raw
        // pointer is the one way in, and every callback makes its `&mut`
        // from it for the callback's own duration. The core calls back only
        // on this thread and only while the entry runs (abi.h), and no
        // callback calls into the core, so those borrows never overlap.
        let out = call(&host);
        state.finish(out)
    });
    match result {
        Ok(stream) => stream,
        Err(message) => panic!("corvane: internal error: {}", message),
    }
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
        }
    }
}

struct State {
    // Every object of the call, named by its index plus one. Texts and read
    // arrays handed to the core are kept here too: moving a string or a
    // vector into the table does not move its buffer, so the core's
    // pointers stay valid until the call ends. One table, allocated once,
    // because every allocation costs much in this unoptimised code.
    objects: Vec<Object>,
    site: Span,
    site_handle: Handle,
    failure: Option<String>,
}

enum Object {
    Stream(Builder),
    Tree(TokenTree),
    Span(Span),
    // Held only so that its buffers outlive the core's pointers into them.
    #[allow(dead_code)]
    Read(Read),
    Consumed,
}

impl Default for State {
    fn default() -> State {
        State {
            // Room for what a typical use makes.
            objects: Vec::with_capacity(8),
            site: Span::call_site(),
            site_handle: 0,
            failure: None,
        }
    }
}

impl State {
    fn fail(&mut self, message: String) {
        if self.failure.is_none() {
            self.failure = Some(message);
        }
    }

    fn finish(&mut self, out: Handle) -> Result<TokenStream, String> {
        if let Some(message) = self.failure.take() {
            return Err(message);
        }
        if out == 0 {
            return Err("the core returned no token stream and reported nothing".to_string());
        }
        Ok(self.take_stream(out)?.build())
    }

    fn add(&mut self, object: Object) -> Result<Handle, String> {
        if self.objects.len() >= Handle::MAX as usize {
            return Err("more than 2^32 objects in one macro call".to_string());
        }
        self.objects.push(object);
        Ok(self.objects.len() as Handle)
    }

    fn object(&self, handle: Handle) -> Result<&Object, String> {
        match self.objects.get((handle as usize).wrapping_sub(1)) {
            Some(Object::Consumed) => {
                Err(format!("{} was used after it had been consumed", handle))
            }
            Some(object) => Ok(object),
            None => Err(format!("handle {} was never handed out", handle)),
        }
    }

    fn stream(&self, handle: Handle) -> Result<&Builder, String> {
        match self.object(handle)? {
            Object::Stream(stream) => Ok(stream),
            _ => Err(format!("{} is not a stream", handle)),
        }
    }

    fn tree(&self, handle: Handle) -> Result<&TokenTree, String> {
        match self.object(handle)? {
            Object::Tree(tree) => Ok(tree),
            _ => Err(format!("{} is not a tree", handle)),
        }
    }

    fn take_stream(&mut self, handle: Handle) -> Result<Builder, String> {
        if let Some(slot @ Object::Stream(_)) =
            self.objects.get_mut((handle as usize).wrapping_sub(1))
        {
            if let Object::Stream(stream) = mem::replace(slot, Object::Consumed) {
                return Ok(stream);
            }
        }
        Err(self.stream(handle).err().unwrap_or_default())
    }

    fn take_tree(&mut self, handle: Handle) -> Result<TokenTree, String> {
        if let Some(slot @ Object::Tree(_)) =
            self.objects.get_mut((handle as usize).wrapping_sub(1))
        {
            if let Object::Tree(tree) = mem::replace(slot, Object::Consumed) {
                return Ok(tree);
            }
        }
        Err(self.tree(handle).err().unwrap_or_default())
    }

    /// The span of a build step: 0 is the call site.
    fn span(&self, handle: Handle) -> Result<Span, String> {
        if handle == 0 {
            return Ok(self.site);
        }
        match self.object(handle)? {
            Object::Span(span) => Ok(*span),
            _ => Err(format!("{} is not a span", handle)),
        }
    }

    /// Hands out `tree` as the next token of `read`. An identifier's or a
    /// literal's text goes into the read's one text buffer; its pointer is
    /// set once the buffer is complete (see `Read::finish`).
    fn read(&mut self, tree: TokenTree, read: &mut Read) -> Result<(), String> {
        let start = read.texts.len();
        let (kind, text) = match &tree {
            TokenTree::Group(group) => (group_kind(group.delimiter()), empty_str()),
            TokenTree::Ident(ident) => (CV_IDENT, read.write(start, ident)?),
            TokenTree::Punct(punct) => (CV_PUNCT, ascii(punct.as_char())?),
            TokenTree::Literal(literal) => (CV_LITERAL, read.write(start, literal)?),
        };
        let handle = self.add(Object::Tree(tree))?;
        read.tokens.push(CvToken {
            tree: handle,
            kind,
            text,
        });
        Ok(())
    }

    fn build(&mut self, ops: &[CvOp]) -> Result<Builder, String> {
        // The groups still open, outermost first: each one's delimiter and
        // span, and what its parent had so far.
        let mut open: Vec<(Delimiter, Handle, Builder)> = Vec::new();
        let mut current = Builder {
            trees: Vec::with_capacity(ops.len()),
            ..Builder::default()
        };
        for op in ops {
            match op.code {
                CV_OP_IDENT => {
                    // SAFETY: the core passes strings valid for this call (abi.h).
                    let text = unsafe { borrowed(op.text)? };
                    let span = self.span(op.span)?;
                    current.push(TokenTree::Ident(Ident::new(text, span)));
                }
                CV_OP_PUNCT => {
                    let ch = char::from_u32(op.value)
                        .ok_or_else(|| format!("{:#x} is not a character", op.value))?;
                    let spacing = match op.spacing {
                        CV_ALONE => Spacing::Alone,
                        CV_JOINT => Spacing::Joint,
                        other => return Err(format!("{} is not a spacing", other)),
                    };
                    let mut punct = Punct::new(ch, spacing);
                    if op.span != 0 {
                        punct.set_span(self.span(op.span)?);
                    }
                    current.push(TokenTree::Punct(punct));
                }
                CV_OP_STRING => {
                    // SAFETY: as for identifiers.
                    let value = unsafe { borrowed(op.text)? };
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
                    let (delimiter, span, parent) =
                        open.pop().ok_or("a group closed that was never opened")?;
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
                other => return Err(format!("{} is not a build step", other)),
            }
        }
        if !open.is_empty() {
            return Err(format!("{} groups were left open", open.len()));
        }
        Ok(current)
    }
}

/// The tokens of one read, and the texts of its identifiers and literals.
struct Read {
    tokens: Vec<CvToken>,
    texts: String,
}

impl Read {
    /// Appends the tree's text; the token's text holds its offset until
    /// `finish`, since the buffer may still move as it grows.
    fn write(&mut self, start: usize, text: &dyn fmt::Display) -> Result<CvStr, String> {
        if write!(self.texts, "{}", text).is_err() {
            return Err("a token that cannot be shown".to_string());
        }
        Ok(CvStr {
            ptr: start as *const c_char,
            len: self.texts.len() - start,
        })
    }

    /// Points every text into the finished buffer, which moves no more.
    fn finish(&mut self) -> CvTokens {
        let base = self.texts.as_ptr();
        for token in &mut self.tokens {
            if token.kind == CV_IDENT || token.kind == CV_LITERAL {
                // SAFETY: the offset was taken within the buffer by `write`.
                token.text.ptr = unsafe { base.add(token.text.ptr as usize) }.cast();
            }
        }
        CvTokens {
            ptr: self.tokens.as_ptr(),
            len: self.tokens.len(),
        }
    }
}

/// A stream being put together: whole streams, then trees after them. The
/// compiler joins them once, when the stream is built, and a stream read
/// back before that is never joined at all. Most builders hold one stream
/// only, as the compiler handed it over, so the first needs no vector.
#[derive(Default)]
struct Builder {
    first: Option<TokenStream>,
    streams: Vec<TokenStream>,
    trees: Vec<TokenTree>,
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
    fn push(&mut self, tree: TokenTree) {
        self.trees.push(tree);
    }

    fn append(&mut self, mut other: Builder) {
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
    fn flush(&mut self) {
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

    fn build(mut self) -> TokenStream {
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

fn group_kind(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => CV_GROUP_PAREN,
        Delimiter::Brace => CV_GROUP_BRACE,
        Delimiter::Bracket => CV_GROUP_BRACKET,
        Delimiter::None => CV_GROUP_NONE,
    }
}

fn delimiter(kind: u32) -> Result<Delimiter, String> {
    match kind {
        CV_GROUP_PAREN => Ok(Delimiter::Parenthesis),
        CV_GROUP_BRACE => Ok(Delimiter::Brace),
        CV_GROUP_BRACKET => Ok(Delimiter::Bracket),
        CV_GROUP_NONE => Ok(Delimiter::None),
        _ => Err(format!("{} is not a group kind", kind)),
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

fn ascii(ch: char) -> Result<CvStr, String> {
    let index = ch as usize;
    if index >= ASCII.len() {
        return Err(format!("punctuation {:?} is not ASCII", ch));
    }
    Ok(CvStr {
        ptr: ASCII[index..].as_ptr().cast(),
        len: 1,
    })
}

unsafe fn borrowed<'a>(s: CvStr) -> Result<&'a str, String> {
    if s.len == 0 {
        return Ok("");
    }
    if s.ptr.is_null() {
        return Err("a string of non-zero length at a null pointer".to_string());
    }
    // SAFETY: non-null and valid for `len` bytes, by the caller's promise.
    let bytes = unsafe { slice::from_raw_parts(s.ptr.cast::<u8>(), s.len) };
    str::from_utf8(bytes).map_err(|e| format!("a string that is not UTF-8: {}", e))
}

fn empty_str() -> CvStr {
    CvStr {
        ptr: "".as_ptr().cast(),
        len: 0,
    }
}

fn empty_tokens() -> CvTokens {
    CvTokens {
        ptr: std::ptr::NonNull::<CvToken>::dangling().as_ptr(),
        len: 0,
    }
}

fn panic_message(payload: &(dyn Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        text.to_string()
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text.clone()
    } else {
        "a panic without a message".to_string()
    }
}

unsafe fn host_op<R>(
    ctx: Ctx,
    name: &str,
    fallback: R,
    op: impl FnOnce(&mut State) -> Result<R, String>,
) -> R {
    // SAFETY: by the caller's promise, which every callback passes on from
    // the core; `expand` explains why the state is alive and unaliased.
    let state = unsafe { &mut *(ctx as *mut State) };
    if state.failure.is_some() {
        return fallback;
    }
    match panic::catch_unwind(AssertUnwindSafe(|| op(state))) {
        Ok(Ok(value)) => value,
        Ok(Err(message)) => {
            state.fail(format!("host operation `{}` failed: {}", name, message));
            fallback
        }
        Err(payload) => {
            state.fail(format!(
                "host operation `{}` panicked: {}",
                name,
                panic_message(&*payload)
            ));
            fallback
        }
    }
}

// The callbacks. Each one is called by the core with the `ctx` of the table
// it was given, during the entry call, which is what `host_op` requires.

unsafe extern "C" fn failed(ctx: Ctx) -> c_int {
    let answer = panic::catch_unwind(|| {
        // SAFETY: `ctx` is the live state of this call (see `host_op`); this
        // only reads it.
        let state = unsafe { &*(ctx as *const State) };
        c_int::from(state.failure.is_some())
    });
    answer.unwrap_or(1)
}

unsafe extern "C" fn call_site(ctx: Ctx) -> Handle {
    unsafe {
        host_op(ctx, "call_site", 0, |state| {
            if state.site_handle == 0 {
                state.site_handle = state.add(Object::Span(state.site))?;
            }
            Ok(state.site_handle)
        })
    }
}

unsafe extern "C" fn stream_read(ctx: Ctx, stream: Handle) -> CvTokens {
    unsafe {
        host_op(ctx, "stream_read", empty_tokens(), |state| {
            let builder = state.take_stream(stream)?;
            let mut read = Read {
                tokens: Vec::with_capacity(builder.trees.len() + 4),
                texts: String::with_capacity(64),
            };
            if let Some(stream) = builder.first {
                for tree in stream {
                    state.read(tree, &mut read)?;
                }
            }
            // Loops cost even when empty, in this unoptimised code.
            if !builder.streams.is_empty() {
                for stream in builder.streams {
                    for tree in stream {
                        state.read(tree, &mut read)?;
                    }
                }
            }
            if !builder.trees.is_empty() {
                for tree in builder.trees {
                    state.read(tree, &mut read)?;
                }
            }
            let tokens = read.finish();
            state.add(Object::Read(read))?;
            Ok(tokens)
        })
    }
}

unsafe extern "C" fn stream_build(ctx: Ctx, ops: *const CvOp, len: usize) -> Handle {
    unsafe {
        host_op(ctx, "stream_build", 0, |state| {
            let ops = if len == 0 {
                &[]
            } else if ops.is_null() {
                return Err("steps of non-zero length at a null pointer".to_string());
            } else {
                // SAFETY: the core passes `len` steps valid for this call (abi.h).
                slice::from_raw_parts(ops, len)
            };
            let built = state.build(ops)?;
            state.add(Object::Stream(built))
        })
    }
}

unsafe extern "C" fn tree_span(ctx: Ctx, tree: Handle) -> Handle {
    unsafe {
        host_op(ctx, "tree_span", 0, |state| {
            let span = state.tree(tree)?.span();
            state.add(Object::Span(span))
        })
    }
}

unsafe extern "C" fn group_stream(ctx: Ctx, group: Handle) -> Handle {
    unsafe {
        host_op(ctx, "group_stream", 0, |state| {
            let inner = match state.tree(group)? {
                TokenTree::Group(group) => group.stream(),
                _ => return Err(format!("tree {} is not a group", group)),
            };
            state.add(Object::Stream(Builder::from(inner)))
        })
    }
}

unsafe extern "C" fn internal_error(ctx: Ctx, message: CvStr) {
    unsafe {
        host_op(ctx, "internal_error", (), |state| {
            // SAFETY: the core passes a string valid for this call (abi.h).
            let message = borrowed(message)?;
            state.fail(message.to_string());
            Ok(())
        })
    }
}
