//! Compiling C++ sources into a static library from a build script, for the
//! crate's own build script (build/main.rs) and for the command line's
//! `cli/build.rs`, which takes it in with `#[path = ...] mod cxx;`.
//!
//! Both libraries compile in the version of the Rust compiler that builds
//! them: the output of `rustc -vV` is handed to the C++ side as one string
//! literal, and the core parses it at compile time, so one parser of release
//! text serves every build. Only the standard library is used, because the
//! crates have no dependencies of any kind.
//!
//! Every user of corvane compiles this file and runs it in each clean build.
//! Running it costs little: `rustc -vV` and a fixed, small number of compiler
//! runs. Compiling it is what the code is written for (ARCHITECTURE.md,
//! "Compile cost", says why): the text is handled as bytes in plain loops,
//! errors are matched rather than mapped, and each facility is used in one
//! way only.

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::io;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

#[path = "toolchain.rs"]
pub mod toolchain;
#[cfg(any(windows, test))]
#[path = "vswhere.rs"]
pub mod vswhere;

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
            manifest: PathBuf::from(required_var("CARGO_MANIFEST_DIR")?),
            out: PathBuf::from(required_var("OUT_DIR")?),
        })
    }
}

/// The whole of a build script's `main`: `run` builds, and a failure stops
/// the build with its message, headed by the package's name.
pub fn main(package: &str, run: fn(&Dirs) -> Result<(), String>) {
    let result = match Dirs::from_env() {
        Ok(dirs) => run(&dirs),
        Err(message) => Err(message),
    };
    if let Err(message) = result {
        eprintln!("error: {}: {}", package, message);
        std::process::exit(1);
    }
}

