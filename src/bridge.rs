//! The host table of `abi.h`, implemented over `proc_macro` objects.
//!
//! A macro use is one call of a C++ entry. For its duration the core sees the
//! compiler's tokens only through the table below: every stream, tree,
//! iterator and span it touches is a slot in the per-call [`State`], named by
//! a 32-bit handle (the slot's index plus one, so that 0 is never valid).
//! When the entry returns, the output stream is taken out of its slot and the
//! whole state is dropped with everything in it; no handle outlives the call.
//!
//! Tokens pass by value, never through text: the item a selector keeps is the
//! compiler's own `TokenStream`, moved from the input slot into the output
//! and joined with the few trees the core makes, so a use costs the same for a
//! one-line `fn` as for a huge `impl`.
//!
//! Nothing unwinds into C++: every callback runs under `catch_unwind`. A
//! failure of a callback (a panic, or a handle the core should not have used)
//! is recorded, the callback returns 0 or an empty string, `failed` tells the
//! core to stop, and once the entry has returned the recorded failure, like
//! an `internal_error` message, becomes a panic of this one macro use.

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};
use std::any::Any;
use std::os::raw::{c_char, c_int, c_void};
use std::panic::{self, AssertUnwindSafe};
use std::{slice, str, vec};

/// An index into one of the slot vectors of [`State`], plus one.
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

type Ctx = *mut c_void;

#[repr(C)]
struct CvHost {
    ctx: Ctx,
    failed: unsafe extern "C" fn(Ctx) -> c_int,
    call_site: unsafe extern "C" fn(Ctx) -> Handle,
    stream_new: unsafe extern "C" fn(Ctx) -> Handle,
    stream_is_empty: unsafe extern "C" fn(Ctx, Handle) -> c_int,
    stream_push: unsafe extern "C" fn(Ctx, Handle, Handle),
    stream_extend: unsafe extern "C" fn(Ctx, Handle, Handle),
    iter_new: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    iter_next: unsafe extern "C" fn(Ctx, Handle) -> CvToken,
    tree_span: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    tree_set_span: unsafe extern "C" fn(Ctx, Handle, Handle),
    group_stream: unsafe extern "C" fn(Ctx, Handle) -> Handle,
    group_new: unsafe extern "C" fn(Ctx, u32, Handle) -> Handle,
    ident_text: unsafe extern "C" fn(Ctx, Handle) -> CvStr,
    ident_new: unsafe extern "C" fn(Ctx, CvStr, Handle) -> Handle,
    punct_char: unsafe extern "C" fn(Ctx, Handle) -> u32,
    punct_new: unsafe extern "C" fn(Ctx, u32, u32) -> Handle,
    literal_text: unsafe extern "C" fn(Ctx, Handle) -> CvStr,
    literal_string: unsafe extern "C" fn(Ctx, CvStr) -> Handle,
    internal_error: unsafe extern "C" fn(Ctx, CvStr),
}

// The header's table is a context pointer and nineteen function pointers, all
// of one size; a field missing on this side, or one too many, stops the build.
const _: () = assert!(std::mem::size_of::<CvHost>() == 20 * std::mem::size_of::<Ctx>());
const _: () = assert!(std::mem::size_of::<CvStr>() == 2 * std::mem::size_of::<usize>());
const _: () = assert!(std::mem::size_of::<CvToken>() == 8);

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
        let args = state.streams.insert(Builder::from(args))?;
        let item = state.streams.insert(Builder::from(item))?;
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
        let input = state.streams.insert(Builder::from(input))?;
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
            stream_new,
            stream_is_empty,
            stream_push,
            stream_extend,
            iter_new,
            iter_next,
            tree_span,
            tree_set_span,
            group_stream,
            group_new,
            ident_text,
            ident_new,
            punct_char,
            punct_new,
            literal_text,
            literal_string,
            internal_error,
        }
    }
}

