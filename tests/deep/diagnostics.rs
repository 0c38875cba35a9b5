//! rustc's rendered diagnostics read back: level, message, the place the
//! `-->` line names, and the lines below the headline. Also the signs that
//! rustc itself crashed rather than reporting an error.

use std::process::Output;

#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Diagnostic {
    /// `error`, `warning`, or with a code, `error[E0425]`.
    pub level: String,
    pub message: String,
    /// File, line and column (both from 1) of the first `-->` line.
    pub place: Option<(String, usize, usize)>,
    /// Every line after the headline, up to the next headline.
    pub body: String,
}

impl Diagnostic {
    pub fn is_error(&self) -> bool {
        self.level.starts_with("error")
    }

    /// Line and column in `file`, if that is where it points.
    pub fn at(&self, file: &str) -> Option<(usize, usize)> {
        match &self.place {
            Some((f, line, column)) if f == file => Some((*line, *column)),
            _ => None,
        }
    }
}

fn headline(line: &str) -> Option<(String, String)> {
    for level in ["error", "warning"] {
        let rest = match line.strip_prefix(level) {
            Some(rest) => rest,
            None => continue,
        };
        let (code, rest) = match rest.strip_prefix('[') {
            Some(coded) => {
                let end = coded.find(']')?;
                (&coded[..=end], &coded[end + 1..])
            }
            None => ("", rest),
        };
        if let Some(message) = rest.strip_prefix(": ") {
            return Some((format!("{}{}", level, code), message.to_string()));
        }
    }
    None
}

fn place(line: &str) -> Option<(String, usize, usize)> {
    let location = line.trim_start().strip_prefix("--> ")?;
    let mut parts = location.rsplitn(3, ':');
    let column = parts.next()?.parse().ok()?;
    let line = parts.next()?.parse().ok()?;
    Some((parts.next()?.to_string(), line, column))
}

/// The diagnostics in rustc's human-readable output, in order; the closing
/// "aborting due to …" line is left out.
pub fn parse(stderr: &str) -> Vec<Diagnostic> {
    let mut found: Vec<Diagnostic> = Vec::new();
    for line in stderr.lines() {
        if let Some((level, message)) = headline(line) {
            if !message.starts_with("aborting due to") {
                found.push(Diagnostic {
                    level,
                    message,
                    place: None,
                    body: String::new(),
                });
                continue;
            }
        }
        if let Some(last) = found.last_mut() {
            if last.place.is_none() && last.body.is_empty() {
                last.place = place(line);
            }
            last.body.push_str(line);
            last.body.push('\n');
        }
    }
    found
}

/// Panics when rustc did not finish on its own terms: killed by a signal, a
/// stack overflow, or an internal compiler error.
pub fn assert_rustc_did_not_crash(output: &Output, what: &str) {
    let stderr = String::from_utf8_lossy(&output.stderr);
    let signs = [
        "internal compiler error",
        "overflowed its stack",
        "rustc interrupted by",
        "thread 'rustc' panicked",
        "query stack during panic",
        "we would appreciate a bug report",
    ];
    let sign = signs.iter().find(|sign| stderr.contains(*sign));
    assert!(
        output.status.code().is_some() && sign.is_none(),
        "rustc crashed on {} ({:?}, {:?}):\n{}",
        what,
        output.status,
        sign,
        tail(&stderr)
    );
}

/// The end of a long text, where rustc puts what went wrong.
pub fn tail(text: &str) -> &str {
    let limit = 4000;
    if text.len() <= limit {
        return text;
    }
    let mut start = text.len() - limit;
    while !text.is_char_boundary(start) {
        start += 1;
    }
    &text[start..]
}
