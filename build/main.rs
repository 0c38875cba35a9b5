//! Builds the C++ core of the macros into a static library, with the version
//! of the Rust compiler that builds this crate compiled into it. The building
//! itself is shared with the command line's build script (build/cxx.rs).

#[path = "abi.rs"]
mod abi;
#[path = "cxx.rs"]
mod cxx_build;

use cxx_build::{Library, PendingRustc, Target, Unit};
use std::ffi::OsStr;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};

/// Ours come first, so that the user's `CXXFLAGS` win. -Og, measured side by
/// side: it compiles the core in two thirds of -O1's time, close to -O0's,
/// and a macro use costs within 2% of -O1's, where -O0 costs 8-20% more.
const FLAGS: &[&str] = &["-std=c++20", "-Og", "-fPIC", "-fvisibility=hidden", "-g0"];

/// The start of every unit, so that a compiler without C++20 stops at
/// once with one line rather than thousands of errors.
const CXX20_CHECK: &str = "#if __cplusplus < 202002L\n\
     #error \"corvane needs a C++20 compiler (g++ 12 or clang++ 14 and newer); set CXX\"\n\
     #else\n";

/// The source that includes the `rustc -vV` text.
const VERSION_SOURCE: &str = "version.cpp";

fn main() {
    println!("cargo:rerun-if-changed=build");
    println!("cargo:rerun-if-changed=core");
    cxx_build::main("corvane", run);
}

fn run(dirs: &cxx_build::Dirs) -> Result<(), String> {
    abi::write_checks(&dirs.manifest, &dirs.out)?;
    let target = Target::from_env()?;
    let rustc = PendingRustc::start()?;
    // The compiler tests need the same rustc: only it can load this proc-macro.
    println!(
        "cargo:rustc-env=CORVANE_BUILD_RUSTC={}",
        rustc.rustc.to_string_lossy()
    );

    let core_dir = dirs.manifest.join("core");
    let sources = cxx_build::cpp_sources(&core_dir)?;
    // One unit, or two or four when cargo gives the jobs to compile them side
    // by side: the headers are light, so a split costs little CPU time.
    let jobs = cxx_build::job_count();
    let count = match jobs {
        0 | 1 => 1,
        2 | 3 => 2,
        _ => 4,
    };
    let library = Library {
        name: "corvane_core",
        units: unity_units("corvane_core", &sources, count, &dirs.out)?,
        flags: FLAGS,
        include_dirs: vec![core_dir],
    };
    cxx_build::build(&target, &library, &dirs.out, jobs, rustc)
}

/// `sources` (sorted) as `count` unity files in `out_dir`, of about the
/// same size each, so that they finish together: each source goes, largest
/// first, to the unit with the least so far. The sources must not define the same
/// name in two anonymous namespaces. Each unit first checks for C++20.
fn unity_units(
    name: &str,
    sources: &[PathBuf],
    count: usize,
    out_dir: &Path,
) -> Result<Vec<Unit>, String> {
    // Plain loops over indices: every generic instantiation here is paid in
    // each clean build, when this script is compiled.
    let mut sizes = Vec::new();
    for source in sources {
        let size = fs::metadata(source)
            .map_err(|e| format!("cannot read {}: {}", source.display(), e))?
            .len();
        sizes.push(size);
    }
    let count = count.max(1).min(sources.len());
    let mut totals = vec![0u64; count];
    let mut unit_of = vec![usize::MAX; sources.len()];
    for _ in 0..sources.len() {
        let mut largest = usize::MAX;
        for (i, &size) in sizes.iter().enumerate() {
            if unit_of[i] == usize::MAX && (largest == usize::MAX || size > sizes[largest]) {
                largest = i;
            }
        }
        let mut smallest = 0;
        for (u, &total) in totals.iter().enumerate() {
            if total < totals[smallest] {
                smallest = u;
            }
        }
        totals[smallest] += sizes[largest];
        unit_of[largest] = smallest;
    }

    let mut units = Vec::new();
    let mut last = Vec::new();
    for unit in 0..count {
        let mut text = String::from("// Written by corvane's build script.\n");
        text.push_str(CXX20_CHECK);
        // In the sorted order of the sources.
        for (member, _) in sources.iter().zip(&unit_of).filter(|(_, &u)| u == unit) {
            let path = member
                .to_str()
                .filter(|p| !p.contains(['"', '\n']))
                .ok_or_else(|| {
                    format!(
                        "the path {} cannot be written in an #include",
                        member.display()
                    )
                })?;
            let _ = writeln!(text, "#include \"{}\"", path);
        }
        text.push_str("#endif\n");
        let source = out_dir.join(format!("{}-{}.cpp", name, unit));
        cxx_build::write(&source, &text)?;
        let needs_version = sources.iter().zip(&unit_of).any(|(member, &u)| {
            u == unit && member.file_name() == Some(OsStr::new(VERSION_SOURCE))
        });
        let unit = Unit {
            object: source.with_extension("o"),
            source,
            needs_version,
        };
        if needs_version {
            last.push(unit);
        } else {
            units.push(unit);
        }
    }
    units.append(&mut last);
    Ok(units)
}
