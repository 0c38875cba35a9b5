//! Keep or drop Rust code by the compiler that builds it: its release channel,
//! its release number and, for a nightly, the nightly's date.
//!
//! ```toml
//! [dependencies]
//! corvane = "0.1"
//! ```
//!
//! **Building this crate needs a C++17 compiler**, and no C++ runtime
//! library: `g++` or `clang++`, or on Windows with MSVC `cl.exe` (from a
//! developer prompt or the Visual Studio installation) or `clang-cl`. The
//! build script finds it as the `cc` crate does (`CXX=clang++` chooses one);
//! the README's *Compilers* section says which are tested and where each
//! setting is read.
//! The crate has no dependencies and builds offline.
//!
//! ```
//! #[corvane::since(1.31)]
//! fn edition() -> u32 {
//!     2018
//! }
//!
//! #[corvane::before(1.31)]
//! fn edition() -> u32 {
//!     2015
//! }
//!
//! assert_eq!(edition(), 2018);
//! if corvane::cfg!(nightly) {
//!     println!("built by a nightly compiler");
//! }
//! ```
//!
//! The macros work like the language's own `cfg`, `cfg_attr` and `cfg!`, with
//! the compiler in place of the target:
//!
//! - eight attributes that keep the item they are written on when their
//!   selector holds and remove it when it does not: [`stable`], [`beta`],
//!   [`nightly`], [`since`], [`before`], [`not`], [`any`] and [`all`];
//! - [`attr`], which adds attributes to an item, or makes a function `const`,
//!   only when its selector holds;
//! - [`cfg!`], which expands to `true` or `false`;
//! - [`nested`], on an item, under which those attributes also keep or remove
//!   its fields, variants, parameters, match arms, statements, struct-literal
//!   fields, arguments and elements.
//!
//! # Selectors
//!
//! | Selector | Holds when the compiler |
//! |---|---|
//! | `stable` | is a stable release |
//! | `beta` | is a beta release |
//! | `nightly` | is a nightly, or a development build of rustc |
//! | `stable(1.34)` | is stable 1.34 or one of its patch releases; `stable(1.34.2)` is 1.34.2 only |
//! | `nightly(2025-01-01)` | is the nightly of that date |
//! | `since(1.34)` | is release 1.34.0 or newer, of any channel |
//! | `since(2025-01-01)` | is the nightly of that date or a later one, or a development build |
//! | `before(1.34)`, `before(2025-01-01)` | is not matched by the same `since` |
//! | `not(s)` | does not match `s` |
//! | `any(s, ...)` | matches at least one of the selectors (none given: never) |
//! | `all(s, ...)` | matches every one of the selectors (none given: always) |
//!
//! An attribute's name is its selector's keyword: `#[corvane::since(1.34)]`
//! is the selector `since(1.34)`, and `#[corvane::nightly]` the selector
//! `nightly`. [`cfg!`] and [`attr`] take a whole selector, keyword included.
//!
//! - A release number is written `1.minor` or `1.minor.patch`. In `since` and
//!   `before`, a missing patch is `.0`; in `stable(...)` it matches every
//!   patch release.
//! - A nightly date is written `year-month-day`, as in the toolchain names
//!   that rustup installs (`nightly-2025-01-01`). That is the day after the
//!   `commit-date` which `rustc -vV` prints.
//! - A release bound compares numbers only, so a beta or nightly of 1.86.0
//!   counts as 1.86.0. A date bound puts every stable and beta compiler
//!   before all nightlies and a development build after them.
//! - Every argument list takes one trailing comma.
//!
//! # Which compiler
//!
//! The selectors are decided against the compiler that built this crate,
//! whose `rustc -vV` is read once, when the crate is built. A procedural
//! macro is always built by the compiler that then loads it, so that is also
//! the compiler of every crate that uses the macros.
//!
//! # Where the attributes go
//!
//! On items, at any level: functions, structs, enums, traits, `impl` blocks,
//! constants, statics, type aliases, `use` declarations, `extern` blocks, inline
//! modules (`mod m { ... }`), items inside a function body, and the associated
//! items of traits and `impl` blocks.
//!
//! ```
//! struct Counter(u32);
//!
//! impl Counter {
//!     #[corvane::since(1.31)]
//!     fn step(&self) -> u32 {
//!         self.0 + 1
//!     }
//!
//!     #[corvane::before(1.31)]
//!     fn step(&self) -> u32 {
//!         self.0 + 2
//!     }
//! }
//!
//! assert_eq!(Counter(1).step(), 2);
//! ```
//!
//! ## Inside an item: `#[corvane::nested]`
//!
//! rustc runs attribute macros on items only. For a gate on a field, an enum
//! variant, a function parameter, a match arm, a statement, a struct-literal
//! field, a call or method argument, or an array or tuple element, write
//! [`nested`] on the item that holds it (a function, `impl`, trait, struct,
//! enum, union, constant, static, or a module with its body in braces).
//! Inside that item every corvane gate keeps or removes exactly the node it is
//! written on, with the node's comma: the selector attributes, written
//! `corvane::NAME` or `::corvane::NAME`, keep their node where the selector
//! holds, and [`attr`] gives its node the attributes where its selector holds.
//!
//! ```
//! #[corvane::nested]
//! #[derive(Debug, Default)]
//! pub struct Options {
//!     pub name: String,
//!     #[corvane::since(1.31)]
//!     pub path: std::path::PathBuf,
//!     #[corvane::before(1.0)] // no compiler: the field is gone
//!     pub legacy: bool,
//! }
//!
//! #[corvane::nested]
//! #[derive(Debug)]
//! pub enum Source {
//!     File(String),
//!     #[corvane::since(1.31)]
//!     Path(std::path::PathBuf),
//! }
//!
//! # let _ = Options::default().path;
//! # let _ = Source::Path(Default::default());
//! ```
//!
//! Parameters and match arms:
//!
//! ```
//! #[corvane::nested]
//! fn describe(code: u8, #[corvane::before(1.0)] verbose: bool) -> &'static str {
//!     match code {
//!         0 => "ok",
//!         #[corvane::since(1.31)]
//!         1 => "one",
//!         #[corvane::before(1.31)]
//!         1 => {
//!             "one, before 1.31"
//!         }
//!         _ => "other",
//!     }
//! }
//!
//! assert_eq!(describe(1), "one");
//! ```
//!
//! Statements of every kind: `let`, an expression statement, an `if` with its
//! `else` chain, `match`, a loop, a block, a macro call:
//!
//! ```
//! #[corvane::nested]
//! fn steps() -> Vec<&'static str> {
//!     let mut done = Vec::new();
//!     #[corvane::since(1.31)]
//!     done.push("since 1.31");
//!     #[corvane::before(1.31)]
//!     let done = vec!["old"];
//!     #[corvane::before(1.31)]
//!     if done.is_empty() {
//!         done.push("never");
//!     } else {
//!         done.push("never either");
//!     }
//!     #[corvane::since(1.31)]
//!     for step in ["a", "b"] {
//!         done.push(step);
//!     }
//!     #[corvane::before(1.31)]
//!     println!("not printed");
//!     done
//! }
//!
//! assert_eq!(steps(), ["since 1.31", "a", "b"]);
//! ```
//!
//! Struct-literal fields, arguments and elements:
//!
//! ```
//! #[derive(Debug, Default, PartialEq)]
//! struct Limits {
//!     files: u32,
//!     bytes: u64,
//! }
//!
//! fn pair(a: u32, b: u32) -> (u32, u32) {
//!     (a, b)
//! }
//!
//! #[corvane::nested]
//! fn values() -> (Limits, (u32, u32), [u32; 2], (u8, u16)) {
//!     let limits = Limits {
//!         files: 10,
//!         #[corvane::before(1.0)]
//!         bytes: 1 << 40,
//!         ..Default::default()
//!     };
//!     let args = pair(1, #[corvane::before(1.0)] 9, 2);
//!     let array = [1, #[corvane::since(1.31)] 2];
//!     let tuple = (1u8, #[corvane::before(1.0)] "gone", #[corvane::since(1.31)] 2u16);
//!     (limits, args, array, tuple)
//! }
//!
//! let (limits, args, array, tuple) = values();
//! assert_eq!(limits, Limits { files: 10, bytes: 0 });
//! assert_eq!((args, array, tuple), ((1, 2), [1, 2], (1, 2)));
//! ```
//!
//! `attr` on a node, and the gates of a renamed dependency, written with the
//! name it goes by (`cv = { package = "corvane", ... }` in `Cargo.toml`,
//! here `extern crate ... as cv`), which `nested` is then given:
//!
//! ```
//! extern crate corvane as cv;
//!
//! #[cv::nested(cv)]
//! fn total(values: &[u32]) -> u32 {
//!     #[cv::attr(since(1.31), allow(unused_mut))]
//!     let mut sum = 0;
//!     sum + values.iter().sum::<u32>()
//! }
//!
//! assert_eq!(total(&[1, 2]), 3);
//! ```
//!
//! Each node ends where rustc's parser ends it. A field, variant, parameter,
//! argument or element runs to the next comma at its level: the angle
//! brackets of a type, a closure's `|a, b|` and a turbofish `::<A, B>` do not
//! end it. A match arm runs through its body, a block body with or without
//! its comma. A statement runs to its `;`, or through its last block: an
//! `if … else if … else` chain, `match`, a loop, a labelled block, `unsafe {}`.
//! Gates on items inside (the functions of a module, the methods of an
//! `impl`) are left for rustc to expand as on any item, and [`cfg!`] works
//! as everywhere.
//!
//! The tokens inside a macro call (`vec![…]`, `quote! { … }`) or a
//! `macro_rules!` body are no Rust syntax yet, only what the macro makes of
//! them: `nested` leaves them alone, and a gate there reaches rustc as written.
//!
//! ```compile_fail
//! #[corvane::nested]
//! fn values() -> Vec<u32> {
//!     vec![1, #[corvane::since(1.31)] 2] // error: left for rustc, which refuses it
//! }
//! ```
//!
//! A gate on a node that cannot go (a generic parameter, a where-clause
//! predicate, a pattern inside a pattern, the operand of `[x; N]`) is a
//! compile error that says where gates can go, and a malformed selector is
//! the same error as on an item.
//!
//! ```compile_fail
//! #[corvane::nested]
//! fn first<#[corvane::since(1.31)] T: Copy>(values: &[T]) -> T {
//!     values[0]
//! }
//! ```
//!
//! Without `#[corvane::nested]` above it, a gate inside an item is rustc's to
//! refuse, as is any attribute macro there:
//!
//! ```compile_fail
//! struct Config {
//!     #[corvane::since(1.64)] // error: no `#[corvane::nested]` on the struct
//!     name: std::ffi::CString,
//! }
//! ```
//!
//! ```compile_fail
//! fn main() {
//!     #[corvane::since(1.64)] // error: no `#[corvane::nested]` on the function
//!     let x = 1;
//! }
//! ```
//!
//! Write `#[corvane::nested]` above `#[derive(...)]`: a derive above it sees
//! the item before its gates are decided, removed fields and all (see
//! [Attribute order](#attribute-order)).
//!
//! ## From a build script's `cfg` to corvane
//!
//! A build script that probes the compiler and prints `cargo:rustc-cfg=no_foo`
//! for those older than the release that brought `foo` becomes gates of that
//! release: `#[cfg(no_foo)]` is `#[corvane::before(1.XX)]`,
//! `#[cfg(not(no_foo))]` is `#[corvane::since(1.XX)]`,
//! `#[cfg_attr(not(no_foo), A)]` is `#[corvane::attr(since(1.XX), A)]` and
//! `cfg!(no_foo)` is `corvane::cfg!(before(1.XX))`. Put `#[corvane::nested]`
//! on each item that holds a gate inside it, and the probe goes. Say the
//! probe printed `no_track_caller` before 1.46:
//!
//! ```ignore
//! // Before: build.rs prints `cargo:rustc-cfg=no_track_caller` on old compilers.
//! pub struct Error {
//!     #[cfg(not(no_track_caller))]
//!     location: &'static std::panic::Location<'static>,
//! }
//! ```
//!
//! ```
//! #[corvane::nested]
//! pub struct Error {
//!     #[corvane::since(1.46)]
//!     location: &'static std::panic::Location<'static>,
//! }
//!
//! impl Error {
//!     #[corvane::attr(since(1.46), track_caller)]
//!     #[corvane::nested]
//!     pub fn new() -> Self {
//!         Error {
//!             #[corvane::since(1.46)]
//!             location: std::panic::Location::caller(),
//!         }
//!     }
//! }
//! # let _ = Error::new().location;
//! ```
//!
//! ## What stays outside
//!
//! A module with its body in another file (`mod m;`) and crate-level inner
//! attributes (`#![corvane::...]`, or a `#![feature(...)]` for some
//! compilers only) are beyond any attribute macro. For them, let a build
//! script tell the compiler apart and print a `cfg` for the language's own
//! `cfg` and `cfg_attr`:
//!
//! ```ignore
//! // build.rs
//! use std::{env, process::Command};
//!
//! fn main() {
//!     let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
//!     let version = Command::new(rustc).arg("-vV").output().expect("rustc -vV runs");
//!     let version = String::from_utf8_lossy(&version.stdout);
//!     // Read as `cfg(...)` names only by Cargo 1.80 and newer; older ones skip it.
//!     println!("cargo:rustc-check-cfg=cfg(nightly_compiler)");
//!     if version.lines().any(|line| line.starts_with("release:") && line.contains("nightly")) {
//!         println!("cargo:rustc-cfg=nightly_compiler");
//!     }
//! }
//!
//! // src/lib.rs
//! #![cfg_attr(nightly_compiler, feature(doc_cfg))]
//!
//! #[cfg(nightly_compiler)]
//! mod nightly_only;
//! ```
//!
//! # Attribute order
//!
//! rustc expands the attributes of an item from the top down, and an
//! attribute macro sees only the attributes below it. Write a corvane
//! attribute before `#[test]`, `#[derive(...)]` and other attribute macros:
//! written below them, it runs after they have done their work on an item it
//! may still remove or change. `#[test]` above `#[corvane::attr(..., ignore)]`
//! has registered the test before `ignore` is there, and `#[derive(Debug)]`
//! above `#[corvane::before(...)]` writes an implementation for a type that is
//! then removed.
//!
//! ```
//! #[corvane::since(1.31)]
//! #[derive(Debug, Clone, Copy)]
//! struct Point(u32, u32);
//!
//! assert_eq!(format!("{:?}", Point(1, 2).clone()), "Point(1, 2)");
//! ```
//!
//! The example of [`attr`] shows the same for `#[test]`. The wrong order:
//!
//! ```compile_fail
//! #[derive(Debug)]
//! #[corvane::before(1.31)] // removes the struct after `Debug` was derived for it
//! struct Gone;
//! ```
//!
//! # Exported `macro_rules!`
//!
//! A `#[macro_export]` macro that a corvane attribute keeps (or exports) is
//! made by a macro expansion, and rustc refuses every path to such a macro
//! from its own crate: `$crate::name!` and `crate::name!` are an error
//! (`macro_expanded_macro_exports_accessed_by_absolute_paths`, denied by
//! default). Gate what the macro expands to instead; `corvane check` warns of
//! the other way.
//!
//! ```
//! #[macro_export]
//! macro_rules! newest {
//!     () => {
//!         $crate::newest_impl()
//!     };
//! }
//!
//! #[corvane::since(1.50)]
//! #[doc(hidden)]
//! pub fn newest_impl() -> u32 {
//!     50
//! }
//!
//! #[corvane::before(1.50)]
//! #[doc(hidden)]
//! pub fn newest_impl() -> u32 {
//!     0
//! }
//!
//! fn main() {
//!     assert_eq!(newest!(), 50);
//! }
//! ```
//!
//! # Every supported compiler must read the code
//!
//! Both branches of `if corvane::cfg!(...)` are compiled by every compiler,
//! like those of `if cfg!(...)`: each must type-check on all of them, so a
//! branch cannot call what an older compiler lacks. Put such code in a gated
//! item: a removed item need not type-check.
//!
//! ```
//! // `u32::ilog2` is new in 1.67; older compilers never look inside this one.
//! #[corvane::since(1.67)]
//! fn log2(n: u32) -> u32 {
//!     n.ilog2()
//! }
//!
//! #[corvane::before(1.67)]
//! fn log2(n: u32) -> u32 {
//!     31 - n.leading_zeros()
//! }
//!
//! assert_eq!(log2(20), 4);
//! ```
//!
//! A removed item must still parse, though, on the oldest compiler the crate
//! supports (1.63 for this one), since rustc parses the item before the
//! attribute sees it. Syntax newer than that compiler, such as C-string
//! literals `c"..."` (1.77) or `&raw const` (1.82), stops the build on 1.63
//! even inside a removed item:
//!
//! ```ignore
//! #[corvane::since(1.77)]
//! const GREETING: &std::ffi::CStr = c"hello"; // a parse error on 1.63
//! ```
//!
//! Put such code in a module of its own file, behind a `cfg` that a build
//! script prints (as under [What stays outside](#what-stays-outside)):
//! a compiler does not read the file of a module that `cfg` removes.
//!
//! # Early nightlies
//!
//! A nightly carries the number of the release it leads to, so `since(1.80)`
//! holds on every nightly of the 1.80 cycle, including those from before a
//! 1.80 API landed. For "stable or beta 1.80, or a nightly from the date the
//! API landed on", combine the release bound for the other channels with a
//! date bound for nightlies (which a date bound puts after every stable and
//! beta release, with development builds after them all):
//!
//! ```
//! // Say the API landed in the nightly of 2024-05-20, during the 1.80 cycle.
//! let has_api = corvane::cfg!(any(all(since(1.80), not(nightly)), since(2024-05-20)));
//! if corvane::cfg!(stable) {
//!     assert_eq!(has_api, corvane::cfg!(since(1.80)));
//! }
//! ```
//!
//! The same selector works in the attributes:
//! `#[corvane::any(all(since(1.80), not(nightly)), since(2024-05-20))]`.
//!
//! # Output
//!
//! A kept item gets `#[allow(clippy::incompatible_msrv)]` in front: code kept
//! for newer compilers may use what the crate's declared minimum Rust version
//! lacks, which is the point of the selector. A removed item leaves nothing
//! behind. A malformed selector is a compile error on the offending tokens,
//! and the item is removed:
//!
//! ```compile_fail
//! #[corvane::since(1.34.x)] // error: expected rustc release number, like 1.31
//! fn f() {}
//! ```
//!
//! Under [`nested`], a kept node is left as written without its gate, and
//! gets no `allow`: rustc takes no attribute on an argument or an element.
//! Where clippy's `incompatible_msrv` speaks of code a gate kept, allow it
//! on the item. A malformed gate is a compile error on the gate, and its
//! node stays.
//!
//! The logic of the macros is C++, compiled when the crate is built; this
//! crate binds it to the compiler's procedural-macro interface.

