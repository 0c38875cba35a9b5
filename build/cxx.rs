//! Compiling C++ sources into a static library from a build script, for the
//! crate's own build script (build/main.rs) and for the command line's
//! `cli/build.rs`, which takes it in with `#[path = ...] mod cxx_build;`.
//!
//! Both libraries compile in the version of the Rust compiler that builds
//! them: the output of `rustc -vV` is handed to the C++ side as one string
//! literal, and the core parses it at compile time, so one parser of release
//! text serves every build. Only the standard library is used, because the
//! crates have no dependencies of any kind.
//!
//! Every user of corvane pays this script in each clean build, so it runs the
//! compiler a fixed, small number of times and does nothing else: a clean
//! build never has objects to reuse, and the light core recompiles whole in
//! a fraction of a second.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Write as _;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

const VERSION_INCLUDE: &str = "rustc_version.inc";
/// What the core's messages about an unreadable `rustc -vV` text start with
/// (core/version.cpp); only then is that text the cause of a failure.
const VERSION_MESSAGE_MARK: &str = "corvane: the output of `rustc -vV`";

/// The folders that cargo gives a build script.
pub struct Dirs {
    /// The package's own folder, where its `Cargo.toml` is.
    pub manifest: PathBuf,
    pub out: PathBuf,
}

impl Dirs {
    fn from_env() -> Result<Dirs, String> {
        Ok(Dirs {
            manifest: PathBuf::from(required_env("CARGO_MANIFEST_DIR")?),
            out: PathBuf::from(required_env("OUT_DIR")?),
        })
    }
}

/// The whole of a build script's `main`: `run` builds, and a failure stops
/// the build with its message, headed by the package's name.
pub fn main(package: &str, run: fn(&Dirs) -> Result<(), String>) {
    if let Err(message) = Dirs::from_env().and_then(|dirs| run(&dirs)) {
        eprintln!("error: {}: {}", package, message);
        std::process::exit(1);
    }
}

fn required_env(name: &str) -> Result<OsString, String> {
    env::var_os(name).ok_or_else(|| format!("{} is not set; build the crate with cargo", name))
}

/// The target's facts that the build depends on.
pub struct Target {
    triple: String,
    host: String,
    os: String,
    env: String,
    vendor: String,
}

impl Target {
    pub fn from_env() -> Result<Target, String> {
        let var = |name: &str| env::var(name).unwrap_or_default();
        let target = Target {
            triple: var("TARGET"),
            host: var("HOST"),
            os: var("CARGO_CFG_TARGET_OS"),
            env: var("CARGO_CFG_TARGET_ENV"),
            vendor: var("CARGO_CFG_TARGET_VENDOR"),
        };
        if target.env == "msvc" {
            return Err(format!(
                "the target {} is not supported: the C++ core is built with a GCC-compatible \
                 compiler (g++ or clang++) and the GNU archiver; use a -gnu target on Windows",
                target.triple
            ));
        }
        Ok(target)
    }

    /// A variable as the `cc` crate reads it: `VAR_<target>`,
    /// `VAR_<target_with_underscores>`, `HOST_VAR` (or `TARGET_VAR` when
    /// cross-compiling), then `VAR`; an empty value counts as unset. Each
    /// name read reruns the build script when it changes.
    pub fn env(&self, var: &str) -> Option<(String, OsString)> {
        let kind = if self.host == self.triple {
            "HOST"
        } else {
            "TARGET"
        };
        let names = [
            format!("{}_{}", var, self.triple),
            format!("{}_{}", var, self.triple.replace('-', "_")),
            format!("{}_{}", kind, var),
            var.to_string(),
        ];
        for name in names {
            println!("cargo:rerun-if-env-changed={}", name);
            if let Some(value) = env::var_os(&name).filter(|v| !v.is_empty()) {
                return Some((name, value));
            }
        }
        None
    }

    /// Apple's toolchains and the BSDs ship LLVM's libc++; everything else
    /// that gets here uses GNU libstdc++.
    fn cxx_runtime(&self) -> &'static str {
        if self.vendor == "apple" || self.os == "freebsd" || self.os == "openbsd" {
            "c++"
        } else {
            "stdc++"
        }
    }
}

/// Words of a variable's value, split at blanks as `cc` splits them.
fn words(value: &OsStr) -> Vec<OsString> {
    match value.to_str() {
        Some(text) => text.split_whitespace().map(OsString::from).collect(),
        None => vec![value.to_owned()],
    }
}

/// A program named by a variable, which may carry leading arguments
/// (`CXX="ccache g++"`).
pub struct Tool {
    program: OsString,
    args: Vec<OsString>,
    /// The variable it came from, or the one to set to choose another.
    var: String,
}

impl Tool {
    pub fn from_env(target: &Target, var: &str, default: &str) -> Tool {
        let (var, mut words) = match target.env(var) {
            Some((name, value)) => (name, words(&value)),
            None => (var.to_string(), Vec::new()),
        };
        if words.is_empty() {
            words.push(OsString::from(default));
        }
        let program = words.remove(0);
        Tool {
            program,
            args: words,
            var,
        }
    }