/// A variable of the environment; an empty value counts as unset, as `cc`
/// counts it.
fn var(name: &str) -> Option<OsString> {
    match env::var_os(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

/// A variable's value as text, empty when it is unset.
fn var_text(name: &str) -> String {
    match var(name) {
        Some(value) => lossy(&value),
        None => String::new(),
    }
}

fn required_var(name: &str) -> Result<OsString, String> {
    match var(name) {
        Some(value) => Ok(value),
        None => Err(format!("{} is not set; build the crate with cargo", name)),
    }
}

/// Tells cargo `key=value`.
pub fn cargo(key: &str, value: &str) {
    println!("cargo:{}={}", key, value);
}

/// The message of a failed operation on a file or folder.
pub fn cannot(verb: &str, path: &Path, e: io::Error) -> String {
    format!("cannot {} {}: {}", verb, path.display(), e)
}

/// The message of a failed operation on a program run.
fn cannot_do(verb: &str, shown: &str, e: io::Error) -> String {
    format!("cannot {} `{}`: {}", verb, shown, e)
}

/// The text of a program's argument or a path, for messages.
pub fn lossy(text: &OsStr) -> String {
    text.to_string_lossy().into_owned()
}

/// The target's facts that the build depends on.
pub struct Target {
    triple: String,
    /// The triple with `_` for `-` and `.`, as variables are also named.
    triple_underscored: String,
    /// `HOST` or `TARGET`: the prefix of the variables that apply to every
    /// target of this kind.
    kind: &'static str,
    /// Rust's name of the architecture (`x86_64`).
    arch: String,
    /// Whether the target's toolchain is Microsoft's: cl's objects, lib's
    /// archives, the C runtime of `/MD` or `/MT`.
    msvc: bool,
    /// Whether the C runtime is linked statically (`/MT` rather than `/MD`).
    crt_static: bool,
    format: toolchain::Format,
    /// The width of its pointers in bits, which tells 32-bit objects from
    /// 64-bit ones of the same machine (`-m32`, `-mx32`).
    bits: u32,
}

impl Target {
    pub fn from_env() -> Result<Target, String> {
        let features = concat(&[",", &var_text("CARGO_CFG_TARGET_FEATURE"), ","]);
        let bits = if same(&var_text("CARGO_CFG_TARGET_POINTER_WIDTH"), "32") {
            32
        } else {
            64
        };
        Ok(Target::new(
            &var_text("TARGET"),
            &var_text("HOST"),
            &var_text("CARGO_CFG_TARGET_ARCH"),
            &var_text("CARGO_CFG_TARGET_OS"),
            &var_text("CARGO_CFG_TARGET_VENDOR"),
            &var_text("CARGO_CFG_TARGET_ENV"),
            bits,
            holds(&features, ",crt-static,"),
        ))
    }

    /// A target from the facts cargo gives a build script about it.
    #[allow(clippy::too_many_arguments)]
    pub fn new(
        triple: &str,
        host: &str,
        arch: &str,
        os: &str,
        vendor: &str,
        env: &str,
        bits: u32,
        crt_static: bool,
    ) -> Target {
        let mut triple_underscored = String::from(triple).into_bytes();
        for byte in &mut triple_underscored {
            if *byte == b'-' || *byte == b'.' {
                *byte = b'_';
            }
        }
        let msvc = same(env, "msvc");
        let apple = same(vendor, "apple");
        Target {
            triple: String::from(triple),
            triple_underscored: text(&triple_underscored),
            kind: if same(host, triple) { "HOST" } else { "TARGET" },
            arch: String::from(arch),
            msvc,
            crt_static,
            format: if same(os, "windows") {
                toolchain::Format::Coff
            } else if apple {
                toolchain::Format::MachO
            } else {
                toolchain::Format::Elf
            },
            bits,
        }
    }

    /// The names of a variable as the `cc` crate reads them, the most
    /// specific last: `VAR`, `HOST_VAR` (or `TARGET_VAR` when
    /// cross-compiling), `VAR_<target_with_underscores>`, `VAR_<target>`.
    /// Each name read reruns the build script when it changes.
    pub fn var_names(&self, base: &str) -> [String; 4] {
        let names = [
            String::from(base),
            var_name(self.kind, base),
            var_name(base, &self.triple_underscored),
            var_name(base, &self.triple),
        ];
        for name in names.iter() {
            cargo("rerun-if-env-changed", name);
        }
        names
    }

    /// The words of every one of a variable's names that is set, the most
    /// specific last, so that its flags win, but those that bring in a
    /// profiling runtime; the names that are set go to `set`.
    fn env_words(&self, base: &str, words: &mut Vec<OsString>, set: &mut Vec<String>) {
        let names = self.var_names(base);
        for name in names.iter() {
            if let Some(value) = var(name) {
                let mut all = Vec::new();
                push_words(&value, &mut all);
                for word in all {
                    if !profiles(&word) {
                        words.push(word);
                    }
                }
                set.push(name.clone());
            }
        }
    }

    /// The names of `base` to set for this target rather than `chosen`,
    /// which applies to other builds too when it is the plain name (a
    /// `CXX` or `CXXFLAGS` exported for a cross build), with the reason.
    fn names_to_set(&self, base: &str, chosen: &str) -> String {
        if !chosen.is_empty() && !same(chosen, base) {
            return concat(&["set ", chosen]);
        }
        let why = if same(self.kind, "HOST") {
            "a procedural macro runs on the host, so set "
        } else {
            "set "
        };
        concat(&[
            why,
            &var_name(self.kind, base),
            " or ",
            &var_name(base, &self.triple_underscored),
        ])
    }
}

/// The flags that make the compiler call a profiling or coverage runtime
/// (gcov's, LLVM's, gprof's) from every function: no library rustc links
/// has it, so they are left out of the user's flags. `--coverage` has no
/// negation to put after it, and the others' negations are not the same in
/// g++ and clang.
const PROFILING: &[&str] = &[
    "--coverage",
    "-coverage",
    "-fprofile-arcs",
    "-ftest-coverage",
    "-fprofile-generate",
    "-fcs-profile-generate",
    "-fprofile-instr-generate",
    "-fcoverage-mapping",
    "-finstrument-functions",
    "-pg",
];

/// Whether `word` is one of `PROFILING`, alone or with a value (`=DIR`),
/// for clang-cl also behind `/clang:`.
fn profiles(word: &OsStr) -> bool {
    let word = word.to_string_lossy();
    let mut word = word.as_bytes();
    if word.starts_with(b"/clang:") {
        word = word.split_at(7).1;
    }
    let mut row = 0;
    while row < PROFILING.len() {
        let flag = PROFILING[row].as_bytes();
        if word.starts_with(flag) && (word.len() == flag.len() || word[flag.len()] == b'=') {
            return true;
        }
        row += 1;
    }
    false
}

/// `first_second`, the name of a variable.
fn var_name(first: &str, second: &str) -> String {
    concat(&[first, "_", second])
}

/// The parts as one text: messages and names made of pieces, in one call
/// rather than a `format!` each or a call for every piece.
pub fn concat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// Adds the words of a variable's value to `words`, split at runs of blanks
/// (ASCII whitespace, vertical tab included); a value that is not UTF-8 is
/// one word.
fn push_words(value: &OsStr, words: &mut Vec<OsString>) {
    let bytes = match value.to_str() {
        Some(string) => string.as_bytes(),
        None => {
            words.push(value.to_os_string());
            return;
        }
    };
    let mut start = 0;
    while start < bytes.len() {
        let mut end = start;
        while end < bytes.len() && !is_blank(bytes[end]) {
            end += 1;
        }
        // A blank is ASCII, so the word is whole characters.
        if start < end {
            words.push(OsString::from(text(&bytes[start..end])));
        }
        start = end + 1;
    }
}

/// The ASCII characters that `char::is_whitespace` takes for blanks: the
/// ones that separate flags in practice.
pub fn is_blank(byte: u8) -> bool {
    matches!(byte, b' ' | b'\t' | b'\n' | b'\x0B' | b'\x0C' | b'\r')
}

/// An ASCII digit; `u8::is_ascii_digit` is a codegen unit more.
#[allow(clippy::manual_is_ascii_check)]
pub fn is_digit(byte: u8) -> bool {
    matches!(byte, b'0'..=b'9')
}

/// A program named by a variable, which may carry leading arguments
/// (`CXX="ccache g++"`).
struct Tool {
    program: OsString,
    args: Vec<OsString>,
    /// The variable it came from, or the one to set to choose another.
    var: String,
    /// Whether `var` is set, rather than only the one to set.
    from_env: bool,
}

impl Tool {
    /// The program that the most specific of a variable's names gives: a
    /// value that names an existing file is that program, spaces and all;
    /// any other is split into words, the program and its first arguments.
    fn from_env(target: &Target, base: &str) -> Option<Tool> {
        // The most specific of the names that is set (an empty value counts
        // as unset).
        let names = target.var_names(base);
        let mut chosen = String::new();
        let mut value = OsString::new();
        for name in names.iter() {
            if let Some(set) = var(name) {
                chosen = name.clone();
                value = set;
            }
        }
        if chosen.is_empty() {
            return None;
        }
        let mut words = Vec::new();
        if Path::new(value.as_os_str()).is_file() {
            words.push(value);
        } else {
            push_words(&value, &mut words);
        }
        if words.is_empty() {
            return None;
        }
        let program = words.remove(0);
        let mut args = Vec::new();
        for word in words {
            if !profiles(&word) {
                args.push(word);
            }
        }
        Some(Tool {
            program,
            args,
            var: chosen,
            from_env: true,
        })
    }

    fn named(program: OsString, var: &str) -> Tool {
        Tool {
            program,
            args: Vec::new(),
            var: String::from(var),
            from_env: false,
        }
    }

    /// `` `c++` `` and, when a variable chose it, where from, for messages.
    fn shown(&self) -> String {
        let program = concat(&["`", &lossy(&self.program), "`"]);
        if self.from_env {
            concat(&[&program, " (from ", &self.var, ")"])
        } else {
            program
        }
    }

    /// The dialect of the compiler, which may stand behind a wrapper
    /// (`ccache cl`) as its first argument.
    fn dialect(&self) -> toolchain::Dialect {
        let dialect = toolchain::dialect_of(&self.program);
        // Indexed as a slice, which is no call (build/main.rs says why).
        let args: &[OsString] = &self.args;
        if !matches!(dialect, toolchain::Dialect::Gnu) || args.is_empty() {
            return dialect;
        }
        if args[0].to_string_lossy().as_bytes().starts_with(b"-") {
            return dialect;
        }
        toolchain::dialect_of(&args[0])
    }

    fn invocation(&self) -> Invocation {
        let mut invocation = Invocation::new(&self.program);
        for arg in &self.args {
            invocation.arg(arg);
        }
        invocation
    }

    fn cannot_run(&self, shown: &str, e: io::Error) -> String {
        match e.kind() {
            io::ErrorKind::NotFound => format!(
                "cannot run `{}` ({}); install it, or set {} to another",
                lossy(&self.program),
                e,
                self.var
            ),
            _ => cannot_do("run", shown, e),
        }
    }
}

/// The C++ compiler and the archiver, as the `cc` crate finds them: the
/// variables first; then, for an MSVC target, cl.exe on `PATH` (a developer
/// prompt) or in the newest Visual Studio with the C++ tools, and the
/// archiver beside it (LLVM's beside clang-cl); otherwise `c++` and `ar`.
fn find_tools(target: &Target) -> Result<(Tool, Tool), String> {
    let cxx = match Tool::from_env(target, "CXX") {
        Some(cxx) => cxx,
        None if target.msvc => Tool::named(find_cl(target)?, "CXX"),
        None => Tool::named(OsString::from("c++"), "CXX"),
    };
    let ar = match Tool::from_env(target, "AR") {
        Some(ar) => ar,
        None if !target.msvc => Tool::named(OsString::from("ar"), "AR"),
        None if matches!(cxx.dialect(), toolchain::Dialect::ClangCl) => {
            Tool::named(OsString::from("llvm-lib"), "AR")
        }
        None => {
            let lib = Path::new(&cxx.program).with_file_name("lib.exe");
            Tool::named(lib.into_os_string(), "AR")
        }
    };
    Ok((cxx, ar))
}

/// cl.exe for an MSVC target when `CXX` names none; the error is the one
/// line that says where it was looked for. Visual Studio is a Windows
/// program: elsewhere there is nothing to search, and the search is not
/// compiled into the script (the tests compile it, to run it against
/// simulated installations).
fn find_cl(target: &Target) -> Result<OsString, String> {
    match search_cl(target) {
        Ok(cl) => Ok(cl.into_os_string()),
        Err(why) => Err(no_compiler(&target.triple, &why)),
    }
}

/// The one line for an MSVC target without a compiler: what was looked for
/// (`why` says where), and how to give it one.
pub fn no_compiler(triple: &str, why: &str) -> String {
    format!(
        "no C++ compiler for {}: CXX is not set, {}; install Visual Studio's C++ build tools, \
         build from a developer prompt, or set CXX to cl.exe or clang-cl",
        triple, why
    )
}

#[cfg(not(any(windows, test)))]
fn search_cl(_: &Target) -> Result<PathBuf, String> {
    Err(String::from(
        "and Visual Studio is searched on Windows only",
    ))
}

#[cfg(any(windows, test))]
fn search_cl(target: &Target) -> Result<PathBuf, String> {
    let path = var("PATH");
    let program_files = var("ProgramFiles(x86)");
    vswhere::find(
        path.as_deref(),
        program_files.as_deref(),
        &var_text("HOST"),
        &target.arch,
    )
}

/// A command line, and the text that shows it in messages.
struct Invocation {
    command: Command,
    shown: String,
}

impl Invocation {
    fn new(program: &OsStr) -> Invocation {
        Invocation {
            command: Command::new(program),
            shown: lossy(program),
        }
    }

    // `push(' ')` would be a codegen unit more: its UTF-8 encoding.
    #[allow(clippy::single_char_add_str)]
    fn arg(&mut self, arg: &OsStr) {
        self.command.arg(arg);
        self.shown.push_str(" ");
        self.shown.push_str(&arg.to_string_lossy());
    }

    /// Starts the program, without input and with its output captured.
    fn spawn(&mut self) -> io::Result<Child> {
        self.command
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
    }
}

/// Bytes as text, for messages.
pub fn text(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// What a program printed, its standard output and then its errors.
fn printed(mut stdout: Vec<u8>, stderr: &[u8]) -> String {
    stdout.extend_from_slice(stderr);
    text(&stdout)
}

/// Whether `a` and `b` are the same text: the one comparison of text here,
/// as every kind of `==` is code of its own.
pub fn same(a: &str, b: &str) -> bool {
    *a.as_bytes() == *b.as_bytes()
}

/// Whether `text` holds `part`.
pub fn holds(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut start = 0;
    while start + part.len() <= text.len() {
        if text.split_at(start).1.starts_with(part) {
            return true;
        }
        start += 1;
    }
    false
}

/// `rustc -vV`, started before anything else so that the C++ compiler
/// works on the units that do not need its answer meanwhile.
pub struct Rustc {
    /// The compiler that cargo builds with, without its wrapper; the
    /// crate's build script hands it to the compiler tests.
    #[allow(dead_code)]
    pub path: OsString,
    shown: String,
    /// Until its answer is read.
    running: Option<Child>,
    /// What it printed, once read.
    text: String,
}

impl Rustc {
    /// Asks the compiler that cargo builds with, through `RUSTC_WRAPPER`
    /// when one is set, as cargo itself does.
    pub fn start() -> Result<Rustc, String> {
        cargo("rerun-if-env-changed", "RUSTC_WRAPPER");
        let path = match var("RUSTC") {
            Some(path) => path,
            None => OsString::from("rustc"),
        };
        Rustc::start_with(path, var("RUSTC_WRAPPER"))
    }

    /// Asks the compiler at `path`, through `wrapper` if there is one.
    pub fn start_with(path: OsString, wrapper: Option<OsString>) -> Result<Rustc, String> {
        let mut invocation = match wrapper {
            Some(wrapper) => {
                let mut invocation = Invocation::new(&wrapper);
                invocation.arg(&path);
                invocation
            }
            None => Invocation::new(&path),
        };
        invocation.arg(OsStr::new("-vV"));
        match invocation.spawn() {
            Ok(child) => Ok(Rustc {
                path,
                shown: invocation.shown,
                running: Some(child),
                text: String::new(),
            }),
            Err(e) => Err(cannot_do("run", &invocation.shown, e)),
        }
    }

    /// Waits for the answer, checks it and writes it as the C++ string
    /// literal that core/version.cpp includes; once read, it is not read
    /// again.
    pub fn read(&mut self, out: &Path) -> Result<(), String> {
        let child = match self.running.take() {
            Some(child) => child,
            None => return Ok(()),
        };
        let output = match child.wait_with_output() {
            Ok(output) => output,
            Err(e) => return Err(cannot_do("run", &self.shown, e)),
        };
        if !output.status.success() {
            return Err(format!(
                "`{}` failed ({}); it printed:\n{}",
                self.shown,
                output.status,
                printed(output.stdout, &output.stderr)
            ));
        }
        self.text = match String::from_utf8(output.stdout) {
            Ok(text) => text,
            Err(e) => {
                return Err(format!(
                    "`{}` printed text that is not UTF-8:\n{}",
                    self.shown,
                    text(e.as_bytes())
                ))
            }
        };
        write(&out.join(VERSION_INCLUDE), &cxx_string_literal(&self.text))
    }
}

/// One C++ string literal holding `text` byte for byte. Every byte but a few
/// plain ones is an octal escape of exactly three digits, which cannot run
/// into the characters after it, so no text can end the literal early.
fn cxx_string_literal(text: &str) -> Vec<u8> {
    let mut literal = Vec::with_capacity(text.len() * 4 + 3);
    literal.push(b'"');
    for &byte in text.as_bytes() {
        match byte {
            b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' | b' ' | b'.' | b':' | b'-' | b'_' | b'/' => {
                literal.push(byte)
            }
            _ => {
                literal.push(b'\\');
                literal.push(b'0' + (byte >> 6));
                literal.push(b'0' + ((byte >> 3) & 7));
                literal.push(b'0' + (byte & 7));
            }
        }
    }
    literal.extend_from_slice(b"\"\n");
    literal
}

pub fn write(path: &Path, contents: &[u8]) -> Result<(), String> {
    match fs::write(path, contents) {
        Ok(()) => Ok(()),
        Err(e) => Err(cannot("write", path, e)),
    }
}

/// The C++ sources (`*.cpp`) of a folder, sorted so that every build does the
/// same work in the same order.
pub fn cpp_sources(dir: &Path) -> Result<Vec<PathBuf>, String> {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => return Err(cannot("read", dir, e)),
    };
    let mut sources: Vec<PathBuf> = Vec::new();
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(e) => return Err(cannot("read", dir, e)),
        };
        let is_cpp = match path.extension() {
            Some(extension) => extension == "cpp",
            None => false,
        };
        if is_cpp && path.is_file() {
            let sorted: &[PathBuf] = &sources;
            let mut at = sorted.len();
            while at > 0 && sorted[at - 1] > path {
                at -= 1;
            }
            sources.insert(at, path);
        }
    }
    if sources.is_empty() {
        return Err(format!("no C++ sources (*.cpp) in {}", dir.display()));
    }
    Ok(sources)
}

