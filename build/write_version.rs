//! Writes what a Rust compiler prints for `rustc -vV` into
//! `OUT_DIR/rustc_version.inc`, as the C++ string literal that
//! core/version.cpp includes, for the builds that cargo does not drive
//! (CMake). It is the crate's build script's own writer (build/cxx.rs), so
//! that the text is written, checked and escaped in one place:
//!
//!     rustc --edition 2021 build/write_version.rs -o write_version
//!     write_version RUSTC OUT_DIR

#[allow(dead_code)]
#[path = "cxx.rs"]
mod cxx;

use std::path::Path;

fn main() {
    let mut args = std::env::args_os().skip(1);
    let (rustc, out) = match (args.next(), args.next(), args.next()) {
        (Some(rustc), Some(out), None) => (rustc, out),
        _ => fail("usage: write_version RUSTC OUT_DIR"),
    };
    let mut rustc = match cxx::Rustc::start_with(rustc, None) {
        Ok(rustc) => rustc,
        Err(message) => fail(&message),
    };
    if let Err(message) = rustc.read(Path::new(&out)) {
        fail(&message);
    }
    // With `rustc` still held: its command is kept to the end, as the build
    // script keeps its own (build/running.rs, `Kept`).
    std::process::exit(0);
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    std::process::exit(1);
}
