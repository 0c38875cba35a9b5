//! What the compiler-tier tests share: the rustc that built the macros, an
//! independent reading of its version to check the macros against, and a
//! way to compile a crate that uses the macros.

#![allow(dead_code)] // each test crate uses a part of this module

use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::time::SystemTime;

/// The compiler that built the macros; only it can load them. Cargo builds
/// with `RUSTC` when it is set (as the toolchains of tier 3 set it), else
/// with the `rustc` beside itself, which `CARGO` names.
pub fn rustc() -> OsString {
    if let Some(rustc) = std::env::var_os("RUSTC").filter(|v| !v.is_empty()) {
        return rustc;
    }
    if let Some(cargo) = std::env::var_os("CARGO") {
        let beside =
            Path::new(&cargo).with_file_name(format!("rustc{}", std::env::consts::EXE_SUFFIX));
        if beside.is_file() {
            return beside.into_os_string();
        }
    }
    OsString::from("rustc")
}

/// The C++ compiler this test run builds with.
pub fn cxx() -> OsString {
    std::env::var_os("CXX")
        .filter(|v| !v.is_empty())
        .unwrap_or_else(|| OsString::from("c++"))
}

#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Date {
    pub year: u32,
    pub month: u32,
    pub day: u32,
}

impl Date {
    pub fn parse(text: &str) -> Option<Date> {
        let mut parts = text.trim().split('-').map(|p| p.parse::<u32>().ok());
        let date = Date {
            year: parts.next()??,
            month: parts.next()??,
            day: parts.next()??,
        };
        if parts.next().is_some() || date.month == 0 || date.month > 12 || date.day == 0 {
            return None;
        }
        Some(date)
    }

    /// The civil date of a day counted from 1970-01-01 (the proleptic
    /// Gregorian calendar, by eras of 400 years).
    pub fn from_unix_days(days: i64) -> Date {
        let z = days + 719_468;
        let era = z.div_euclid(146_097);
        let doe = z.rem_euclid(146_097);
        let yoe = (doe - doe / 1460 + doe / 36_524 - doe / 146_096) / 365;
        let doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        let mp = (5 * doy + 2) / 153;
        let day = doy - (153 * mp + 2) / 5 + 1;
        let month = if mp < 10 { mp + 3 } else { mp - 9 };
        let year = yoe + era * 400 + i64::from(month <= 2);
        Date {
            year: year as u32,
            month: month as u32,
            day: day as u32,
        }
    }

    pub fn to_unix_days(self) -> i64 {
        let (y, m, d) = (
            i64::from(self.year),
            i64::from(self.month),
            i64::from(self.day),
        );
        let y = if m <= 2 { y - 1 } else { y };
        let era = y.div_euclid(400);
        let yoe = y.rem_euclid(400);
        let mp = if m > 2 { m - 3 } else { m + 9 };
        let doy = (153 * mp + 2) / 5 + d - 1;
        let doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        era * 146_097 + doe - 719_468
    }

    pub fn add_days(self, days: i64) -> Date {
        Date::from_unix_days(self.to_unix_days() + days)
    }

    pub fn today_utc() -> Date {
        let seconds = SystemTime::now()
            .duration_since(SystemTime::UNIX_EPOCH)
            .expect("the clock stands after 1970")
            .as_secs();
        Date::from_unix_days((seconds / 86_400) as i64)
    }
}

impl std::fmt::Display for Date {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    /// With the date of the toolchain's name.
    Nightly(Date),
    Dev,
}

/// The compiler as the tests see it, read from `rustc -vV` here and not by
/// the crate, so that the macros are checked against a second reading.
#[derive(Clone, Copy, Debug)]
pub struct Compiler {
    pub minor: u32,
    pub patch: u32,
    pub channel: Channel,
}

impl Compiler {
    pub fn get() -> Compiler {
        let output = Command::new(rustc())
            .arg("-vV")
            .output()
            .expect("rustc runs");
        assert!(output.status.success(), "rustc -vV failed: {:?}", output);
        let text = String::from_utf8(output.stdout).expect("rustc -vV prints UTF-8");
        Compiler::parse(&text).unwrap_or_else(|| panic!("cannot read rustc -vV:\n{}", text))
    }