/// Everything one macro call has handed out.
#[derive(Default)]
struct State {
    streams: Slots<Builder>,
    trees: Slots<TreeSlot>,
    iters: Slots<Trees>,
    spans: Slots<Span>,
    call_site: Option<Handle>,
    /// The first failure: of a callback, or reported by the core.
    failure: Option<String>,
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
        Ok(self.streams.take(out, "stream")?.build())
    }

    fn tree(&self, handle: Handle) -> Result<&TokenTree, String> {
        self.trees
            .get(handle, "tree")?
            .tree
            .as_ref()
            .ok_or_else(|| consumed("tree", handle))
    }

    fn tree_mut(&mut self, handle: Handle) -> Result<&mut TokenTree, String> {
        let slot = self.trees.get_mut(handle, "tree")?;
        slot.tree.as_mut().ok_or_else(|| consumed("tree", handle))
    }

    fn take_tree(&mut self, handle: Handle) -> Result<TokenTree, String> {
        let slot = self.trees.get_mut(handle, "tree")?;
        slot.tree.take().ok_or_else(|| consumed("tree", handle))
    }

    fn add_tree(&mut self, tree: TokenTree) -> Result<Handle, String> {
        self.trees.insert(TreeSlot {
            tree: Some(tree),
            text: None,
        })
    }

    fn span(&self, handle: Handle) -> Result<Span, String> {
        self.spans.get(handle, "span").copied()
    }

    /// The text of an identifier or literal, made once per tree and kept in
    /// its slot, so that it stays valid until the call ends (abi.h) even
    /// after the tree itself has been consumed.
    fn text(
        &mut self,
        handle: Handle,
        what: &str,
        render: fn(&TokenTree) -> Option<String>,
    ) -> Result<CvStr, String> {
        let slot = self.trees.get_mut(handle, "tree")?;
        if slot.text.is_none() {
            let tree = slot.tree.as_ref().ok_or_else(|| consumed("tree", handle))?;
            let text = render(tree).ok_or_else(|| format!("tree {} is not {}", handle, what))?;
            slot.text = Some(text.into_boxed_str());
        }
        let text = slot.text.as_deref().unwrap_or_default();
        Ok(CvStr {
            ptr: text.as_ptr().cast(),
            len: text.len(),
        })
    }
}

fn consumed(what: &str, handle: Handle) -> String {
    format!("{} {} was used after it had been consumed", what, handle)
}

struct TreeSlot {
    tree: Option<TokenTree>,
    text: Option<Box<str>>,
}

/// Objects of one kind, named by handles. A slot is emptied when the core
/// hands its object over, never removed, so handles stay put.
struct Slots<T> {
    items: Vec<Option<T>>,
}

impl<T> Default for Slots<T> {
    fn default() -> Self {
        Slots { items: Vec::new() }
    }
}

impl<T> Slots<T> {
    fn insert(&mut self, item: T) -> Result<Handle, String> {
        self.items.push(Some(item));
        Handle::try_from(self.items.len())
            .map_err(|_| "more than 2^32 objects in one macro call".to_string())
    }

    fn get(&self, handle: Handle, what: &str) -> Result<&T, String> {
        match self.items.get((handle as usize).wrapping_sub(1)) {
            Some(Some(item)) => Ok(item),
            Some(None) => Err(consumed(what, handle)),
            None => Err(format!("{} handle {} was never handed out", what, handle)),
        }
    }

    fn get_mut(&mut self, handle: Handle, what: &str) -> Result<&mut T, String> {
        match self.items.get_mut((handle as usize).wrapping_sub(1)) {
            Some(Some(item)) => Ok(item),
            Some(None) => Err(consumed(what, handle)),
            None => Err(format!("{} handle {} was never handed out", what, handle)),
        }
    }

    fn take(&mut self, handle: Handle, what: &str) -> Result<T, String> {
        match self.items.get_mut((handle as usize).wrapping_sub(1)) {
            Some(slot) => slot.take().ok_or_else(|| consumed(what, handle)),
            None => Err(format!("{} handle {} was never handed out", what, handle)),
        }
    }
}

/// A stream under construction: runs of single trees the core pushed and
/// whole streams it appended, in order. Nothing is joined until the stream is
/// needed as one `TokenStream`, and then in one `collect`.
#[derive(Default)]
struct Builder {
    parts: Vec<Part>,
}

enum Part {
    Stream(TokenStream),
    Trees(Vec<TokenTree>),
}

impl From<TokenStream> for Builder {
    fn from(stream: TokenStream) -> Builder {
        Builder {
            parts: vec![Part::Stream(stream)],
        }
    }
}

impl Builder {
    fn push(&mut self, tree: TokenTree) {
        match self.parts.last_mut() {
            Some(Part::Trees(trees)) => trees.push(tree),
            _ => self.parts.push(Part::Trees(vec![tree])),
        }
    }

