//! In which dialect a C++ compiler is spoken to, and which platform an
//! object was made for.

use std::ffi::OsStr;
use std::path::Path;

/// How a compiler's command line is written. The tests compare them; the
/// script matches them, since every trait implemented here is compiled into
/// it, with a search of all the standard library's implementations of it.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Eq, Debug))]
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
    } else if name.as_bytes().ends_with(b"cl") || super::same(&name, "cl.exe") {
        Dialect::Cl
    } else {
        Dialect::Gnu
    }
}

/// An object file format; without traits but in the tests, as `Dialect`.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Eq, Debug))]
pub enum Format {
    Elf,
    Coff,
    MachO,
}

impl Format {
    pub fn name(&self) -> &'static str {
        match self {
            Format::Elf => "ELF",
            Format::Coff => "COFF",
            Format::MachO => "Mach-O",
        }
    }
}

/// The machines of each format, by Rust's name of the architecture, in the
/// order of `column`: ELF's `e_machine`, COFF's `Machine`, Mach-O's
/// `cputype`.
const MACHINES: &[(&str, [u32; 3])] = &[
    ("x86_64", [62, 0x8664, 0x0100_0007]),
    ("x86", [3, 0x14c, 7]),
    ("aarch64", [183, 0xaa64, 0x0100_000c]),
    ("arm", [40, 0x1c4, 12]),
];

/// The column of `format` in `MACHINES`; also how formats are compared.
fn column(format: &Format) -> usize {
    match format {
        Format::Elf => 0,
        Format::Coff => 1,
        Format::MachO => 2,
    }
}

/// What an object file was made for: its format and its machine by Rust's
/// name of the architecture (`None` for one missing from the table), from
/// its first bytes; `None` for a file of no format known here.
pub fn object_platform(head: &[u8]) -> Option<(Format, Option<&'static str>)> {
    if head.len() < 20 {
        return None;
    }
    let (format, machine) = match u32_le(head, 0) {
        0x464c_457f => match head[5] {
            1 => (Format::Elf, u32_le(head, 18) & 0xffff),
            2 => (Format::Elf, (head[18] as u32) << 8 | head[19] as u32),
            _ => return None,
        },
        0xfeed_facf | 0xfeed_face => (Format::MachO, u32_le(head, 4)),
        // An object of cl's /bigobj has its machine after a signature of
        // its own; an ordinary COFF object starts with it.
        0xffff_0000 => (Format::Coff, u32_le(head, 6) & 0xffff),
        word => (Format::Coff, word & 0xffff),
    };
    // The table is indexed, not iterated: an iterator over it is code more.
    let mut row = 0;
    while row < MACHINES.len() {
        let (name, machines) = MACHINES[row];
        if machines[column(&format)] == machine {
            return Some((format, Some(name)));
        }
        row += 1;
    }
    // COFF has no magic number: only a machine in the table makes it one.
    match format {
        Format::Coff => None,
        _ => Some((format, None)),
    }
}

/// The four bytes of `head` from `at`, little-endian.
fn u32_le(head: &[u8], at: usize) -> u32 {
    let mut word = 0;
    let mut byte = 4;
    while byte > 0 {
        byte -= 1;
        word = word << 8 | head[at + byte] as u32;
    }
    word
}

/// Whether an object of `found` can be linked for a target of `format` and
/// `arch`; an architecture missing from the table is judged by format only.
pub fn fits(found: &(Format, Option<&'static str>), format: &Format, arch: &str) -> bool {
    if column(&found.0) != column(format) {
        return false;
    }
    let mut listed = false;
    let mut row = 0;
    while row < MACHINES.len() {
        listed |= super::same(MACHINES[row].0, arch);
        row += 1;
    }
    match found.1 {
        Some(machine) => super::same(machine, arch) || !listed,
        None => !listed,
    }
}
