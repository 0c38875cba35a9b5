//! Which C++ compiler a build speaks to and in which dialect, where Visual
//! Studio keeps one when none is named, and which platform an object was
//! made for. Nothing here reads the environment: the build script hands in
//! what it read, so that the tests can hand in a simulated installation.

use std::ffi::OsStr;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

/// How a compiler's command line is written.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Dialect {
    /// g++, clang++ and their kin: `-c src -o obj`.
    Gnu,
    /// Microsoft's cl.exe: `/c /Tpsrc /Foobj`.
    Cl,
    /// LLVM's clang-cl: cl's options, and clang's through `/clang:`.
    ClangCl,
}

/// The dialect of `program`, decided by its file name as the `cc` crate
/// decides it.
pub fn dialect_of(program: &OsStr) -> Dialect {
    let name = match Path::new(program).file_name() {
        Some(name) => name.to_string_lossy(),
        None => return Dialect::Gnu,
    };
    if super::holds(&name, "clang-cl") {
        Dialect::ClangCl
    } else if name.ends_with("cl") || name == "cl.exe" {
        Dialect::Cl
    } else {
        Dialect::Gnu
    }
}

/// A compiler of Visual Studio's C++ tools and the archiver beside it.
pub struct MsvcTools {
    pub cl: PathBuf,
    pub lib: PathBuf,
}

impl MsvcTools {
    fn in_dir(dir: &Path) -> MsvcTools {
        MsvcTools {
            cl: dir.join("cl.exe"),
            lib: dir.join("lib.exe"),
        }
    }
}

/// `cl.exe` in a folder of `path` (the value of `PATH`), as a developer
/// prompt sets it.
pub fn cl_on_path(path: &OsStr) -> Option<MsvcTools> {
    for dir in std::env::split_paths(path) {
        let tools = MsvcTools::in_dir(&dir);
        if tools.cl.is_file() {
            return Some(tools);
        }
    }
    None
}

/// The component whose installations vswhere is asked for: the x86 and x64
/// C++ build tools, which every installation with the C++ workload holds.
const VC_TOOLS: &str = "Microsoft.VisualStudio.Component.VC.Tools.x86.x64";

/// The C++ tools of the newest Visual Studio that holds them, found as the
/// Visual Studio installer records them: through `vswhere.exe`, at the
/// fixed place under `program_files_x86` (`%ProgramFiles(x86)%`) where the
/// installer puts it, then the default tools version of that installation.
/// `host` and `target` are the architectures as Rust names them. The error
/// says what was missing.
pub fn visual_studio(
    program_files_x86: &Path,
    host: &str,
    target: &str,
) -> Result<MsvcTools, String> {
    let vswhere = program_files_x86
        .join("Microsoft Visual Studio")
        .join("Installer")
        .join("vswhere.exe");
    if !vswhere.is_file() {
        return Err(format!("there is no {}", vswhere.display()));
    }
    let output = Command::new(&vswhere)
        .args(["-latest", "-products", "*", "-requires", VC_TOOLS])
        .args(["-property", "installationPath"])
        .stdin(Stdio::null())
        .stderr(Stdio::null())
        .output();
    let stdout = match output {
        Ok(output) if output.status.success() => output.stdout,
        Ok(output) => return Err(format!("{} failed ({})", vswhere.display(), output.status)),
        Err(e) => return Err(format!("cannot run {}: {}", vswhere.display(), e)),
    };
    let installation = first_line(&stdout);
    if installation.is_empty() {
        return Err(format!(
            "{} knows no installation with the C++ tools",
            vswhere.display()
        ));
    }
    let vc = Path::new(&installation).join("VC");
    let version_file = vc
        .join("Auxiliary")
        .join("Build")
        .join("Microsoft.VCToolsVersion.default.txt");
    let version = match std::fs::read(&version_file) {
        Ok(bytes) => first_line(&bytes),
        Err(e) => return Err(super::cannot("read", &version_file, e)),
    };
    let (host_dir, target_dir) = match (msvc_arch(host), msvc_arch(target)) {
        (Some(host), Some(target)) => (host, target),
        _ => {
            return Err(format!(
                "Visual Studio has no compiler on {} for {}",
                host, target
            ))
        }
    };
    let mut host_folder = String::from("Host");
    host_folder.push_str(host_dir);
    let bin = vc
        .join("Tools")
        .join("MSVC")
        .join(version.as_str())
        .join("bin")
        .join(host_folder.as_str())
        .join(target_dir);
    let tools = MsvcTools::in_dir(&bin);
    if !tools.cl.is_file() {
        return Err(format!("there is no {}", tools.cl.display()));
    }
    Ok(tools)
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
/// name of it or the first part of a triple.
fn msvc_arch(arch: &str) -> Option<&'static str> {
    match arch {
        "x86_64" => Some("x64"),
        "x86" | "i386" | "i586" | "i686" => Some("x86"),
        "aarch64" => Some("arm64"),
        "arm" | "armv7" | "thumbv7a" => Some("arm"),
        _ => None,
    }
}

