//! Builds the `corvane` command: the C++ core of the macros (`../core`), the
//! in-process token host (`../host`) and the command line (this folder),
//! compiled with `$CXX` into one static library that the Rust `main` calls.
//!
//! The building is the crate's own (../build/cxx.rs): the core compiles in
//! the output of `rustc -vV` here too, and the command itself decides
//! selectors for whatever compiler it is asked about.

#[path = "../build/cxx.rs"]
mod cxx_build;

use cxx_build::{Library, PendingRustc, Target, Unit};
use std::ffi::OsStr;
use std::path::{Path, PathBuf};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=../build/cxx.rs");
    cxx_build::main("corvane-cli", run);
}

fn run(dirs: &cxx_build::Dirs) -> Result<(), String> {
    let target = Target::from_env()?;
    let rustc = PendingRustc::start()?;

    let cli_dir = &dirs.manifest;
    let root = cli_dir
        .parent()
        .ok_or("the command's folder has no parent holding the corvane sources")?;
    let core_dir = root.join("core");
    let folders = vec![
        core_dir.clone(),
        core_dir.join("analysis"),
        root.join("host"),
        cli_dir.clone(),
    ];
    let mut sources = Vec::new();
    for dir in &folders {
        println!("cargo:rerun-if-changed={}", dir.display());
        for path in cxx_build::cpp_sources(dir)? {
            // The C++ `main` belongs to the CMake build; here Rust has it.
            if dir == cli_dir && path.file_name() == Some(OsStr::new("main.cpp")) {
                continue;
            }
            sources.push(path);
        }
    }

    let version = format!(
        "-DCORVANE_CLI_VERSION=\"{}\"",
        std::env::var("CARGO_PKG_VERSION").unwrap_or_default()
    );
    let flags = ["-std=c++20", "-O2", "-g0", "-pthread", version.as_str()];
    let obj_dir = dirs.out.join("obj");
    std::fs::create_dir_all(&obj_dir)
        .map_err(|e| format!("cannot create {}: {}", obj_dir.display(), e))?;
    // The sources of the command are many and compiled one by one, as many
    // at once as cargo allows.
    let library = Library {
        name: "corvane_cli",
        units: separate_units(&sources, &obj_dir, &folders[0]),
        flags: &flags,
        include_dirs: folders,
    };
    cxx_build::build(&target, &library, &dirs.out, cxx_build::job_count(), rustc)
}

/// Each source its own unit, its object named after its folder and stem;
/// the core's version.cpp last, as it waits for `rustc -vV`.
pub fn separate_units(sources: &[PathBuf], obj_dir: &Path, core_dir: &Path) -> Vec<Unit> {
    let version = core_dir.join("version.cpp");
    sources
        .iter()
        .filter(|source| **source != version)
        .chain(sources.iter().filter(|source| **source == version))
        .map(|source| {
            let mut name = source
                .parent()
                .and_then(Path::file_name)
                .unwrap_or_default()
                .to_owned();
            name.push("-");
            name.push(source.file_stem().unwrap_or_default());
            name.push(".o");
            Unit {
                source: source.clone(),
                object: obj_dir.join(name),
                needs_version: *source == version,
            }
        })
        .collect()
}
