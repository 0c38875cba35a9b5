//! Builds the `corvane` command: the C++ core of the macros (`../src`), the
//! in-process token host (`../host`) and the command line (this folder),
//! compiled with `$CXX` into one static library that the Rust `main` calls.
//!
//! Like the crate's own build script, it hands the output of `rustc -vV` to
//! the core, which compiles it in; the command itself decides selectors for
//! whatever compiler it is asked about. Only the standard library is used.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

const LIBRARY: &str = "corvane_cli";

fn main() {
    if let Err(message) = run() {
        eprintln!("error: corvane-cli: {}", message);
        std::process::exit(1);
    }
}

fn run() -> Result<(), String> {
    let cli_dir =
        PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").ok_or("CARGO_MANIFEST_DIR is not set")?);
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").ok_or("OUT_DIR is not set")?);
    let root = cli_dir
        .parent()
        .ok_or("the command's folder has no parent holding the corvane sources")?
        .to_path_buf();
    let folders = [root.join("src"), root.join("host"), cli_dir.clone()];

    println!("cargo:rerun-if-changed=build.rs");
    for var in ["CXX", "CXXFLAGS", "AR", "RUSTC_WRAPPER"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    let mut sources = Vec::new();
    for dir in &folders {
        println!("cargo:rerun-if-changed={}", dir.display());
        for path in cpp_files(dir)? {
            println!("cargo:rerun-if-changed={}", path.display());
            // The C++ `main` belongs to the CMake build; here Rust has it.
            if dir == &cli_dir && path.file_name() == Some(OsStr::new("main.cpp")) {
                continue;
            }
            sources.push(path);
        }
        for path in list(dir)?
            .into_iter()
            .filter(|p| p.extension() == Some(OsStr::new("hpp")))
        {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
    if sources.is_empty() {
        return Err(format!("no C++ sources in {}", root.display()));
    }

    let rustc_text = rustc_verbose()?;
    fs::write(
        out_dir.join("rustc_version.inc"),
        cxx_string_literal(&rustc_text),
    )
    .map_err(|e| format!("cannot write into {}: {}", out_dir.display(), e))?;

    let cxx = Tool::from_env("CXX", "c++");
    let mut flags: Vec<OsString> = ["-std=c++20", "-O2", "-g0", "-pthread"]
        .iter()
        .map(OsString::from)
        .collect();
    flags.push(OsString::from(format!(
        "-DCORVANE_CLI_VERSION=\"{}\"",
        env::var("CARGO_PKG_VERSION").unwrap_or_default()
    )));
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(OsString::from));
    }
    for dir in folders.iter().chain(std::iter::once(&out_dir)) {
        flags.push(OsString::from("-I"));
        flags.push(dir.as_os_str().to_owned());
    }
    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir)
        .map_err(|e| format!("cannot create {}: {}", obj_dir.display(), e))?;
    let objects = compile(&cxx, &flags, &sources, &obj_dir)?;

    let library = out_dir.join(format!("lib{}.a", LIBRARY));
    let _ = fs::remove_file(&library);
    let ar = Tool::from_env("AR", "ar");
    let mut archive = ar.command();
    archive.arg("crs").arg(&library).args(&objects);
    let output = archive.output().map_err(|e| {
        format!(
            "cannot run `{}`: {}; install binutils or set AR",
            shown(&archive),
            e
        )
    })?;
    if !output.status.success() {
        return Err(format!(
            "`{}` failed:\n{}",
            shown(&archive),
            printed(&output)
        ));
    }

    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let target_vendor = env::var("CARGO_CFG_TARGET_VENDOR").unwrap_or_default();
    let runtime = if target_vendor == "apple" || target_os == "freebsd" || target_os == "openbsd" {
        "c++"
    } else {
        "stdc++"
    };
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", LIBRARY);
    println!("cargo:rustc-link-lib={}", runtime);
    Ok(())
}

fn list(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let read = |e: std::io::Error| format!("cannot read {}: {}", dir.display(), e);
    let mut paths = Vec::new();
    for entry in fs::read_dir(dir).map_err(read)? {
        let entry = entry.map_err(read)?;
        if entry.file_type().map_err(read)?.is_file() {
            paths.push(entry.path());
        }
    }
    paths.sort();
    Ok(paths)
}

