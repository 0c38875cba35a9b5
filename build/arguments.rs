//! The arguments of a compiler run: what a library is compiled with, the
//! user's flags as words, and what goes after them.

use super::*;

/// The flags that make the compiler call a profiling or coverage runtime
/// (gcov's, LLVM's, gprof's) from every function: no library rustc links
/// has it, so they are left out of the user's flags. `--coverage` has no
/// negation to put after it, and the others' negations are not the same in
/// g++ and clang.
pub const PROFILING: &[&str] = &[
    "--coverage",
    "-coverage",
    "-fprofile-arcs",
    "-ftest-coverage",
    "-fprofile-generate",
    "-fcs-profile-generate",
    "-fprofile-instr-generate",
    "-fcoverage-mapping",
    "-finstrument-functions",
    "-pg",
];

/// Whether `word` is one of `PROFILING`, alone or with a value (`=DIR`),
/// for clang-cl also behind `/clang:`.
pub fn profiles(mut word: &[u8]) -> bool {
    if word.starts_with(b"/clang:") {
        word = word.split_at(7).1;
    }
    let mut row = 0;
    while row < PROFILING.len() {
        let flag = PROFILING[row].as_bytes();
        if word.starts_with(flag) && (word.len() == flag.len() || word[flag.len()] == b'=') {
            return true;
        }
        row += 1;
    }
    false
}

/// Adds the words of a variable's value to `words`, split at runs of blanks
/// (ASCII whitespace, vertical tab included), but those of `PROFILING`; a
/// value that is not UTF-8 is one word.
pub fn push_words(value: &OsStr, words: &mut Vec<OsString>) {
    let bytes = match value.to_str() {
        Some(string) => string.as_bytes(),
        None => {
            words.push(value.to_os_string());
            return;
        }
    };
    let mut start = 0;
    while start < bytes.len() {
        let mut end = start;
        while end < bytes.len() && !is_blank(bytes[end]) {
            end += 1;
        }
        // A blank is ASCII, so the word is whole characters.
        if start < end && !profiles(&bytes[start..end]) {
            words.push(OsString::from(text(&bytes[start..end])));
        }
        start = end + 1;
    }
}

/// The ASCII characters that `char::is_whitespace` takes for blanks: the
/// ones that separate flags in practice.
pub fn is_blank(byte: u8) -> bool {
    matches!(byte, b' ' | b'\t' | b'\n' | b'\x0B' | b'\x0C' | b'\r')
}

/// What a library is compiled with, in each dialect. The target adds its own
/// flags, and the user's `CXXFLAGS` come after the first of these, so that a
/// user's flag wins; the last come after them, for what the library cannot
/// be built without.
pub struct Flags<'a> {
    /// The language level as `-std=` and `/std:` write it (`c++17`).
    pub level: &'a str,
    /// For g++, clang++ and their kin, and for clang-cl building for a
    /// target other than MSVC.
    pub gnu: &'a [&'a str],
    /// For cl.exe, and for clang-cl building for an MSVC target.
    pub cl: &'a [&'a str],
    /// After the user's flags, in GNU's dialect and in cl's.
    pub gnu_last: &'a [&'a str],
    pub cl_last: &'a [&'a str],
    /// What the library's own check of the language level says when the
    /// compiler is below it (a unit's `#error`), if it has one.
    pub level_error: Option<&'static str>,
}

/// Whether `arg` sets the language level: `-std=`, or `/std:` in cl's
/// dialect, also behind clang-cl's `/clang:`.
pub fn sets_level(arg: &OsStr) -> bool {
    let arg = utf8_bytes(arg);
    arg.starts_with(b"-std=")
        || arg.starts_with(b"--std=")
        || arg.starts_with(b"/std:")
        || arg.starts_with(b"-std:")
        || arg.starts_with(b"/clang:-std=")
}

/// `first` and `second` as one argument.
pub fn joined(first: &str, second: &OsStr) -> OsString {
    let mut arg = OsString::from(first);
    arg.push(second);
    arg
}

/// The arguments of every compiler run of a build in `dialect`, before the
/// unit's own: ours, the target's, then the user's flags (`user`), so that a
/// user's flag wins. Headers are searched in `include_dirs` in order, then
/// in `out`, which holds the generated includes.
#[cfg(test)]
pub fn compile_args(
    dialect: &Dialect,
    target: &Target,
    flags: &Flags,
    user: &[OsString],
    include_dirs: &[PathBuf],
    out: &Path,
) -> Vec<OsString> {
    args_and_user(dialect, target, flags, user, include_dirs, out).0
}