#![deny(unsafe_op_in_unsafe_fn)]
// A path dependency is built with its user's lints, and `proc_macro` is in
// the prelude of a procedural-macro crate on every compiler corvane
// supports: an `extern crate` for it would stop `-D unused-extern-crates`.
#![deny(unused_extern_crates)]

mod bridge;

use bridge::abi;
use proc_macro::TokenStream;

/// Keeps the item on a stable compiler, or on one stable release.
///
/// `#[corvane::stable]` holds on every stable release; `#[corvane::stable(1.34)]`
/// on stable 1.34.0, 1.34.1 and so on; `#[corvane::stable(1.34.2)]` on
/// 1.34.2 only. Betas, nightlies and development builds never match.
///
/// ```
/// #[corvane::stable]
/// fn channel() -> &'static str {
///     "stable"
/// }
///
/// #[corvane::not(stable)]
/// fn channel() -> &'static str {
///     "beta, nightly or dev"
/// }
///
/// println!("built by a {} compiler", channel());
///
/// // Every compiler this crate supports is newer than 1.34.
/// #[corvane::stable(1.34)]
/// const RELEASE: &str = "1.34";
///
/// #[corvane::not(stable(1.34))]
/// const RELEASE: &str = "not 1.34";
///
/// assert_eq!(RELEASE, "not 1.34");
/// ```
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_STABLE, args, Some(item))
}

