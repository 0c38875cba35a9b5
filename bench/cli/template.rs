//! Module @N@ of a generated crate: the kind of code a library that supports
//! several compilers holds, with a few corvane uses among ordinary items.

use std::collections::HashMap;
use std::fmt;
use std::io::{self, Read, Write};

/// A record with a handful of fields, as found in most crates.
#[derive(Debug, Clone, PartialEq)]
pub struct Record@N@ {
    pub id: u64,
    pub name: String,
    pub tags: Vec<String>,
    pub score: f64,
    pub parent: Option<Box<Record@N@>>,
}

/// Errors of this module.
#[derive(Debug)]
pub enum Error@N@ {
    Io(io::Error),
    Parse { line: usize, message: String },
    Missing(&'static str),
}

impl fmt::Display for Error@N@ {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Error@N@::Io(e) => write!(f, "i/o error: {}", e),
            Error@N@::Parse { line, message } => write!(f, "line {}: {}", line, message),
            Error@N@::Missing(what) => write!(f, "missing {}", what),
        }
    }
}

impl std::error::Error for Error@N@ {}

impl From<io::Error> for Error@N@ {
    fn from(e: io::Error) -> Self {
        Error@N@::Io(e)
    }
}

#[corvane::since(1.70)]
pub fn is_some_and_ready(value: Option<u32>) -> bool {
    value.is_some_and(|v| v > 3)
}

#[corvane::before(1.70)]
pub fn is_some_and_ready(value: Option<u32>) -> bool {
    match value {
        Some(v) => v > 3,
        None => false,
    }
}

impl Record@N@ {
    /// Makes a record with no tags.
    pub fn new(id: u64, name: impl Into<String>) -> Self {
        Record@N@ {
            id,
            name: name.into(),
            tags: Vec::new(),
            score: 0.0,
            parent: None,
        }
    }

    #[corvane::attr(since(1.61), const)]
    pub fn id(&self) -> u64 {
        self.id
    }

    pub fn with_tag(mut self, tag: &str) -> Self {
        self.tags.push(tag.to_owned());
        self
    }

    /// The depth of the chain of parents.
    pub fn depth(&self) -> usize {
        let mut depth = 0;
        let mut current = self.parent.as_deref();
        while let Some(p) = current {
            depth += 1;
            current = p.parent.as_deref();
        }
        depth
    }

    pub fn score_text(&self) -> String {
        if corvane::cfg!(any(nightly, since(1.58))) {
            format!("{:.2}", self.score)
        } else {
            format!("{:.2}", self.score)
        }
    }
}

/// Reads `key = value` lines; `#` starts a comment.
pub fn parse_config(text: &str) -> Result<HashMap<String, String>, Error@N@> {
    let mut map = HashMap::new();
    for (n, raw) in text.lines().enumerate() {
        let line = match raw.find('#') {
            Some(at) => &raw[..at],
            None => raw,
        }
        .trim();
        if line.is_empty() {
            continue;
        }
        let (key, value) = line.split_once('=').ok_or_else(|| Error@N@::Parse {
            line: n + 1,
            message: format!("expected `key = value`, found {:?}", line),
        })?;
        map.insert(key.trim().to_string(), value.trim().to_string());
    }
    Ok(map)
}

pub fn read_all<R: Read>(mut reader: R) -> Result<Vec<u8>, Error@N@> {
    let mut buf = Vec::with_capacity(4096);
    reader.read_to_end(&mut buf)?;
    Ok(buf)
}

pub fn write_records<W: Write>(mut out: W, records: &[Record@N@]) -> io::Result<()> {
    for r in records {
        writeln!(out, "{}\t{}\t{}", r.id, r.name, r.tags.join(","))?;
    }
    out.flush()
}

/* A block comment, /* nested */, as some files have. */
pub trait Visitor@N@ {
    type Output;
    fn visit(&mut self, record: &Record@N@) -> Self::Output;
    fn finish(self) -> Vec<Self::Output>
    where
        Self: Sized,
    {
        Vec::new()
    }
}

pub struct Counter@N@ {
    counts: HashMap<String, usize>,
}

impl Visitor@N@ for Counter@N@ {
    type Output = usize;

    fn visit(&mut self, record: &Record@N@) -> usize {
        let mut total = 0;
        for tag in &record.tags {
            let entry = self.counts.entry(tag.clone()).or_insert(0);
            *entry += 1;
            total += *entry;
        }
        total
    }
}

macro_rules! gate@N@ {
    ($since:literal, $item:item) => {
        #[corvane::since($since)]
        $item
    };
}

gate@N@!(1.65, pub fn let_else_ready() -> bool { true });

pub const LIMITS: [u32; 8] = [1, 2, 4, 8, 16, 32, 64, 128];
pub static GREETING: &str = "hello, \"world\"\n";

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn parses_config() {
        let map = parse_config("a = 1\n# comment\nb = two # trailing\n").unwrap();
        assert_eq!(map["a"], "1");
        assert_eq!(map["b"], "two");
    }

    #[test]
    #[corvane::attr(not(nightly), ignore)]
    fn depth_of_chain() {
        let mut r = Record@N@::new(1, "a");
        r.parent = Some(Box::new(Record@N@::new(2, "b")));
        assert_eq!(r.depth(), 1);
    }

    #[test]
    fn counts_tags() {
        let mut c = Counter@N@ { counts: HashMap::new() };
        let r = Record@N@::new(1, "a").with_tag("x").with_tag("y").with_tag("x");
        assert_eq!(c.visit(&r), 4);
    }

    #[test]
    fn limits_are_powers_of_two() {
        for (i, l) in LIMITS.iter().enumerate() {
            assert_eq!(*l, 1u32 << i);
        }
    }
}
