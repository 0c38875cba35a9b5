//! Builds the `corvane` command: the C++ core of the macros (`core/`), the
//! in-process token host (`host/`) and the command line (this folder),
//! compiled with `$CXX` into one static library that the Rust `main` calls.
//!
//! The building is the crate's own (build/cxx.rs): the core compiles in the
//! output of `rustc -vV` here too, and the command itself decides selectors
//! for whatever compiler it is asked about.
//!
//! `core`, `host` and `build` are links to the repository's folders, so that
//! the package cargo makes of this folder carries every source it compiles
//! (cargo packages what a link leads to) and builds wherever it is unpacked.

#[path = "build/cxx.rs"]
mod cxx;

use cxx::Unit;
use std::path::{Path, PathBuf};

fn main() {
    cxx::cargo("rerun-if-changed", "build.rs");
    cxx::cargo("rerun-if-changed", "build/cxx.rs");
    cxx::cargo("rerun-if-changed", "build/toolchain.rs");
    cxx::main("corvane-cli", run);
}

fn run(dirs: &cxx::Dirs) -> Result<(), String> {
    let target = cxx::Target::from_env()?;
    let rustc = cxx::Rustc::start()?;

    let cli_dir = &dirs.manifest;
    let core_dir = cli_dir.join("core");
    let folders = vec![
        core_dir.clone(),
        core_dir.join("analysis"),
        cli_dir.join("host"),
        cli_dir.clone(),
    ];
    let obj_dir = dirs.out.join("obj");
    std::fs::create_dir_all(&obj_dir).map_err(|e| cxx::cannot("create", &obj_dir, e))?;
    // The sources of the command are many: each is a unit of its own, its
    // object named after its folder and stem, and the core's version.cpp
    // comes last, as it waits for `rustc -vV`.
    let version_source = core_dir.join("version.cpp");
    let mut units = Vec::new();
    let mut version_unit = None;
    for dir in &folders {
        if dir == cli_dir {
            watch_sources(cli_dir)?;
        } else {
            cxx::cargo("rerun-if-changed", &dir.to_string_lossy());
        }
        for source in cxx::cpp_sources(dir)? {
            // The C++ `main` belongs to the CMake build; here Rust has it.
            if dir == cli_dir && source.file_name() == Some("main.cpp".as_ref()) {
                continue;
            }
            let unit = Unit {
                object: obj_dir.join(object_name(&source)),
                needs_version: source == version_source,
                source,
            };
            if unit.needs_version {
                version_unit = Some(unit);
            } else {
                units.push(unit);
            }
        }
    }
    units.extend(version_unit);

    let version = format!(
        "-DCORVANE_CLI_VERSION=\"{}\"",
        std::env::var("CARGO_PKG_VERSION").unwrap_or_default()
    );
    let gnu = ["-O2", "-g0", "-pthread", version.as_str()];
    let cl_version = version.replacen("-D", "/D", 1);
    let cl = ["/O2", "/EHsc", cl_version.as_str()];
    let flags = cxx::Flags {
        level: "c++20",
        gnu: &gnu,
        cl: &cl,
        cxx_runtime: true,
    };
    let jobs = cxx::job_count();
    let mut build = cxx::Build::new(target, &flags, &folders, &dirs.out, jobs, rustc)?;
    for unit in units {
        build.start(unit)?;
    }
    build.link("corvane_cli")
}

/// `folder-stem.o`: sources of two folders may share a stem.
fn object_name(source: &std::path::Path) -> PathBuf {
    let mut name = source
        .parent()
        .and_then(|parent| parent.file_name())
        .unwrap_or_default()
        .to_owned();
    name.push("-");
    name.push(source.file_stem().unwrap_or_default());
    name.push(".o");
    PathBuf::from(name)
}

/// The command's own folder holds its `target/` when it is built from there,
/// which changes in every build, so its C++ files are watched one by one
/// rather than the folder. A new source needs a change to an existing one
/// to be called, and that change reruns this script, which then finds it.
fn watch_sources(dir: &Path) -> Result<(), String> {
    let entries = std::fs::read_dir(dir).map_err(|e| cxx::cannot("read", dir, e))?;
    for entry in entries {
        let path = entry.map_err(|e| cxx::cannot("read", dir, e))?.path();
        let extension = path.extension().and_then(|e| e.to_str());
        if extension == Some("cpp") || extension == Some("hpp") {
            cxx::cargo("rerun-if-changed", &path.to_string_lossy());
        }
    }
    Ok(())
}