/// Keeps the item on a beta compiler.
///
/// ```
/// #[corvane::beta]
/// const TRY_IT: &str = "before it becomes stable";
///
/// #[corvane::not(beta)]
/// const TRY_IT: &str = "once it is in a beta";
///
/// println!("{}", TRY_IT);
/// assert_eq!(TRY_IT == "before it becomes stable", corvane::cfg!(beta));
/// ```
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_BETA, args, Some(item))
}

/// Keeps the item on a nightly compiler, or on the nightly of one date.
///
/// `#[corvane::nightly]` holds on every nightly and on development builds of
/// rustc. `#[corvane::nightly(2025-01-01)]` holds on the nightly of that date
/// only, the date of its toolchain name (`nightly-2025-01-01`).
///
/// ```
/// #[corvane::nightly]
/// fn unstable_features() -> bool {
///     true
/// }
///
/// #[corvane::not(nightly)]
/// fn unstable_features() -> bool {
///     false
/// }
///
/// assert_eq!(unstable_features(), corvane::cfg!(nightly));
///
/// #[corvane::nightly(2025-01-01)]
/// fn known_regression() {}
///
/// // Only a nightly has a date.
/// assert!(!corvane::cfg!(all(nightly(2025-01-01), any(stable, beta))));
/// ```
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_NIGHTLY, args, Some(item))
}

