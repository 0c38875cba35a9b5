//! The selectors against the compiler that runs the test: its channel, and
//! bounds at its own release, the next patch and the next minor. Bounds that
//! depend on the compiler cannot be written into this file, so one test
//! writes them into a small program, builds it with the same rustc and runs
//! it.

mod common;

use common::{Channel, Compiler, Date};
use std::fmt::Write as _;
use std::fs;
use std::process::Command;

#[test]
fn channel_selectors_match_the_compiler() {
    let compiler = Compiler::get();
    let stable = compiler.channel == Channel::Stable;
    let beta = compiler.channel == Channel::Beta;
    let nightly = !stable && !beta;
    let seen = [
        ("stable", corvane::cfg!(stable), stable),
        ("beta", corvane::cfg!(beta), beta),
        ("nightly", corvane::cfg!(nightly), nightly),
        ("not(nightly)", corvane::cfg!(not(nightly)), !nightly),
        (
            "any(stable, beta)",
            corvane::cfg!(any(stable, beta)),
            stable || beta,
        ),
        (
            "all(stable, not(beta))",
            corvane::cfg!(all(stable, not(beta))),
            stable,
        ),
    ];
    for (selector, value, expected) in seen {
        assert_eq!(value, expected, "cfg!({}) on {:?}", selector, compiler);
    }
}

/// Selectors with the value they must have on `compiler`.
fn cases(compiler: &Compiler) -> Vec<(String, bool)> {
    let (m, p) = (compiler.minor, compiler.patch);
    let stable = compiler.channel == Channel::Stable;
    let mut cases = vec![
        (format!("since(1.{})", m), true),
        (format!("since(1.{}.{})", m, p), true),
        (format!("since(1.{}.{})", m, p + 1), false),
        (format!("since(1.{})", m + 1), false),
        (format!("since(1.{}.0)", m + 1), false),
        (format!("since(1.{})", m - 1), true),
        (format!("before(1.{})", m), false),
        (format!("before(1.{}.{})", m, p), false),
        (format!("before(1.{}.{})", m, p + 1), true),
        (format!("before(1.{})", m + 1), true),
        (format!("stable(1.{})", m), stable),
        (format!("stable(1.{}.{})", m, p), stable),
        (format!("stable(1.{}.{})", m, p + 1), false),
        (format!("stable(1.{})", m + 1), false),
        (format!("stable(1.{})", m - 1), false),
        (format!("all(since(1.{}), before(1.{}))", m, m + 1), true),
    ];
    let some_day = Date {
        year: 2025,
        month: 1,
        day: 1,
    };
    match compiler.channel {
        Channel::Nightly(day) => cases.extend(vec![
            (format!("nightly({})", day), true),
            (format!("nightly({})", day.add_days(1)), false),
            (format!("nightly({})", day.add_days(-1)), false),
            (format!("since({})", day), true),
            (format!("since({})", day.add_days(-1)), true),
            (format!("since({})", day.add_days(1)), false),
            (format!("before({})", day), false),
            (format!("before({})", day.add_days(1)), true),
        ]),
        // A development build comes after every nightly date.
        Channel::Dev => cases.extend(vec![
            (format!("nightly({})", some_day), false),
            (format!("since({})", some_day), true),
            (format!("before({})", some_day), false),
        ]),
        // And stable and beta releases before every one.
        Channel::Stable | Channel::Beta => cases.extend(vec![
            (format!("nightly({})", some_day), false),
            (format!("since({})", some_day), false),
            (format!("before({})", some_day), true),
        ]),
    }
    cases
}

/// A program that prints, for each selector, what `cfg!`, the selector
/// attribute and `attr` made of it. Each attribute keeps one of two
/// definitions of a name, so keeping both or neither fails the build.
fn program(cases: &[(String, bool)]) -> String {
    let mut source = String::from("#![allow(dead_code)]\nfn main() {\n");
    for (i, (selector, _)) in cases.iter().enumerate() {
        let _ = write!(
            source,
            "    {{\n        \
             #[corvane::{s}] const KEPT: bool = true;\n        \
             #[corvane::not({s})] const KEPT: bool = false;\n        \
             #[corvane::attr({s}, repr(align(8)))] struct Aligned(u8);\n        \
             let attr = std::mem::align_of::<Aligned>() == 8;\n        \
             println!(\"{i}\\t{{}}\\t{{}}\\t{{}}\", corvane::cfg!({s}), KEPT, attr);\n    \
             }}\n",
            s = selector,
            i = i
        );
    }
    source.push_str("}\n");
    source
}

#[test]
fn bounds_around_the_compilers_release() {
    let compiler = Compiler::get();
    let cases = cases(&compiler);
    let dir = common::scratch("versions");
    let source = dir.join("bounds.rs");
    fs::write(&source, program(&cases)).unwrap();

    let build = common::rustc_with_corvane(&common::corvane_dylib(), &source, &dir)
        .output()
        .unwrap();
    assert!(
        build.status.success(),
        "the program of bounds did not build:\n{}",
        common::stderr_of(&build)
    );
    let run = Command::new(dir.join(format!("bounds{}", std::env::consts::EXE_SUFFIX)))
        .output()
        .unwrap();
    assert!(run.status.success(), "{:?}", run);

    let printed = String::from_utf8(run.stdout).unwrap();
    let mut wrong = Vec::new();
    for line in printed.lines() {
        let fields: Vec<&str> = line.split('\t').collect();
        let (selector, expected) = &cases[fields[0].parse::<usize>().unwrap()];
        let expected = expected.to_string();
        for (form, value) in ["cfg!", "attribute", "attr"].iter().zip(&fields[1..]) {
            if *value != expected {
                wrong.push(format!(
                    "{} {}: {} instead of {}",
                    form, selector, value, expected
                ));
            }
        }
    }
    assert_eq!(
        printed.lines().count(),
        cases.len(),
        "one line per case:\n{}",
        printed
    );
    assert!(wrong.is_empty(), "on {:?}:\n{}", compiler, wrong.join("\n"));
}
