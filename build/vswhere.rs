//! Where Visual Studio keeps its C++ compiler, for an MSVC target when
//! `CXX` names none: on `PATH` in a developer prompt, or where the Visual
//! Studio installer records it. Nothing here reads the environment: the
//! build script hands in what it read, so that the tests can hand in a
//! simulated installation. Visual Studio is a Windows program, so the
//! build script compiles this on Windows only.

use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// cl.exe: on `path` (the value of `PATH`), else in the newest Visual
/// Studio with the C++ tools, through vswhere under `program_files_x86`
/// (`%ProgramFiles(x86)%`, by default where Windows puts it); `host` is the
/// host's triple and `target` the target's architecture as Rust names it.
/// The error says where it was looked for.
pub fn find(
    path: Option<&OsStr>,
    program_files_x86: Option<&OsStr>,
    host: &str,
    target: &str,
) -> Result<PathBuf, String> {
    if let Some(path) = path {
        if let Some(cl) = cl_on_path(path) {
            return Ok(cl);
        }
    }
    let program_files = match program_files_x86 {
        Some(dir) => PathBuf::from(dir),
        None => PathBuf::from("C:\\Program Files (x86)"),
    };
    // The host's architecture is the first part of its triple.
    let host = host.as_bytes();
    let mut end = 0;
    while end < host.len() && host[end] != b'-' {
        end += 1;
    }
    let host_arch = super::text(host.split_at(end).0);
    match visual_studio(&program_files, &host_arch, target) {
        Ok(cl) => Ok(cl),
        Err(why) => Err(format!("cl.exe is not on PATH, and {}", why)),
    }
}

/// `cl.exe` in a folder of `path` (the value of `PATH`), as a developer
/// prompt sets it.
pub fn cl_on_path(path: &OsStr) -> Option<PathBuf> {
    for dir in std::env::split_paths(path) {
        let cl = dir.join("cl.exe");
        if cl.is_file() {
            return Some(cl);
        }
    }
    None
}

/// What vswhere is asked: the newest installation of any product that holds
/// the x86 and x64 C++ build tools, which every installation with the C++
/// workload has, and where it is.
const VSWHERE_QUERY: &[&str] = &[
    "-latest",
    "-products",
    "*",
    "-requires",
    "Microsoft.VisualStudio.Component.VC.Tools.x86.x64",
    "-property",
    "installationPath",
];

/// The compiler of the newest Visual Studio with the C++ tools, found as
/// the Visual Studio installer records it: through `vswhere.exe`, at the
/// fixed place under `program_files_x86` (`%ProgramFiles(x86)%`) where the
/// installer puts it, then the default tools version of that installation.
/// `host` and `target` are the architectures as Rust names them. The error
/// says what was missing.
pub fn visual_studio(
    program_files_x86: &Path,
    host: &str,
    target: &str,
) -> Result<PathBuf, String> {
    let vswhere = program_files_x86
        .join("Microsoft Visual Studio")
        .join("Installer")
        .join("vswhere.exe");
    if !vswhere.is_file() {
        return Err(format!("there is no {}", vswhere.display()));
    }
    let mut command = Command::new(&vswhere);
    for arg in VSWHERE_QUERY {
        command.arg(arg);
    }
    let output = command.stdin(Stdio::null()).stderr(Stdio::null()).output();
    let installation = match output {
        Ok(output) if output.status.success() => first_line(&output.stdout),
        _ => String::new(),
    };
    if installation.is_empty() {
        return Err(format!(
            "{} names no installation with the C++ tools",
            vswhere.display()
        ));
    }
    let vc = Path::new(&installation).join("VC");
    let version_file = vc
        .join("Auxiliary")
        .join("Build")
        .join("Microsoft.VCToolsVersion.default.txt");
    let version = match fs::read(version_file.as_path()) {
        Ok(bytes) => first_line(&bytes),
        Err(e) => return Err(super::cannot("read", &version_file, e)),
    };
    let mut host_folder = String::from("Host");
    host_folder.push_str(msvc_arch(host));
    let cl = vc
        .join("Tools")
        .join("MSVC")
        .join(version.as_str())
        .join("bin")
        .join(host_folder.as_str())
        .join(msvc_arch(target))
        .join("cl.exe");
    if !cl.is_file() {
        return Err(format!("there is no {}", cl.display()));
    }
    Ok(cl)
}

/// The first line of a program's output or a file, without the blanks
/// around it (vswhere and the version file end theirs with CR LF).
fn first_line(bytes: &[u8]) -> String {
    let mut end = 0;
    while end < bytes.len() && bytes[end] != b'\n' {
        end += 1;
    }
    let mut line = bytes.split_at(end).0;
    while let Some((&last, rest)) = line.split_last() {
        if !super::is_blank(last) {
            break;
        }
        line = rest;
    }
    while let Some((&first, rest)) = line.split_first() {
        if !super::is_blank(first) {
            break;
        }
        line = rest;
    }
    super::text(line)
}

/// Visual Studio's name of an architecture (`Hostx64`, `x86`), from Rust's
/// name of it or the first part of a triple; one it lacks keeps its name,
/// and the compiler is then not found there.
fn msvc_arch(arch: &str) -> &str {
    match arch {
        "x86_64" => "x64",
        "x86" | "i386" | "i586" | "i686" => "x86",
        "aarch64" => "arm64",
        "arm" | "armv7" | "thumbv7a" => "arm",
        _ => arch,
    }
}
