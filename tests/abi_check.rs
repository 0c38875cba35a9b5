//! The Rust bridge's copy of the C boundary cannot drift from `core/abi.h`
//! and `core/macros.def`. The constants that `src/bridge/abi.rs` writes out,
//! and the macro functions of `src/lib.rs`, are copied into an include,
//! `abi_check.inc`, which `core/lib.cpp` turns into `static_assert`s against
//! the header and the macro table when the include is on its path: the C++
//! compiler that reads the header does the comparing, and names what
//! differs.
//!
//! The check runs here, in the crate's tests, rather than in its build
//! script: every user of corvane compiles the build script in every clean
//! build, and a bridge that differs from its header never leaves this
//! repository.

mod common;

use std::fs;
use std::path::Path;
use std::process::{Command, Output};

/// `abi_check.inc` for the bridge `mirror` (src/bridge/abi.rs) and the
/// macro functions of `lib` (src/lib.rs): a list macro of the constants'
/// names and values, and one of the macros' names and forms, in their order.
fn checks(mirror: &str, lib: &str) -> Result<String, String> {
    let mut code = String::from(
        "// Written by tests/abi_check.rs from src/bridge/abi.rs and src/lib.rs.\n\
         #define CORVANE_RUST_CONSTANTS(CHECK) \\\n",
    );
    let mut constants = 0;
    for line in mirror.lines().map(str::trim) {
        // `pub(crate) const CV_GROUP_BRACE: u32 = 1;`
        let rest = match line.strip_prefix("pub(crate) const CV_") {
            Some(rest) => rest,
            None => continue,
        };
        let constant = rest
            .split_once(": u32 = ")
            .and_then(|(name, value)| Some((name, value.strip_suffix(';')?)));
        match constant {
            Some((name, value)) if is_name(name) && is_number(value) => {
                code.push_str(&format!("    CHECK(CV_{}, {}) \\\n", name, value));
                constants += 1;
            }
            _ => return Err(format!("src/bridge/abi.rs: cannot read `{}`", line)),
        }
    }
    if constants == 0 {
        return Err("src/bridge/abi.rs has no `pub(crate) const CV_...: u32` constants".into());
    }

    code.push_str("\n#define CORVANE_RUST_MACROS(MACRO) \\\n");
    let mut attribute = None;
    for line in lib.lines().map(str::trim) {
        if line == "#[proc_macro_attribute]" {
            attribute = Some("true");
        } else if line == "#[proc_macro]" {
            attribute = Some("false");
        } else if let (Some(is_attribute), Some(rest)) = (attribute, line.strip_prefix("pub fn ")) {
            let name = rest.split('(').next().unwrap_or("").trim();
            if !is_name(name) {
                return Err(format!("src/lib.rs: cannot read the macro `{}`", line));
            }
            code.push_str(&format!("    MACRO({}, {}) \\\n", name, is_attribute));
            attribute = None;
        }
    }
    code.push('\n');
    Ok(code)
}

fn is_name(text: &str) -> bool {
    !text.is_empty() && text.bytes().all(|b| b == b'_' || b.is_ascii_alphanumeric())
}

fn is_number(text: &str) -> bool {
    !text.is_empty() && text.bytes().all(|b| b.is_ascii_digit())
}

/// The compiler's reading of `core/lib.cpp` in `core`, with the checks of
/// `mirror` and `lib` on its path.
fn check(name: &str, core: &Path, mirror: &str, lib: &str) -> Output {
    let include = common::scratch(&format!("abi-check-{}", name));
    let code = checks(mirror, lib).unwrap();
    fs::write(include.join("abi_check.inc"), code).unwrap();
    Command::new(common::cxx())
        .args(["-std=c++20", "-fsyntax-only", "-I"])
        .arg(core)
        .arg("-I")
        .arg(&include)
        .arg(core.join("lib.cpp"))
        .output()
        .expect("the C++ compiler runs")
}

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

fn read(path: &str) -> String {
    fs::read_to_string(root().join(path)).unwrap()
}

#[test]
fn the_bridge_agrees_with_the_header() {
    let output = check(
        "agree",
        &root().join("core"),
        &read("src/bridge/abi.rs"),
        &read("src/lib.rs"),
    );
    assert!(
        output.status.success(),
        "core/lib.cpp does not compile with the bridge's checks:\n{}",
        common::stderr_of(&output)
    );
}

/// Each drift, made in a copy of the files, fails the check with a message
/// that names what differs; so the check above cannot pass for want of its
/// include.
#[test]
fn a_bridge_that_disagrees_with_the_header_is_named() {
    struct Drift {
        file: &'static str,
        from: &'static str,
        to: &'static str,
        says: &'static str,
    }
    let cases = [
        Drift {
            file: "core/abi.h",
            from: "CV_GROUP_BRACE = 1,",
            to: "CV_GROUP_BRACE = 2,",
            says: "src/bridge/abi.rs: CV_GROUP_BRACE is 1, and core/abi.h says otherwise",
        },
        Drift {
            file: "core/macros.def",
            from: "CORVANE_MACRO(ANY, any, SELECTOR)\nCORVANE_MACRO(ALL, all, SELECTOR)",
            to: "CORVANE_MACRO(ALL, all, SELECTOR)\nCORVANE_MACRO(ANY, any, SELECTOR)",
            says: "src/bridge/abi.rs: CV_MACRO_ANY is 6, and core/abi.h says otherwise",
        },
        Drift {
            file: "src/bridge/abi.rs",
            from: "CV_OP_STREAM: u32 = 6;",
            to: "CV_OP_STREAM: u32 = 7;",
            says: "src/bridge/abi.rs: CV_OP_STREAM is 7, and core/abi.h says otherwise",
        },
        Drift {
            file: "src/lib.rs",
            from: "pub fn before(",
            to: "pub fn until(",
            says: "src/lib.rs must offer the macros of core/macros.def",
        },
    ];
    for (i, case) in cases.iter().enumerate() {
        // The core's headers and lib.cpp, each file copied as it is.
        let core = common::scratch(&format!("abi-drift-{}", i));
        for entry in fs::read_dir(root().join("core")).unwrap() {
            let path = entry.unwrap().path();
            if path.is_file() {
                fs::copy(&path, core.join(path.file_name().unwrap())).unwrap();
            }
        }
        let mut files = [
            ("src/bridge/abi.rs", read("src/bridge/abi.rs")),
            ("src/lib.rs", read("src/lib.rs")),
        ];
        let text = read(case.file);
        assert!(
            text.contains(case.from),
            "{} no longer holds {:?}",
            case.file,
            case.from
        );
        let changed = text.replacen(case.from, case.to, 1);
        match files.iter_mut().find(|(file, _)| *file == case.file) {
            Some((_, text)) => *text = changed,
            // A header of the core, in the copy.
            None => {
                let name = Path::new(case.file).file_name().unwrap();
                fs::write(core.join(name), changed).unwrap();
            }
        }

        let output = check(&format!("drift-{}", i), &core, &files[0].1, &files[1].1);
        let stderr = common::stderr_of(&output);
        assert!(
            !output.status.success(),
            "{} changed, and the check passes",
            case.file
        );
        assert!(
            stderr.contains(case.says),
            "{} changed: the compiler says\n{}",
            case.file,
            stderr
        );
    }
}
