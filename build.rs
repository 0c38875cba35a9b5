//! Builds the C++ core of the macros into a static library, with the version
//! of the Rust compiler that builds this crate compiled into it. The building
//! itself is shared with the command line's build script (src/cxx_build.rs).

#[path = "src/cxx_build.rs"]
mod cxx_build;

use std::ffi::OsString;

fn main() {
    cxx_build::main("corvane", run);
}

fn run(dirs: &cxx_build::Dirs) -> Result<(), String> {
    let src_dir = dirs.manifest.join("src");
    println!("cargo:rerun-if-changed=src");
    let sources = cxx_build::cpp_sources(&src_dir, |_| true)?;
    if sources.is_empty() {
        return Err(format!("no C++ sources (*.cpp) in {}", src_dir.display()));
    }

    let library = cxx_build::Library {
        name: "corvane_core",
        core_dir: &src_dir,
        sources,
        flags: ["-std=c++20", "-O1", "-fPIC", "-fvisibility=hidden", "-g0"]
            .map(OsString::from)
            .to_vec(),
        include_dirs: vec![src_dir.clone()],
        // The compiler tests need the same rustc: only it can load this proc-macro.
        rustc_env: Some("CORVANE_BUILD_RUSTC"),
        unity: true,
    };
    cxx_build::build(&library, &dirs.out)
}
