//! Builds the C++ core of the macros into a static library, with the version
//! of the Rust compiler that builds this crate compiled into it. The building
//! itself is shared with the command line's build script (build/cxx.rs).

#[path = "cxx.rs"]
mod cxx_build;

use cxx_build::{Library, RustcVersion, Target, Unit};
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};

/// Ours come first, so that the user's `CXXFLAGS` win.
const FLAGS: &[&str] = &["-std=c++20", "-O1", "-fPIC", "-fvisibility=hidden", "-g0"];

/// The start of every unit, so that a compiler without C++20 stops at
/// once with one line rather than thousands of errors.
const CXX20_CHECK: &str = "#if __cplusplus < 202002L\n\
     #error \"corvane needs a C++20 compiler (g++ 12 or clang++ 14 and newer); set CXX\"\n\
     #else\n";

fn main() {
    println!("cargo:rerun-if-changed=build");
    println!("cargo:rerun-if-changed=core");
    cxx_build::main("corvane", run);
}

fn run(dirs: &cxx_build::Dirs) -> Result<(), String> {
    let target = Target::from_env()?;
    let rustc = RustcVersion::query()?;
    rustc.write_include(&dirs.out)?;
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
    cxx_build::build(&target, &library, &dirs.out, jobs, &rustc)
}

/// `sources` as `count` unity files in `out_dir`, of about the same size
/// each, so that they finish together: each source goes, largest first, to
/// the unit with the least so far. The sources must not define the same
/// name in two anonymous namespaces. Each unit first checks for C++20.
fn unity_units(
    name: &str,
    sources: &[PathBuf],
    count: usize,
    out_dir: &Path,
) -> Result<Vec<Unit>, String> {
    let mut by_size = Vec::new();
    for source in sources {
        let size = fs::metadata(source)
            .map_err(|e| format!("cannot read {}: {}", source.display(), e))?
            .len();
        by_size.push((size, source));
    }
    by_size.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut members: Vec<(u64, Vec<&PathBuf>)> =
        vec![(0, Vec::new()); count.max(1).min(sources.len())];
    for (size, source) in by_size {
        let smallest = members
            .iter_mut()
            .min_by_key(|(total, _)| *total)
            .expect("at least one unit");
        smallest.0 += size;
        smallest.1.push(source);
    }

    let mut units = Vec::new();
    for (i, (_, mut members)) in members.into_iter().enumerate() {
        members.sort();
        let mut text = String::from("// Written by corvane's build script.\n");
        text.push_str(CXX20_CHECK);
        for member in members {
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
        let source = out_dir.join(format!("{}-{}.cpp", name, i));
        cxx_build::write(&source, &text)?;
        units.push(Unit {
            object: source.with_extension("o"),
            source,
        });
    }
    Ok(units)
}