/// How many compilers cargo allows this build script at once; 1 when
/// `NUM_JOBS` is not a count. (Its digits are read here: `str::parse` is
/// three codegen units of std.)
pub fn job_count() -> usize {
    let mut jobs: usize = 0;
    for &byte in var_text("NUM_JOBS").as_bytes() {
        if !is_digit(byte) {
            return 1;
        }
        // Far more than any machine runs, and far from an overflow.
        if jobs < 1 << 20 {
            jobs = jobs * 10 + (byte - b'0') as usize;
        }
    }
    if jobs == 0 {
        1
    } else {
        jobs
    }
}

/// One compiler run: the file it compiles and the object it makes.
pub struct Unit {
    pub source: PathBuf,
    pub object: PathBuf,
    /// Whether it compiles core/version.cpp, which includes the `rustc -vV`
    /// text: it starts only once that text is read.
    pub needs_version: bool,
}

/// A compiler at work on a unit.
struct Running {
    child: Child,
    shown: String,
    source: PathBuf,
}

/// What a library is compiled with, in each dialect. The target adds its own
/// flags, and the user's `CXXFLAGS` come after the first of these, so that a
/// user's flag wins; the last come after them, for what the library cannot
/// be built without.
pub struct Flags<'a> {
    /// The language level as `-std=` and `/std:` write it (`c++17`).
    pub level: &'a str,
    /// For g++, clang++ and their kin, and for clang-cl building for a
    /// target other than MSVC.
    pub gnu: &'a [&'a str],
    /// For cl.exe, and for clang-cl building for an MSVC target.
    pub cl: &'a [&'a str],
    /// After the user's flags, in GNU's dialect and in cl's.
    pub gnu_last: &'a [&'a str],
    pub cl_last: &'a [&'a str],
    /// What the library's own check of the language level says when the
    /// compiler is below it (a unit's `#error`), or empty for no check.
    pub level_error: &'static str,
}

