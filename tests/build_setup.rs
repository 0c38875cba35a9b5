//! The build script under the settings users get wrong: each bad setting
//! stops the build of corvane with one clear message, and the C++ compiler
//! and its flags are found where the `cc` crate would find them.
//!
//! Every case builds corvane with cargo into a target folder of its own,
//! `build-setup` beside this test's `tmp`, one case after the other.

mod common;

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

/// `cargo build` of corvane with exactly these settings.
fn build(what: &[&str], vars: &[(String, OsString)], triple: &str) -> Output {
    let cargo = env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo"));
    let mut command = Command::new(cargo);
    command
        .arg("build")
        .args(what)
        .args(["--offline", "-j4", "--target-dir"])
        .arg(target_dir())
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
    use std::os::unix::fs::PermissionsExt;
    let dir = common::scratch(&format!("wrapper-{}", name));
    let path = dir.join("rustc-wrapper");
    let script = format!(
        "#!/bin/sh\nif [ \"$2\" = -vV ]; then printf '{}'; exit 0; fi\nexec \"$@\"\n",
        text
    );
    fs::write(&path, script).unwrap();
    fs::set_permissions(&path, fs::Permissions::from_mode(0o755)).unwrap();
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

#[test]
fn a_bad_setting_stops_the_build_with_one_clear_message() {
    let triple = host_triple();
    let var = |name: String, value: &str| (name, OsString::from(value));
    let with_cxx = |mut vars: Vec<(String, OsString)>| {
        vars.push(("CXX".to_string(), common::cxx()));
        vars
    };
    let missing = "/nonexistent/corvane-test-c++";
    let mut cases = vec![
        Case {
            name: "a compiler without C++20",
            vars: with_cxx(vec![var("CXXFLAGS".into(), "-std=c++17")]),
            errors: vec![
                "\"corvane needs a C++20 compiler (g++ 12 or clang++ 14 and newer); set CXX\""
                    .to_string(),
            ],
            once: vec![],
            absent: vec![VERSION_NOTE, "error: no member", "error: expected"],
        },
        Case {
            name: "a flag the compiler does not know",
            vars: with_cxx(vec![var("CXXFLAGS".into(), "-fjunk-flag")]),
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
            var(
                format!("CXXFLAGS_{}", triple.replace('-', "_")),
                "-fjunk-flag",
            ),
            var("CXXFLAGS".into(), "-O2"),
        ]),
        errors: vec!["-fjunk-flag".to_string()],
        once: vec![],
        absent: vec![VERSION_NOTE],
    });
    cases.push(Case {
        name: "the archiver chosen for the host",
        vars: with_cxx(vec![var("HOST_AR".into(), missing), var("AR".into(), "ar")]),
        errors: vec!["set HOST_AR to another".to_string()],
        once: vec![],
        absent: vec![VERSION_NOTE],
    });
    #[cfg(unix)]
    {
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

    let mut wrong = Vec::new();
    for case in &cases {
        let output = build(&["--lib"], &case.vars, &triple);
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
    assert!(wrong.is_empty(), "{}", wrong.join("\n"));
}

/// With `-flto` the C++ compiler makes objects only its own linker can read;
/// the core is built without it, so the macros still load and work. The
/// flags are split at runs of any blanks, as `cc` splits them.
#[test]
fn link_time_optimisation_in_cxxflags_still_gives_working_macros() {
    let triple = host_triple();
    let vars = vec![
        ("CXX".to_string(), common::cxx()),
        ("CXXFLAGS".to_string(), OsString::from(" -O2\t\x0b -flto\n")),
    ];
    let output = build(&["--lib"], &vars, &triple);
    assert!(
        output.status.success(),
        "the build with -flto failed:\n{}",
        common::stderr_of(&output)
    );
    let dylib = target_dir().join("debug").join(format!(
        "{}corvane{}",
        env::consts::DLL_PREFIX,
        env::consts::DLL_SUFFIX
    ));
    let dir = common::scratch("lto");
    let source = dir.join("uses.rs");
    fs::write(
        &source,
        "#[corvane::since(1.0)] pub fn kept() {}\n\
         pub fn main() { kept(); assert!(corvane::cfg!(since(1.0))); }\n",
    )
    .unwrap();
    let output = common::rustc_with_corvane(&dylib, &source, &dir)
        .output()
        .unwrap();
    assert!(
        output.status.success(),
        "a crate using corvane built with -flto does not compile:\n{}",
        common::stderr_of(&output)
    );
    let run = Command::new(dir.join(format!("uses{}", env::consts::EXE_SUFFIX)))
        .output()
        .unwrap();
    assert!(run.status.success(), "{}", common::stderr_of(&run));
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

/// A source that build/costs.rs does not list yet, as when a maintainer adds
/// one, is compiled all the same: the units are balanced by size until the
/// table is measured again.
#[test]
fn a_core_source_missing_from_the_cost_table_is_compiled() {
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
