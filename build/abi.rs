//! Keeps the Rust bridge in step with `core/abi.h`. The constants that
//! `src/bridge/abi.rs` writes out and the macro functions of `src/lib.rs`
//! become compile-time checks of the C++ core (`abi_check.inc` in `OUT_DIR`,
//! which `core/lib.cpp` includes when it is there): a value, or a macro, that
//! differs from the header's stops the build and names the constant.
//!
//! The checks are written as C++ so that the compiler that reads the header
//! does the comparing; this script only copies names and numbers, plainly,
//! as bytes, because every user compiles it in every clean build (see
//! build/cxx.rs).

use crate::cxx;
use std::fs;
use std::path::Path;

pub fn write_checks(manifest: &Path, out: &Path) -> Result<(), String> {
    // Only these two: an edit elsewhere in the binding needs no new core.
    cxx::cargo("rerun-if-changed", "src/bridge/abi.rs");
    cxx::cargo("rerun-if-changed", "src/lib.rs");
    let src = manifest.join("src");
    let mirror = read(&src.join("bridge").join("abi.rs"))?;
    let lib = read(&src.join("lib.rs"))?;

    let mut code = Vec::new();
    code.extend_from_slice(
        b"// Written by the build script from src/bridge/abi.rs and src/lib.rs.\n\
          #define CORVANE_RUST_CONSTANTS(CHECK) \\\n",
    );
    let mut constants = 0;
    let mut unread = mirror.as_slice();
    while let Some(line) = next_line(&mut unread) {
        // `pub(crate) const CV_GROUP_BRACE: u32 = 1;`
        let rest = match after(line, "pub(crate) const CV_") {
            Some(rest) => rest,
            None => continue,
        };
        let (name, rest) = rest.split_at(name_length(rest));
        let value = match after(rest, ": u32 = ") {
            Some(value) if value.ends_with(";".as_bytes()) => &value[..value.len() - 1],
            _ => b"",
        };
        if name.is_empty() || value.is_empty() || !all_digits(value) {
            return Err(format!(
                "src/bridge/abi.rs: cannot read `{}`",
                cxx::text(line)
            ));
        }
        row(&mut code, b"CHECK(CV_", name, value);
        constants += 1;
    }
    if constants == 0 {
        return Err(String::from(
            "src/bridge/abi.rs has no `pub(crate) const CV_...: u32` constants",
        ));
    }

    // The functions that carry `#[proc_macro_attribute]` or `#[proc_macro]`,
    // in their order.
    code.extend_from_slice(b"\n#define CORVANE_RUST_MACROS(MACRO) \\\n");
    let mut attribute: Option<&[u8]> = None;
    let mut unread = lib.as_slice();
    while let Some(line) = next_line(&mut unread) {
        if is(line, "#[proc_macro_attribute]") {
            attribute = Some(b"true");
        } else if is(line, "#[proc_macro]") {
            attribute = Some(b"false");
        } else if let (Some(is_attribute), Some(rest)) = (attribute, after(line, "pub fn ")) {
            let mut end = 0;
            while end < rest.len() && rest[end] != b'(' {
                end += 1;
            }
            let name = trim(&rest[..end]);
            if name.is_empty() || name_length(name) != name.len() {
                return Err(format!(
                    "src/lib.rs: cannot read the macro `{}`",
                    cxx::text(line)
                ));
            }
            row(&mut code, b"MACRO(", name, is_attribute);
            attribute = None;
        }
    }
    code.push(b'\n');
    cxx::write(&out.join("abi_check.inc"), &code)
}

/// Appends one row of a list macro: `    START first, second) \`.
fn row(code: &mut Vec<u8>, start: &[u8], first: &[u8], second: &[u8]) {
    code.extend_from_slice(b"    ");
    code.extend_from_slice(start);
    code.extend_from_slice(first);
    code.extend_from_slice(b", ");
    code.extend_from_slice(second);
    code.extend_from_slice(b") \\\n");
}

fn read(path: &Path) -> Result<Vec<u8>, String> {
    match fs::read(path) {
        Ok(bytes) => Ok(bytes),
        Err(e) => Err(cxx::cannot("read", path, e)),
    }
}

/// The next line of `text`, without the blanks around it; `text` keeps the
/// lines after it.
fn next_line<'a>(text: &mut &'a [u8]) -> Option<&'a [u8]> {
    if text.is_empty() {
        return None;
    }
    let mut end = 0;
    while end < text.len() && text[end] != b'\n' {
        end += 1;
    }
    let line = &text[..end];
    *text = if end < text.len() {
        text.split_at(end + 1).1
    } else {
        &[]
    };
    Some(trim(line))
}

fn trim(text: &[u8]) -> &[u8] {
    let mut start = 0;
    let mut end = text.len();
    while start < end && cxx::is_blank(text[start]) {
        start += 1;
    }
    while end > start && cxx::is_blank(text[end - 1]) {
        end -= 1;
    }
    &text[start..end]
}

fn is(text: &[u8], expected: &str) -> bool {
    *text == *expected.as_bytes()
}

/// What follows `prefix` in `text`, when `text` starts with it.
fn after<'a>(text: &'a [u8], prefix: &str) -> Option<&'a [u8]> {
    if text.starts_with(prefix.as_bytes()) {
        Some(text.split_at(prefix.len()).1)
    } else {
        None
    }
}

/// How many bytes at the start of `text` can be part of a name.
fn name_length(text: &[u8]) -> usize {
    let mut length = 0;
    while length < text.len()
        && matches!(text[length], b'_' | b'0'..=b'9' | b'a'..=b'z' | b'A'..=b'Z')
    {
        length += 1;
    }
    length
}

fn all_digits(text: &[u8]) -> bool {
    for byte in text {
        if !cxx::is_digit(*byte) {
            return false;
        }
    }
    true
}