/// The build of one static library: its compiler runs, at most `jobs` at a
/// time, their first failure, the archive and the link directives.
pub struct Build {
    cxx: Tool,
    dialect: toolchain::Dialect,
    ar: Tool,
    /// The arguments of every compiler run before the unit's own.
    args: Vec<OsString>,
    /// Where the user's flags are in `args`, from and to.
    user: (usize, usize),
    /// The names of `CXXFLAGS` that are set, the most specific last.
    flag_vars: Vec<String>,
    /// The language level, as in `Flags`.
    level: String,
    /// What the core's check of the language level says when it fails, if
    /// the library has that check.
    level_error: &'static str,
    out: PathBuf,
    target: Target,
    jobs: usize,
    rustc: Rustc,
    /// In the order they started.
    running: Vec<Running>,
    objects: Vec<PathBuf>,
    failed: usize,
    /// The message of the first failed run, and what it says.
    first_failure: Option<(String, Failure)>,
}

/// What the message of a failed compiler run says.
enum Failure {
    /// What the compiler printed, of which the `rustc -vV` text is not the
    /// cause.
    Compiler,
    /// What the compiler printed, for a `rustc -vV` text that the core
    /// cannot read: the text is shown too.
    Version,
    /// The whole cause in one line of the build script's own.
    Whole,
}

