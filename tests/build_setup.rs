//! The build script under the settings users get wrong: each bad setting
//! stops the build of corvane with one clear message, and the C++ compiler
//! and its flags are found where the `cc` crate would find them.
//!
//! Every case builds corvane with cargo into a target folder of its own,
//! `build-setup` beside this test's `tmp`, one case after the other.

mod common;

#[allow(dead_code)]
#[path = "../build/cxx.rs"]
mod cxx;
#[allow(dead_code)]
#[path = "../build/flags.rs"]
mod flags;

use cxx::{Dialect, Format};
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

/// The variables a case may set; any the test itself runs with are removed
/// first, so that only the case's choice counts.
fn chosen_vars(triple: &str) -> Vec<String> {
    let mut vars = Vec::new();
    for base in ["CXX", "CXXFLAGS", "AR"] {
        vars.push(format!("{}_{}", base, triple));
        vars.push(format!("{}_{}", base, triple.replace('-', "_")));
        vars.push(format!("HOST_{}", base));
        vars.push(format!("TARGET_{}", base));
        vars.push(base.to_string());
    }
    vars
}

/// Flags written for g++ and clang++ (`-std=c++17 -flto`), as `cxx` takes
/// them: clang-cl building for this machine, which is no MSVC target,
/// takes clang's own through `/clang:`, and each word that starts with `-`
/// gets it; the blanks between stay as they are. In cl's dialect an unknown
/// flag is only a warning, which clang-cl is told to make an error, so that
/// a flag that reaches it is seen to.
fn cxx_flags(cxx: &std::ffi::OsStr, flags: &str) -> String {
    if cxx::dialect_of(cxx) != Dialect::ClangCl || flags.is_empty() {
        return flags.to_string();
    }
    let mut out = String::from("-Werror=unknown-argument ");
    let mut previous = ' ';
    for c in flags.chars() {
        if c == '-' && previous.is_whitespace() {
            out.push_str("/clang:");
        }
        out.push(c);
        previous = c;
    }
    out
}

/// A `CXX` that makes x86-64 COFF objects, as a compiler for Windows does,
/// given to the host's build: one line names it and the fix.
fn windows_compiler_case(name: &'static str, cxx: &std::ffi::OsStr, triple: &str) -> Case {
    Case {
        name,
        vars: vec![("CXX".to_string(), cxx.to_os_string())],
        errors: vec![format!(
            "`{}` (from CXX) makes COFF objects for x86_64, but {} needs {} objects for {}: a \
             procedural macro runs on the host, so set HOST_CXX or CXX_{} to a C++ compiler for {}",
            cxx.to_string_lossy(),
            triple,
            host_format(),
            env::consts::ARCH,
            triple.replace('-', "_"),
            triple
        )],
        once: vec![],
        absent: vec![VERSION_NOTE],
    }
}

/// This machine as the build script sees a target.
fn host_target() -> cxx::Target {
    let triple = host_triple();
    let env = if cfg!(target_env = "msvc") {
        "msvc"
    } else if cfg!(target_env = "gnu") {
        "gnu"
    } else {
        ""
    };
    let vendor = if cfg!(target_vendor = "apple") {
        "apple"
    } else {
        "unknown"
    };
    cxx::Target::new(
        &triple,
        &triple,
        env::consts::ARCH,
        env::consts::OS,
        vendor,
        env,
        usize::BITS,
        false,
    )
}

/// x86_64 Windows with MSVC, with or without `crt-static`.
fn windows_msvc(crt_static: bool) -> cxx::Target {
    cxx::Target::new(
        "x86_64-pc-windows-msvc",
        "x86_64-pc-windows-msvc",
        "x86_64",
        "windows",
        "pc",
        "msvc",
        64,
        crt_static,
    )
}

/// The object format of this machine's compiler, as messages name it.
fn host_format() -> &'static str {
    let bits64 = usize::BITS == 64;
    if cfg!(windows) {
        "COFF"
    } else if cfg!(target_vendor = "apple") {
        if bits64 {
            "Mach-O 64-bit"
        } else {
            "Mach-O 32-bit"
        }
    } else if bits64 {
        "ELF 64-bit"
    } else {
        "ELF 32-bit"
    }
}

fn host_triple() -> String {
    let output = Command::new(common::rustc()).arg("-vV").output().unwrap();
    let text = String::from_utf8(output.stdout).unwrap();
    text.lines()
        .find_map(|line| line.strip_prefix("host: "))
        .expect("rustc -vV names its host")
        .to_string()
}

fn target_dir() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR"))
        .parent()
        .expect("the tmp folder is inside the target folder")
        .join("build-setup")
}

/// `cargo build` of corvane with exactly these settings, into `dir`.
fn build_in(dir: &Path, what: &[&str], vars: &[(String, OsString)], triple: &str) -> Output {
    let cargo = env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo"));
    let mut command = Command::new(cargo);
    command
        .arg("build")
        .args(what)
        .args(["--offline", "-j4", "--target-dir"])
        .arg(dir)
        .current_dir(env!("CARGO_MANIFEST_DIR"))
        .env("RUSTC", common::rustc())
        .env_remove("RUSTC_WRAPPER")
        .env_remove("CARGO_TARGET_DIR")
        .env_remove("CARGO_BUILD_TARGET_DIR");
    for var in chosen_vars(triple) {
        command.env_remove(var);
    }
    for (var, value) in vars {
        command.env(var, value);
    }
    command.output().expect("cargo runs")
}

/// A `RUSTC_WRAPPER` that prints `text` for `rustc -vV` and runs rustc for
/// anything else.
#[cfg(unix)]
fn wrapper_printing(name: &str, text: &str) -> PathBuf {
    let dir = common::scratch(&format!("wrapper-{}", name));
    let path = dir.join("rustc-wrapper");
    let script = format!(
        "#!/bin/sh\nif [ \"$2\" = -vV ]; then printf '{}'; exit 0; fi\nexec \"$@\"\n",
        text
    );
    write_executable(&path, &script);
    path
}

