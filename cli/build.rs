//! Builds the `corvane` command: the C++ core of the macros (`core/`), the
//! in-process token host (`host/`) and the command line (this folder),
//! compiled with `$CXX` into one static library that the Rust `main` calls.
//!
//! The building is the crate's own (build/cxx.rs): the core compiles in the
//! output of `rustc -vV` here too, and the command itself decides selectors
//! for whatever compiler it is asked about.
//!
//! The command's sources are in one folder per wing (ARCHITECTURE.md).
//! `core`, `host` and `build` are links to the repository's folders, so that
//! the package cargo makes of this folder carries every source it compiles
//! (cargo packages what a link leads to) and builds wherever it is unpacked.

#[path = "build/cxx.rs"]
mod cxx;

use cxx::Unit;
use std::path::{Path, PathBuf};

fn main() {
    cxx::cargo("rerun-if-changed", "build.rs");
    cxx::cargo("rerun-if-changed", "build");
    cxx::main("corvane-cli", run);
}

fn run(dirs: &cxx::Dirs) -> Result<cxx::Kept, String> {
    let rustc = cxx::Rustc::start()?;

    let cli_dir = &dirs.manifest;
    let core_dir = cli_dir.join("core");
    let host_dir = cli_dir.join("host");
    let mut folders = vec![core_dir.clone(), host_dir.clone()];
    folders.extend(wings(cli_dir)?);
    // Headers are named by their names in the core and the host, and by
    // their wing in the command (`uses/finder.hpp`).
    let include_dirs = vec![core_dir.clone(), host_dir, cli_dir.clone()];
    let obj_dir = dirs.out.join("obj");
    std::fs::create_dir_all(&obj_dir).map_err(|e| cxx::cannot("create", &obj_dir, e))?;
    // The sources of the command are many: each is a unit of its own, its
    // object named after its folder and stem, and the core's version.cpp
    // comes last, as it waits for `rustc -vV`.
    let version_source = core_dir.join("version.cpp");
    let mut units = Vec::new();
    let mut version_unit = None;
    for dir in &folders {
        cxx::cargo("rerun-if-changed", &dir.to_string_lossy());
        for source in cxx::cpp_sources(dir)? {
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
    // Position-independent after the user's flags: rustc links the command
    // as a position-independent executable, whatever the compiler's default
    // (Debian's clang++-13, `g++ -fno-pie`).
    let flags = cxx::Flags {
        level: "c++20",
        gnu: &gnu,
        cl: &cl,
        gnu_last: &["-fPIC"],
        cl_last: &[],
        level_error: None,
    };
    let jobs = cxx::job_count();
    let target = cxx::Target::from_env();
    let stdlib_names = target.var_names("CXXSTDLIB");
    let mut build = cxx::Build::new(target, &flags, &include_dirs, &dirs.out, jobs, rustc)?;
    let runtime = cxx_runtime(&stdlib_names, &build);
    for unit in units {
        build.start(unit)?;
    }
    let kept = build.link("corvane_cli")?;
    if let Some(runtime) = runtime {
        cxx::cargo("rustc-link-lib", &runtime);
    }
    Ok(kept)
}

/// The C++ runtime library the command links, as the `cc` crate decides
/// it: the most specific `CXXSTDLIB` that is set (empty for none); else the
/// library the compiler was told to use (`-stdlib=libc++`, the last such
/// flag of `CXX` and `CXXFLAGS`); else the target's own: none for MSVC,
/// whose runtime the compiler names in the objects, LLVM's libc++ on
/// Apple's systems and the BSDs, its shared build on Android, GNU libstdc++
/// elsewhere.
fn cxx_runtime(stdlib_names: &[String], build: &cxx::Build) -> Option<String> {
    let mut chosen = None;
    for name in stdlib_names {
        if let Some(value) = std::env::var_os(name) {
            chosen = Some(value.to_string_lossy().into_owned());
        }
    }
    if let Some(chosen) = chosen {
        return if chosen.is_empty() {
            None
        } else {
            Some(chosen)
        };
    }
    // What the user gave the compiler: the arguments of `CXX` after its
    // program, then the flags of `CXXFLAGS`.
    let (cxx_args, user) = (&build.cxx.args, &build.args[build.user.0..build.user.1]);
    let mut asked = None;
    for arg in cxx_args.iter().chain(user) {
        let arg = arg.to_string_lossy();
        if let Some(library) = arg.strip_prefix("-stdlib=") {
            asked = Some(library.to_string());
        }
    }
    match asked.as_deref() {
        Some("libc++") => return Some("c++".to_string()),
        Some("libstdc++") => return Some("stdc++".to_string()),
        _ => {}
    }
    let var = |name: &str| std::env::var(name).unwrap_or_default();
    let os = var("CARGO_CFG_TARGET_OS");
    if var("CARGO_CFG_TARGET_ENV") == "msvc" {
        None
    } else if var("CARGO_CFG_TARGET_VENDOR") == "apple" || os == "freebsd" || os == "openbsd" {
        Some("c++".to_string())
    } else if os == "android" {
        Some("c++_shared".to_string())
    } else {
        Some("stdc++".to_string())
    }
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

/// The command's wings: its folders of C++ sources, one per layer
/// (ARCHITECTURE.md lists them), in the order of their names. The core, the
/// host and the crate's build code (links here, folders in the package), the
/// tests, the Rust `main` and a `target/` of cargo's are not among them. The
/// command's own folder is not watched: it holds that `target/`, which
/// changes in every build. A new wing needs a change to an existing source
/// to be found, and that change reruns this script, which then finds it.
fn wings(dir: &Path) -> Result<Vec<PathBuf>, String> {
    const NOT_WINGS: [&str; 6] = ["core", "host", "build", "tests", "src", "target"];
    let entries = std::fs::read_dir(dir).map_err(|e| cxx::cannot("read", dir, e))?;
    let mut wings = Vec::new();
    for entry in entries {
        let path = entry.map_err(|e| cxx::cannot("read", dir, e))?.path();
        let name = path.file_name().unwrap_or_default().to_string_lossy();
        if path.is_dir() && !name.starts_with('.') && !NOT_WINGS.contains(&&*name) {
            wings.push(path);
        }
    }
    wings.sort();
    Ok(wings)
}
