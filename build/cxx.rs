//! Compiling C++ sources into a static library from a build script, for the
//! crate's own build script (build/main.rs) and for the command line's
//! `cli/build.rs`, which takes it in with `#[path = ...] mod cxx;`.
//!
//! Both libraries compile in the version of the Rust compiler that builds
//! them: the output of `rustc -vV` is handed to the C++ side as one string
//! literal, and the core parses it at compile time, so one parser of release
//! text serves every build. Only the standard library is used, because the
//! crates have no dependencies of any kind.
//!
//! Every user of corvane compiles this file and runs it in each clean build.
//! Running it costs little: `rustc -vV` and a fixed, small number of compiler
//! runs. Compiling it is what the code is written for (ARCHITECTURE.md,
//! "Compile cost", says why): the text is handled as bytes in plain loops,
//! errors are matched rather than mapped, and each facility is used in one
//! way only.

/// `?` for a `Result` whose error is the message: the operator is two calls
/// in the script's unoptimised build (`Try::branch`, `from_residual`), each
/// compiled anew for every type it meets, where a `match` is none.
macro_rules! attempt {
    ($result:expr) => {
        match $result {
            Ok(value) => value,
            Err(message) => return Err(message),
        }
    };
}

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::io;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

#[path = "arguments.rs"]
mod arguments;
#[path = "environment.rs"]
mod environment;
#[path = "object.rs"]
mod object;
#[path = "running.rs"]
mod running;
#[path = "tool.rs"]
mod tool;
#[path = "version.rs"]
mod version;
#[cfg(any(windows, test))]
#[path = "vswhere.rs"]
pub mod vswhere;

pub use self::arguments::*;
pub use self::environment::*;
pub use self::object::*;
pub use self::running::*;
pub use self::tool::*;
pub use self::version::*;

/// The message of a failed operation on a file or folder.
pub fn cannot(verb: &str, path: &Path, e: io::Error) -> String {
    let why = error_text(e);
    cannot_because(verb, path, &why)
}

/// `cannot` with the error's text taken already (`error_text`).
pub fn cannot_because(verb: &str, path: &Path, why: &str) -> String {
    concat(&["cannot ", verb, " ", &lossy(path.as_os_str()), ": ", why])
}

/// The message of a failed operation on a program run, with the error's
/// text (`error_text`).
fn cannot_do(verb: &str, shown: &str, why: &str) -> String {
    concat(&["cannot ", verb, " `", shown, "`: ", why])
}

/// The text of an I/O error, which is then let go undropped: the drop of an
/// `io::Error` is std's decoding of its packed form, some 600 lines of IR
/// compiled into the script, and every error here ends the build. The
/// errors std gives it are an OS error code or a static message, which hold
/// no memory to leave behind. Every `io::Error` goes here or to `let_go`
/// first, before any call that could unwind while it is held (even the
/// `&PathBuf` to `&Path` of an argument is a call), as such a call's
/// cleanup would drop it.
pub fn error_text(e: io::Error) -> String {
    let e = ManuallyDrop::new(e);
    // Formatted by itself: as a `dyn Display` (`displayed`), its vtable
    // would name its drop.
    format!("{}", *e)
}

/// An I/O error that only says no, let go as `error_text` lets them go.
pub fn let_go(e: io::Error) {
    let _undropped = ManuallyDrop::new(e);
}

/// What `Display` writes for a value that only it can show (an exit status,
/// a count): one `format!` for them all, as each is the formatting
/// machinery's code compiled in again. (An `io::Error` has its own,
/// `error_text`.)
pub fn displayed(value: &dyn std::fmt::Display) -> String {
    format!("{}", value)
}

/// The text of a program's argument or a path, for messages.
pub fn lossy(text: &OsStr) -> String {
    text.to_string_lossy().into_owned()
}

/// The parts as one text: messages and names made of pieces, in one call
/// rather than a `format!` each or a call for every piece.
pub fn concat(parts: &[&str]) -> String {
    let mut text = String::new();
    let mut at = 0;
    while at < parts.len() {
        text.push_str(parts[at]);
        at += 1;
    }
    text
}

/// An ASCII digit; `u8::is_ascii_digit` is a codegen unit more.
#[allow(clippy::manual_is_ascii_check)]
pub fn is_digit(byte: u8) -> bool {
    matches!(byte, b'0'..=b'9')
}

/// The bytes of a program's name or argument that is UTF-8, else none: what
/// the script looks for in them is ASCII, and a borrow has no drop, where a
/// lossy copy is one more owned value at every call after it.
pub fn utf8_bytes(text: &OsStr) -> &[u8] {
    match text.to_str() {
        Some(text) => text.as_bytes(),
        None => &[],
    }
}

/// Bytes as text, for messages.
pub fn text(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// Whether `a` and `b` are the same text: the one comparison of text here,
/// as every kind of `==` is code of its own.
pub fn same(a: &str, b: &str) -> bool {
    same_bytes(a.as_bytes(), b.as_bytes())
}

pub fn same_bytes(a: &[u8], b: &[u8]) -> bool {
    *a == *b
}

/// Whether `text` holds `part`.
pub fn holds(text: &str, part: &str) -> bool {
    holds_bytes(text.as_bytes(), part.as_bytes())
}

pub fn holds_bytes(text: &[u8], part: &[u8]) -> bool {
    let mut start = 0;
    while start + part.len() <= text.len() {
        if text.split_at(start).1.starts_with(part) {
            return true;
        }
        start += 1;
    }
    false
}

pub fn write(path: &Path, contents: &[u8]) -> Result<(), String> {
    match fs::write(path, contents) {
        Ok(()) => Ok(()),
        Err(e) => Err(cannot("write", path, e)),
    }
}

/// The C++ sources (`*.cpp`) of a folder, sorted so that every build does the
/// same work in the same order.
pub fn cpp_sources(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let mut entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => return Err(cannot("read", dir, e)),
    };
    let mut sources: Vec<PathBuf> = Vec::new();
    // `next` by hand: a `for` loop is a generic `into_iter` more.
    #[allow(clippy::while_let_on_iterator)]
    while let Some(entry) = entries.next() {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(e) => return Err(cannot("read", dir, e)),
        };
        let is_cpp = match path.extension() {
            Some(extension) => extension == "cpp",
            None => false,
        };
        if is_cpp && path.is_file() {
            let sorted: &[PathBuf] = &sources;
            let mut at = sorted.len();
            while at > 0 && sorted[at - 1] > path {
                at -= 1;
            }
            sources.insert(at, path);
        }
    }
    if sources.is_empty() {
        return Err(concat(&[
            "no C++ sources (*.cpp) in ",
            &lossy(dir.as_os_str()),
        ]));
    }
    Ok(sources)
}