    fn command(&self) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.args);
        command
    }

    fn cannot_run(&self, shown: &str, e: &io::Error) -> String {
        if e.kind() == io::ErrorKind::NotFound {
            format!(
                "cannot run `{}` ({}); install it, or set {} to another",
                self.program.to_string_lossy(),
                e,
                self.var
            )
        } else {
            format!("cannot run `{}`: {}", shown, e)
        }
    }
}

/// `rustc -vV` running: the C++ compiler starts on the units that do not
/// need its answer meanwhile.
pub struct PendingRustc {
    /// The compiler that cargo builds with, without its wrapper; the
    /// crate's build script hands it to the compiler tests.
    #[allow(dead_code)]
    pub rustc: OsString,
    shown: String,
    child: Child,
}

/// What `rustc -vV` printed, and how it was asked.
pub struct RustcVersion {
    shown: String,
    text: String,
}

impl PendingRustc {
    /// Asks the compiler that cargo builds with, through `RUSTC_WRAPPER`
    /// when one is set, as cargo itself does.
    pub fn start() -> Result<PendingRustc, String> {
        println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
        let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
        let wrapper = env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty());
        let mut command = match &wrapper {
            Some(wrapper) => {
                let mut command = Command::new(wrapper);
                command.arg(&rustc);
                command
            }
            None => Command::new(&rustc),
        };
        command.arg("-vV");
        command
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        let shown = show_command(&command);
        let child = command
            .spawn()
            .map_err(|e| format!("cannot run `{}`: {}", shown, e))?;
        Ok(PendingRustc {
            rustc,
            shown,
            child,
        })
    }

    /// The text, checked, once `rustc -vV` is done.
    fn finish(self) -> Result<RustcVersion, String> {
        let shown = self.shown;
        let output = self
            .child
            .wait_with_output()
            .map_err(|e| format!("cannot run `{}`: {}", shown, e))?;
        if !output.status.success() {
            return Err(format!(
                "`{}` failed ({}); it printed:\n{}",
                shown,
                output.status,
                printed(&output)
            ));
        }
        let text = String::from_utf8(output.stdout).map_err(|e| {
            format!(
                "`{}` printed text that is not UTF-8:\n{}",
                shown,
                String::from_utf8_lossy(e.as_bytes())
            )
        })?;
        Ok(RustcVersion { shown, text })
    }
}

/// Writes the text as the C++ string literal that core/version.cpp includes.
fn write_version_include(rustc: &RustcVersion, out_dir: &Path) -> Result<(), String> {
    write(
        &out_dir.join(VERSION_INCLUDE),
        &cxx_string_literal(&rustc.text),
    )
}

/// One C++ string literal holding `text` byte for byte. Every byte but a few
/// plain ones is an octal escape of exactly three digits, which cannot run
/// into the characters after it, so no text can end the literal early.
fn cxx_string_literal(text: &str) -> String {
    let mut literal = String::with_capacity(text.len() * 2 + 3);
    literal.push('"');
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

pub fn write(path: &Path, contents: &str) -> Result<(), String> {
    fs::write(path, contents).map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

/// The C++ sources (`*.cpp`) of a folder, sorted so that every build does the
/// same work in the same order.
pub fn cpp_sources(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let read = |e: io::Error| format!("cannot read {}: {}", dir.display(), e);
    let mut sources = Vec::new();
    for entry in fs::read_dir(dir).map_err(read)? {
        let path = entry.map_err(read)?.path();
        if path.extension() == Some(OsStr::new("cpp")) && path.is_file() {
            sources.push(path);
        }
    }
    if sources.is_empty() {
        return Err(format!("no C++ sources (*.cpp) in {}", dir.display()));
    }
    sources.sort_unstable();
    Ok(sources)
}

/// How many compilers cargo allows this build script at once.
pub fn job_count() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .filter(|&n| n > 0)
        .unwrap_or(1)
}

/// One compiler run: the file it compiles and the object it makes.
pub struct Unit {
    pub source: PathBuf,
    pub object: PathBuf,
    /// Whether it compiles core/version.cpp, which includes the `rustc -vV`
    /// text; such units come last.
    pub needs_version: bool,
}

/// What a build script compiles, and how.
pub struct Library<'a> {
    /// The archive is `lib{name}.a`.
    pub name: &'a str,
    pub units: Vec<Unit>,
    /// Given before the user's `CXXFLAGS`, so that a user's flag wins over
    /// ours.
    pub flags: &'a [&'a str],
    /// Searched for headers in this order; `OUT_DIR`, which holds the
    /// version text, comes last.
    pub include_dirs: Vec<PathBuf>,
}

