//! The Rust bridge's copy of the C boundary cannot drift from `core/abi.h`
//! and `core/macros.def`. What the bridge says about the boundary is written
//! into an include, `abi_check.inc`, which `core/lib.cpp` turns into
//! `static_assert`s against the header and the macro table when the include
//! is on its path: the C++ compiler that reads the header does the
//! comparing, and names what differs. The include holds
//! - the constants that `src/bridge/abi.rs` writes out, with their values;
//! - the size and alignment of each of its structs, and the offset and size
//!   of every field, as rustc lays them out: this test compiles the mirror
//!   into a small program that prints them;
//! - the macro functions of `src/lib.rs`, in their order.
//!
//! The check runs here, in the crate's tests, rather than in its build
//! script: every user of corvane compiles the build script in every clean
//! build, and a bridge that differs from its header never leaves this
//! repository.

mod common;

use std::fs;
use std::path::Path;
use std::process::Command;

/// A `#[repr(C)]` struct of the mirror: its name on both sides, and its
/// fields.
struct Mirrored {
    rust: String,
    c: String,
    fields: Vec<String>,
}

/// The constants of `mirror` (src/bridge/abi.rs), as a list macro of their
/// names and values.
fn constants(mirror: &str) -> Result<String, String> {
    let mut code = String::from("#define CORVANE_RUST_CONSTANTS(CHECK) \\\n");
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
    code.push('\n');
    Ok(code)
}

/// The structs of `mirror`, each with the fields it declares, in order.
fn structs(mirror: &str) -> Result<Vec<Mirrored>, String> {
    let mut found = Vec::new();
    let mut repr_c = false;
    let mut open: Option<Mirrored> = None;
    for line in mirror.lines().map(str::trim) {
        if let Some(mirrored) = &mut open {
            if line == "}" {
                found.extend(open.take());
            } else if let Some((name, _)) = without_visibility(line).split_once(':') {
                // A field; the lines of a type wrapped over several have no
                // name before a colon.
                if is_name(name) {
                    mirrored.fields.push(name.to_string());
                }
            }
            continue;
        }
        if line == "#[repr(C)]" {
            repr_c = true;
            continue;
        }
        if let Some(rest) = without_visibility(line).strip_prefix("struct ") {
            let rust = rest.trim_end_matches('{').trim();
            if !repr_c {
                return Err(format!("src/bridge/abi.rs: {} is not #[repr(C)]", rust));
            }
            open = Some(Mirrored {
                rust: rust.to_string(),
                c: c_name(rust),
                fields: Vec::new(),
            });
        }
        if !line.starts_with("#[") && !line.starts_with("//") {
            repr_c = false;
        }
    }
    if found.is_empty() {
        return Err("src/bridge/abi.rs has no structs".into());
    }
    Ok(found)
}

fn without_visibility(line: &str) -> &str {
    match line.strip_prefix("pub(") {
        Some(rest) => rest.split_once(") ").map_or(line, |(_, rest)| rest),
        None => line.strip_prefix("pub ").unwrap_or(line),
    }
}

/// `cv_host` for `CvHost`.
fn c_name(rust: &str) -> String {
    let mut c = String::new();
    for ch in rust.chars() {
        if ch.is_ascii_uppercase() && !c.is_empty() {
            c.push('_');
        }
        c.push(ch.to_ascii_lowercase());
    }
    c
}

/// The structs `header` (core/abi.h) declares, which the mirror must have.
fn header_structs(header: &str) -> Vec<&str> {
    header
        .lines()
        .filter_map(|line| {
            line.trim()
                .strip_prefix("typedef struct ")?
                .split(' ')
                .next()
        })
        .collect()
}