/// The arguments of `compile_args`, and where the user's flags start in
/// them.
pub fn args_and_user(
    dialect: &Dialect,
    target: &Target,
    flags: &Flags,
    user: &[OsString],
    include_dirs: &[PathBuf],
    out: &Path,
) -> (Vec<OsString>, usize) {
    let mut args = Vec::new();
    if matches!(dialect, Dialect::Gnu) {
        add(&mut args, "-std=", flags.level);
        add_each(&mut args, "", flags.gnu);
    } else {
        add(&mut args, "/nologo", "");
        if matches!(dialect, Dialect::ClangCl) {
            add(&mut args, "--target=", &target.triple);
        }
        if target.msvc {
            add(&mut args, "/std:", flags.level);
            add_each(&mut args, "", flags.cl);
            add(&mut args, if target.crt_static { "/MT" } else { "/MD" }, "");
        } else {
            // clang-cl turns cl's options into clang's only for an MSVC
            // target; for another, the flags are that target's own, handed
            // to clang as they are, and the objects name no C runtime of
            // Microsoft's (/Zl).
            add(&mut args, "/Zl", "");
            add(&mut args, "/clang:-std=", flags.level);
            add_each(&mut args, "/clang:", flags.gnu);
        }
    }
    let start = args.len();
    let mut at = 0;
    while at < user.len() {
        args.push(user[at].as_os_str().to_os_string());
        at += 1;
    }
    // After the user's flags, so that they win. The objects go to the Rust
    // linker, which cannot read a compiler's own intermediate code
    // (link-time optimisation, cl's /GL), and into a library that rustc
    // links without the sanitizers' runtimes. clang-cl hands the flags of
    // /clang: to clang after all others, so that is where ours go too.
    match dialect {
        Dialect::Cl => add_each(&mut args, "", flags.cl_last),
        Dialect::ClangCl if target.msvc => add_each(&mut args, "", flags.cl_last),
        Dialect::ClangCl => add_each(&mut args, "/clang:", flags.gnu_last),
        Dialect::Gnu => add_each(&mut args, "", flags.gnu_last),
    }
    let (prefix, undone): (&str, &[&str]) = match dialect {
        Dialect::Cl => ("", &["/GL-"]),
        Dialect::ClangCl => ("/clang:", &["-fno-lto", "-fno-sanitize=all"]),
        Dialect::Gnu => ("", &["-fno-lto", "-fno-sanitize=all"]),
    };
    add_each(&mut args, prefix, undone);
    let include = match dialect {
        Dialect::Gnu => "-I",
        _ => "/I",
    };
    let mut at = 0;
    while at < include_dirs.len() {
        add(&mut args, include, "");
        args.push(include_dirs[at].as_os_str().to_os_string());
        at += 1;
    }
    add(&mut args, include, "");
    args.push(out.as_os_str().to_os_string());
    (args, start)
}

/// Adds `prefix` and `value` as one argument.
pub fn add(args: &mut Vec<OsString>, prefix: &str, value: &str) {
    args.push(OsString::from(concat(&[prefix, value])));
}

/// Adds each of `values` after `prefix`.
pub fn add_each(args: &mut Vec<OsString>, prefix: &str, values: &[&str]) {
    let mut at = 0;
    while at < values.len() {
        add(args, prefix, values[at]);
        at += 1;
    }
}

/// The arguments of one unit's run, after those of `compile_args`: they
/// compile `source` into `object`.
pub fn unit_args(dialect: &Dialect, source: &Path, object: &Path) -> Vec<OsString> {
    let mut args = Vec::new();
    if matches!(dialect, Dialect::Gnu) {
        args.push(OsString::from("-c"));
        args.push(source.as_os_str().to_os_string());
        args.push(OsString::from("-o"));
        args.push(object.as_os_str().to_os_string());
    } else {
        // Joined, so that a path that starts with `/` is never read as an
        // option.
        args.push(OsString::from("/c"));
        args.push(joined("/Tp", source.as_os_str()));
        args.push(joined("/Fo", object.as_os_str()));
    }
    args
}