/// An object file format.
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Format {
    Elf,
    Coff,
    MachO,
}

impl Format {
    pub fn name(self) -> &'static str {
        match self {
            Format::Elf => "ELF",
            Format::Coff => "COFF",
            Format::MachO => "Mach-O",
        }
    }
}

/// The machines of each format, by Rust's name of the architecture: ELF's
/// `e_machine`, COFF's `Machine`, Mach-O's `cputype`.
const MACHINES: &[(&str, u32, u32, u32)] = &[
    ("x86_64", 62, 0x8664, 0x0100_0007),
    ("x86", 3, 0x14c, 7),
    ("aarch64", 183, 0xaa64, 0x0100_000c),
    ("arm", 40, 0x1c4, 12),
];

/// What an object file was made for: its format and its machine by Rust's
/// name of the architecture (`None` for one missing from the table), from
/// its first bytes; `None` for a file of no format known here.
pub fn object_platform(head: &[u8]) -> Option<(Format, Option<&'static str>)> {
    let u16_le = |at: usize| -> Option<u32> {
        if head.len() < at + 2 {
            return None;
        }
        Some(head[at] as u32 | (head[at + 1] as u32) << 8)
    };
    let (format, machine) = if head.starts_with(b"\x7fELF") {
        let machine = match (head.get(5), head.get(18), head.get(19)) {
            (Some(1), Some(&low), Some(&high)) => low as u32 | (high as u32) << 8,
            (Some(2), Some(&high), Some(&low)) => low as u32 | (high as u32) << 8,
            _ => return None,
        };
        (Format::Elf, machine)
    } else if head.starts_with(b"\xcf\xfa\xed\xfe") || head.starts_with(b"\xce\xfa\xed\xfe") {
        let cputype = match (u16_le(4), u16_le(6)) {
            (Some(low), Some(high)) => low | high << 16,
            _ => return None,
        };
        (Format::MachO, cputype)
    } else {
        // An ordinary COFF object starts with its machine; an object of
        // cl's /bigobj, after a signature of its own.
        let machine = if head.starts_with(b"\x00\x00\xff\xff") {
            u16_le(6)?
        } else {
            u16_le(0)?
        };
        let mut known = false;
        for &(_, _, coff, _) in MACHINES {
            known |= coff == machine;
        }
        if !known {
            return None;
        }
        (Format::Coff, machine)
    };
    for &(arch, elf, coff, macho) in MACHINES {
        let listed = match format {
            Format::Elf => elf,
            Format::Coff => coff,
            Format::MachO => macho,
        };
        if listed == machine {
            return Some((format, Some(arch)));
        }
    }
    Some((format, None))
}

/// Whether an object of `found` can be linked for a target of `format` and
/// `arch`; an architecture missing from the table is judged by format only.
pub fn fits(found: (Format, Option<&'static str>), format: Format, arch: &str) -> bool {
    if found.0 != format {
        return false;
    }
    let mut listed = false;
    for &(name, ..) in MACHINES {
        listed |= name == arch;
    }
    match found.1 {
        Some(machine) => machine == arch || !listed,
        None => !listed,
    }
}