/// Keeps the item from a release, or from a nightly date, on.
///
/// `#[corvane::since(1.34)]` holds on release 1.34.0 and every newer one, of
/// any channel: a beta or nightly of 1.34.0 counts as 1.34.0.
/// `#[corvane::since(2025-01-01)]` holds on the nightly of that date and
/// later ones, and on development builds; stable and beta compilers come
/// before every nightly date.
///
/// ```
/// #[corvane::since(1.31)]
/// fn kept() -> &'static str {
///     "every compiler this crate supports is 1.31 or newer"
/// }
///
/// assert!(!kept().is_empty());
/// assert!(corvane::cfg!(since(1.34.2)));
///
/// #[corvane::since(2025-01-01)]
/// fn recent_nightly() -> bool {
///     true
/// }
///
/// #[corvane::before(2025-01-01)]
/// fn recent_nightly() -> bool {
///     false
/// }
///
/// if recent_nightly() {
///     // No stable or beta release is after a nightly date.
///     assert!(corvane::cfg!(nightly));
/// }
/// ```
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_SINCE, args, Some(item))
}

/// Keeps the item before a release, or before a nightly date.
///
/// `#[corvane::before(b)]` holds exactly when `#[corvane::since(b)]` does not.
///
/// ```
/// #[corvane::before(1.31)]
/// fn dropped() -> u32 {
///     2015
/// }
///
/// #[corvane::since(1.31)]
/// fn dropped() -> u32 {
///     2018
/// }
///
/// assert_eq!(dropped(), 2018);
/// assert_eq!(corvane::cfg!(before(2025-01-01)), !corvane::cfg!(since(2025-01-01)));
/// ```
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_BEFORE, args, Some(item))
}

