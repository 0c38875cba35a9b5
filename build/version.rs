//! `rustc -vV`: asked first, read when a unit needs it, and written as the
//! C++ string literal that core/version.cpp includes.

use super::*;

pub const VERSION_INCLUDE: &str = "rustc_version.inc";
/// What the core's messages about an unreadable `rustc -vV` text start with
/// (core/version.cpp); only then is that text the cause of a failure.
pub const VERSION_MESSAGE_MARK: &str = "corvane: the output of `rustc -vV`";

/// `rustc -vV`, started before anything else so that the C++ compiler
/// works on the units that do not need its answer meanwhile.
pub struct Rustc {
    /// Kept until the script exits, as the compiler's are (`Kept`).
    pub command: ManuallyDrop<Command>,
    pub shown: String,
    /// Until its answer is read.
    pub running: Option<ManuallyDrop<Child>>,
    /// What it printed, once read.
    pub text: String,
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
                command: invocation.command,
                shown: invocation.shown,
                running: Some(ManuallyDrop::new(child)),
                text: String::new(),
            }),
            Err(e) => {
                let why = error_text(e);
                Err(cannot_do("run", &invocation.shown, &why))
            }
        }
    }

    /// Waits for the answer, checks it and writes it as the C++ string
    /// literal that core/version.cpp includes; once read, it is not read
    /// again.
    pub fn read(&mut self, out: &Path) -> Result<(), String> {
        let child = match self.running.take() {
            Some(child) => ManuallyDrop::into_inner(child),
            None => return Ok(()),
        };
        let output = match child.wait_with_output() {
            Ok(output) => output,
            Err(e) => {
                let why = error_text(e);
                return Err(cannot_do("run", &self.shown, &why));
            }
        };
        if !output.status.success() {
            return Err(concat(&[
                "`",
                &self.shown,
                "` failed (",
                &displayed(&output.status),
                "); it printed:\n",
                &printed(&output),
            ]));
        }
        // Checked in place and then copied, so that the output stays whole.
        match std::str::from_utf8(&output.stdout) {
            Ok(printed) => self.text.push_str(printed),
            Err(_) => {
                return Err(concat(&[
                    "`",
                    &self.shown,
                    "` printed text that is not UTF-8:\n",
                    &text(&output.stdout),
                ]))
            }
        }
        write(&out.join(VERSION_INCLUDE), &cxx_string_literal(&self.text))
    }
}

/// One C++ string literal holding `text` byte for byte. Every byte but a few
/// plain ones is an octal escape of exactly three digits, which cannot run
/// into the characters after it, so no text can end the literal early.
pub fn cxx_string_literal(text: &str) -> Vec<u8> {
    let mut literal = Vec::with_capacity(text.len() * 4 + 3);
    literal.push(b'"');
    let bytes = text.as_bytes();
    let mut at = 0;
    while at < bytes.len() {
        let byte = bytes[at];
        at += 1;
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
