//! Builds the C++ core of the macros into a static library, with the version
//! of the Rust compiler that builds this crate compiled into it. The building
//! itself is shared with the command line's build script (build/cxx.rs).

#[path = "abi.rs"]
mod abi;
#[path = "cxx.rs"]
mod cxx_build;

use std::ffi::OsString;

fn main() {
    println!("cargo:rerun-if-changed=build");
    cxx_build::main("corvane", run);
}

fn run(dirs: &cxx_build::Dirs) -> Result<(), String> {
    abi::generate(&dirs.manifest, &dirs.out)?;
    let core_dir = dirs.manifest.join("core");
    println!("cargo:rerun-if-changed=core");
    let sources = cxx_build::cpp_sources(&core_dir, |_| true)?;
    if sources.is_empty() {
        return Err(format!("no C++ sources (*.cpp) in {}", core_dir.display()));
    }

    let library = cxx_build::Library {
        name: "corvane_core",
        core_dir: &core_dir,
        sources,
        flags: ["-std=c++20", "-O1", "-fPIC", "-fvisibility=hidden", "-g0"]
            .map(OsString::from)
            .to_vec(),
        include_dirs: vec![core_dir.clone()],
        // The compiler tests need the same rustc: only it can load this proc-macro.
        rustc_env: Some("CORVANE_BUILD_RUSTC"),
        unity: true,
    };
    cxx_build::build(&library, &dirs.out)
}