    fn append(&mut self, other: Builder) {
        for part in other.parts {
            match (self.parts.last_mut(), part) {
                (Some(Part::Trees(trees)), Part::Trees(more)) => trees.extend(more),
                (_, part) => self.parts.push(part),
            }
        }
    }

    fn is_empty(&self) -> bool {
        self.parts.iter().all(|part| match part {
            Part::Stream(stream) => stream.is_empty(),
            Part::Trees(trees) => trees.is_empty(),
        })
    }

    fn build(self) -> TokenStream {
        let mut parts = self.parts;
        if parts.len() <= 1 {
            return parts.pop().map(Part::into_stream).unwrap_or_default();
        }
        parts.into_iter().map(Part::into_stream).collect()
    }

    /// Iterating needs no joining: each part is walked in place.
    fn into_trees(self) -> Trees {
        self.parts.into_iter().flatten()
    }
}

impl Part {
    fn into_stream(self) -> TokenStream {
        match self {
            Part::Stream(stream) => stream,
            Part::Trees(trees) => trees.into_iter().collect(),
        }
    }
}

type Trees = std::iter::Flatten<vec::IntoIter<Part>>;

impl IntoIterator for Part {
    type Item = TokenTree;
    type IntoIter = PartTrees;

    fn into_iter(self) -> PartTrees {
        match self {
            Part::Stream(stream) => PartTrees::Stream(stream.into_iter()),
            Part::Trees(trees) => PartTrees::Trees(trees.into_iter()),
        }
    }
}

enum PartTrees {
    Stream(token_stream::IntoIter),
    Trees(vec::IntoIter<TokenTree>),
}

impl Iterator for PartTrees {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        match self {
            PartTrees::Stream(trees) => trees.next(),
            PartTrees::Trees(trees) => trees.next(),
        }
    }
}

fn kind(tree: &TokenTree) -> u32 {
    match tree {
        TokenTree::Group(group) => match group.delimiter() {
            Delimiter::Parenthesis => CV_GROUP_PAREN,
            Delimiter::Brace => CV_GROUP_BRACE,
            Delimiter::Bracket => CV_GROUP_BRACKET,
            Delimiter::None => CV_GROUP_NONE,
        },
        TokenTree::Ident(_) => CV_IDENT,
        TokenTree::Punct(_) => CV_PUNCT,
        TokenTree::Literal(_) => CV_LITERAL,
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

/// Borrows a string the core passed in.
///
/// # Safety
///
/// `s.ptr` must point to `s.len` bytes that stay valid while the returned
/// reference is used; abi.h promises that for the duration of the callback.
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

fn panic_message(payload: &(dyn Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        text.to_string()
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text.clone()
    } else {
        "a panic without a message".to_string()
    }
}

/// Runs one host operation for the core: on the state behind `ctx`, under
/// `catch_unwind`, with its failure recorded and `fallback` returned in its
/// place. After a failure every operation returns `fallback` at once, since
/// the core is abandoning the call.
///
/// # Safety
///
/// `ctx` must be the `ctx` of a table made by `CvHost::new` whose entry call
/// is still running, and no other reference to that state may be in use.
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
        host_op(ctx, "call_site", 0, |state| match state.call_site {
            Some(handle) => Ok(handle),
            None => {
                let handle = state.spans.insert(Span::call_site())?;
                state.call_site = Some(handle);
                Ok(handle)
            }
        })
    }
}

unsafe extern "C" fn stream_new(ctx: Ctx) -> Handle {
    unsafe {
        host_op(ctx, "stream_new", 0, |state| {
            state.streams.insert(Builder::default())
        })
    }
}

unsafe extern "C" fn stream_is_empty(ctx: Ctx, stream: Handle) -> c_int {
    unsafe {
        host_op(ctx, "stream_is_empty", 0, |state| {
            Ok(c_int::from(state.streams.get(stream, "stream")?.is_empty()))
        })
    }
}

unsafe extern "C" fn stream_push(ctx: Ctx, stream: Handle, tree: Handle) {
    unsafe {
        host_op(ctx, "stream_push", (), |state| {
            let tree = state.take_tree(tree)?;
            state.streams.get_mut(stream, "stream")?.push(tree);
            Ok(())
        })
    }
}

unsafe extern "C" fn stream_extend(ctx: Ctx, dst: Handle, src: Handle) {
    unsafe {
        host_op(ctx, "stream_extend", (), |state| {
            let src = state.streams.take(src, "stream")?;
            state.streams.get_mut(dst, "stream")?.append(src);
            Ok(())
        })
    }
}