/// Whether `arg` sets the language level: `-std=`, or `/std:` in cl's
/// dialect, also behind clang-cl's `/clang:`.
fn sets_level(arg: &OsStr) -> bool {
    let arg = arg.to_string_lossy();
    let arg = arg.as_bytes();
    arg.starts_with(b"-std=")
        || arg.starts_with(b"--std=")
        || arg.starts_with(b"/std:")
        || arg.starts_with(b"-std:")
        || arg.starts_with(b"/clang:-std=")
}

/// `first` and `second` as one argument.
fn joined(first: &str, second: &OsStr) -> OsString {
    let mut arg = OsString::from(first);
    arg.push(second);
    arg
}

/// The arguments of every compiler run of a build in `dialect`, before the
/// unit's own: ours, the target's, then the user's flags (`user`), so that a
/// user's flag wins. Headers are searched in `include_dirs` in order, then
/// in `out`, which holds the generated includes.
#[cfg(test)]
pub fn compile_args(
    dialect: &toolchain::Dialect,
    target: &Target,
    flags: &Flags,
    user: &[OsString],
    include_dirs: &[PathBuf],
    out: &Path,
) -> Vec<OsString> {
    args_and_user(dialect, target, flags, user, include_dirs, out).0
}

/// The arguments of `compile_args`, and where the user's flags start in
/// them.
fn args_and_user(
    dialect: &toolchain::Dialect,
    target: &Target,
    flags: &Flags,
    user: &[OsString],
    include_dirs: &[PathBuf],
    out: &Path,
) -> (Vec<OsString>, usize) {
    use toolchain::Dialect;
    let mut args = Vec::new();
    if matches!(dialect, Dialect::Gnu) {
        add(&mut args, "-std=", flags.level);
        add_each(&mut args, "", flags.gnu);
    } else {
        add(&mut args, "/nologo", "");
        if matches!(dialect, Dialect::ClangCl) {
            add(&mut args, "--target=", &target.triple);
        }
        if target.msvc {
            add(&mut args, "/std:", flags.level);
            add_each(&mut args, "", flags.cl);
            add(&mut args, if target.crt_static { "/MT" } else { "/MD" }, "");
        } else {
            // clang-cl turns cl's options into clang's only for an MSVC
            // target; for another, the flags are that target's own, handed
            // to clang as they are, and the objects name no C runtime of
            // Microsoft's (/Zl).
            add(&mut args, "/Zl", "");
            add(&mut args, "/clang:-std=", flags.level);
            add_each(&mut args, "/clang:", flags.gnu);
        }
    }
    let start = args.len();
    for arg in user {
        args.push(arg.as_os_str().to_os_string());
    }
    // After the user's flags, so that they win. The objects go to the Rust
    // linker, which cannot read a compiler's own intermediate code
    // (link-time optimisation, cl's /GL), and into a library that rustc
    // links without the sanitizers' runtimes. clang-cl hands the flags of
    // /clang: to clang after all others, so that is where ours go too.
    match dialect {
        Dialect::Cl => add_each(&mut args, "", flags.cl_last),
        Dialect::ClangCl if target.msvc => add_each(&mut args, "", flags.cl_last),
        Dialect::ClangCl => add_each(&mut args, "/clang:", flags.gnu_last),
        Dialect::Gnu => add_each(&mut args, "", flags.gnu_last),
    }
    let (prefix, undone): (&str, &[&str]) = match dialect {
        Dialect::Cl => ("", &["/GL-"]),
        Dialect::ClangCl => ("/clang:", &["-fno-lto", "-fno-sanitize=all"]),
        Dialect::Gnu => ("", &["-fno-lto", "-fno-sanitize=all"]),
    };
    add_each(&mut args, prefix, undone);
    let include = match dialect {
        Dialect::Gnu => "-I",
        _ => "/I",
    };
    for dir in include_dirs {
        add(&mut args, include, "");
        args.push(dir.as_os_str().to_os_string());
    }
    add(&mut args, include, "");
    args.push(out.as_os_str().to_os_string());
    (args, start)
}