/// Keeps the item when its selector does not hold.
///
/// ```
/// #[corvane::not(nightly)]
/// fn stable_path() -> bool {
///     true
/// }
///
/// #[corvane::nightly]
/// fn stable_path() -> bool {
///     false
/// }
///
/// assert_eq!(stable_path(), !corvane::cfg!(nightly));
/// assert!(corvane::cfg!(not(before(1.31))));
/// ```
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_NOT, args, Some(item))
}

/// Keeps the item when at least one of its selectors holds.
///
/// ```
/// #[corvane::any(stable, beta)]
/// const RELEASED: bool = true;
///
/// #[corvane::nightly]
/// const RELEASED: bool = false;
///
/// assert_eq!(RELEASED, !corvane::cfg!(nightly));
/// assert!(corvane::cfg!(any(before(1.31), since(1.31))));
/// assert!(!corvane::cfg!(any()));
/// ```
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_ANY, args, Some(item))
}

/// Keeps the item when all of its selectors hold.
///
/// ```
/// #[corvane::all(since(1.31), before(1.34))]
/// fn between() {}
///
/// // Nothing from 1.31 up to 1.34 can build this crate, so `between` is gone.
/// #[corvane::any(before(1.31), since(1.34))]
/// fn between() {}
///
/// between();
/// assert!(corvane::cfg!(all()));
/// ```
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_ALL, args, Some(item))
}