unsafe extern "C" fn iter_new(ctx: Ctx, stream: Handle) -> Handle {
    unsafe {
        host_op(ctx, "iter_new", 0, |state| {
            let trees = state.streams.take(stream, "stream")?.into_trees();
            state.iters.insert(trees)
        })
    }
}

unsafe extern "C" fn iter_next(ctx: Ctx, iter: Handle) -> CvToken {
    let end = CvToken { tree: 0, kind: 0 };
    unsafe {
        host_op(ctx, "iter_next", end, |state| {
            match state.iters.get_mut(iter, "iterator")?.next() {
                Some(tree) => {
                    let kind = kind(&tree);
                    Ok(CvToken {
                        tree: state.add_tree(tree)?,
                        kind,
                    })
                }
                None => Ok(end),
            }
        })
    }
}

unsafe extern "C" fn tree_span(ctx: Ctx, tree: Handle) -> Handle {
    unsafe {
        host_op(ctx, "tree_span", 0, |state| {
            let span = state.tree(tree)?.span();
            state.spans.insert(span)
        })
    }
}

unsafe extern "C" fn tree_set_span(ctx: Ctx, tree: Handle, span: Handle) {
    unsafe {
        host_op(ctx, "tree_set_span", (), |state| {
            let span = state.span(span)?;
            state.tree_mut(tree)?.set_span(span);
            Ok(())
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
            state.streams.insert(Builder::from(inner))
        })
    }
}

unsafe extern "C" fn group_new(ctx: Ctx, kind: u32, stream: Handle) -> Handle {
    unsafe {
        host_op(ctx, "group_new", 0, |state| {
            let delimiter = delimiter(kind)?;
            let inner = state.streams.take(stream, "stream")?.build();
            // `Group::new` gives the group the call-site span.
            state.add_tree(TokenTree::Group(Group::new(delimiter, inner)))
        })
    }
}

unsafe extern "C" fn ident_text(ctx: Ctx, ident: Handle) -> CvStr {
    unsafe {
        host_op(ctx, "ident_text", empty_str(), |state| {
            // A raw identifier renders with its `r#`, so it never reads as a
            // keyword of the selector language or as `fn`.
            state.text(ident, "an identifier", |tree| match tree {
                TokenTree::Ident(ident) => Some(ident.to_string()),
                _ => None,
            })
        })
    }
}

unsafe extern "C" fn ident_new(ctx: Ctx, text: CvStr, span: Handle) -> Handle {
    unsafe {
        host_op(ctx, "ident_new", 0, |state| {
            // SAFETY: the core passes a string valid for this call (abi.h).
            let text = borrowed(text)?;
            let span = state.span(span)?;
            state.add_tree(TokenTree::Ident(Ident::new(text, span)))
        })
    }
}

unsafe extern "C" fn punct_char(ctx: Ctx, punct: Handle) -> u32 {
    unsafe {
        host_op(ctx, "punct_char", 0, |state| match state.tree(punct)? {
            TokenTree::Punct(punct) => Ok(u32::from(punct.as_char())),
            _ => Err(format!("tree {} is not a punctuation", punct)),
        })
    }
}

unsafe extern "C" fn punct_new(ctx: Ctx, ch: u32, spacing: u32) -> Handle {
    unsafe {
        host_op(ctx, "punct_new", 0, |state| {
            let ch = char::from_u32(ch).ok_or_else(|| format!("{:#x} is not a character", ch))?;
            let spacing = match spacing {
                CV_ALONE => Spacing::Alone,
                CV_JOINT => Spacing::Joint,
                _ => return Err(format!("{} is not a spacing", spacing)),
            };
            state.add_tree(TokenTree::Punct(Punct::new(ch, spacing)))
        })
    }
}

unsafe extern "C" fn literal_text(ctx: Ctx, literal: Handle) -> CvStr {
    unsafe {
        host_op(ctx, "literal_text", empty_str(), |state| {
            state.text(literal, "a literal", |tree| match tree {
                TokenTree::Literal(literal) => Some(literal.to_string()),
                _ => None,
            })
        })
    }
}

unsafe extern "C" fn literal_string(ctx: Ctx, value: CvStr) -> Handle {
    unsafe {
        host_op(ctx, "literal_string", 0, |state| {
            // SAFETY: the core passes a string valid for this call (abi.h).
            let value = borrowed(value)?;
            state.add_tree(TokenTree::Literal(Literal::string(value)))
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