struct Case {
    name: &'static str,
    vars: Vec<(String, OsString)>,
    /// Texts that each stand on exactly one line that reports an error
    /// (`error: `): the compilers repeat a line of source after it.
    errors: Vec<String>,
    /// Texts the message holds exactly once anywhere.
    once: Vec<&'static str>,
    /// Texts it must not hold.
    absent: Vec<&'static str>,
}

const VERSION_NOTE: &str = "cannot read the version of the Rust compiler";
/// The line of a user's flag below the core's language level, which comes
/// from the variable `var`.
fn level_flag_error(var: &str) -> String {
    format!("{}` (from {}) asks for an older C++ than", LOW_LEVEL, var)
}
/// A language level below the core's, and the core's own.
const LOW_LEVEL: &str = "-std=c++14";
const CORE_LEVEL: &str = "-std=c++17";

#[test]
fn a_bad_setting_stops_the_build_with_one_clear_message() {
    let triple = host_triple();
    let var = |name: String, value: &str| (name, OsString::from(value));
    let flag_var =
        |name: String, value: &str| (name, OsString::from(cxx_flags(&common::cxx(), value)));
    let with_cxx = |mut vars: Vec<(String, OsString)>| {
        vars.push(("CXX".to_string(), common::cxx()));
        vars
    };
    let missing = "/nonexistent/corvane-test-c++";
    let mut cases = vec![
        // The core's check stops the compiler at once; the flag that
        // caused it is named in the one line, not the compiler.
        Case {
            name: "a language level below the core's",
            vars: with_cxx(vec![flag_var("CXXFLAGS".into(), LOW_LEVEL)]),
            errors: vec![level_flag_error("CXXFLAGS")],
            once: vec![],
            absent: vec![
                VERSION_NOTE,
                flags::LEVEL_ERROR,
                "error: no member",
                "error: expected",
            ],
        },
        Case {
            name: "a flag the compiler does not know",
            vars: with_cxx(vec![flag_var("CXXFLAGS".into(), "-fjunk-flag")]),
            errors: vec!["-fjunk-flag".to_string()],
            once: vec![],
            absent: vec![VERSION_NOTE],
        },
    ];
    // The compiler and its flags as `cc` finds them: a name for the target
    // wins over HOST_ (the target is the host for a procedural macro), which
    // wins over the plain name.
    for chosen in [
        format!("CXX_{}", triple),
        format!("CXX_{}", triple.replace('-', "_")),
        "HOST_CXX".to_string(),
    ] {
        cases.push(Case {
            name: "the compiler chosen for the target",
            vars: with_cxx(vec![var(chosen.clone(), missing)]),
            errors: vec![
                format!("cannot run `{}`", missing),
                format!("set {} to another", chosen),
            ],
            once: vec![],
            absent: vec![VERSION_NOTE],
        });
    }
    cases.push(Case {
        name: "the flags chosen for the target",
        vars: with_cxx(vec![
            flag_var(
                format!("CXXFLAGS_{}", triple.replace('-', "_")),
                "-fjunk-flag",
            ),
            flag_var("CXXFLAGS".into(), "-O2"),
        ]),
        errors: vec!["-fjunk-flag".to_string()],
        once: vec![],
        absent: vec![VERSION_NOTE],
    });
    // Every level of CXXFLAGS is read, the most specific last, so that its
    // flags win.
    cases.push(Case {
        name: "the flags of every level",
        vars: with_cxx(vec![
            flag_var("CXXFLAGS".into(), "-fjunk-general"),
            flag_var("HOST_CXXFLAGS".into(), "-fjunk-host"),
            flag_var(
                format!("CXXFLAGS_{}", triple.replace('-', "_")),
                "-fjunk-underscored",
            ),
            flag_var(format!("CXXFLAGS_{}", triple), "-fjunk-target"),
        ]),
        errors: ["general", "host", "underscored", "target"]
            .iter()
            .map(|level| format!("-fjunk-{}", level))
            .collect(),
        once: vec![],
        absent: vec![VERSION_NOTE],
    });
    cases.push(Case {
        name: "the most specific flags last",
        vars: with_cxx(vec![
            flag_var("CXXFLAGS".into(), CORE_LEVEL),
            flag_var(format!("CXXFLAGS_{}", triple), LOW_LEVEL),
        ]),
        errors: vec![level_flag_error(&format!("CXXFLAGS_{}", triple))],
        once: vec![],
        absent: vec![VERSION_NOTE, flags::LEVEL_ERROR],
    });
    // Flags for a 32-bit build (exported for a cross build) reach the
    // procedural macro, which runs on the host: the objects are ELF of
    // another width, with x86's machine or, for -mx32, x86_64's. The flags
    // are blamed, not the compiler, which makes fitting objects without
    // them; a compiler whose own arguments ask for it is blamed as itself.
    if cfg!(all(target_os = "linux", target_arch = "x86_64")) {
        let underscored = triple.replace('-', "_");
        for (flag, machine) in [("-m32", "x86"), ("-mx32", "x86_64")] {
            cases.push(Case {
                name: "flags for another width",
                vars: with_cxx(vec![flag_var("CXXFLAGS".into(), flag)]),
                errors: vec![format!(
                    "` with the flags of CXXFLAGS makes ELF 32-bit objects for {}, but {} needs \
                     ELF 64-bit objects for x86_64: a procedural macro runs on the host, so set \
                     HOST_CXXFLAGS or CXXFLAGS_{} to flags for {}",
                    machine, triple, underscored, triple
                )],
                once: vec![],
                absent: vec![VERSION_NOTE, "(from CXX)"],
            });
        }
        let mut cxx_m32 = common::cxx();
        cxx_m32.push(" ");
        cxx_m32.push(cxx_flags(&common::cxx(), "-m32"));
        cases.push(Case {
            name: "a compiler told to build for another width",
            vars: vec![
                ("CXX".to_string(), cxx_m32),
                flag_var("CXXFLAGS".into(), "-O1"),
            ],
            errors: vec![format!(
                "` (from CXX) makes ELF 32-bit objects for x86, but {} needs ELF 64-bit objects \
                 for x86_64: a procedural macro runs on the host, so set HOST_CXX or CXX_{} to a \
                 C++ compiler for {}",
                triple, underscored, triple
            )],
            once: vec![],
            absent: vec![VERSION_NOTE, "with the flags of"],
        });
    }
    cases.push(Case {
        name: "the archiver chosen for the host",
        vars: with_cxx(vec![var("HOST_AR".into(), missing), var("AR".into(), "ar")]),
        errors: vec!["set HOST_AR to another".to_string()],
        once: vec![],
        absent: vec![VERSION_NOTE],
    });
    #[cfg(unix)]
    {
        // A compiler that builds for Windows, as a global CXX for a cross
        // build gives the procedural macro, which runs on the host: its
        // object is COFF for x86-64.
        let foreign = common::scratch("foreign-cxx").join("foreign-c++");
        write_executable(
            &foreign,
            "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n\
             printf 'd\\206' > \"$out\"; head -c 62 /dev/zero >> \"$out\"\n",
        );
        cases.push(windows_compiler_case(
            "a compiler for another platform",
            foreign.as_os_str(),
            &triple,
        ));
        let nightly = |date: &str| {
            format!(
                "rustc 1.86.0-nightly\\nbinary: rustc\\ncommit-hash: unknown\\n{}host: {}\\nrelease: 1.86.0-nightly\\n",
                date, triple
            )
        };
        for (i, (name, date)) in [
            ("a nightly without its commit-date", ""),
            (
                "a nightly whose commit-date is unknown",
                "commit-date: unknown\\n",
            ),
            (
                "a nightly whose commit-date is no date",
                "commit-date: 2025-02-30\\n",
            ),
        ]
        .into_iter()
        .enumerate()
        {
            cases.push(Case {
                name,
                vars: with_cxx(vec![(
                    "RUSTC_WRAPPER".to_string(),
                    wrapper_printing(&i.to_string(), &nightly(date)).into_os_string(),
                )]),
                errors: vec![
                    "names a nightly whose commit-date is missing or cannot be read".to_string(),
                ],
                once: vec![VERSION_NOTE],
                absent: vec!["names no release that can be read"],
            });
        }
    }

    let wrong = failed_cases(&target_dir(), &cases, &triple);
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// What went wrong in each case of a bad setting: builds each into `dir`.
fn failed_cases(dir: &Path, cases: &[Case], triple: &str) -> Vec<String> {
    let mut wrong = Vec::new();
    for case in cases {
        let output = build_in(dir, &["--lib"], &case.vars, triple);
        let stderr = common::stderr_of(&output);
        if output.status.success() {
            wrong.push(format!("{}: the build succeeded", case.name));
            continue;
        }
        let error_lines: Vec<&str> = stderr.lines().filter(|l| l.contains("error: ")).collect();
        for text in &case.errors {
            let count = error_lines
                .iter()
                .filter(|l| l.contains(text.as_str()))
                .count();
            if count != 1 {
                wrong.push(format!(
                    "{}: `{}` on {} error lines",
                    case.name, text, count
                ));
            }
        }
        for text in &case.once {
            let count = stderr.matches(text).count();
            if count != 1 {
                wrong.push(format!("{}: `{}` {} times", case.name, text, count));
            }
        }
        for text in &case.absent {
            if stderr.contains(text) {
                wrong.push(format!("{}: says `{}`", case.name, text));
            }
        }
        if !wrong.is_empty() && wrong[wrong.len() - 1].starts_with(case.name) {
            wrong.push(format!("{} printed:\n{}", case.name, stderr));
        }
    }
    wrong
}

/// A setting of the C++ compiler: a name for messages and the variables.
struct Setting {
    name: String,
    vars: Vec<(String, OsString)>,
}

fn setting(name: &str, cxx: OsString, flags: &str) -> Setting {
    let flags = cxx_flags(&cxx, flags);
    let mut vars = vec![("CXX".to_string(), cxx)];
    if !flags.is_empty() {
        vars.push(("CXXFLAGS".to_string(), OsString::from(flags)));
    }
    Setting {
        name: name.to_string(),
        vars,
    }
}

/// The C++ runtime libraries, any of which the macro library must not need:
/// the core is built to need only a C++ compiler.
const CXX_RUNTIMES: [&str; 4] = ["libstdc++", "libc++", "libc++abi", "libsupc++"];

/// Builds corvane into `dir` under `setting`, then checks that the macro
/// library needs no C++ runtime (where `readelf` can tell) and that a crate
/// using the macros compiles and runs. Gives what went wrong.
fn check_macros_work(dir: &Path, setting: &Setting, triple: &str) -> Result<(), String> {
    let output = build_in(dir, &["--lib"], &setting.vars, triple);
    if !output.status.success() {
        return Err(format!(
            "{}: the build failed:\n{}",
            setting.name,
            common::stderr_of(&output)
        ));
    }
    let dylib = dir.join("debug").join(format!(
        "{}corvane{}",
        env::consts::DLL_PREFIX,
        env::consts::DLL_SUFFIX
    ));
    if cfg!(target_os = "linux") {
        let output = Command::new("readelf")
            .arg("-d")
            .arg(&dylib)
            .output()
            .expect("readelf runs");
        let dynamic = String::from_utf8_lossy(&output.stdout);
        let needed: Vec<&str> = dynamic
            .lines()
            .filter(|line| line.contains("(NEEDED)"))
            .filter(|line| {
                CXX_RUNTIMES
                    .iter()
                    .any(|r| line.contains(&format!("[{}.", r)))
            })
            .collect();
        if !output.status.success() || !needed.is_empty() {
            return Err(format!(
                "{}: readelf -d of the macro library:\n{}{}",
                setting.name,
                dynamic,
                common::stderr_of(&output)
            ));
        }
        // A symbol of a library the macro needs has that library's version;
        // one without (`__gxx_personality_v0`, `__gcov_init`) is defined by
        // nothing it links, which only rustc's own exports hide.
        let output = Command::new("nm")
            .args(["-D", "--undefined-only"])
            .arg(&dylib)
            .output()
            .expect("nm runs");
        let symbols = String::from_utf8_lossy(&output.stdout);
        let undefined: Vec<&str> = symbols
            .lines()
            .filter(|line| line.trim_start().starts_with("U ") && !line.contains('@'))
            .collect();
        if !output.status.success() || !undefined.is_empty() {
            return Err(format!(
                "{}: the macro library calls what no library it needs defines:\n{}{}",
                setting.name,
                undefined.join("\n"),
                common::stderr_of(&output)
            ));
        }
    }
    let scratch = common::scratch(&format!("uses-{}", setting.name.replace([' ', '='], "-")));
    let source = scratch.join("uses.rs");
    fs::write(
        &source,
        "#[corvane::since(1.0)] pub fn kept() {}\n\
         #[corvane::before(1.0)] pub fn kept() { unreachable!() }\n\
         pub fn main() { kept(); assert!(corvane::cfg!(since(1.0))); }\n",
    )
    .unwrap();
    let output = common::rustc_with_corvane(&dylib, &source, &scratch)
        .output()
        .unwrap();
    if !output.status.success() {
        return Err(format!(
            "{}: a crate using the macros does not compile:\n{}",
            setting.name,
            common::stderr_of(&output)
        ));
    }
    let run = Command::new(scratch.join(format!("uses{}", env::consts::EXE_SUFFIX)))
        .output()
        .unwrap();
    if !run.status.success() {
        return Err(format!(
            "{}: the crate using the macros fails:\n{}",
            setting.name,
            common::stderr_of(&run)
        ));
    }
    Ok(())
}

/// Flags that change what the C++ compiler makes leave working macros:
/// the core is built without link-time optimisation (whose objects only the
/// compiler's own linker reads), without the sanitizers and the profiling
/// of coverage (whose runtimes rustc does not load), and without exceptions
/// and RTTI (the C++ runtime's), whatever the user's flags say; the
/// warnings users turn on find nothing in it; the flags are split
/// at runs of any blanks, as `cc` splits them. A `CXX` that names an
/// existing file is that program, spaces and all; any other is a wrapper
/// and its compiler.
#[test]
fn the_users_flags_and_compiler_leave_working_macros() {
    let triple = host_triple();
    let cxx = common::cxx();
    let mut settings = vec![
        setting("-flto", cxx.clone(), " -O2\t\x0b -flto\n"),
        setting("-fsanitize=address", cxx.clone(), "-fsanitize=address"),
        setting("-fsanitize=undefined", cxx.clone(), "-fsanitize=undefined"),
        setting("--coverage", cxx.clone(), "--coverage"),
        setting(
            "-fprofile-arcs -ftest-coverage",
            cxx.clone(),
            "-fprofile-arcs -ftest-coverage",
        ),
        setting("-fprofile-generate", cxx.clone(), "-fprofile-generate"),
        setting("-fexceptions -frtti", cxx.clone(), "-fexceptions -frtti"),
        setting("-fno-pic", cxx.clone(), "-fno-pic"),
        setting(
            "strict warnings",
            cxx.clone(),
            "-Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion",
        ),
    ];
    // LLVM's own coverage, which g++ does not know.
    if cxx::dialect_of(&cxx) != Dialect::Gnu || Path::new(&cxx).to_string_lossy().contains("clang")
    {
        settings.push(setting(
            "-fprofile-instr-generate -fcoverage-mapping",
            cxx.clone(),
            "-fprofile-instr-generate -fcoverage-mapping",
        ));
    }
    // Flags for a 32-bit cross build, undone for the host.
    if cfg!(all(target_os = "linux", target_arch = "x86_64")) {
        let mut undone = setting("-m32 undone by HOST_CXXFLAGS", cxx.clone(), "-m32");
        undone.vars.push((
            "HOST_CXXFLAGS".to_string(),
            OsString::from(cxx_flags(&cxx, "-m64")),
        ));
        settings.push(undone);
    }
    let mut wrapped = OsString::from("env ");
    wrapped.push(&cxx);
    settings.push(setting("a wrapper", wrapped, ""));
    #[cfg(unix)]
    {
        // Named after the compiler it runs, so that its dialect is that
        // compiler's.
        let name = Path::new(&cxx).file_name().unwrap().to_string_lossy();
        let spaced = common::scratch("spaced cxx").join(format!("my {}", name));
        write_executable(
            &spaced,
            &format!("#!/bin/sh\nexec {} \"$@\"\n", cxx.to_string_lossy()),
        );
        settings.push(setting("a path with spaces", spaced.into_os_string(), ""));
    }
    let mut wrong = Vec::new();
    for setting in &settings {
        if let Err(message) = check_macros_work(&target_dir(), setting, &triple) {
            wrong.push(message);
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// Copies the folders a build of corvane reads into `to`, as a package holds
/// them.
fn copy_crate(to: &Path) {
    fn copy_dir(from: &Path, to: &Path) {
        fs::create_dir_all(to).unwrap();
        for entry in fs::read_dir(from).unwrap() {
            let entry = entry.unwrap();
            let target = to.join(entry.file_name());
            if entry.file_type().unwrap().is_dir() {
                copy_dir(&entry.path(), &target);
            } else {
                fs::copy(entry.path(), &target).unwrap();
            }
        }
    }
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let _ = fs::remove_dir_all(to);
    fs::create_dir_all(to).unwrap();
    fs::copy(root.join("Cargo.toml"), to.join("Cargo.toml")).unwrap();
    for dir in ["build", "src", "core"] {
        copy_dir(&root.join(dir), &to.join(dir));
    }
}

/// `cargo build --lib` of a copy of the crate, with this machine's C++
/// compiler and no other setting.
fn build_copy(copy: &Path, triple: &str) -> Output {
    let cargo = env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo"));
    let mut command = Command::new(cargo);
    command
        .args(["build", "--lib", "--offline", "-j4", "--target-dir"])
        .arg(copy.with_extension("target"))
        .current_dir(copy)
        .env("RUSTC", common::rustc())
        .env("CXX", common::cxx())
        .env_remove("RUSTC_WRAPPER")
        .env_remove("CARGO_TARGET_DIR")
        .env_remove("CARGO_BUILD_TARGET_DIR");
    for var in chosen_vars(triple) {
        if var != "CXX" {
            command.env_remove(var);
        }
    }
    command.output().expect("cargo runs")
}

/// A source that build/units.rs does not list yet, as when a maintainer adds
/// one, is compiled all the same, in the first unit, until the table is
/// written again.
#[test]
fn a_core_source_missing_from_the_unit_table_is_compiled() {
    let copy = target_dir().join("unlisted");
    copy_crate(&copy);
    fs::write(
        copy.join("core").join("unlisted.cpp"),
        "#error \"unlisted.cpp was compiled\"\n",
    )
    .unwrap();
    let output = build_copy(&copy, &host_triple());
    let stderr = common::stderr_of(&output);
    assert!(!output.status.success(), "a source with an #error built");
    assert!(
        stderr.contains("unlisted.cpp was compiled"),
        "the build says\n{}",
        stderr
    );
}

/// The dialect comes from the compiler's file name, as the `cc` crate reads
/// it: a wrapper's name or a folder's does not count.
#[test]
fn the_dialect_is_the_compilers_file_name() {
    let cases = [
        ("cl", Dialect::Cl),
        ("cl.exe", Dialect::Cl),
        ("/opt/vs/bin/Hostx64/x64/cl.exe", Dialect::Cl),
        ("clang-cl", Dialect::ClangCl),
        ("clang-cl-14", Dialect::ClangCl),
        ("/usr/lib/llvm-14/bin/clang-cl", Dialect::ClangCl),
        ("clang-cl.exe", Dialect::ClangCl),
        ("c++", Dialect::Gnu),
        ("clang++", Dialect::Gnu),
        ("x86_64-w64-mingw32-g++", Dialect::Gnu),
        ("/opt/cl/bin/g++", Dialect::Gnu),
    ];
    let wrong: Vec<String> = cases
        .iter()
        .filter(|(program, dialect)| cxx::dialect_of(program.as_ref()) != *dialect)
        .map(|(program, dialect)| {
            let found = cxx::dialect_of(program.as_ref());
            format!("{}: {:?}, not {:?}", program, found, dialect)
        })
        .collect();
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// A target's variables are named with `_` for both `-` and `.`, and read
/// from the most general name to the most specific.
#[test]
fn variables_are_named_after_the_target_with_underscores() {
    let target = cxx::Target::new(
        "x86_64-unknown-linux-gnu.2.17",
        "x86_64-unknown-linux-gnu",
        "x86_64",
        "linux",
        "unknown",
        "gnu",
        64,
        false,
    );
    assert_eq!(
        target.var_names("CXXFLAGS"),
        [
            "CXXFLAGS",
            "TARGET_CXXFLAGS",
            "CXXFLAGS_x86_64_unknown_linux_gnu_2_17",
            "CXXFLAGS_x86_64-unknown-linux-gnu.2.17",
        ]
    );
}

/// A script written where the tests can run it. The tests run in parallel
/// threads, and a program another thread starts holds, until its `exec`,
/// every file this process has open for writing: a script written here and
/// run at once may fail with "Text file busy". So the text goes to a file
/// that is never run, and `install` (a process of its own, whose descriptor
/// no other thread can inherit) makes the executable from it.
#[cfg(unix)]
fn write_executable(path: &Path, text: &str) {
    fs::create_dir_all(path.parent().unwrap()).unwrap();
    let mut draft = path.as_os_str().to_owned();
    draft.push(".text");
    fs::write(&draft, text).unwrap();
    let status = Command::new("install")
        .arg("-m")
        .arg("755")
        .arg(&draft)
        .arg(path)
        .status()
        .unwrap();
    assert!(
        status.success(),
        "install could not write {}",
        path.display()
    );
}

/// A Visual Studio installation as its installer lays it out, under a
/// folder that stands for `%ProgramFiles(x86)%`: vswhere.exe (a script that
/// answers only the query the build script must make, with Windows' line
/// ends), the installation's default tools version, and the compilers of
/// the given `Host<arch>\<arch>` folders.
#[cfg(unix)]
struct FakeVisualStudio {
    program_files: PathBuf,
    installation: PathBuf,
}

#[cfg(unix)]
impl FakeVisualStudio {
    fn new(name: &str, vswhere_answer: Option<&str>, version: Option<&str>, bins: &[&str]) -> Self {
        let program_files = common::scratch(&format!("vs-{}", name));
        let installation = program_files
            .join("Microsoft Visual Studio")
            .join("2022")
            .join("Community");
        if let Some(answer) = vswhere_answer {
            let answer = answer.replace("{installation}", &installation.to_string_lossy());
            let script = format!(
                "#!/bin/sh\n\
                 [ \"$*\" = '-latest -products * -requires \
                 Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath' ] \
                 || exit 87\n\
                 printf '{}'\n",
                answer
            );
            let vswhere = program_files
                .join("Microsoft Visual Studio")
                .join("Installer")
                .join("vswhere.exe");
            write_executable(&vswhere, &script);
        }
        let vc = installation.join("VC");
        if let Some(version) = version {
            let build = vc.join("Auxiliary").join("Build");
            fs::create_dir_all(&build).unwrap();
            fs::write(
                build.join("Microsoft.VCToolsVersion.default.txt"),
                format!("{}\r\n", version),
            )
            .unwrap();
        }
        for bin in bins {
            let mut dir = vc.join("Tools").join("MSVC");
            for part in bin.split('/') {
                dir = dir.join(part);
            }
            fs::create_dir_all(&dir).unwrap();
            fs::write(dir.join("cl.exe"), "").unwrap();
            fs::write(dir.join("lib.exe"), "").unwrap();
        }
        FakeVisualStudio {
            program_files,
            installation,
        }
    }
}

#[cfg(unix)]
struct VsCase<'a> {
    name: &'a str,
    /// What vswhere prints, `{installation}` for the installation's folder;
    /// `None` for no vswhere at all.
    vswhere: Option<&'a str>,
    /// The installation's default tools version.
    version: Option<&'a str>,
    /// The compilers' folders below `VC\Tools\MSVC`.
    bins: &'a [&'a str],
    host: &'a str,
    target: &'a str,
    /// The folder of the compiler found, or a part of the error.
    expected: Result<&'a str, &'a str>,
}

/// The search through vswhere, against simulated installations: the
/// compiler of the default tools version for the host and the target, or a
/// message that names what is missing.
#[cfg(unix)]
#[test]
fn visual_studio_is_found_through_vswhere() {
    let tools = "14.38.33130";
    let x64 = "14.38.33130/bin/Hostx64/x64";
    let x86 = "14.38.33130/bin/Hostx64/x86";
    let older = "14.29.30133/bin/Hostx64/x64";
    let answer = "{installation}\r\n";
    let cases = [
        VsCase {
            name: "x64",
            vswhere: Some(answer),
            version: Some(tools),
            bins: &[x64, x86, older],
            host: "x86_64",
            target: "x86_64",
            expected: Ok(x64),
        },
        VsCase {
            name: "x86",
            vswhere: Some(answer),
            version: Some(tools),
            bins: &[x64, x86],
            host: "x86_64",
            target: "x86",
            expected: Ok(x86),
        },
        VsCase {
            name: "no vswhere",
            vswhere: None,
            version: Some(tools),
            bins: &[x64],
            host: "x86_64",
            target: "x86_64",
            expected: Err("there is no {program_files}/Microsoft Visual Studio/Installer/vswhere.exe"),
        },
        VsCase {
            name: "no installation",
            vswhere: Some("\r\n"),
            version: Some(tools),
            bins: &[x64],
            host: "x86_64",
            target: "x86_64",
            expected: Err("vswhere.exe names no installation with the C++ tools"),
        },
        VsCase {
            name: "no default version",
            vswhere: Some(answer),
            version: None,
            bins: &[x64],
            host: "x86_64",
            target: "x86_64",
            expected: Err("cannot read {installation}/VC/Auxiliary/Build/Microsoft.VCToolsVersion.default.txt"),
        },
        VsCase {
            name: "no compiler for the target",
            vswhere: Some(answer),
            version: Some(tools),
            bins: &[x64],
            host: "x86_64",
            target: "aarch64",
            expected: Err("there is no {installation}/VC/Tools/MSVC/14.38.33130/bin/Hostx64/arm64/cl.exe"),
        },
        VsCase {
            name: "an architecture Visual Studio lacks",
            vswhere: Some(answer),
            version: Some(tools),
            bins: &[x64],
            host: "x86_64",
            target: "riscv64",
            expected: Err(
                "there is no {installation}/VC/Tools/MSVC/14.38.33130/bin/Hostx64/riscv64/cl.exe",
            ),
        },
    ];
    let mut wrong = Vec::new();
    for case in &cases {
        let name = case.name;
        let fake = FakeVisualStudio::new(
            &name.replace(' ', "-"),
            case.vswhere,
            case.version,
            case.bins,
        );
        let fill = |text: &str| {
            text.replace("{program_files}", &fake.program_files.to_string_lossy())
                .replace("{installation}", &fake.installation.to_string_lossy())
        };
        let msvc = fake.installation.join("VC").join("Tools").join("MSVC");
        match (
            cxx::vswhere::visual_studio(&fake.program_files, case.host, case.target),
            case.expected,
        ) {
            (Ok(found), Ok(bin)) if found == msvc.join(bin).join("cl.exe") => {}
            (Err(message), Err(part)) if message.contains(&fill(part)) => {}
            (Ok(found), _) => wrong.push(format!("{}: found {:?}", name, found)),
            (Err(message), _) => wrong.push(format!("{}: {}", name, message)),
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// In a developer prompt cl.exe is on PATH: the first folder that holds it
/// gives the compiler.
#[test]
fn cl_is_found_on_path() {
    let root = common::scratch("cl-on-path");
    let (empty, first, second) = (root.join("empty"), root.join("first"), root.join("second"));
    for dir in [&empty, &first, &second] {
        fs::create_dir_all(dir).unwrap();
    }
    fs::write(first.join("cl.exe"), "").unwrap();
    fs::write(second.join("cl.exe"), "").unwrap();
    let path = env::join_paths([&empty, &first, &second]).unwrap();
    let found = cxx::vswhere::cl_on_path(&path).expect("cl.exe is on the PATH");
    assert_eq!(found, first.join("cl.exe"));
    assert!(cxx::vswhere::cl_on_path(&env::join_paths([&empty]).unwrap()).is_none());
}

/// Without `CXX`, an MSVC target takes cl.exe from PATH before Visual
/// Studio's installation, and with neither the build stops with one line
/// that says where it looked and how to give it a compiler.
#[cfg(unix)]
#[test]
fn cl_comes_from_path_then_visual_studio_else_one_line() {
    let x64 = "14.38.33130/bin/Hostx64/x64";
    let installed = FakeVisualStudio::new(
        "search-installed",
        Some("{installation}\r\n"),
        Some("14.38.33130"),
        &[x64],
    );
    let missing = FakeVisualStudio::new("search-missing", None, None, &[]);
    let prompt = common::scratch("search-prompt");
    fs::write(prompt.join("cl.exe"), "").unwrap();
    let empty = common::scratch("search-empty");
    let host = "x86_64-pc-windows-msvc";
    let find = |path: &Path, vs: &FakeVisualStudio| {
        cxx::vswhere::find(
            Some(path.as_os_str()),
            Some(vs.program_files.as_os_str()),
            host,
            "x86_64",
        )
    };
    let in_vs = installed
        .installation
        .join("VC")
        .join("Tools")
        .join("MSVC")
        .join(x64)
        .join("cl.exe");
    assert_eq!(find(&prompt, &installed), Ok(prompt.join("cl.exe")));
    assert_eq!(find(&empty, &installed), Ok(in_vs));
    let why = find(&empty, &missing).unwrap_err();
    let line = cxx::no_compiler(host, &why);
    let vswhere = missing
        .program_files
        .join("Microsoft Visual Studio")
        .join("Installer")
        .join("vswhere.exe");
    for part in [
        "no C++ compiler for x86_64-pc-windows-msvc: CXX is not set, cl.exe is not on PATH, and ",
        &format!("there is no {}", vswhere.display()),
        "set CXX to cl.exe or clang-cl",
    ] {
        assert!(line.contains(part), "`{}` does not say `{}`", line, part);
    }
    assert!(!line.contains('\n'), "more than one line: {}", line);
}

/// The first bytes of an object of each format, as a compiler writes them;
/// `bits` is ELF's class and Mach-O's magic number.
fn object_head(format: Format, machine: u32, bits: u32, big_endian: bool) -> Vec<u8> {
    let mut head = vec![0u8; 64];
    match format {
        Format::Elf => {
            head[..4].copy_from_slice(b"\x7fELF");
            head[4] = if bits == 32 { 1 } else { 2 };
            head[5] = if big_endian { 2 } else { 1 };
            let bytes = (machine as u16).to_le_bytes();
            let (first, second) = if big_endian {
                (bytes[1], bytes[0])
            } else {
                (bytes[0], bytes[1])
            };
            head[18] = first;
            head[19] = second;
        }
        Format::Coff => head[..2].copy_from_slice(&(machine as u16).to_le_bytes()),
        Format::MachO => {
            let magic: &[u8; 4] = if bits == 32 {
                b"\xce\xfa\xed\xfe"
            } else {
                b"\xcf\xfa\xed\xfe"
            };
            head[..4].copy_from_slice(magic);
            head[4..8].copy_from_slice(&machine.to_le_bytes());
        }
    }
    head
}

fn platform(format: Format, machine: Option<&'static str>, bits: u32) -> cxx::Platform {
    cxx::Platform {
        format,
        machine,
        bits,
    }
}

/// An object's platform is read from its header, and judged against the
/// target's format, architecture and width of pointers: `-mx32` makes ELF
/// objects of x86_64's machine but 32-bit ones.
#[test]
fn an_objects_platform_is_read_from_its_header() {
    use Format::{Coff, Elf, MachO};
    // (format, machine, bits, big-endian, what it is read as, fits 64-bit
    // x86_64 ELF)
    let cases = [
        (
            Elf,
            62,
            64,
            false,
            Some(platform(Elf, Some("x86_64"), 64)),
            true,
        ),
        (
            Elf,
            62,
            32,
            false,
            Some(platform(Elf, Some("x86_64"), 32)),
            false,
        ),
        (
            Elf,
            3,
            32,
            false,
            Some(platform(Elf, Some("x86"), 32)),
            false,
        ),
        (
            Elf,
            183,
            64,
            true,
            Some(platform(Elf, Some("aarch64"), 64)),
            false,
        ),
        (Elf, 243, 64, false, Some(platform(Elf, None, 64)), false),
        (
            Coff,
            0x8664,
            0,
            false,
            Some(platform(Coff, Some("x86_64"), 0)),
            false,
        ),
        (
            Coff,
            0x14c,
            0,
            false,
            Some(platform(Coff, Some("x86"), 0)),
            false,
        ),
        (
            MachO,
            0x0100_000c,
            64,
            false,
            Some(platform(MachO, Some("aarch64"), 64)),
            false,
        ),
        (
            MachO,
            7,
            32,
            false,
            Some(platform(MachO, Some("x86"), 32)),
            false,
        ),
        // Bytes of no known format are not judged.
        (Coff, 0x1234, 0, false, None, false),
    ];
    let mut wrong = Vec::new();
    for (format, machine, bits, big_endian, read, fits) in cases {
        let head = object_head(format, machine, bits, big_endian);
        let found = cxx::object_platform(&head);
        if found != read {
            wrong.push(format!("{:?} {:#x}: read as {:?}", format, machine, found));
        }
        if let Some(found) = found {
            if cxx::fits(&found, &Elf, "x86_64", 64) != fits {
                wrong.push(format!(
                    "{:?} {:#x} {}-bit: fits x86_64 ELF is not {}",
                    format, machine, bits, fits
                ));
            }
        }
    }
    // An architecture missing from the table is judged by format and width
    // alone; the x32 target takes 32-bit objects of x86_64's machine.
    if !cxx::fits(&platform(Elf, None, 64), &Elf, "riscv64", 64) {
        wrong.push("a 64-bit ELF object does not fit riscv64".to_string());
    }
    if !cxx::fits(&platform(Elf, Some("x86_64"), 32), &Elf, "x86_64", 32) {
        wrong.push("a 32-bit x86_64 ELF object does not fit x32".to_string());
    }
    // A real object of this machine's compiler.
    let dir = common::scratch("object-head");
    fs::write(dir.join("a.cpp"), "int a() { return 1; }\n").unwrap();
    let cxx = common::cxx();
    let dialect = cxx::dialect_of(&cxx);
    let bare = cxx::Flags {
        level: "c++17",
        gnu: &[],
        cl: &[],
        gnu_last: &[],
        cl_last: &[],
        level_error: None,
    };
    let output = Command::new(&cxx)
        .current_dir(&dir)
        .args(cxx::compile_args(
            &dialect,
            &host_target(),
            &bare,
            &[],
            &[],
            &dir,
        ))
        .args(cxx::unit_args(
            &dialect,
            Path::new("a.cpp"),
            Path::new("a.o"),
        ))
        .output()
        .unwrap();
    assert!(output.status.success(), "{}", common::stderr_of(&output));
    let head = fs::read(dir.join("a.o")).unwrap();
    let found = cxx::object_platform(&head);
    let arch = env::consts::ARCH;
    if cfg!(target_os = "linux") && found != Some(platform(Format::Elf, Some(arch), usize::BITS)) {
        wrong.push(format!("this machine's object is read as {:?}", found));
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// A tool of the compilers tier (scripts/test_compilers.sh, which installs
/// them): the program that `var` names, or `default`.
fn tier_tool(var: &str, default: &str) -> OsString {
    env::var_os(var)
        .filter(|value| !value.is_empty())
        .unwrap_or_else(|| OsString::from(default))
}

/// The oldest compilers tested, clang with LLVM's C++ library, and the
/// language level the core needs asked for outright.
#[test]
#[ignore = "needs g++ 11, clang 13 and libc++; scripts/test_compilers.sh runs it"]
fn the_macros_work_under_other_compilers() {
    let triple = host_triple();
    let settings = [
        setting("g++ 11", tier_tool("CORVANE_GXX_11", "g++-11"), ""),
        setting(
            "clang 13",
            tier_tool("CORVANE_CLANGXX_13", "clang++-13"),
            "",
        ),
        setting("clang with libc++", "clang++".into(), "-stdlib=libc++"),
        setting("g++ at C++17", "g++".into(), "-std=c++17"),
        setting("clang at C++17", "clang++".into(), "-std=c++17"),
    ];
    let dir = target_dir().with_file_name("build-setup-compilers");
    let mut wrong = Vec::new();
    for setting in &settings {
        if let Err(message) = check_macros_work(&dir, setting, &triple) {
            wrong.push(message);
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// A global `CXX` for a cross build to Windows reaches the procedural
/// macro, which runs on the host: one line names it and the fix.
#[test]
#[ignore = "needs MinGW-w64's g++; scripts/test_compilers.sh runs it"]
fn a_cxx_for_windows_stops_the_hosts_build_with_one_line() {
    let triple = host_triple();
    let mingw = tier_tool("CORVANE_MINGW_CXX", "x86_64-w64-mingw32-g++");
    let mut case = windows_compiler_case("MinGW-w64's g++ for the host", &mingw, &triple);
    case.absent.push("undefined reference");
    let cases = [case];
    let dir = target_dir().with_file_name("build-setup-compilers");
    let wrong = failed_cases(&dir, &cases, &triple);
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// Every unit of the core compiles for Windows with MSVC in cl's dialect,
/// as the build script would compile it there, at cl's fourth warning
/// level, with no include path but the project's own and none of the
/// compiler's built-in headers: cl.exe outside a developer prompt has no
/// `INCLUDE`, so the core must need no header from outside the project.
#[test]
#[ignore = "needs clang-cl; scripts/test_compilers.sh runs it"]
fn every_core_unit_compiles_for_msvc_without_an_outside_header() {
    let clang_cl = tier_tool("CORVANE_CLANG_CL", "clang-cl");
    let target = windows_msvc(false);
    let out = common::scratch("msvc-units");
    let mut rustc = cxx::Rustc::start_with(common::rustc(), None).unwrap();
    rustc.read(&out).unwrap();
    let core = Path::new(env!("CARGO_MANIFEST_DIR")).join("core");
    let strict = ["/W4", "/WX", "/X", "/clang:-nobuiltininc"]
        .iter()
        .map(OsString::from)
        .collect::<Vec<_>>();
    let args = cxx::compile_args(
        &Dialect::ClangCl,
        &target,
        &flags::CORE,
        &strict,
        std::slice::from_ref(&core),
        &out,
    );
    let mut wrong = Vec::new();
    for source in cxx::cpp_sources(&core).unwrap() {
        let object = out.join(source.file_name().unwrap()).with_extension("obj");
        let output = Command::new(&clang_cl)
            .args(&args)
            .args(cxx::unit_args(&Dialect::ClangCl, &source, &object))
            .output()
            .expect("clang-cl runs");
        let name = source.file_name().unwrap().to_string_lossy().into_owned();
        if !output.status.success() {
            wrong.push(format!(
                "{}:\n{}{}",
                name,
                String::from_utf8_lossy(&output.stdout),
                common::stderr_of(&output)
            ));
            continue;
        }
        let head = fs::read(&object).unwrap();
        let found = cxx::object_platform(&head);
        if found != Some(platform(Format::Coff, Some("x86_64"), 0)) {
            wrong.push(format!("{}: the object is {:?}", name, found));
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// The command line in each dialect for each kind of target: the level and
/// our flags first, then the user's, then ours that no user's flag may
/// undo and what undoes link-time optimisation and the sanitizers, then the
/// include folders. For an MSVC
/// target cl's own options (`/MT` under `crt-static`); for another, clang's
/// through `/clang:`, with no C runtime named in the objects.
#[test]
fn each_dialect_and_target_gets_its_command_line() {
    let linux = cxx::Target::new(
        "x86_64-unknown-linux-gnu",
        "x86_64-unknown-linux-gnu",
        "x86_64",
        "linux",
        "unknown",
        "gnu",
        64,
        false,
    );
    let flags = cxx::Flags {
        level: "c++17",
        gnu: &["-Og"],
        cl: &["/O1"],
        gnu_last: &["-fPIC"],
        cl_last: &["/GR-"],
        level_error: None,
    };
    let cases = [
        (
            Dialect::Gnu,
            &linux,
            "-std=c++17 -Og USER -fPIC -fno-lto -fno-sanitize=all -I core -I out \
             -c a.cpp -o a.o",
        ),
        (
            Dialect::ClangCl,
            &linux,
            "/nologo --target=x86_64-unknown-linux-gnu /Zl /clang:-std=c++17 /clang:-Og \
             USER /clang:-fPIC /clang:-fno-lto /clang:-fno-sanitize=all /I core /I out \
             /c /Tpa.cpp /Foa.o",
        ),
        (
            Dialect::ClangCl,
            &windows_msvc(false),
            "/nologo --target=x86_64-pc-windows-msvc /std:c++17 /O1 /MD USER /GR- \
             /clang:-fno-lto /clang:-fno-sanitize=all /I core /I out /c /Tpa.cpp /Foa.o",
        ),
        (
            Dialect::Cl,
            &windows_msvc(true),
            "/nologo /std:c++17 /O1 /MT USER /GR- /GL- /I core /I out /c /Tpa.cpp /Foa.o",
        ),
    ];
    let mut wrong = Vec::new();
    for (dialect, target, expected) in cases {
        let mut args = cxx::compile_args(
            &dialect,
            target,
            &flags,
            &[OsString::from("USER")],
            &[PathBuf::from("core")],
            Path::new("out"),
        );
        args.extend(cxx::unit_args(
            &dialect,
            Path::new("a.cpp"),
            Path::new("a.o"),
        ));
        let line = args
            .iter()
            .map(|arg| arg.to_string_lossy().into_owned())
            .collect::<Vec<_>>()
            .join(" ");
        if line != expected {
            wrong.push(format!("{:?}:\n  {}\nnot\n  {}", dialect, line, expected));
        }
    }
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}
