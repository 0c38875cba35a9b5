//! Input at the edges of what rustc hands a macro, through the real
//! compiler: selectors nested as deep as its parser goes, numbers of any
//! length, and text with quotes, backslashes and non-ASCII characters. Each
//! test writes a crate, compiles it with rustc and the corvane that cargo
//! built for this test, and reads back what rustc did.
//!
//! rustc's parser nests token trees by recursion on its own thread: on the
//! default 8 MiB stack rustup's 1.95 overflows from 10,586 levels, Debian's
//! 1.96 from 17,893 and 1.63 from 28,935, with or without a macro. Nothing
//! here goes past 10,000 on that stack.

mod common;
#[path = "deep/diagnostics.rs"]
mod diagnostics;

use common::{Channel, Compiler};
use diagnostics::{assert_rustc_did_not_crash, Diagnostic};
use std::fs;
use std::path::Path;
use std::process::Output;

const DEPTH: usize = 10_000;

/// Pins the example date of the date messages to 2025-02-25.
const PACKAGE: (&str, &str) = ("CARGO_PKG_NAME", "corvane-tests");

struct Compiled {
    output: Output,
    file: String,
    diagnostics: Vec<Diagnostic>,
}

impl Compiled {
    fn stderr(&self) -> String {
        common::stderr_of(&self.output)
    }

    /// (line, column, message) of every error, in order of place.
    fn errors(&self) -> Vec<(usize, usize, String)> {
        let mut errors: Vec<(usize, usize, String)> = self
            .diagnostics
            .iter()
            .filter(|d| d.is_error())
            .map(|d| {
                let (line, column) = d.at(&self.file).unwrap_or((0, 0));
                (line, column, d.message.clone())
            })
            .collect();
        errors.sort();
        errors
    }
}

/// Compiles `source` as the library `name`.rs, from its own folder so that
/// rustc names the file as `name`.rs; `stack` sets rustc's stack size.
fn compile(name: &str, source: &str, stack: Option<usize>) -> Compiled {
    let dylib = common::corvane_dylib();
    let dir = common::scratch(&format!("deep-{}", name));
    let file = format!("{}.rs", name);
    fs::write(dir.join(&file), source).unwrap();
    let mut command = common::rustc_with_corvane(&dylib, Path::new(&file), &dir);
    command
        .current_dir(&dir)
        .args(["--crate-type=lib", "--emit=metadata"])
        .env(PACKAGE.0, PACKAGE.1);
    if let Some(bytes) = stack {
        command.env("RUST_MIN_STACK", bytes.to_string());
    }
    let output = command.output().unwrap();
    assert_rustc_did_not_crash(&output, &file);
    let diagnostics = diagnostics::parse(&common::stderr_of(&output));
    Compiled {
        output,
        file,
        diagnostics,
    }
}

fn assert_compiles(compiled: &Compiled) {
    assert!(
        compiled.output.status.success(),
        "{} did not compile:\n{}",
        compiled.file,
        diagnostics::tail(&compiled.stderr())
    );
}

/// One level of nesting: a combinator, with operands before the nested one.
#[derive(Clone, Copy)]
struct Level {
    keyword: &'static str,
    siblings: &'static str,
}

const NOT: Level = Level {
    keyword: "not",
    siblings: "",
};
const ANY: Level = Level {
    keyword: "any",
    siblings: "",
};
const ALL: Level = Level {
    keyword: "all",
    siblings: "",
};
/// `any(before(1.0), …)` and `all(since(1.0), …)`: the first operand never
/// decides, so the nested one does.
const ANY_AFTER_FALSE: Level = Level {
    keyword: "any",
    siblings: "before(1.0), ",
};
const ALL_AFTER_TRUE: Level = Level {
    keyword: "all",
    siblings: "since(1.0), ",
};

/// A selector `depth` levels deep around `leaf`, the levels taken from
/// `cycle` in turn, outermost first; and its value, given the leaf's.
fn nested(cycle: &[Level], depth: usize, leaf: &str, leaf_value: bool) -> (String, bool) {
    let mut text = String::new();
    let mut value = leaf_value;
    for i in 0..depth {
        let level = cycle[i % cycle.len()];
        text.push_str(level.keyword);
        text.push('(');
        text.push_str(level.siblings);
        if level.keyword == "not" {
            value = !value;
        }
    }
    text.push_str(leaf);
    text.push_str(&")".repeat(depth));
    (text, value)
}