/// The layout of the structs of `mirror` as rustc makes it, as a list macro:
/// each struct's size and alignment, then each field's offset and size. The
/// mirror is compiled on its own, into a program that prints them.
fn layout(name: &str, mirror: &str, mirrored: &[Mirrored]) -> Result<String, String> {
    let dir = common::scratch(&format!("abi-layout-{}", name));
    fs::write(dir.join("abi.rs"), mirror).unwrap();
    let mut probe = String::from(
        "#![allow(dead_code)]\n\
         #[path = \"abi.rs\"]\n\
         mod abi;\n\
         use std::mem::{align_of, size_of, MaybeUninit};\n\
         fn size_of_pointee<T>(_: *const T) -> usize {\n\
         \x20   size_of::<T>()\n\
         }\n\
         macro_rules! field {\n\
         \x20   ($rust:ident, $c:ident, $field:ident) => {{\n\
         \x20       let value = MaybeUninit::<abi::$rust>::uninit();\n\
         \x20       let base = value.as_ptr();\n\
         \x20       // SAFETY: `addr_of!` names the field's place; nothing reads it.\n\
         \x20       let field = unsafe { std::ptr::addr_of!((*base).$field) };\n\
         \x20       let offset = field as usize - base as usize;\n\
         \x20       let size = size_of_pointee(field);\n\
         \x20       println!(\"    FIELD({}, {}, {}, {}, {}) \\\\\",\n\
         \x20           stringify!($rust), stringify!($c), stringify!($field), offset, size);\n\
         \x20   }};\n\
         }\n\
         fn main() {\n\
         \x20   println!(\"#define CORVANE_RUST_LAYOUT(STRUCT, FIELD) \\\\\");\n",
    );
    for s in mirrored {
        probe.push_str(&format!(
            "    println!(\"    STRUCT({r}, {c}, {{}}, {{}}) \\\\\", size_of::<abi::{r}>(), align_of::<abi::{r}>());\n",
            r = s.rust,
            c = s.c
        ));
        for field in &s.fields {
            probe.push_str(&format!("    field!({}, {}, {});\n", s.rust, s.c, field));
        }
    }
    probe.push_str("}\n");
    fs::write(dir.join("probe.rs"), probe).unwrap();

    let exe = dir.join(format!("probe{}", std::env::consts::EXE_SUFFIX));
    let compiled = Command::new(common::rustc())
        .args([
            "--edition=2021",
            "--crate-type=bin",
            "--color=never",
            "-A",
            "warnings",
        ])
        .arg("-o")
        .arg(&exe)
        .arg(dir.join("probe.rs"))
        .output()
        .expect("rustc runs");
    if !compiled.status.success() {
        return Err(format!(
            "src/bridge/abi.rs does not compile on its own:\n{}",
            common::stderr_of(&compiled)
        ));
    }
    let run = Command::new(&exe).output().expect("the layout probe runs");
    assert!(run.status.success(), "the layout probe fails: {:?}", run);
    let mut code = String::from_utf8(run.stdout).expect("the probe prints UTF-8");
    code.push('\n');
    Ok(code)
}

/// The macro functions of `lib` (src/lib.rs), as a list macro of their
/// names and forms, in their order.
fn macros(lib: &str) -> Result<String, String> {
    let mut code = String::from("#define CORVANE_RUST_MACROS(MACRO) \\\n");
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

/// `abi_check.inc` for the bridge `mirror` (src/bridge/abi.rs) against the
/// header `header` (core/abi.h), and the macro functions of `lib`
/// (src/lib.rs).
fn checks(name: &str, header: &str, mirror: &str, lib: &str) -> Result<String, String> {
    let mirrored = structs(mirror)?;
    for c in header_structs(header) {
        if !mirrored.iter().any(|s| s.c == c) {
            return Err(format!(
                "core/abi.h declares {}, which src/bridge/abi.rs does not mirror",
                c
            ));
        }
    }
    let mut code =
        String::from("// Written by tests/abi_check.rs from src/bridge/abi.rs and src/lib.rs.\n");
    code.push_str(&constants(mirror)?);
    code.push_str(&layout(name, mirror, &mirrored)?);
    code.push_str(&macros(lib)?);
    Ok(code)
}

/// Whether `core/lib.cpp` in `core` compiles with the checks of `mirror`
/// and `lib` on its path, and what the compiler, or the reading of the
/// files before it, says.
fn check(name: &str, core: &Path, mirror: &str, lib: &str) -> (bool, String) {
    let header = fs::read_to_string(core.join("abi.h")).unwrap();
    let code = match checks(name, &header, mirror, lib) {
        Ok(code) => code,
        Err(message) => return (false, message),
    };
    let include = common::scratch(&format!("abi-check-{}", name));
    fs::write(include.join("abi_check.inc"), code).unwrap();
    let output = Command::new(common::cxx())
        .args(["-std=c++20", "-fsyntax-only", "-I"])
        .arg(core)
        .arg("-I")
        .arg(&include)
        .arg(core.join("lib.cpp"))
        .output()
        .expect("the C++ compiler runs");
    (output.status.success(), common::stderr_of(&output))
}

fn root() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR"))
}

fn read(path: &str) -> String {
    fs::read_to_string(root().join(path)).unwrap()
}

