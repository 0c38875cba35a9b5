//! Which platform an object was made for, read from its first bytes, and
//! whether the target's linker can use it: a compiler for another platform
//! or width would otherwise fail only at the link, naming neither it nor
//! the variable that chose it.

/// An object file format; without traits but in the tests, as `Dialect`.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Eq, Debug))]
pub enum Format {
    Elf,
    Coff,
    MachO,
}

impl Format {
    /// Its name in messages; `bits` says which width of the format's it
    /// is, where the format has two (0 for none).
    pub fn name(&self, bits: u32) -> &'static str {
        match (self, bits) {
            (Format::Elf, 32) => "ELF 32-bit",
            (Format::Elf, 64) => "ELF 64-bit",
            (Format::Elf, _) => "ELF",
            (Format::Coff, _) => "COFF",
            (Format::MachO, 32) => "Mach-O 32-bit",
            (Format::MachO, 64) => "Mach-O 64-bit",
            (Format::MachO, _) => "Mach-O",
        }
    }
}

/// What an object was made for, as its first bytes say.
#[cfg_attr(test, derive(Clone, Copy, PartialEq, Eq, Debug))]
pub struct Platform {
    pub format: Format,
    /// Rust's name of the architecture; `None` for one missing from the
    /// table.
    pub machine: Option<&'static str>,
    /// 32 or 64 for the formats that tell (ELF's class, Mach-O's magic
    /// number), else 0: `-mx32` makes 32-bit objects for x86_64.
    pub bits: u32,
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

/// What an object file was made for, from its first bytes; `None` for a
/// file of no format known here.
pub fn object_platform(head: &[u8]) -> Option<Platform> {
    if head.len() < 20 {
        return None;
    }
    let (format, machine, bits) = match u32_le(head, 0) {
        0x464c_457f => {
            let bits = match head[4] {
                1 => 32,
                2 => 64,
                _ => 0,
            };
            match head[5] {
                1 => (Format::Elf, u32_le(head, 18) & 0xffff, bits),
                2 => (Format::Elf, (head[18] as u32) << 8 | head[19] as u32, bits),
                _ => return None,
            }
        }
        0xfeed_facf => (Format::MachO, u32_le(head, 4), 64),
        0xfeed_face => (Format::MachO, u32_le(head, 4), 32),
        // An object of cl's /bigobj has its machine after a signature of
        // its own; an ordinary COFF object starts with it.
        0xffff_0000 => (Format::Coff, u32_le(head, 6) & 0xffff, 0),
        word => (Format::Coff, word & 0xffff, 0),
    };
    // The table is indexed, not iterated: an iterator over it is code more.
    let mut row = 0;
    while row < MACHINES.len() {
        let (name, machines) = MACHINES[row];
        if machines[column(&format)] == machine {
            return Some(Platform {
                format,
                machine: Some(name),
                bits,
            });
        }
        row += 1;
    }
    // COFF has no magic number: only a machine in the table makes it one.
    match format {
        Format::Coff => None,
        _ => Some(Platform {
            format,
            machine: None,
            bits,
        }),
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

/// Whether an object of `found` can be linked for a target of `format`,
/// `arch` and pointers of `bits`; an architecture missing from the table is
/// judged by format and width only.
pub fn fits(found: &Platform, format: &Format, arch: &str, bits: u32) -> bool {
    if column(&found.format) != column(format) || (found.bits != 0 && found.bits != bits) {
        return false;
    }
    let mut listed = false;
    let mut row = 0;
    while row < MACHINES.len() {
        listed |= super::same(MACHINES[row].0, arch);
        row += 1;
    }
    match found.machine {
        Some(machine) => super::same(machine, arch) || !listed,
        None => !listed,
    }
}