/// Adds attributes to the item, or makes a function `const`, when a selector
/// holds; otherwise leaves the item as it is.
///
/// The arguments are a selector, a comma and one or more attributes:
/// `#[corvane::attr(since(1.33), repr(packed(2)))]` is
/// `#[cfg_attr(all(), repr(packed(2)))]` when the selector holds.
///
/// ```
/// #[corvane::attr(since(1.31), derive(Debug, Clone, PartialEq))]
/// struct Point(i32, i32);
///
/// assert_eq!(format!("{:?}", Point(1, 2).clone()), "Point(1, 2)");
///
/// // Not on any compiler this crate supports: the struct stays unpacked.
/// #[corvane::attr(before(1.31), repr(packed))]
/// struct Header(u8, u32);
///
/// assert_eq!(std::mem::size_of::<Header>(), 8);
/// ```
///
/// The word `const` instead of attributes puts `const` into the function's
/// signature, in front of `async`, `unsafe` and `extern`:
///
/// ```
/// #[corvane::attr(since(1.31), const)]
/// pub unsafe fn square(x: u32) -> u32 {
///     x * x
/// }
///
/// const NINE: u32 = unsafe { square(3) };
/// assert_eq!(NINE, 9);
/// ```
///
/// A test that should not run on stable or beta compilers:
///
/// ```
/// #[corvane::attr(not(nightly), ignore)]
/// #[test]
/// fn needs_nightly() {}
/// # fn main() {}
/// ```
// The `#[test]` in the example shows where the attribute goes; it is not
// meant to run inside the doc test.
#[allow(clippy::test_attr_in_doctest)]
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_ATTR, args, Some(item))
}

