//! The floor for each benchmarked form: a pure-Rust macro that reads the same
//! arguments, decides the same selector and produces the same output tokens
//! as corvane, with as few `proc_macro` calls as that output allows.
//!
//! Only the shapes the benchmark writes are understood (`since(1.x)`, bare
//! channel keywords, `attr(since(1.x), ...)`); anything else is a bug in the
//! benchmark and panics. What is left is the token work no macro producing
//! this output can avoid:
//!
//! - one `into_iter` per stream that must be read (the arguments, a selector
//!   group, and the item when `const` goes into it), which fetches all its
//!   top-level trees at once;
//! - one `collect` per new group's contents and for the new trees in front,
//!   and one `extend` to put the item behind them, moved by handle.
//!
//! Identifiers, punctuation, literals and new groups are plain values on the
//! macro's side of the bridge and cost no call to build or read.

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

const MINOR: u16 = number(env!("BENCH_FLOOR_MINOR"));
const PATCH: u16 = number(env!("BENCH_FLOOR_PATCH"));
const CHANNEL: &str = env!("BENCH_FLOOR_CHANNEL");

const fn number(text: &str) -> u16 {
    let bytes = text.as_bytes();
    let mut value = 0u16;
    let mut i = 0;
    while i < bytes.len() {
        value = value * 10 + (bytes[i] - b'0') as u16;
        i += 1;
    }
    value
}

/// `#[bench_floor::since(1.34)]`
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut args = args.into_iter();
    let holds = since_holds(args.next());
    end(args.next());
    kept_or_dropped(holds, item)
}

/// `#[bench_floor::any(stable, beta)]`: channel keywords only.
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut holds = false;
    let mut args = args.into_iter();
    while let Some(tree) = args.next() {
        holds |= channel(tree);
        match args.next() {
            Some(TokenTree::Punct(comma)) if comma.as_char() == ',' => {}
            None => break,
            Some(other) => panic!("bench_floor::any: unexpected `{}`", other),
        }
    }
    kept_or_dropped(holds, item)
}

/// `#[bench_floor::attr(since(1.34), A)]` and `#[bench_floor::attr(since(1.34), const)]`.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    let mut args = args.into_iter();
    match args.next() {
        Some(TokenTree::Ident(keyword)) if keyword.to_string() == "since" => {}
        other => panic!("bench_floor::attr: expected `since`, got {:?}", other),
    }
    let holds = match args.next() {
        Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Parenthesis => {
            let mut inner = group.stream().into_iter();
            let holds = since_holds(inner.next());
            end(inner.next());
            holds
        }
        other => panic!("bench_floor::attr: expected `(`, got {:?}", other),
    };
    match args.next() {
        Some(TokenTree::Punct(comma)) if comma.as_char() == ',' => {}
        other => panic!("bench_floor::attr: expected `,`, got {:?}", other),
    }
    let rest: Vec<TokenTree> = args.collect();
    if let [TokenTree::Ident(keyword)] = &rest[..] {
        if keyword.to_string() == "const" {
            if !holds {
                return item;
            }
            return with_const(keyword.span(), item);
        }
    }
    if !holds {
        return item;
    }
    let site = Span::call_site();
    let mut inner = Vec::with_capacity(3 + rest.len());
    inner.push(TokenTree::Ident(Ident::new("all", site)));
    inner.push(TokenTree::Group(Group::new(
        Delimiter::Parenthesis,
        TokenStream::new(),
    )));
    inner.push(TokenTree::Punct(Punct::new(',', Spacing::Alone)));
    inner.extend(rest);
    let cfg_attr: TokenStream = [
        TokenTree::Ident(Ident::new("cfg_attr", site)),
        TokenTree::Group(Group::new(
            Delimiter::Parenthesis,
            inner.into_iter().collect(),
        )),
    ]
    .into_iter()
    .collect();
    let [hash, allow] = allow_prefix();
    let mut out: TokenStream = [
        hash,
        allow,
        TokenTree::Punct(Punct::new('#', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Bracket, cfg_attr)),
    ]
    .into_iter()
    .collect();
    out.extend([item]);
    out
}

