//! Keeps the Rust bridge in step with `core/abi.h`. The constants that
//! `src/bridge/abi.rs` writes out and the macro functions of `src/lib.rs`
//! become compile-time checks of the C++ core (`abi_check.inc` in `OUT_DIR`,
//! which `core/lib.cpp` includes when it is there): a value, or a macro, that
//! differs from the header's stops the build and names the constant.
//!
//! The checks are written as C++ so that the compiler that reads the header
//! does the comparing; this script only copies names and numbers, plainly,
//! because every user compiles it in every clean build.

use std::fs;
use std::path::Path;

pub fn write_checks(manifest: &Path, out: &Path) -> Result<(), String> {
    // Only these two: an edit elsewhere in the binding needs no new core.
    println!("cargo:rerun-if-changed=src/bridge/abi.rs");
    println!("cargo:rerun-if-changed=src/lib.rs");
    let mirror = read(&manifest.join("src").join("bridge").join("abi.rs"))?;
    let lib = read(&manifest.join("src").join("lib.rs"))?;

    let mut code = String::from(
        "// Written by the build script from src/bridge/abi.rs and src/lib.rs.\n\
         #define CORVANE_RUST_CONSTANTS(CHECK) \\\n",
    );
    let mut constants = 0;
    for line in mirror.lines() {
        // `pub(crate) const CV_GROUP_BRACE: u32 = 1;`
        let rest = match line.trim().strip_prefix("pub(crate) const CV_") {
            Some(rest) => rest,
            None => continue,
        };
        let (name, value) = match rest
            .strip_suffix(';')
            .and_then(|r| r.split_once(": u32 = "))
        {
            Some(pair) => pair,
            None => return Err(format!("src/bridge/abi.rs: cannot read `{}`", line.trim())),
        };
        if !is_name(name) || value.is_empty() || !value.bytes().all(|b| b.is_ascii_digit()) {
            return Err(format!("src/bridge/abi.rs: cannot read `{}`", line.trim()));
        }
        code.push_str("    CHECK(CV_");
        code.push_str(name);
        code.push_str(", ");
        code.push_str(value);
        code.push_str(") \\\n");
        constants += 1;
    }
    if constants == 0 {
        return Err(
            "src/bridge/abi.rs has no `pub(crate) const CV_...: u32` constants".to_string(),
        );
    }

    // The functions that carry `#[proc_macro_attribute]` or `#[proc_macro]`,
    // in their order.
    code.push_str("\n#define CORVANE_RUST_MACROS(MACRO) \\\n");
    let mut attribute = None;
    for line in lib.lines() {
        let line = line.trim();
        if line == "#[proc_macro_attribute]" {
            attribute = Some("true");
        } else if line == "#[proc_macro]" {
            attribute = Some("false");
        } else if let (Some(is_attribute), Some(rest)) = (attribute, line.strip_prefix("pub fn ")) {
            let name = rest.split('(').next().unwrap_or("").trim();
            if !is_name(name) {
                return Err(format!("src/lib.rs: cannot read the macro `{}`", line));
            }
            code.push_str("    MACRO(");
            code.push_str(name);
            code.push_str(", ");
            code.push_str(is_attribute);
            code.push_str(") \\\n");
            attribute = None;
        }
    }
    code.push('\n');
    let path = out.join("abi_check.inc");
    fs::write(&path, code).map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

fn read(path: &Path) -> Result<String, String> {
    fs::read_to_string(path).map_err(|e| format!("cannot read {}: {}", path.display(), e))
}

fn is_name(text: &str) -> bool {
    !text.is_empty() && text.bytes().all(|b| b == b'_' || b.is_ascii_alphanumeric())
}