/// Compiles the library, at most `jobs` compilers at a time, archives it in
/// `out_dir` and tells cargo to link it with the C++ runtime.
pub fn build(
    target: &Target,
    library: &Library,
    out_dir: &Path,
    jobs: usize,
    rustc: PendingRustc,
) -> Result<(), String> {
    let cxx = Tool::from_env(target, "CXX", "c++");
    let ar = Tool::from_env(target, "AR", "ar");
    let user_flags = target
        .env("CXXFLAGS")
        .map(|(_, value)| words(&value))
        .unwrap_or_default();

    // Every command first, then at most `jobs` of them running at a time;
    // the first failure is kept with what the compiler printed.
    let mut commands = Vec::new();
    for unit in &library.units {
        let mut command = cxx.command();
        command.args(library.flags).args(&user_flags);
        // The objects go to the Rust linker, which cannot read the compiler's
        // own intermediate code: link-time optimisation of the core would
        // leave the procedural macro without it.
        command.arg("-fno-lto");
        for dir in &library.include_dirs {
            command.arg("-I").arg(dir);
        }
        command.arg("-I").arg(out_dir);
        command
            .arg("-c")
            .arg(&unit.source)
            .arg("-o")
            .arg(&unit.object);
        command
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        commands.push(command);
    }
    let mut pending = Some(rustc);
    let mut version = None;
    let mut running: Vec<(usize, Child)> = Vec::new();
    let mut first_failure = None;
    let mut failed = 0;
    let mut next = 0;
    while next < commands.len() || !running.is_empty() {
        if next < commands.len() && running.len() < jobs.max(1) {
            if library.units[next].needs_version {
                if let Some(pending) = pending.take() {
                    let read = pending.finish()?;
                    write_version_include(&read, out_dir)?;
                    version = Some(read);
                }
            }
            let child = commands[next]
                .spawn()
                .map_err(|e| cxx.cannot_run(&show_command(&commands[next]), &e))?;
            running.push((next, child));
            next += 1;
            continue;
        }
        let (i, child) = running.remove(0);
        let output = child
            .wait_with_output()
            .map_err(|e| format!("cannot wait for `{}`: {}", show_command(&commands[i]), e))?;
        if !output.status.success() {
            failed += 1;
            if first_failure.is_none() {
                first_failure = Some((i, output));
            }
        }
    }
    let version = match (version, pending) {
        (Some(version), _) => version,
        (None, Some(pending)) => pending.finish()?,
        (None, None) => unreachable!("the version is read once"),
    };
    if let Some((i, output)) = first_failure {
        // The units share their headers and flags, so the others nearly
        // always say the same again.
        let text = printed(&output);
        let mut message = format!(
            "the C++ compiler failed on {} ({}):\n{}\n{}",
            library.units[i].source.display(),
            output.status,
            show_command(&commands[i]),
            text
        );
        if let Some(note) = version_note(&text, &version) {
            message.push_str(&note);
        }
        if failed > 1 {
            let _ = writeln!(
                message,
                "({} more of the {} compiler runs failed too.)",
                failed - 1,
                commands.len()
            );
        }
        return Err(message);
    }

    let library_path = out_dir.join(format!("lib{}.a", library.name));
    let objects: Vec<&Path> = library.units.iter().map(|u| u.object.as_path()).collect();
    archive(&ar, &library_path, &objects)?;
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", library.name);
    println!("cargo:rustc-link-lib={}", target.cxx_runtime());
    Ok(())
}

/// When a compiler failure is the version text's fault: the note that shows
/// the text and where it came from.
fn version_note(failure: &str, rustc: &RustcVersion) -> Option<String> {
    if !failure.contains(VERSION_MESSAGE_MARK) {
        return None;
    }
    Some(format!(
        "the C++ core cannot read the version of the Rust compiler from what `{}` printed:\n{}",
        rustc.shown, rustc.text
    ))
}

fn archive(ar: &Tool, library: &Path, objects: &[&Path]) -> Result<(), String> {
    // `ar` adds to an existing archive; starting afresh drops the objects of
    // an earlier build.
    match fs::remove_file(library) {
        Ok(()) => {}
        Err(e) if e.kind() == io::ErrorKind::NotFound => {}
        Err(e) => return Err(format!("cannot remove {}: {}", library.display(), e)),
    }
    let mut command = ar.command();
    command.arg("crs").arg(library).args(objects);
    let shown = show_command(&command);
    let output = command.output().map_err(|e| ar.cannot_run(&shown, &e))?;
    if !output.status.success() {
        return Err(format!(
            "`{}` failed ({}):\n{}",
            shown,
            output.status,
            printed(&output)
        ));
    }
    Ok(())
}

fn show_command(command: &Command) -> String {
    let mut shown = command.get_program().to_string_lossy().into_owned();
    for arg in command.get_args() {
        shown.push(' ');
        shown.push_str(&arg.to_string_lossy());
    }
    shown
}

fn printed(output: &Output) -> String {
    let mut text = String::from_utf8_lossy(&output.stdout).into_owned();
    text.push_str(&String::from_utf8_lossy(&output.stderr));
    text
}
