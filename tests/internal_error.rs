//! An internal error of the core, through the real compiler: it fails the
//! one macro use that met it, with the core's message, and rustc neither
//! crashes nor stops expanding the other uses.
//!
//! Only a core built with `-DCORVANE_FAULT_INJECTION` can be made to fail
//! from source (an argument list that begins with
//! `__corvane_internal_error`), so this test builds such a corvane with
//! cargo into a target folder of its own, `fault` beside this test's
//! `tmp`, and compiles the fixture `tests/fault/uses.rs` with it once for
//! each kind of entry.

mod common;
#[path = "deep/diagnostics.rs"]
mod diagnostics;

use diagnostics::assert_rustc_did_not_crash;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const FIXTURE: &str = "uses.rs";

/// The corvane proc-macro built with the fault hook, by the compiler that
/// built this test (only it can load the result).
fn corvane_with_fault_hook() -> PathBuf {
    let target = Path::new(env!("CARGO_TARGET_TMPDIR"))
        .parent()
        .expect("the tmp folder is inside the target folder")
        .join("fault");
    let cargo = env::var_os("CARGO").unwrap_or_else(|| OsString::from("cargo"));
    let mut flags = env::var("CXXFLAGS").unwrap_or_default();
    flags.push_str(" -DCORVANE_FAULT_INJECTION");
    let output = Command::new(&cargo)
        .args(["build", "--lib", "--offline", "--target-dir"])
        .arg(&target)
        .current_dir(env!("CARGO_MANIFEST_DIR"))
        .env("RUSTC", common::rustc())
        .env("CXXFLAGS", flags.trim_start())
        .env_remove("CARGO_TARGET_DIR")
        .env_remove("CARGO_BUILD_TARGET_DIR")
        .output()
        .expect("cargo runs");
    assert!(
        output.status.success(),
        "{:?} build with -DCORVANE_FAULT_INJECTION failed:\n{}",
        cargo,
        common::stderr_of(&output)
    );
    let dylib = target.join("debug").join(format!(
        "{}corvane{}",
        env::consts::DLL_PREFIX,
        env::consts::DLL_SUFFIX
    ));
    assert!(dylib.is_file(), "cargo made no {}", dylib.display());
    dylib
}

/// The fixture's text and the line (from 1) that holds `FAULT`.
fn fixture() -> (String, usize) {
    let path = Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests")
        .join("fault")
        .join(FIXTURE);
    let text = fs::read_to_string(&path).unwrap();
    let line = text
        .lines()
        .position(|line| line == "FAULT")
        .expect("the fixture has a FAULT line")
        + 1;
    (text, line)
}

#[test]
fn an_internal_error_fails_only_its_own_macro_use() {
    let dylib = corvane_with_fault_hook();
    let (text, fault_line) = fixture();
    let deliberate_line = text
        .lines()
        .position(|line| line.contains("1.0.x"))
        .expect("the fixture has a deliberate error")
        + 1;

    // (entry, the failing use, the column rustc places its failure at)
    let faults = [
        (
            "cfg!",
            "pub const FAULT: bool = corvane::cfg!(__corvane_internal_error);",
            25,
        ),
        (
            "a selector attribute",
            "#[corvane::any(__corvane_internal_error, stable)] pub fn faulted() {}",
            1,
        ),
        (
            "attr",
            "#[corvane::attr(__corvane_internal_error, inline)] pub fn faulted() {}",
            1,
        ),
    ];
    let mut failures = Vec::new();
    for (entry, use_, column) in faults {
        let dir = common::scratch(&format!("fault-{}", entry.replace([' ', '!'], "-")));
        fs::write(
            dir.join(FIXTURE),
            text.replacen("\nFAULT\n", &format!("\n{}\n", use_), 1),
        )
        .unwrap();
        let output = common::rustc_with_corvane(&dylib, Path::new(FIXTURE), &dir)
            .current_dir(&dir)
            .args(["--crate-type=lib", "--emit=metadata"])
            .output()
            .unwrap();
        assert_rustc_did_not_crash(&output, entry);
        let stderr = common::stderr_of(&output);
        let errors: Vec<_> = diagnostics::parse(&stderr)
            .into_iter()
            .filter(|d| d.is_error())
            .collect();

        let failed = errors
            .iter()
            .find(|d| d.at(FIXTURE) == Some((fault_line, column)));
        let mut wrong = Vec::new();
        match failed {
            None => wrong.push(format!("no error at {}:{}", fault_line, column)),
            Some(d) => {
                if !d.message.contains("panicked") {
                    wrong.push(format!("the failure reads \"{}\", not a panic", d.message));
                }
                if !d.body.contains("internal error")
                    || !d.body.contains("__corvane_internal_error")
                {
                    wrong.push("the panic message is not the core's".to_string());
                }
            }
        }
        let deliberate = errors.iter().any(|d| {
            d.at(FIXTURE).map(|(line, _)| line) == Some(deliberate_line)
                && d.message == "expected rustc release number, like 1.31"
        });
        if !deliberate {
            wrong.push("the deliberate error after it is missing".to_string());
        }
        if errors.len() != 2 || output.status.success() {
            wrong.push(format!("{} errors where there are two", errors.len()));
        }
        if !wrong.is_empty() {
            failures.push(format!(
                "internal error in {}: {}\n{}",
                entry,
                wrong.join("; "),
                stderr
            ));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}