fn cpp_files(dir: &Path) -> Result<Vec<PathBuf>, String> {
    Ok(list(dir)?
        .into_iter()
        .filter(|p| p.extension() == Some(OsStr::new("cpp")))
        .collect())
}

/// What `rustc -vV` prints for the compiler cargo builds with.
fn rustc_verbose() -> Result<String, String> {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let mut command = match env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty()) {
        Some(wrapper) => {
            let mut c = Command::new(wrapper);
            c.arg(&rustc);
            c
        }
        None => Command::new(&rustc),
    };
    command.arg("-vV");
    let output = command
        .output()
        .map_err(|e| format!("cannot run `{}`: {}", shown(&command), e))?;
    if !output.status.success() {
        return Err(format!(
            "`{}` failed; it printed:\n{}",
            shown(&command),
            printed(&output)
        ));
    }
    String::from_utf8(output.stdout)
        .map_err(|_| format!("`{}` printed text that is not UTF-8", shown(&command)))
}

/// The text as one C++ string literal, every unusual byte an octal escape of
/// three digits so that nothing can end the literal early.
fn cxx_string_literal(text: &str) -> String {
    let mut literal = String::from("\"");
    for &byte in text.as_bytes() {
        if byte.is_ascii_alphanumeric() || b" .:-_/".contains(&byte) {
            literal.push(char::from(byte));
        } else {
            let _ = write!(literal, "\\{:03o}", byte);
        }
    }
    literal.push_str("\"\n");
    literal
}

struct Tool {
    program: OsString,
    args: Vec<OsString>,
}

impl Tool {
    /// A program named by an environment variable, with leading arguments
    /// allowed (`CXX="ccache g++"`).
    fn from_env(var: &str, default: &str) -> Tool {
        let mut words: Vec<OsString> = env::var(var)
            .ok()
            .map(|v| v.split_whitespace().map(OsString::from).collect())
            .unwrap_or_default();
        if words.is_empty() {
            words.push(OsString::from(default));
        }
        let program = words.remove(0);
        Tool {
            program,
            args: words,
        }
    }

    fn command(&self) -> Command {
        let mut c = Command::new(&self.program);
        c.args(&self.args);
        c
    }
}

/// Every source compiled, as many at once as cargo allows this script.
fn compile(
    cxx: &Tool,
    flags: &[OsString],
    sources: &[PathBuf],
    obj_dir: &Path,
) -> Result<Vec<PathBuf>, String> {
    let objects: Vec<PathBuf> = sources
        .iter()
        .map(|source| {
            // Folder and stem: the core and the command line may share a name.
            let folder = source
                .parent()
                .and_then(Path::file_name)
                .map(|f| f.to_string_lossy().into_owned())
                .unwrap_or_default();
            let stem = source
                .file_stem()
                .unwrap_or_default()
                .to_string_lossy()
                .into_owned();
            obj_dir.join(format!("{}-{}.o", folder, stem))
        })
        .collect();
    let workers = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .filter(|&n| n > 0)
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
        .min(sources.len());
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                if i >= sources.len() {
                    break;
                }
                let mut command = cxx.command();
                command
                    .args(flags)
                    .arg("-c")
                    .arg(&sources[i])
                    .arg("-o")
                    .arg(&objects[i]);
                let failure = match command.output() {
                    Ok(output) if output.status.success() => None,
                    Ok(output) => Some(format!(
                        "the C++ compiler failed on {}:\n{}\n{}",
                        sources[i].display(),
                        shown(&command),
                        printed(&output)
                    )),
                    Err(e) => Some(format!(
                        "cannot run the C++ compiler `{}` ({}); install g++ or clang++, or set CXX",
                        cxx.program.to_string_lossy(),
                        e
                    )),
                };
                if let Some(f) = failure {
                    failures.lock().unwrap().push(f);
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        failures.sort();
        failures.dedup();
        return Err(failures.join("\n"));
    }
    Ok(objects)
}

fn shown(command: &Command) -> String {
    let mut s = command.get_program().to_string_lossy().into_owned();
    for arg in command.get_args() {
        s.push(' ');
        s.push_str(&arg.to_string_lossy());
    }
    s
}

fn printed(output: &Output) -> String {
    let mut text = String::from_utf8_lossy(&output.stdout).into_owned();
    text.push_str(&String::from_utf8_lossy(&output.stderr));
    text
}