#[test]
fn the_bridge_agrees_with_the_header() {
    let (agrees, says) = check(
        "agree",
        &root().join("core"),
        &read("src/bridge/abi.rs"),
        &read("src/lib.rs"),
    );
    assert!(
        agrees,
        "core/lib.cpp does not compile with the bridge's checks:\n{}",
        says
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
        says: &'static [&'static str],
    }
    let cases = [
        Drift {
            file: "core/abi.h",
            from: "CV_GROUP_BRACE = 1,",
            to: "CV_GROUP_BRACE = 2,",
            says: &["src/bridge/abi.rs: CV_GROUP_BRACE is 1, and core/abi.h says otherwise"],
        },
        Drift {
            file: "core/macros.def",
            from: "CORVANE_MACRO(ANY, any, SELECTOR)\nCORVANE_MACRO(ALL, all, SELECTOR)",
            to: "CORVANE_MACRO(ALL, all, SELECTOR)\nCORVANE_MACRO(ANY, any, SELECTOR)",
            says: &["src/bridge/abi.rs: CV_MACRO_ANY is 6, and core/abi.h says otherwise"],
        },
        Drift {
            file: "src/bridge/abi.rs",
            from: "CV_OP_STREAM: u32 = 6;",
            to: "CV_OP_STREAM: u32 = 7;",
            says: &["src/bridge/abi.rs: CV_OP_STREAM is 7, and core/abi.h says otherwise"],
        },
        Drift {
            file: "src/lib.rs",
            from: "pub fn before(",
            to: "pub fn until(",
            says: &["src/lib.rs must offer the macros of core/macros.def"],
        },
        // Two operations of one signature, swapped in the table: each now
        // sits where the other's pointer is (the offsets depend on the
        // pointer's size).
        Drift {
            file: "src/bridge/abi.rs",
            from: "tree_span: unsafe extern \"C\" fn(Ctx, Handle) -> Handle,\n    \
                   pub(super) group_stream:",
            to: "group_stream: unsafe extern \"C\" fn(Ctx, Handle) -> Handle,\n    \
                 pub(super) tree_span:",
            says: &[
                "src/bridge/abi.rs: CvHost.tree_span is at offset ",
                "src/bridge/abi.rs: CvHost.group_stream is at offset ",
            ],
        },
        Drift {
            file: "src/bridge/abi.rs",
            from: "pub(super) code: u32,\n    pub(super) value: u32,",
            to: "pub(super) value: u32,\n    pub(super) code: u32,",
            says: &[
                "src/bridge/abi.rs: CvOp.code is at offset 4, and core/abi.h says otherwise",
                "src/bridge/abi.rs: CvOp.value is at offset 0, and core/abi.h says otherwise",
            ],
        },
        // The same on the header's side.
        Drift {
            file: "core/abi.h",
            from: "cv_tree tree;\n    cv_u32 kind;",
            to: "cv_u32 kind;\n    cv_tree tree;",
            says: &[
                "src/bridge/abi.rs: CvToken.tree is at offset 0, and core/abi.h says otherwise",
                "src/bridge/abi.rs: CvToken.kind is at offset 4, and core/abi.h says otherwise",
            ],
        },
        // Narrower, in padding that keeps every offset and the struct's size.
        Drift {
            file: "src/bridge/abi.rs",
            from: "pub(super) kind: u32,",
            to: "pub(super) kind: u8,",
            says: &["src/bridge/abi.rs: CvToken.kind has size 1, and core/abi.h says otherwise"],
        },
        // An operation added to the header alone.
        Drift {
            file: "core/abi.h",
            from: "    void (*internal_error)(void* ctx, cv_str message);\n",
            to: "    void (*internal_error)(void* ctx, cv_str message);\n    int (*added)(void* ctx);\n",
            says: &["src/bridge/abi.rs: CvHost has size "],
        },
        Drift {
            file: "core/abi.h",
            from: "typedef struct cv_host {",
            to: "typedef struct cv_added {\n    int added;\n} cv_added;\n\ntypedef struct cv_host {",
            says: &["core/abi.h declares cv_added, which src/bridge/abi.rs does not mirror"],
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

        let (agrees, says) = check(&format!("drift-{}", i), &core, &files[0].1, &files[1].1);
        assert!(
            !agrees,
            "{} changed ({:?}), and the check passes",
            case.file, case.to
        );
        for expected in case.says {
            assert!(
                says.contains(expected),
                "{} changed ({:?}): expected {:?}, and the check says\n{}",
                case.file,
                case.to,
                expected,
                says
            );
        }
    }
}
