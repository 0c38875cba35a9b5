//! The `corvane` command. Everything it does is C++ (the core of the corvane
//! macros, its in-process token host and the command line itself), built by
//! `build.rs` (with the crate's build/cxx.rs); this is only the program's entry.
//!
//! The entry is C's `main`, not Rust's: Rust's start-up would put
//! `/dev/null` in place of a closed standard output, where every write
//! succeeds, and the command must report output it could not write. The
//! C++ side takes care of closed descriptors itself.

#![no_main]

use std::os::raw::{c_char, c_int};

extern "C" {
    fn corvane_cli_main(argc: c_int, argv: *const *const c_char) -> c_int;
}

#[no_mangle]
extern "C" fn main(argc: c_int, argv: *const *const c_char) -> c_int {
    // SAFETY: `argc` and `argv` are the program's arguments as the C runtime
    // hands them to `main`: `argc` NUL-terminated strings and a null
    // pointer, alive for the whole run. The entry catches every C++
    // exception itself.
    unsafe { corvane_cli_main(argc, argv) }
}