/// `keyword(inner)` as the attribute `#[corvane::keyword(inner)]`.
fn as_attribute(selector: &str) -> String {
    let open = selector.find('(').expect("a combinator");
    format!("#[corvane::{}{}]", &selector[..open], &selector[open..])
}

/// The leaves, with their value for the compiler that runs the test.
fn leaves() -> Vec<(&'static str, bool)> {
    let stable = matches!(Compiler::get().channel, Channel::Stable);
    vec![
        ("since(1.0)", true),
        ("before(1.0)", false),
        ("stable", stable),
    ]
}

/// A crate in which every selector is used three ways, each checked at
/// compile time: in `cfg!`, as the selector attribute named by its outer
/// keyword, and in `attr` attaching `cfg(any())`, which removes the item.
/// An attribute's item is an inherent impl whose `KEPT` shadows the trait's.
fn uses_of(selectors: &[(String, bool, String)]) -> String {
    let mut source = String::from("pub trait Kept {\n    const KEPT: bool = false;\n}\n");
    for (i, (selector, value, what)) in selectors.iter().enumerate() {
        source.push_str(&format!(
            "pub const CFG_{i}: () = assert!(corvane::cfg!({selector}) == {value}, \"cfg!: {what}\");\n\
             pub struct Attribute{i};\n\
             impl Kept for Attribute{i} {{}}\n\
             {attribute}\n\
             impl Attribute{i} {{\n    pub const KEPT: bool = true;\n}}\n\
             pub const ATTRIBUTE_{i}: () = assert!(Attribute{i}::KEPT == {value}, \"attribute: {what}\");\n\
             pub struct Attr{i};\n\
             impl Kept for Attr{i} {{}}\n\
             #[corvane::attr({selector}, cfg(any()))]\n\
             impl Attr{i} {{\n    pub const KEPT: bool = true;\n}}\n\
             pub const ATTR_{i}: () = assert!(Attr{i}::KEPT == !{value}, \"attr: {what}\");\n",
            i = i,
            selector = selector,
            value = value,
            what = what,
            attribute = as_attribute(selector),
        ));
    }
    source
}

#[test]
fn selectors_nested_ten_thousand_deep_keep_their_value() {
    let chains: [(&str, &[Level], &[usize]); 5] = [
        ("not", &[NOT], &[DEPTH, DEPTH - 1]),
        ("any", &[ANY], &[DEPTH]),
        ("all", &[ALL], &[DEPTH]),
        ("not any all", &[NOT, ANY, ALL], &[DEPTH, DEPTH - 1]),
        (
            "lists with operands before",
            &[ANY_AFTER_FALSE, ALL_AFTER_TRUE, NOT],
            &[DEPTH],
        ),
    ];
    let mut selectors = Vec::new();
    for (name, cycle, depths) in chains {
        for &depth in depths {
            for (leaf, leaf_value) in leaves() {
                let (selector, value) = nested(cycle, depth, leaf, leaf_value);
                let what = format!("{} {} deep around {}", name, depth, leaf);
                selectors.push((selector, value, what));
            }
        }
    }
    assert_compiles(&compile("nested", &uses_of(&selectors), None));
}

/// rustc goes deeper on a larger stack, and the macros go with it: they
/// use no stack of their own per level.
#[test]
fn selectors_go_as_deep_as_a_larger_rustc_stack() {
    let depth = 50_000;
    let mut selectors = Vec::new();
    for (leaf, leaf_value) in leaves() {
        let (selector, value) = nested(&[NOT, ANY, ALL], depth, leaf, leaf_value);
        selectors.push((selector, value, format!("{} deep around {}", depth, leaf)));
    }
    let compiled = compile("nested_larger_stack", &uses_of(&selectors), Some(256 << 20));
    assert_compiles(&compiled);
}

