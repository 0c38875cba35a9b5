//! The object table of one macro call: every stream, tree and span the core
//! holds a handle to, and the failure that ends the call.

use proc_macro::{Span, TokenStream, TokenTree};
use std::mem;

use super::abi::Handle;
use super::builder::Builder;
use super::callbacks::Read;
use super::helpers::owned;

pub(super) struct State {
    // Every object of the call, named by its index plus one. Texts and read
    // arrays handed to the core are kept here too: moving a string or a
    // vector into the table does not move its buffer, so the core's
    // pointers stay valid until the call ends. One table, allocated once,
    // because every allocation costs much in this unoptimised code.
    pub(super) objects: Vec<Object>,
    pub(super) site: Span,
    pub(super) site_handle: Handle,
    pub(super) failure: Option<String>,
}

pub(super) enum Object {
    Stream(Builder),
    Tree(TokenTree),
    Span(Span),
    // What a stream was read into, in the stream's slot: held only so that
    // its buffers outlive the core's pointers into them.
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
            Ok(stream) => Ok(stream.build()),
            Err(message) => Err(message),
        }
    }

    /// The new object's handle; past the last handle there is, the failure
    /// is recorded and the handle is 0, which names nothing. Not a `Result`:
    /// every object of every use passes here, in unoptimised code.
    #[inline(always)]
    pub(super) fn add(&mut self, object: Object) -> Handle {
        if self.objects.len() >= Handle::MAX as usize {
            self.fail(owned("more than 2^32 objects in one macro call"));
            return 0;
        }
        self.objects.push(object);
        self.objects.len() as Handle
    }

    // Here and below the objects are indexed as a slice: `Vec::get` and
    // `Vec`'s indexing are generic code of std, which an incremental build
    // compiles into a codegen unit of its own.
    pub(super) fn object(&self, handle: Handle) -> Result<&Object, String> {
        let objects: &[Object] = &self.objects;
        let index = (handle as usize).wrapping_sub(1);
        if index >= objects.len() {
            return Err(message!("handle {} was never handed out", handle));
        }
        match &objects[index] {
            Object::Consumed | Object::Read(_) => {
                Err(message!("{} was used after it had been consumed", handle))
            }
            object => Ok(object),
        }
    }

    pub(super) fn stream(&self, handle: Handle) -> Result<&Builder, String> {
        match self.object(handle)? {
            Object::Stream(stream) => Ok(stream),
            _ => Err(message!("{} is not a stream", handle)),
        }
    }

    pub(super) fn tree(&self, handle: Handle) -> Result<&TokenTree, String> {
        match self.object(handle)? {
            Object::Tree(tree) => Ok(tree),
            _ => Err(message!("{} is not a tree", handle)),
        }
    }

    #[inline(always)]
    pub(super) fn take_stream(&mut self, handle: Handle) -> Result<Builder, String> {
        let objects: &mut [Object] = &mut self.objects;
        let index = (handle as usize).wrapping_sub(1);
        if index < objects.len() {
            if let Object::Stream(_) = objects[index] {
                if let Object::Stream(stream) = mem::replace(&mut objects[index], Object::Consumed)
                {
                    return Ok(stream);
                }
            }
        }
        Err(self.stream(handle).err().unwrap_or_default())
    }

    pub(super) fn take_tree(&mut self, handle: Handle) -> Result<TokenTree, String> {
        let objects: &mut [Object] = &mut self.objects;
        let index = (handle as usize).wrapping_sub(1);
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
    pub(super) fn span(&self, handle: Handle) -> Result<Span, String> {
        if handle == 0 {
            return Ok(self.site);
        }
        match self.object(handle)? {
            Object::Span(span) => Ok(*span),
            _ => Err(message!("{} is not a span", handle)),
        }
    }
}
