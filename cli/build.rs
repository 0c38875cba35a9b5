//! Builds the `corvane` command: the C++ core of the macros (`../core`), the
//! in-process token host (`../host`) and the command line (this folder),
//! compiled with `$CXX` into one static library that the Rust `main` calls.
//!
//! The building is the crate's own (../build/cxx.rs): the core compiles in
//! the output of `rustc -vV` here too, and the command itself decides
//! selectors for whatever compiler it is asked about.

#[path = "../build/cxx.rs"]
mod cxx_build;

use std::ffi::{OsStr, OsString};
use std::path::Path;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../build/cxx.rs");
    cxx_build::main("corvane-cli", run);
}

fn run(dirs: &cxx_build::Dirs) -> Result<(), String> {
    let cli_dir = &dirs.manifest;
    let root = cli_dir
        .parent()
        .ok_or("the command's folder has no parent holding the corvane sources")?;
    let src_dir = root.join("core");
    let folders = vec![
        src_dir.clone(),
        src_dir.join("analysis"),
        root.join("host"),
        cli_dir.clone(),
    ];

    let is_code = |path: &Path| {
        cxx_build::has_extension(path, "cpp") || cxx_build::has_extension(path, "hpp")
    };
    let mut sources = Vec::new();
    for dir in &folders {
        println!("cargo:rerun-if-changed={}", dir.display());
        for path in cxx_build::cpp_sources(dir, is_code)? {
            // The C++ `main` belongs to the CMake build; here Rust has it.
            if dir == cli_dir && path.file_name() == Some(OsStr::new("main.cpp")) {
                continue;
            }
            sources.push(path);
        }
    }
    if sources.is_empty() {
        return Err(format!("no C++ sources in {}", root.display()));
    }

    let mut flags: Vec<OsString> = ["-std=c++20", "-O2", "-g0", "-pthread"]
        .map(OsString::from)
        .to_vec();
    flags.push(OsString::from(format!(
        "-DCORVANE_CLI_VERSION=\"{}\"",
        std::env::var("CARGO_PKG_VERSION").unwrap_or_default()
    )));
    let library = cxx_build::Library {
        name: "corvane_cli",
        core_dir: &src_dir,
        sources,
        flags,
        include_dirs: folders,
        rustc_env: None,
        unity: false,
    };
    cxx_build::build(&library, &dirs.out)
}
