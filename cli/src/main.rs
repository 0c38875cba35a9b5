//! The `corvane` command. Everything it does is C++ (the core of the corvane
//! macros, its in-process token host and the command line itself), built by
//! `build.rs` (with the crate's build/cxx.rs); this is only the program's entry.

use std::ffi::{CString, OsString};
use std::os::raw::{c_char, c_int};

extern "C" {
    fn corvane_cli_main(argc: c_int, argv: *const *const c_char) -> c_int;
}

#[cfg(unix)]
fn bytes_of(arg: OsString) -> Vec<u8> {
    use std::os::unix::ffi::OsStringExt;
    arg.into_vec()
}

#[cfg(not(unix))]
fn bytes_of(arg: OsString) -> Vec<u8> {
    arg.to_string_lossy().into_owned().into_bytes()
}

fn main() {
    // Arguments come from the operating system as C strings, so none holds
    // a NUL; one that did could not be passed on and is cut there.
    let args: Vec<CString> = std::env::args_os()
        .map(|arg| {
            let mut bytes = bytes_of(arg);
            if let Some(nul) = bytes.iter().position(|&b| b == 0) {
                bytes.truncate(nul);
            }
            CString::new(bytes).expect("no NUL is left in the argument")
        })
        .collect();
    let mut argv: Vec<*const c_char> = args.iter().map(|a| a.as_ptr()).collect();
    argv.push(std::ptr::null());
    let argc = c_int::try_from(args.len()).expect("fewer arguments than c_int holds");
    // SAFETY: `argv` holds `argc` pointers to NUL-terminated strings owned by
    // `args`, then a null pointer, and both outlive the call; the entry reads
    // them only during the call and catches every C++ exception itself.
    let status = unsafe { corvane_cli_main(argc, argv.as_ptr()) };
    std::process::exit(status);
}
