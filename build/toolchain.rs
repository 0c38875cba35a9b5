//! In which dialect a C++ compiler is spoken to, and which platform an
//! object was made for.

use std::ffi::OsStr;
use std::path::Path;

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
    } else if name.as_bytes().ends_with(b"cl") || name.as_bytes() == b"cl.exe" {
        Dialect::Cl
    } else {
        Dialect::Gnu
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
    if head.len() < 20 {
        return None;
    }
    let (format, machine) = if head.starts_with(b"\x7fELF") {
        let (low, high) = match head[5] {
            1 => (head[18], head[19]),
            2 => (head[19], head[18]),
            _ => return None,
        };
        (Format::Elf, u16_le(low, high))
    } else if head.starts_with(b"\xcf\xfa\xed\xfe") || head.starts_with(b"\xce\xfa\xed\xfe") {
        let cputype = u16_le(head[4], head[5]) | u16_le(head[6], head[7]) << 16;
        (Format::MachO, cputype)
    } else {
        // An ordinary COFF object starts with its machine; an object of
        // cl's /bigobj, after a signature of its own.
        let machine = if head.starts_with(b"\x00\x00\xff\xff") {
            u16_le(head[6], head[7])
        } else {
            u16_le(head[0], head[1])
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

fn u16_le(low: u8, high: u8) -> u32 {
    low as u32 | (high as u32) << 8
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