    fn parse(text: &str) -> Option<Compiler> {
        let field = |key: &str| {
            text.lines()
                .find_map(|line| line.strip_prefix(key)?.strip_prefix(':'))
                .map(str::trim)
        };
        let release = field("release")?;
        let (numbers, tag) = match release.split_once('-') {
            Some((numbers, tag)) => (numbers, Some(tag)),
            None => (release, None),
        };
        let mut numbers = numbers.split('.');
        if numbers.next()? != "1" {
            return None;
        }
        let minor = numbers.next()?.parse().ok()?;
        let patch = numbers.next()?.parse().ok()?;
        let channel = match tag {
            None => Channel::Stable,
            Some(tag) if tag.starts_with("beta") => Channel::Beta,
            // A nightly is named after the day that follows its commit.
            Some("nightly") => Channel::Nightly(Date::parse(field("commit-date")?)?.add_days(1)),
            Some("dev") => Channel::Dev,
            Some(_) => return None,
        };
        Some(Compiler {
            minor,
            patch,
            channel,
        })
    }
}

/// The corvane proc-macro that cargo built for this test: in the folder of
/// the test's own executable, the newest one that this test's rustc can
/// load. A target folder shared by several toolchains holds one for each,
/// and only the compiler that made one accepts it.
pub fn corvane_dylib() -> PathBuf {
    let exe = std::env::current_exe().expect("the test knows its executable");
    let deps = exe.parent().expect("the executable is in a folder");
    let prefix = format!("{}corvane-", std::env::consts::DLL_PREFIX);
    let mut candidates: Vec<(SystemTime, PathBuf)> = fs::read_dir(deps)
        .expect("the deps folder is readable")
        .filter_map(|entry| entry.ok())
        .filter(|entry| {
            let name = entry.file_name().to_string_lossy().into_owned();
            name.starts_with(&prefix) && name.ends_with(std::env::consts::DLL_SUFFIX)
        })
        .filter_map(|entry| Some((entry.metadata().ok()?.modified().ok()?, entry.path())))
        .collect();
    candidates.sort();

    // Tests of one binary run at once, each on its own thread.
    let thread = format!("{:?}", std::thread::current().id());
    let thread: String = thread.chars().filter(char::is_ascii_digit).collect();
    let probe_dir = scratch(&format!("probe-{}-{}", std::process::id(), thread));
    let probe = probe_dir.join("probe.rs");
    fs::write(&probe, "pub const PROBE: bool = corvane::cfg!(stable);\n").unwrap();
    let found = candidates.iter().rev().find(|(_, dylib)| {
        let mut command = rustc_with_corvane(dylib, &probe, &probe_dir);
        let output = command
            .args(["--crate-type=lib", "--emit=metadata"])
            .output();
        matches!(output, Ok(ref output) if output.status.success())
    });
    let _ = fs::remove_dir_all(&probe_dir);
    match found {
        Some((_, dylib)) => dylib.clone(),
        None => panic!(
            "no {}*{} in {} that {} can load: {:?}",
            prefix,
            std::env::consts::DLL_SUFFIX,
            deps.display(),
            rustc().to_string_lossy(),
            candidates
        ),
    }
}

/// A scratch folder of this test crate, emptied.
pub fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).expect("the scratch folder can be made");
    dir
}

/// rustc on one source file that uses the `corvane` at `dylib`, edition
/// 2021, without colours.
pub fn rustc_with_corvane(dylib: &Path, source: &Path, out_dir: &Path) -> Command {
    rustc_with_corvane_in("2021", dylib, source, out_dir)
}

/// As `rustc_with_corvane`, in another edition.
pub fn rustc_with_corvane_in(
    edition: &str,
    dylib: &Path,
    source: &Path,
    out_dir: &Path,
) -> Command {
    let mut command = Command::new(rustc());
    command
        .arg(format!("--edition={}", edition))
        .arg("--color=never")
        .arg("--extern")
        .arg(format!("corvane={}", dylib.display()))
        .arg("--out-dir")
        .arg(out_dir)
        .arg(source);
    command
}

pub fn stderr_of(output: &Output) -> String {
    String::from_utf8_lossy(&output.stderr).replace("\r\n", "\n")
}