#[test]
fn errors_deep_inside_are_placed_on_their_token() {
    let keyword_message =
        "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
    // (use, with `@` before the token the error belongs to; message)
    let cases: Vec<(String, &str)> = vec![
        (
            format!(
                "pub const A: bool = corvane::cfg!({});",
                nested(&[NOT], DEPTH, "@Stable", true).0
            ),
            keyword_message,
        ),
        (
            format!(
                "{}\npub fn b() {{}}",
                as_attribute(&nested(&[ANY], DEPTH, "since(@x)", true).0)
            ),
            "expected rustc release number like 1.85, or nightly date like 2025-02-25",
        ),
        (
            format!(
                "{}\npub fn c() {{}}",
                as_attribute(&nested(&[ALL, NOT], DEPTH, "stable @beta", true).0)
            ),
            "unexpected token",
        ),
        (
            format!(
                "{}\npub fn d() {{}}",
                as_attribute(&nested(&[ALL], DEPTH, "stable @beta", true).0)
            ),
            "expected `,`",
        ),
        (
            format!(
                "#[corvane::attr({} @inline)]\npub fn e() {{}}",
                nested(&[NOT, ANY], DEPTH, "nightly(2025-01-01)", true).0
            ),
            "expected `,`",
        ),
        (
            format!(
                "pub const F: bool = corvane::cfg!({});",
                nested(&[ANY_AFTER_FALSE], DEPTH, "nightly(@2025-13-01)", true).0
            ),
            "expected nightly date, like 2025-02-25",
        ),
    ];

    let mut source = String::new();
    let mut expected = Vec::new();
    for (text, message) in &cases {
        for line in text.lines() {
            if let Some(at) = line.find('@') {
                let line_number = source.lines().count() + 1;
                expected.push((
                    line_number,
                    line[..at].chars().count() + 1,
                    message.to_string(),
                ));
            }
            source.push_str(&line.replace('@', ""));
            source.push('\n');
        }
    }
    let compiled = compile("nested_errors", &source, None);
    expected.sort();
    assert_eq!(
        compiled.errors(),
        expected,
        "\n{}",
        diagnostics::tail(&compiled.stderr())
    );
}

/// Numbers are read from a literal's text however long it is: leading
/// zeros are read through, and a value too large for its field is refused
/// with the reader's message, never wrapped.
#[test]
fn numbers_of_any_length_are_read_or_refused() {
    let digits = "9".repeat(300);
    let zeros = "0".repeat(300);
    let release = "expected rustc release number, like 1.31";
    let date = "expected nightly date, like 2025-02-25";
    let refused: Vec<(String, &str)> = vec![
        ("since(1.99999999999999999999999999)".to_string(), release),
        ("stable(1.65536)".to_string(), release),
        (format!("before(1.{})", digits), release),
        ("stable(1.34.65536)".to_string(), release),
        (format!("stable(1.34.{})", digits), release),
        ("since(1.0e5)".to_string(), release),
        (format!("since({}-01-01)", digits), date),
        (format!("nightly(2025-{}-01)", digits), date),
        (format!("nightly(2025-01-{})", digits), date),
        (format!("before({})", digits), date),
        ("since(18446744073709551616-01-01)".to_string(), date),
        ("since(18446744073709551615-01-01)".to_string(), date),
        ("since(3000-01-01)".to_string(), date),
        ("nightly(2025-01-4294967297)".to_string(), date),
        ("nightly(0x7e9-01-01)".to_string(), date),
        ("since(1e400)".to_string(), date),
    ];
    // Each pair must agree on every compiler.
    let same: Vec<(String, &str)> = vec![
        (format!("since(1.{}34)", zeros), "since(1.34)"),
        (format!("since(1.{})", zeros), "since(1.0)"),
        (format!("stable(1.34.{}7)", zeros), "stable(1.34.7)"),
        (format!("before(1.{}65535)", zeros), "before(1.65535)"),
        (
            format!("before({z}2025-{z}01-{z}01)", z = zeros),
            "before(2025-01-01)",
        ),
        (
            format!("nightly(2999-{}12-31)", zeros),
            "nightly(2999-12-31)",
        ),
    ];

    let mut source = String::new();
    let mut expected = Vec::new();
    for (i, (selector, message)) in refused.iter().enumerate() {
        let at = format!("pub const REFUSED_{}: bool = corvane::cfg!(", i);
        let open = selector.find('(').unwrap();
        expected.push((i + 1, at.len() + open + 2, message.to_string()));
        source.push_str(&format!("{}{});\n", at, selector));
    }
    for (i, (long, short)) in same.iter().enumerate() {
        source.push_str(&format!(
            "pub const SAME_{i}: () = assert!(corvane::cfg!({long}) == corvane::cfg!({short}), \"{short}\");\n",
            i = i,
            long = long,
            short = short
        ));
    }
    // The same readers behind a selector attribute.
    let line = refused.len() + same.len() + 1;
    let at = "#[corvane::since(";
    source.push_str(&format!("{}1.{})]\npub fn attribute() {{}}\n", at, digits));
    expected.push((line, at.len() + 1, release.to_string()));

    let compiled = compile("numbers", &source, None);
    assert_eq!(
        compiled.errors(),
        expected,
        "\n{}",
        diagnostics::tail(&compiled.stderr())
    );
}