/// Adds `prefix` and `value` as one argument.
fn add(args: &mut Vec<OsString>, prefix: &str, value: &str) {
    args.push(OsString::from(concat(&[prefix, value])));
}

/// Adds each of `values` after `prefix`.
fn add_each(args: &mut Vec<OsString>, prefix: &str, values: &[&str]) {
    for value in values {
        add(args, prefix, value);
    }
}

/// The arguments of one unit's run, after those of `compile_args`: they
/// compile `source` into `object`.
pub fn unit_args(dialect: &toolchain::Dialect, source: &Path, object: &Path) -> Vec<OsString> {
    let mut args = Vec::new();
    if matches!(dialect, toolchain::Dialect::Gnu) {
        args.push(OsString::from("-c"));
        args.push(source.as_os_str().to_os_string());
        args.push(OsString::from("-o"));
        args.push(object.as_os_str().to_os_string());
    } else {
        // Joined, so that a path that starts with `/` is never read as an
        // option.
        args.push(OsString::from("/c"));
        args.push(joined("/Tp", source.as_os_str()));
        args.push(joined("/Fo", object.as_os_str()));
    }
    args
}

impl Build {
    /// A build with the compiler and archiver that `target` finds, and the
    /// arguments of `compile_args`.
    pub fn new(
        target: Target,
        flags: &Flags,
        include_dirs: &[PathBuf],
        out: &Path,
        jobs: usize,
        rustc: Rustc,
    ) -> Result<Build, String> {
        let (cxx, ar) = find_tools(&target)?;
        let dialect = cxx.dialect();
        if matches!(dialect, toolchain::Dialect::Cl) && !target.msvc {
            return Err(format!(
                "`{}` (from {}) builds for MSVC targets only, not for {}; set {} to a \
                 compiler for it",
                lossy(&cxx.program),
                cxx.var,
                target.triple,
                cxx.var
            ));
        }
        let mut user = Vec::new();
        let mut flag_vars = Vec::new();
        target.env_words("CXXFLAGS", &mut user, &mut flag_vars);
        let (args, start) = args_and_user(&dialect, &target, flags, &user, include_dirs, out);
        Ok(Build {
            cxx,
            dialect,
            ar,
            user: (start, start + user.len()),
            args,
            flag_vars,
            level: String::from(flags.level),
            level_error: flags.level_error,
            out: out.to_path_buf(),
            target,
            jobs,
            rustc,
            running: Vec::new(),
            objects: Vec::new(),
            failed: 0,
            first_failure: None,
        })
    }

    /// What the user gave the compiler: the arguments of `CXX` after its
    /// program, then the flags of `CXXFLAGS`.
    #[allow(dead_code)]
    pub fn given(&self) -> (&[OsString], &[OsString]) {
        let args: &[OsString] = &self.args;
        let user = args.split_at(self.user.1).0.split_at(self.user.0).1;
        (&self.cxx.args, user)
    }

