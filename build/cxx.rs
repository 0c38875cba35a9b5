//! Compiling C++ sources into a static library from a build script, for the
//! crate's own build script (build/main.rs) and for the command line's
//! `cli/build.rs`, which takes it in with `#[path = ...] mod cxx_build;`.
//!
//! Both libraries compile in the version of the Rust compiler that builds
//! them: the output of `rustc -vV` is handed to the C++ side as one string
//! literal, and the core parses it at compile time, so one parser of release
//! text serves every build. Only the standard library is used, because the
//! crates have no dependencies of any kind.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Write as _;
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

/// The translation unit of the core that includes the `rustc -vV` text; when
/// it does not compile, the text is the first suspect.
const VERSION_SOURCE: &str = "version.cpp";
const VERSION_INCLUDE: &str = "rustc_version.inc";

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
    // The variables that change what `build` does.
    for var in ["CXX", "CXXFLAGS", "AR", "RUSTC_WRAPPER"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
    if let Err(message) = Dirs::from_env().and_then(|dirs| run(&dirs)) {
        eprintln!("error: {}: {}", package, message);
        std::process::exit(1);
    }
}

/// What a build script compiles, and how.
pub struct Library<'a> {
    /// The archive is `lib{name}.a`.
    pub name: &'a str,
    /// The folder of the core's sources, whose `version.cpp` includes the
    /// version text.
    pub core_dir: &'a Path,
    pub sources: Vec<PathBuf>,
    /// Given before `$CXXFLAGS`, so that a user's flag wins over ours.
    pub flags: Vec<OsString>,
    /// Searched for headers in this order; `OUT_DIR`, which holds the
    /// version text, comes last.
    pub include_dirs: Vec<PathBuf>,
    /// The variable, if any, that tells the Rust code at compile time which
    /// `rustc` the version was read from.
    pub rustc_env: Option<&'a str>,
    /// Whether its sources may be compiled together in unity files on a
    /// machine with fewer jobs than sources: only if no two of them define
    /// the same name in an anonymous namespace.
    pub unity: bool,
}

/// Compiles the library into `out_dir` and tells cargo to link it with the C++
/// runtime.
pub fn build(library: &Library, out_dir: &Path) -> Result<(), String> {
    let target = Target::from_env();
    if target.env == "msvc" {
        return Err(format!(
            "the target {} is not supported: the C++ core is built with a GCC-compatible compiler \
             (g++ or clang++) and the GNU archiver; use a -gnu target on Windows",
            target.triple
        ));
    }

    let rustc = RustcVersion::query()?;
    write_if_changed(
        &out_dir.join(VERSION_INCLUDE),
        &cxx_string_literal(&rustc.text),
    )?;
    if let Some(var) = library.rustc_env {
        println!("cargo:rustc-env={}={}", var, rustc.rustc.to_string_lossy());
    }

    let cxx = Tool::from_env("CXX", "c++");
    let obj_dir = out_dir.join(format!("{}-obj", library.name));
    fs::create_dir_all(&obj_dir)
        .map_err(|e| format!("cannot create {}: {}", obj_dir.display(), e))?;
    let objects = compile_all(&cxx, library, out_dir, &obj_dir, &rustc)?;

    let archive_path = out_dir.join(format!("lib{}.a", library.name));
    archive(&Tool::from_env("AR", "ar"), &archive_path, &objects)?;

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", library.name);
    println!("cargo:rustc-link-lib={}", target.cxx_runtime());
    Ok(())
}

fn required_env(name: &str) -> Result<OsString, String> {
    env::var_os(name).ok_or_else(|| format!("{} is not set; build the crate with cargo", name))
}

/// The C++ sources (`*.cpp`) of a folder, in the order of `list_dir`; each file
/// that `watch` accepts, sources or not, runs the build script again when it
/// changes.
pub fn cpp_sources(dir: &Path, watch: impl Fn(&Path) -> bool) -> Result<Vec<PathBuf>, String> {
    let mut sources = Vec::new();
    for path in list_dir(dir)? {
        if watch(&path) {
            println!("cargo:rerun-if-changed={}", path.display());
        }
        if has_extension(&path, "cpp") {
            sources.push(path);
        }
    }
    Ok(sources)
}

pub fn has_extension(path: &Path, extension: &str) -> bool {
    path.extension() == Some(OsStr::new(extension))
}

