//! Builds the C++ core of the macros into a static library, with the version
//! of the Rust compiler that builds this crate compiled into it. The building
//! itself is shared with the command line's build script (build/cxx.rs),
//! and, like it, written to compile fast (ARCHITECTURE.md, "Compile cost"):
//! what this build does not need is elsewhere. The units' shares of the
//! sources are measured and written by scripts/unity_costs.py, and the
//! command's flags and C++ runtime are cli/build.rs's.

#[macro_use]
#[path = "cxx.rs"]
mod cxx;
#[path = "flags.rs"]
mod flags;
#[path = "units.rs"]
mod units;

use cxx::Unit;
use std::path::{Path, PathBuf};

/// The start of every unit, so that a compiler without C++17 stops at
/// once with one line (`flags::LEVEL_ERROR`) rather than thousands of
/// errors.
const CXX17_CHECK: [&str; 3] = [
    "#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L\n#error \"",
    flags::LEVEL_ERROR,
    "\"\n#else\n",
];

/// The source that includes the `rustc -vV` text.
const VERSION_SOURCE: &str = "version.cpp";

fn main() {
    cxx::cargo("rerun-if-changed", "build");
    cxx::cargo("rerun-if-changed", "core");
    cxx::main("corvane", run);
}

fn run(dirs: &cxx::Dirs) -> Result<cxx::Kept, String> {
    let target = cxx::Target::from_env();
    let rustc = attempt!(cxx::Rustc::start());
    let core_dir = dirs.manifest.join("core");
    let sources = attempt!(cxx::cpp_sources(&core_dir));
    // One unit, or two or four when cargo gives the jobs to compile them side
    // by side: the headers are light, so a split costs little CPU time.
    let jobs = cxx::job_count();
    let share = match jobs {
        0 | 1 => 0,
        2 | 3 => 1,
        _ => 2,
    };
    let units = units::UNITS[share];
    let mut build = attempt!(cxx::Build::new(
        target,
        &flags::CORE,
        // Borrowed as a slice of one: an array of it is a drop glue more.
        std::slice::from_ref(&core_dir),
        &dirs.out,
        jobs,
        rustc
    ));
    // The unit that holds the version source is the last, and starts last.
    let mut unit = 0;
    while unit < units.len() {
        let source = attempt!(unity_unit(&sources, units, unit, &dirs.out));
        attempt!(build.start(source));
        unit += 1;
    }
    build.link("corvane_core")
}

/// Writes the unity file of `unit` in `out_dir`: its sources of `units`, in
/// their sorted order, after the check for C++17; the first unit also takes
/// the sources that `units` does not list yet. The sources must not define
/// the same name in two anonymous namespaces.
fn unity_unit(
    sources: &[PathBuf],
    units: &[&[&str]],
    unit: usize,
    out_dir: &Path,
) -> Result<Unit, String> {
    let mut text = String::from("// Written by corvane's build script.\n");
    text.push_str(&cxx::concat(&CXX17_CHECK));
    let mut needs_version = false;
    let mut at = 0;
    while at < sources.len() {
        let source = &sources[at];
        at += 1;
        if unit_of(source, units) != unit {
            continue;
        }
        needs_version |= is_source(source, VERSION_SOURCE);
        let path = match source.to_str() {
            Some(path) if !cxx::holds(path, "\"") && !cxx::holds(path, "\n") => path,
            _ => {
                return Err(cxx::concat(&[
                    "the path ",
                    &cxx::lossy(source.as_os_str()),
                    " cannot be written in an #include",
                ]))
            }
        };
        text.push_str("#include \"");
        text.push_str(path);
        text.push_str("\"\n");
    }
    text.push_str("#endif\n");
    // The units are fewer than ten, so one digit numbers them.
    let digit = "0123456789".split_at(unit).1.split_at(1).0;
    let name = cxx::concat(&["corvane_core-", digit, ".cpp"]);
    let source = out_dir.join(name.as_str());
    attempt!(cxx::write(&source, text.as_bytes()));
    Ok(Unit {
        object: source.with_extension("o"),
        source,
        needs_version,
    })
}

/// The unit of `units` that lists `source`; the first for a source that
/// none lists yet.
fn unit_of(source: &Path, units: &[&[&str]]) -> usize {
    let mut unit = 0;
    while unit < units.len() {
        let names = units[unit];
        let mut at = 0;
        while at < names.len() {
            if is_source(source, names[at]) {
                return unit;
            }
            at += 1;
        }
        unit += 1;
    }
    0
}

fn is_source(path: &Path, name: &str) -> bool {
    match path.file_name() {
        Some(file) => file == name,
        None => false,
    }
}