/// `true` when the selector holds, `false` otherwise.
///
/// The expansion is the plain literal, usable wherever a `bool` is: in an
/// `if`, in a constant, in a const generic argument.
///
/// ```
/// if corvane::cfg!(any(stable, beta)) {
///     println!("a released compiler");
/// } else {
///     println!("a nightly or development compiler");
/// }
///
/// const MODERN: bool = corvane::cfg!(since(1.31));
/// assert!(MODERN);
/// assert!(!corvane::cfg!(all(stable, nightly)));
/// ```
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    bridge::cfg(input)
}

/// Lets the corvane attributes inside the item keep or remove what they are
/// written on: a field, a variant, a parameter, a match arm, a statement, a
/// struct-literal field, an argument or an element, with its comma.
///
/// It takes no arguments, or the name of a renamed dependency
/// (`#[cv::nested(cv)]`), with which the gates inside are then written. The
/// crate documentation's section [Inside an item](crate#inside-an-item-corvanenested)
/// shows each place, and what stays outside.
///
/// ```
/// #[corvane::nested]
/// fn parts() -> Vec<&'static str> {
///     let mut parts = vec!["always"];
///     #[corvane::since(1.31)]
///     parts.push("since 1.31");
///     #[corvane::before(1.31)]
///     parts.push("before 1.31");
///     parts
/// }
///
/// assert_eq!(parts(), ["always", "since 1.31"]);
/// ```
#[proc_macro_attribute]
pub fn nested(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(abi::CV_MACRO_NESTED, args, Some(item))
}
