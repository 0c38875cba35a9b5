//! Builds the C++ core of the macros into a static library, with the version
//! of the Rust compiler that builds this crate compiled into it. The building
//! itself is shared with the command line's build script (build/cxx.rs),
//! and, like it, written to compile fast (ARCHITECTURE.md, "Compile cost").

#[path = "costs.rs"]
mod costs;
#[path = "cxx.rs"]
mod cxx;
#[path = "flags.rs"]
mod flags;

use cxx::Unit;
use std::fs;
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

fn run(dirs: &cxx::Dirs) -> Result<(), String> {
    let target = cxx::Target::from_env()?;
    let rustc = cxx::Rustc::start()?;
    // The compiler tests need the same rustc: only it can load this proc-macro.
    let env = cxx::concat(&["CORVANE_BUILD_RUSTC=", &cxx::lossy(&rustc.path)]);
    cxx::cargo("rustc-env", &env);

    let core_dir = dirs.manifest.join("core");
    let sources = cxx::cpp_sources(&core_dir)?;
    // One unit, or two or four when cargo gives the jobs to compile them side
    // by side: the headers are light, so a split costs little CPU time.
    let jobs = cxx::job_count();
    let mut count = match jobs {
        0 | 1 => 1,
        2 | 3 => 2,
        _ => 4,
    };
    if count > sources.len() {
        count = sources.len();
    }
    let members = balance(&sources, count)?;
    let mut build = cxx::Build::new(target, &flags::CORE, &[core_dir], &dirs.out, jobs, rustc)?;
    // The unit that needs the version text is the last, and starts last.
    let mut unit = 0;
    while unit < count {
        build.start(unity_unit(&members, unit, &dirs.out)?)?;
        unit += 1;
    }
    build.link("corvane_core")
}

/// Writes the unity file of `unit` in `out_dir`: its sources, in their
/// sorted order, after the check for C++17. The sources must not define the
/// same name in two anonymous namespaces.
fn unity_unit(members: &[Member], unit: usize, out_dir: &Path) -> Result<Unit, String> {
    let mut text = String::from("// Written by corvane's build script.\n");
    text.push_str(&cxx::concat(&CXX17_CHECK));
    let mut needs_version = false;
    for member in members {
        if member.unit != unit {
            continue;
        }
        let source = member.source;
        needs_version |= is_version_source(source);
        let path = match source.to_str() {
            Some(path) if !cxx::holds(path, "\"") && !cxx::holds(path, "\n") => path,
            _ => {
                return Err(format!(
                    "the path {} cannot be written in an #include",
                    source.display()
                ))
            }
        };
        text.push_str("#include \"");
        text.push_str(path);
        text.push_str("\"\n");
    }
    text.push_str("#endif\n");
    let source = out_dir.join(format!("corvane_core-{}.cpp", unit).as_str());
    cxx::write(&source, text.as_bytes())?;
    Ok(Unit {
        object: source.with_extension("o"),
        source,
        needs_version,
    })
}

fn is_version_source(path: &Path) -> bool {
    match path.file_name() {
        Some(name) => name == VERSION_SOURCE,
        None => false,
    }
}

/// A source, what it costs to compile, and the unit it goes to.
struct Member<'a> {
    source: &'a Path,
    weight: u64,
    unit: usize,
}

const NO_UNIT: usize = usize::MAX;

/// The unit of each source, so that the units finish together: each source,
/// heaviest first, goes to the unit with the least weight so far. A source
/// weighs what build/costs.rs measured; while a source is missing there, every
/// source weighs its size, a rougher guide. The version source is placed
/// first, in the last unit, which starts last, once `rustc -vV` has answered:
/// so that unit never takes the heaviest source, the one most likely to be
/// the longest to compile.
fn balance(sources: &[PathBuf], count: usize) -> Result<Vec<Member<'_>>, String> {
    let mut members = Vec::new();
    let mut measured = true;
    for source in sources {
        let weight = match measured_cost(source) {
            Some(cost) => cost,
            None => {
                measured = false;
                0
            }
        };
        members.push(Member {
            source,
            weight,
            unit: NO_UNIT,
        });
    }
    if !measured {
        for member in &mut members {
            member.weight = match fs::metadata(member.source) {
                Ok(metadata) => metadata.len(),
                Err(e) => return Err(cxx::cannot("read", member.source, e)),
            };
        }
    }
    // Four at most.
    let mut loads = [0; 4];
    for member in &mut members {
        if is_version_source(member.source) {
            member.unit = count - 1;
            loads[count - 1] = member.weight;
        }
    }
    loop {
        let mut heaviest: Option<&mut Member> = None;
        for member in &mut members {
            let heavier = match &heaviest {
                Some(heaviest) => member.weight > heaviest.weight,
                None => true,
            };
            if member.unit == NO_UNIT && heavier {
                heaviest = Some(member);
            }
        }
        let heaviest = match heaviest {
            Some(heaviest) => heaviest,
            None => return Ok(members),
        };
        let mut lightest = 0;
        let mut unit = 1;
        while unit < count {
            if loads[unit] < loads[lightest] {
                lightest = unit;
            }
            unit += 1;
        }
        heaviest.unit = lightest;
        loads[lightest] += heaviest.weight;
    }
}

/// What build/costs.rs measured for `source`, if it is listed there.
fn measured_cost(source: &Path) -> Option<u64> {
    let name = source.file_name()?;
    for &(listed, cost) in costs::COSTS {
        if name == listed {
            return Some(cost);
        }
    }
    None
}