    /// Starts the compiler on `unit`, once fewer than `jobs` runs are at
    /// work; a unit that needs the `rustc -vV` text waits for it first.
    pub fn start(&mut self, unit: Unit) -> Result<(), String> {
        if self.running.len() >= self.jobs {
            self.wait_oldest()?;
        }
        if unit.needs_version {
            self.rustc.read(&self.out)?;
        }
        let mut invocation = self.cxx.invocation();
        for arg in &self.args {
            invocation.arg(arg);
        }
        for arg in &unit_args(&self.dialect, &unit.source, &unit.object) {
            invocation.arg(arg);
        }
        let child = match invocation.spawn() {
            Ok(child) => child,
            Err(e) => return Err(self.cxx.cannot_run(&invocation.shown, e)),
        };
        self.running.push(Running {
            child,
            shown: invocation.shown,
            source: unit.source,
        });
        self.objects.push(unit.object);
        Ok(())
    }

    /// Waits for the run that started first; a failure is kept with what
    /// the compiler printed, and the build goes on to the end of the runs.
    fn wait_oldest(&mut self) -> Result<(), String> {
        let running = self.running.remove(0);
        let output = match running.child.wait_with_output() {
            Ok(output) => output,
            Err(e) => return Err(cannot_do("wait for", &running.shown, e)),
        };
        if output.status.success() {
            return Ok(());
        }
        self.failed += 1;
        if self.first_failure.is_none() {
            let text = printed(output.stdout, &output.stderr);
            if let Some(line) = self.level_flag_message(&text) {
                self.first_failure = Some((line, Failure::Whole));
                return Ok(());
            }
            let blames_version = holds(&text, VERSION_MESSAGE_MARK);
            let message = format!(
                "the C++ compiler failed on {} ({}):\n{}\n{}",
                running.source.display(),
                output.status,
                running.shown,
                text
            );
            let kind = if blames_version {
                Failure::Version
            } else {
                Failure::Compiler
            };
            self.first_failure = Some((message, kind));
        }
        Ok(())
    }

    /// A compiler that builds for another platform than the target would
    /// give the linker objects it cannot use, and its errors would name
    /// neither the compiler nor the variable that chose it: the format,
    /// machine and width of the first object are checked first. The blame
    /// goes to the user's flags (`-m32`) when the same compiler without them
    /// makes objects that fit, else to the compiler.
    // `Option::unwrap_or` would be a generic more, compiled into the script.
    #[allow(clippy::manual_unwrap_or)]
    fn check_platform(&self) -> Result<(), String> {
        // Indexed as a slice, which is no call.
        let objects: &[PathBuf] = &self.objects;
        if objects.is_empty() {
            return Ok(());
        }
        let found = match self.platform_of(&objects[0])? {
            Some(found) => found,
            None => return Ok(()),
        };
        let target = &self.target;
        if self.fits(&found) {
            return Ok(());
        }
        let machine = match found.machine {
            Some(machine) => machine,
            None => "another machine",
        };
        let flags_blamed = self.user.0 < self.user.1 && self.fits_without_user_flags()?;
        let (who, fix, fixed) = if flags_blamed {
            let flag_vars: &[String] = &self.flag_vars;
            let mut who = concat(&["`", &lossy(&self.cxx.program), "` with the flags of "]);
            let mut at = 0;
            while at < flag_vars.len() {
                if at > 0 {
                    who.push_str(" and ");
                }
                who.push_str(&flag_vars[at]);
                at += 1;
            }
            let chosen = &flag_vars[flag_vars.len() - 1];
            (who, target.names_to_set("CXXFLAGS", chosen), "flags")
        } else {
            let cxx = &self.cxx;
            let chosen = if cxx.from_env { cxx.var.as_str() } else { "" };
            (
                cxx.shown(),
                target.names_to_set("CXX", chosen),
                "a C++ compiler",
            )
        };
        Err(concat(&[
            &who,
            " makes ",
            found.format.name(found.bits),
            " objects for ",
            machine,
            ", but ",
            &target.triple,
            " needs ",
            target.format.name(target.bits),
            " objects for ",
            &target.arch,
            ": ",
            &fix,
            " to ",
            fixed,
            " for ",
            &target.triple,
        ]))
    }

    fn fits(&self, found: &toolchain::Platform) -> bool {
        let target = &self.target;
        toolchain::fits(found, &target.format, &target.arch, target.bits)
    }

    /// The platform of `object`, if its format is one known here.
    fn platform_of(&self, object: &Path) -> Result<Option<toolchain::Platform>, String> {
        match fs::read(object) {
            Ok(bytes) => Ok(toolchain::object_platform(&bytes)),
            Err(e) => Err(cannot("read", object, e)),
        }
    }