/// `bench_floor::cfg!(nightly)`: one channel keyword.
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    let mut input = input.into_iter();
    let holds = channel(input.next().expect("bench_floor::cfg: no selector"));
    end(input.next());
    let value = if holds { "true" } else { "false" };
    TokenTree::Ident(Ident::new(value, Span::call_site())).into()
}

/// Whether `since(1.minor[.patch])` holds for the literal given.
fn since_holds(tree: Option<TokenTree>) -> bool {
    let text = match tree {
        Some(TokenTree::Literal(literal)) => literal.to_string(),
        other => panic!("bench_floor: expected a release number, got {:?}", other),
    };
    let mut parts = text.split('.');
    assert_eq!(parts.next(), Some("1"), "bench_floor: not a 1.x release");
    let minor: u16 = parts.next().and_then(|m| m.parse().ok()).expect("minor");
    let patch: u16 = parts.next().map_or(0, |p| p.parse().expect("patch"));
    (MINOR, PATCH) >= (minor, patch)
}

fn channel(tree: TokenTree) -> bool {
    match tree {
        TokenTree::Ident(ident) => {
            let name = ident.to_string();
            match name.as_str() {
                "stable" | "beta" | "nightly" => name == CHANNEL,
                _ => panic!("bench_floor: `{}` is not a channel", name),
            }
        }
        other => panic!("bench_floor: expected a channel, got `{}`", other),
    }
}

fn end(tree: Option<TokenTree>) {
    if let Some(tree) = tree {
        panic!("bench_floor: unexpected `{}`", tree);
    }
}

/// `#[allow(clippy::incompatible_msrv)]`, every token at the call site.
fn allow_prefix() -> [TokenTree; 2] {
    let site = Span::call_site();
    let path: TokenStream = [
        TokenTree::Ident(Ident::new("clippy", site)),
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        TokenTree::Ident(Ident::new("incompatible_msrv", site)),
    ]
    .into_iter()
    .collect();
    let allow: TokenStream = [
        TokenTree::Ident(Ident::new("allow", site)),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, path)),
    ]
    .into_iter()
    .collect();
    [
        TokenTree::Punct(Punct::new('#', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Bracket, allow)),
    ]
}

fn kept_or_dropped(holds: bool, item: TokenStream) -> TokenStream {
    if !holds {
        return TokenStream::new();
    }
    let mut out: TokenStream = allow_prefix().into_iter().collect();
    out.extend([item]);
    out
}

/// The prefix, then the item with `const` in front of the run of `async`,
/// `unsafe` and `extern "ABI"` that leads to its `fn`.
fn with_const(const_span: Span, item: TokenStream) -> TokenStream {
    let trees: Vec<TokenTree> = item.into_iter().collect();
    let mut at = None;
    let mut run_start = 0;
    let mut state = 0u8; // none, async, unsafe, extern, ABI
    for (i, tree) in trees.iter().enumerate() {
        let next = match tree {
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                if text == "fn" {
                    at = Some(if state == 0 { i } else { run_start });
                    break;
                }
                match text.as_str() {
                    "async" => 1,
                    "unsafe" => 2,
                    "extern" => 3,
                    _ => 0,
                }
            }
            TokenTree::Literal(_) if state == 3 => 4,
            _ => 0,
        };
        if next > state {
            if state == 0 {
                run_start = i;
            }
            state = next;
        } else {
            state = 0;
        }
    }
    let at = at.expect("bench_floor: no `fn` in the item");
    let [hash, allow] = allow_prefix();
    let mut out = Vec::with_capacity(trees.len() + 3);
    out.push(hash);
    out.push(allow);
    let mut trees = trees.into_iter();
    out.extend(trees.by_ref().take(at));
    out.push(TokenTree::Ident(Ident::new("const", const_span)));
    out.extend(trees);
    out.into_iter().collect()
}
