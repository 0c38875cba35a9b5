//! Compile-fail fixtures: every `tests/ui/NAME.rs` is compiled by the real
//! rustc, and what it prints, message and place, must equal
//! `tests/ui/NAME.stderr`.
//!
//! rustc releases render some details differently (notes, the wording of
//! rustc's own errors). Where they do, `NAME.MINOR.stderr` beside the base
//! file (say `attr.63.stderr`) holds what rustc 1.MINOR prints, and is used
//! instead of the base file under that release.
//!
//! `CORVANE_BLESS=1` writes what rustc printed into the file in use;
//! `CORVANE_BLESS=release` writes it into `NAME.MINOR.stderr` for the
//! running rustc, to start a per-release file.

mod common;

use common::{Compiler, Date};
use std::env;
use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The variable that pins the example date in messages to 2025-02-25.
const PACKAGE: (&str, &str) = ("CARGO_PKG_NAME", "corvane-tests");

fn ui_dir() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests")
        .join("ui")
}

/// rustc on a fixture, run from the fixture's folder so that messages name
/// the file as `NAME.rs`.
fn compile(dylib: &Path, source: &Path, out_dir: &Path, edition: &str) -> Command {
    let mut command = common::rustc_with_corvane_in(
        edition,
        dylib,
        Path::new(source.file_name().unwrap()),
        out_dir,
    );
    command
        .current_dir(source.parent().unwrap())
        .args(["--crate-type=lib", "--emit=metadata"]);
    command
}

/// What is compared: no trailing blanks, `/` for `\`, and the fixture
/// folder, should it appear, as `$DIR`.
fn normalise(stderr: &str, dir: &Path) -> String {
    let text = stderr
        .replace(&dir.display().to_string(), "$DIR")
        .replace('\\', "/");
    let mut lines: Vec<&str> = text.lines().map(str::trim_end).collect();
    while lines.last() == Some(&"") {
        lines.pop();
    }
    let mut text = lines.join("\n");
    text.push('\n');
    text
}

/// The `.rs` files of a folder, in order.
fn fixtures_in(dir: &Path) -> Vec<PathBuf> {
    let mut fixtures: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension() == Some(OsStr::new("rs")))
        .collect();
    fixtures.sort();
    assert!(!fixtures.is_empty(), "no fixtures in {}", dir.display());
    fixtures
}

/// Compiles each fixture, which must fail, in the scratch folder `scratch`
/// and the given edition, and compares what rustc printed with its
/// expectation; panics with every difference.
fn check_fixtures(fixtures: &[PathBuf], scratch: &str, edition: &str) {
    let dylib = common::corvane_dylib();
    let out_dir = common::scratch(scratch);
    let minor = Compiler::get().minor;
    let bless = env::var("CORVANE_BLESS").unwrap_or_default();

    let mut failures = Vec::new();
    for source in fixtures {
        let dir = source.parent().unwrap();
        let output = compile(&dylib, source, &out_dir, edition)
            .env(PACKAGE.0, PACKAGE.1)
            .output()
            .unwrap();
        let actual = normalise(&common::stderr_of(&output), dir);
        let name = source.file_name().unwrap().to_string_lossy().into_owned();
        if output.status.success() {
            failures.push(format!("{} compiled, but every fixture must fail", name));
            continue;
        }
        let release_file = source.with_extension(format!("{}.stderr", minor));
        let base_file = source.with_extension("stderr");
        let expected_file = if release_file.exists() {
            release_file.clone()
        } else {
            base_file
        };
        match bless.as_str() {
            "1" => fs::write(&expected_file, &actual).unwrap(),
            "release" => fs::write(&release_file, &actual).unwrap(),
            _ => {}
        }
        let expected = fs::read_to_string(&expected_file).unwrap_or_default();
        if normalise(&expected, dir) != actual {
            failures.push(format!(
                "{}: rustc 1.{} printed something else than {}\n{}",
                name,
                minor,
                expected_file.display(),
                difference(&expected, &actual)
            ));
        }
    }
    assert!(
        failures.is_empty(),
        "{}\n\n(CORVANE_BLESS=1 rewrites the expectations)",
        failures.join("\n\n")
    );
}

#[test]
fn compile_fail_fixtures() {
    check_fixtures(&fixtures_in(&ui_dir()), "ui", "2021");
}

/// The errors reach a crate of the first edition too, whose paths resolve
/// differently.
#[test]
fn compile_fail_fixtures_of_edition_2015() {
    check_fixtures(&fixtures_in(&ui_dir().join("2015")), "ui-2015", "2015");
}

/// The first line that differs, with both versions whole below it.
fn difference(expected: &str, actual: &str) -> String {
    let first = expected
        .lines()
        .zip(actual.lines())
        .position(|(e, a)| e != a)
        .unwrap_or_else(|| expected.lines().count().min(actual.lines().count()));
    format!(
        "first difference at line {}:\n  expected: {:?}\n  actual:   {:?}\n--- actual output ---\n{}",
        first + 1,
        expected.lines().nth(first).unwrap_or("<end>"),
        actual.lines().nth(first).unwrap_or("<end>"),
        actual
    )
}

/// Only the exact package name pins the example date; otherwise it is
/// today's date in UTC.
#[test]
fn date_messages_show_todays_date_unless_pinned() {
    let dylib = common::corvane_dylib();
    let dir = common::scratch("ui-today");
    let source = dir.join("today.rs");
    fs::write(
        &source,
        "pub const BOUND: bool = corvane::cfg!(since());\n\
         pub const DATE: bool = corvane::cfg!(nightly(2025-01));\n",
    )
    .unwrap();

    let settings: [(Option<&str>, bool); 4] = [
        (None, false),
        (Some("corvane"), false),
        (Some("corvane-tests "), false),
        (Some(PACKAGE.1), true),
    ];
    for (package, pinned) in settings {
        let mut command = compile(&dylib, &source, &dir, "2021");
        match package {
            Some(value) => command.env(PACKAGE.0, value),
            None => command.env_remove(PACKAGE.0),
        };
        let before = Date::today_utc();
        let output = command.output().unwrap();
        let after = Date::today_utc();
        let stderr = common::stderr_of(&output);

        let days: Vec<String> = if pinned {
            vec!["2025-02-25".to_string()]
        } else {
            vec![before.to_string(), after.to_string()]
        };
        let shows = |message: &str| {
            days.iter()
                .any(|day| stderr.contains(&format!("{}{}", message, day)))
        };
        for message in [
            "expected rustc release number like 1.85, or nightly date like ",
            "expected nightly date, like ",
        ] {
            assert!(
                shows(message),
                "with {}={:?}, expected \"{}\" and one of {:?} in:\n{}",
                PACKAGE.0,
                package,
                message,
                days,
                stderr
            );
        }
    }
}