    /// Whether the compiler, given every argument but the user's flags,
    /// makes an object that fits the target.
    fn fits_without_user_flags(&self) -> Result<bool, String> {
        let source = self.out.join("platform-probe.cpp");
        let object = source.with_extension("o");
        write(&source, b"int corvane_platform_probe;\n")?;
        let mut invocation = self.cxx.invocation();
        let args: &[OsString] = &self.args;
        let mut at = 0;
        while at < args.len() {
            if at < self.user.0 || at >= self.user.1 {
                invocation.arg(&args[at]);
            }
            at += 1;
        }
        for arg in &unit_args(&self.dialect, &source, &object) {
            invocation.arg(arg);
        }
        let output = match invocation.spawn() {
            Ok(child) => child.wait_with_output(),
            Err(e) => return Err(self.cxx.cannot_run(&invocation.shown, e)),
        };
        match output {
            Ok(output) if output.status.success() => match self.platform_of(&object)? {
                Some(found) => Ok(self.fits(&found)),
                None => Ok(false),
            },
            _ => Ok(false),
        }
    }

    /// A compiler stopped by the core's check of the language level because
    /// of a flag of the user's (`-std=c++14`): one line that names the flag
    /// and where it came from, rather than the compiler's.
    fn level_flag_message(&self, printed: &str) -> Option<String> {
        if self.level_error.is_empty() || !holds(printed, self.level_error) {
            return None;
        }
        let mut flag: Option<(&OsString, &str)> = None;
        for arg in &self.cxx.args {
            if sets_level(arg) {
                flag = Some((arg, &self.cxx.var));
            }
        }
        let args: &[OsString] = &self.args;
        let mut at = self.user.0;
        while at < self.user.1 {
            if sets_level(&args[at]) {
                flag = Some((&args[at], ""));
            }
            at += 1;
        }
        let (flag, mut from) = flag?;
        let from_flags;
        if from.is_empty() {
            from_flags = self.flag_var_of(flag);
            from = &from_flags;
        }
        let prefix = match self.dialect {
            toolchain::Dialect::Gnu => "-std=",
            _ if self.target.msvc => "/std:",
            _ => "/clang:-std=",
        };
        let level = concat(&[prefix, &self.level]);
        Some(concat(&[
            "`",
            &lossy(flag),
            "` (from ",
            from,
            ") asks for an older C++ than corvane's ",
            &level,
            "; remove it, or add ",
            &level,
            " after it",
        ]))
    }

    /// The most specific of the set names of `CXXFLAGS` whose words hold
    /// `flag`, which is where the last such word came from.
    fn flag_var_of(&self, flag: &OsStr) -> String {
        let flag_vars: &[String] = &self.flag_vars;
        let mut at = flag_vars.len();
        while at > 0 {
            at -= 1;
            let mut words = Vec::new();
            if let Some(value) = var(&flag_vars[at]) {
                push_words(&value, &mut words);
            }
            for word in &words {
                if word == flag {
                    return flag_vars[at].clone();
                }
            }
        }
        String::from("CXXFLAGS")
    }

    /// Once every run is done: reports the first failure, or archives the
    /// objects as the target's linker names a static library and tells
    /// cargo to link it.
    pub fn link(mut self, name: &str) -> Result<(), String> {
        while !self.running.is_empty() {
            self.wait_oldest()?;
        }
        // A compiler that does not run fails the build even when no unit
        // needed its text.
        self.rustc.read(&self.out)?;
        if let Some((mut message, kind)) = self.first_failure.take() {
            if matches!(kind, Failure::Whole) {
                return Err(message);
            }
            if matches!(kind, Failure::Version) {
                message.push_str(&format!(
                    "the C++ core cannot read the version of the Rust compiler from what `{}` \
                     printed:\n{}",
                    self.rustc.shown, self.rustc.text
                ));
            }
            // The units share their headers and flags, so the others nearly
            // always say the same again.
            if self.failed > 1 {
                message.push_str(&format!(
                    "({} more of the {} compiler runs failed too.)\n",
                    self.failed - 1,
                    self.objects.len()
                ));
            }
            return Err(message);
        }
        self.check_platform()?;

        let file = if self.target.msvc {
            concat(&[name, ".lib"])
        } else {
            concat(&["lib", name, ".a"])
        };
        let library = self.out.join(file.as_str());
        // `ar` adds to an existing archive; starting afresh drops the objects
        // of an earlier build.
        if let Err(e) = fs::remove_file(library.as_path()) {
            match e.kind() {
                io::ErrorKind::NotFound => {}
                _ => return Err(cannot("remove", &library, e)),
            }
        }
        let mut invocation = self.ar.invocation();
        if self.target.msvc {
            invocation.arg(OsStr::new("/NOLOGO"));
            invocation.arg(&joined("/OUT:", library.as_os_str()));
        } else {
            invocation.arg(OsStr::new("crs"));
            invocation.arg(library.as_os_str());
        }
        for object in &self.objects {
            invocation.arg(object.as_os_str());
        }
        let output = match invocation.spawn() {
            Ok(child) => child.wait_with_output(),
            Err(e) => return Err(self.ar.cannot_run(&invocation.shown, e)),
        };
        let output = match output {
            Ok(output) => output,
            Err(e) => return Err(cannot_do("wait for", &invocation.shown, e)),
        };
        if !output.status.success() {
            return Err(format!(
                "`{}` failed ({}):\n{}",
                invocation.shown,
                output.status,
                printed(output.stdout, &output.stderr)
            ));
        }
        let search = concat(&["native=", &lossy(self.out.as_os_str())]);
        cargo("rustc-link-search", &search);
        cargo("rustc-link-lib", &concat(&["static=", name]));
        Ok(())
    }
}