/// The files of a folder, sorted so that the build does the same work in the
/// same order every time.
fn list_dir(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let read = |e: io::Error| format!("cannot read {}: {}", dir.display(), e);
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

struct Target {
    triple: String,
    os: String,
    env: String,
    vendor: String,
}

impl Target {
    fn from_env() -> Target {
        let var = |name: &str| env::var(name).unwrap_or_default();
        Target {
            triple: var("TARGET"),
            os: var("CARGO_CFG_TARGET_OS"),
            env: var("CARGO_CFG_TARGET_ENV"),
            vendor: var("CARGO_CFG_TARGET_VENDOR"),
        }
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

/// A program named by an environment variable, which may carry leading
/// arguments (`CXX="ccache g++"`).
struct Tool {
    program: OsString,
    args: Vec<OsString>,
    var: &'static str,
}

impl Tool {
    fn from_env(var: &'static str, default: &str) -> Tool {
        let mut words: Vec<OsString> = match env::var_os(var).filter(|v| !v.is_empty()) {
            Some(value) => match value.to_str() {
                Some(text) => text.split_whitespace().map(OsString::from).collect(),
                None => vec![value],
            },
            None => Vec::new(),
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
}

/// What `rustc -vV` printed, and how it was asked.
struct RustcVersion {
    /// The compiler that cargo builds with, without its wrapper.
    rustc: OsString,
    shown: String,
    text: String,
}

impl RustcVersion {
    fn query() -> Result<RustcVersion, String> {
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
        let shown = show_command(&command);
        let output = command
            .output()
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
        Ok(RustcVersion { rustc, shown, text })
    }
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

/// Leaves an unchanged file alone, so that its time does not make the objects
/// that include it look stale.
fn write_if_changed(path: &Path, contents: &str) -> Result<(), String> {
    if fs::read(path).ok().as_deref() == Some(contents.as_bytes()) {
        return Ok(());
    }
    fs::write(path, contents).map_err(|e| format!("cannot write {}: {}", path.display(), e))
}

struct Failure {
    source: PathBuf,
    members: Vec<PathBuf>,
    shown: String,
    output: Output,
}

/// One compiler run: a source, its object and the whole command line.
struct Job {
    source: PathBuf,
    /// The library's sources that `source` compiles: itself, or those a
    /// unity file includes.
    members: Vec<PathBuf>,
    object: PathBuf,
    argv: Vec<OsString>,
    /// The C++ compiler's `--version` and the command line; an object made
    /// under another stamp is rebuilt.
    stamp: Vec<u8>,
}

impl Job {
    fn command(&self) -> Command {
        let mut command = Command::new(&self.argv[0]);
        command.args(&self.argv[1..]);
        command
    }

    /// Records the command line that made the object, for `is_fresh`.
    fn stamp_path(&self) -> PathBuf {
        self.object.with_extension("cmd")
    }

    /// The build script runs again after any change in the folders it
    /// watches, Rust sources included; an object made by the same command line
    /// and newer than every file the compiler read for it (its `-MMD` list) is
    /// kept.
    fn is_fresh(&self) -> bool {
        let modified = |path: &Path| fs::metadata(path).and_then(|m| m.modified()).ok();
        let built = match modified(&self.object) {
            Some(time) => time,
            None => return false,
        };
        if fs::read(self.stamp_path()).ok().as_ref() != Some(&self.stamp) {
            return false;
        }
        let inputs = match fs::read_to_string(self.object.with_extension("d")) {
            Ok(text) => dependency_paths(&text),
            Err(_) => return false,
        };
        !inputs.is_empty()
            && inputs
                .iter()
                .all(|input| modified(input).map_or(false, |time| time <= built))
    }
}

/// The prerequisites of the one rule in a dependency file written by `-MMD`:
/// lines joined at a trailing `\`, words split at blanks that are not
/// escaped.
fn dependency_paths(text: &str) -> Vec<PathBuf> {
    let joined = text.replace("\\\r\n", " ").replace("\\\n", " ");
    let rest = match joined.find(": ") {
        Some(colon) => &joined[colon + 2..],
        None => return Vec::new(),
    };
    let mut paths = Vec::new();
    let mut word = String::new();
    let mut chars = rest.chars().peekable();
    while let Some(c) = chars.next() {
        match c {
            '\\' if matches!(chars.peek(), Some(' ') | Some('#')) => word.extend(chars.next()),
            '$' if chars.peek() == Some(&'$') => word.extend(chars.next()),
            c if c.is_whitespace() => {
                if !word.is_empty() {
                    paths.push(PathBuf::from(std::mem::take(&mut word)));
                }
            }
            c => word.push(c),
        }
    }
    if !word.is_empty() {
        paths.push(PathBuf::from(word));
    }
    paths
}

/// The object of a source, named after its folder and stem: sources of
/// different folders may share a stem.
fn object_path(obj_dir: &Path, source: &Path) -> PathBuf {
    let mut name = source
        .parent()
        .and_then(Path::file_name)
        .unwrap_or_default()
        .to_owned();
    name.push("-");
    name.push(source.file_stem().unwrap_or_default());
    name.push(".o");
    obj_dir.join(name)
}

/// The translation units to compile, each with the sources it holds. With a
/// job for every source, each source is its own unit. With fewer jobs (a
/// small machine), a library that allows it is split into one unity file per
/// job: every source parses the same standard headers, which costs more CPU
/// time than the parallel compiles save there. `version.cpp` stays alone, so
/// that a failure to read the version is told apart from others.
fn units(library: &Library, out_dir: &Path, workers: usize) -> Vec<(PathBuf, Vec<PathBuf>)> {
    let alone = |source: &PathBuf| (source.clone(), vec![source.clone()]);
    let version_source = library.core_dir.join(VERSION_SOURCE);
    // A header name has no escapes: a path it cannot spell is compiled alone.
    let includable = |path: &PathBuf| {
        *path != version_source && path.to_str().map_or(false, |p| !p.contains(['"', '\n']))
    };
    let (grouped, mut units): (Vec<PathBuf>, Vec<PathBuf>) = library
        .sources
        .iter()
        .cloned()
        .partition(|source| includable(source));
    let groups = workers.max(1);
    if !library.unity || workers >= library.sources.len() || grouped.len() <= groups {
        return library.sources.iter().map(alone).collect();
    }
    let mut result: Vec<(PathBuf, Vec<PathBuf>)> = units.drain(..).map(|s| alone(&s)).collect();
    let per_unit = (grouped.len() + groups - 1) / groups;
    for (i, members) in grouped.chunks(per_unit).enumerate() {
        let unit = out_dir.join(format!("{}-unity-{}.cpp", library.name, i));
        let mut text =
            String::from("// Written by the build script: one compiler run for these sources.\n");
        for member in members {
            let _ = writeln!(text, "#include \"{}\"", member.display());
        }
        result.push((unit, members.to_vec()));
        if let Err(e) = write_if_changed(&result.last().unwrap().0, &text) {
            println!("cargo:warning={}; compiling the sources one by one", e);
            return library.sources.iter().map(alone).collect();
        }
    }
    result
}

fn compile_all(
    cxx: &Tool,
    library: &Library,
    out_dir: &Path,
    obj_dir: &Path,
    rustc: &RustcVersion,
) -> Result<Vec<PathBuf>, String> {
    let identity = compiler_identity(cxx)?;
    let user_flags: Vec<OsString> = env::var("CXXFLAGS")
        .map(|f| f.split_whitespace().map(OsString::from).collect())
        .unwrap_or_default();
    let workers = job_count();
    let jobs: Vec<Job> = units(library, out_dir, workers)
        .into_iter()
        .map(|(source, members)| {
            let object = object_path(obj_dir, &source);
            let mut argv = vec![cxx.program.clone()];
            argv.extend(cxx.args.iter().cloned());
            argv.extend(library.flags.iter().cloned());
            argv.extend(user_flags.iter().cloned());
            let include_dirs = library.include_dirs.iter().map(PathBuf::as_path);
            for dir in include_dirs.chain(std::iter::once(out_dir)) {
                argv.push(OsString::from("-I"));
                argv.push(dir.as_os_str().to_owned());
            }
            argv.push(OsString::from("-MMD"));
            argv.push(OsString::from("-MF"));
            argv.push(object.with_extension("d").into_os_string());
            argv.push(OsString::from("-c"));
            argv.push(source.as_os_str().to_owned());
            argv.push(OsString::from("-o"));
            argv.push(object.as_os_str().to_owned());
            let mut stamp = identity.clone();
            for arg in &argv {
                stamp.push(0);
                stamp.extend_from_slice(arg.to_string_lossy().as_bytes());
            }
            Job {
                source,
                members,
                object,
                argv,
                stamp,
            }
        })
        .collect();
    for (i, job) in jobs.iter().enumerate() {
        if let Some(other) = jobs[..i].iter().find(|other| other.object == job.object) {
            return Err(format!(
                "{} and {} would be compiled into the same object {}",
                other.source.display(),
                job.source.display(),
                job.object.display()
            ));
        }
    }

    // Each worker takes the next job until none is left, so at most `workers`
    // compilers run at once.
    let workers = workers.min(jobs.len());
    let next = AtomicUsize::new(0);
    let failures = Mutex::new(Vec::new());
    let spawn_error = Mutex::new(None);
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| {
                while let Some(job) = jobs.get(next.fetch_add(1, Ordering::Relaxed)) {
                    if job.is_fresh() {
                        continue;
                    }
                    // A failed or interrupted compile must not look fresh.
                    let _ = fs::remove_file(job.stamp_path());
                    let mut command = job.command();
                    match command.output() {
                        Ok(output) if output.status.success() => {
                            if let Err(e) = fs::write(job.stamp_path(), &job.stamp) {
                                // Without a stamp the object is only rebuilt next time.
                                println!(
                                    "cargo:warning=cannot write {}: {}",
                                    job.stamp_path().display(),
                                    e
                                );
                            }
                        }
                        Ok(output) => failures.lock().unwrap().push(Failure {
                            source: job.source.clone(),
                            members: job.members.clone(),
                            shown: show_command(&command),
                            output,
                        }),
                        Err(e) => {
                            *spawn_error.lock().unwrap() = Some((show_command(&command), e));
                            break;
                        }
                    }
                }
            });
        }
    });

    if let Some((shown, e)) = spawn_error.into_inner().unwrap() {
        return Err(cannot_run_compiler(cxx, &shown, &e));
    }
    let mut failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        failures.sort_by(|a, b| a.source.cmp(&b.source));
        let version_source = library.core_dir.join(VERSION_SOURCE);
        return Err(describe_failures(&failures, &version_source, rustc));
    }
    Ok(jobs.into_iter().map(|job| job.object).collect())
}

/// What `CXX --version` prints, which changes when the compiler is replaced.
/// It is also the first run of the compiler, where a missing one shows.
fn compiler_identity(cxx: &Tool) -> Result<Vec<u8>, String> {
    let mut command = cxx.command();
    command.arg("--version");
    match command.output() {
        Ok(output) => Ok(output.stdout),
        Err(e) => Err(cannot_run_compiler(cxx, &show_command(&command), &e)),
    }
}

fn cannot_run_compiler(cxx: &Tool, shown: &str, e: &io::Error) -> String {
    if e.kind() == io::ErrorKind::NotFound {
        format!(
            "no C++ compiler: cannot run `{}` ({}).\nInstall g++ or clang++, or set {} to a C++20 compiler.",
            cxx.program.to_string_lossy(),
            e,
            cxx.var
        )
    } else {
        format!("cannot run `{}`: {}", shown, e)
    }
}

fn describe_failures(failures: &[Failure], version_source: &Path, rustc: &RustcVersion) -> String {
    let mut message = String::new();
    for failure in failures {
        if failure
            .members
            .iter()
            .any(|member| member == version_source)
        {
            let _ = write!(
                message,
                "cannot read the version of the Rust compiler from what `{}` printed:\n{}\n\
                 (the C++ core parses it while compiling core/{}.)\n",
                rustc.shown, rustc.text, VERSION_SOURCE
            );
        }
        let _ = write!(
            message,
            "the C++ compiler failed on {} ({}):\n{}\n{}\n",
            failure.source.display(),
            failure.output.status,
            failure.shown,
            printed(&failure.output)
        );
    }
    message
}

/// At most as many compilers at once as cargo allows this build script.
fn job_count() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .filter(|&n| n > 0)
        .or_else(|| thread::available_parallelism().ok().map(|n| n.get()))
        .unwrap_or(1)
}

fn archive(ar: &Tool, library: &Path, objects: &[PathBuf]) -> Result<(), String> {
    // `ar` adds to an existing archive; starting afresh drops the objects of
    // sources that have been removed since the last build.
    match fs::remove_file(library) {
        Ok(()) => {}
        Err(e) if e.kind() == io::ErrorKind::NotFound => {}
        Err(e) => return Err(format!("cannot remove {}: {}", library.display(), e)),
    }
    let mut command = ar.command();
    command.arg("crs").arg(library).args(objects);
    let shown = show_command(&command);
    let output = command.output().map_err(|e| {
        format!(
            "cannot run `{}` ({}); install binutils or set {} to an archiver",
            shown, e, ar.var
        )
    })?;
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