/// The system's own messages quote nothing of the input, so hostile text
/// reaches a message only by passing through: in a kept item, in the
/// attributes `attr` attaches. It must arrive exactly as written. In a
/// selector it is refused, with the error on the literal.
#[test]
fn hostile_text_passes_through_unchanged() {
    let long: String = "é𝄞中\"\\x".repeat(3000);
    // (literal as written, its value)
    let texts: Vec<(String, String)> = vec![
        (
            r#""quote \" backslash \\ braces {} {0} dollar $ é 𝄞 中文""#.to_string(),
            r#"quote " backslash \ braces {} {0} dollar $ é 𝄞 中文"#.to_string(),
        ),
        (
            r###"r#"raw "quoted" \n \u{41} is no escape"#"###.to_string(),
            r#"raw "quoted" \n \u{41} is no escape"#.to_string(),
        ),
        (
            format!("\"{}\"", long.replace('\\', "\\\\").replace('"', "\\\"")),
            long.clone(),
        ),
    ];

    let mut source = String::new();
    let mut errors = Vec::new();
    let mut notes = Vec::new();
    for (i, (literal, value)) in texts.iter().enumerate() {
        source.push_str(&format!(
            "#[corvane::since(1.0)]\npub fn kept_{i}() {{\n    compile_error!({literal});\n}}\n\
             #[corvane::attr(since(1.0), deprecated(note = {literal}))]\n\
             pub fn old_{i}() {{}}\n\
             pub fn user_{i}() {{\n    old_{i}();\n}}\n",
            i = i,
            literal = literal
        ));
        errors.push(value.clone());
        notes.push(format!("use of deprecated function `old_{}`: {}", i, value));
    }
    // In a selector the literal is refused, and the error is placed on it.
    let refusals = [
        (
            "since",
            "expected rustc release number like 1.85, or nightly date like 2025-02-25",
        ),
        ("stable", "expected rustc release number, like 1.31"),
        ("nightly", "expected nightly date, like 2025-02-25"),
    ];
    let mut placed = Vec::new();
    for (keyword, message) in refusals {
        for (literal, _) in &texts {
            let at = format!(
                "pub const REFUSED_{}: bool = corvane::cfg!({}(",
                placed.len(),
                keyword
            );
            placed.push((
                source.lines().count() + 1,
                at.len() + 1,
                message.to_string(),
            ));
            source.push_str(&format!("{}{}));\n", at, literal));
        }
    }

    let compiled = compile("hostile", &source, None);
    let mut got_errors: Vec<String> = Vec::new();
    let mut got_placed = Vec::new();
    for (line, column, message) in compiled.errors() {
        if refusals.iter().any(|(_, m)| *m == message) {
            got_placed.push((line, column, message));
        } else {
            got_errors.push(message);
        }
    }
    got_errors.sort();
    errors.sort();
    let stderr = compiled.stderr();
    assert_eq!(got_errors, errors, "\n{}", diagnostics::tail(&stderr));
    placed.sort();
    assert_eq!(got_placed, placed, "\n{}", diagnostics::tail(&stderr));
    let warnings: Vec<&str> = compiled
        .diagnostics
        .iter()
        .filter(|d| d.level == "warning")
        .map(|d| d.message.as_str())
        .collect();
    for note in &notes {
        assert!(
            warnings.contains(&note.as_str()),
            "no warning \"{}\" among {:?}",
            diagnostics::tail(note),
            warnings
        );
    }
}
