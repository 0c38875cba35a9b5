//! The compiler and the archiver, found as the `cc` crate finds them, and
//! the dialect in which a compiler's command line is written.

use super::*;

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
        Some(name) => super::utf8_bytes(name),
        None => return Dialect::Gnu,
    };
    if super::holds_bytes(name, b"clang-cl") {
        Dialect::ClangCl
    } else if name.ends_with(b"cl") || super::same_bytes(name, b"cl.exe") {
        Dialect::Cl
    } else {
        Dialect::Gnu
    }
}

/// A program named by a variable, which may carry leading arguments
/// (`CXX="ccache g++"`).
pub struct Tool {
    pub program: OsString,
    pub args: Vec<OsString>,
    /// The variable it came from, or the one to set to choose another.
    pub var: String,
    /// Whether `var` is set, rather than only the one to set.
    pub from_env: bool,
}

impl Tool {
    /// The program that the most specific of a variable's names gives: a
    /// value that names an existing file is that program, spaces and all;
    /// any other is split into words, the program and its first arguments.
    pub fn from_env(target: &Target, base: &str) -> Option<Tool> {
        // The most specific of the names that is set (an empty value counts
        // as unset).
        let names = target.var_names(base);
        let mut chosen = 0;
        let mut value = None;
        let mut at = 0;
        while at < names.len() {
            if let Some(set) = var(&names[at]) {
                chosen = at;
                value = Some(set);
            }
            at += 1;
        }
        // `?` on an `Option` is a generic more, compiled into the script.
        #[allow(clippy::question_mark)]
        let value = match value {
            Some(value) => value,
            None => return None,
        };
        let mut words = Vec::new();
        if Path::new(value.as_os_str()).is_file() {
            words.push(value);
        } else {
            push_words(&value, &mut words);
        }
        if words.is_empty() {
            return None;
        }
        let program = words.remove(0);
        Some(Tool {
            program,
            args: words,
            var: String::from(names[chosen].as_str()),
            from_env: true,
        })
    }

    pub fn named(program: OsString, var: &str) -> Tool {
        Tool {
            program,
            args: Vec::new(),
            var: String::from(var),
            from_env: false,
        }
    }

    /// `` `c++` `` and, when a variable chose it, where from, for messages.
    pub fn shown(&self) -> String {
        let program = concat(&["`", &lossy(&self.program), "`"]);
        if self.from_env {
            concat(&[&program, " (from ", &self.var, ")"])
        } else {
            program
        }
    }

    /// The dialect of the compiler, which may stand behind a wrapper
    /// (`ccache cl`) as its first argument.
    pub fn dialect(&self) -> Dialect {
        let dialect = dialect_of(&self.program);
        // Indexed as a slice, which is no call (build/main.rs says why).
        let args: &[OsString] = &self.args;
        if !matches!(dialect, Dialect::Gnu) || args.is_empty() {
            return dialect;
        }
        if super::utf8_bytes(&args[0]).starts_with(b"-") {
            return dialect;
        }
        dialect_of(&args[0])
    }

    pub fn invocation(&self) -> Invocation {
        let mut invocation = Invocation::new(&self.program);
        let args: &[OsString] = &self.args;
        let mut at = 0;
        while at < args.len() {
            invocation.arg(&args[at]);
            at += 1;
        }
        invocation
    }

    /// A program that does not start is nearly always missing (or not
    /// executable): the fix is the same, so the error's kind is not told
    /// apart (`io::Error::kind` is much code of std's, compiled in), and
    /// the message names the program, not its whole command line.
    pub fn cannot_run(&self, e: io::Error) -> String {
        let why = error_text(e);
        concat(&[
            "cannot run `",
            &lossy(&self.program),
            "` (",
            &why,
            "); install it, or set ",
            &self.var,
            " to another",
        ])
    }
}

/// The C++ compiler and the archiver, as the `cc` crate finds them: the
/// variables first; then, for an MSVC target, cl.exe on `PATH` (a developer
/// prompt) or in the newest Visual Studio with the C++ tools, and the
/// archiver beside it (LLVM's beside clang-cl); otherwise `c++` and `ar`.
pub fn find_tools(target: &Target) -> Result<(Tool, Tool), String> {
    let cxx = match Tool::from_env(target, "CXX") {
        Some(cxx) => cxx,
        None if target.msvc => Tool::named(attempt!(find_cl(target)), "CXX"),
        None => Tool::named(OsString::from("c++"), "CXX"),
    };
    let ar = match Tool::from_env(target, "AR") {
        Some(ar) => ar,
        None if !target.msvc => Tool::named(OsString::from("ar"), "AR"),
        None if matches!(cxx.dialect(), Dialect::ClangCl) => {
            Tool::named(OsString::from("llvm-lib"), "AR")
        }
        None => {
            let lib = Path::new(&cxx.program).with_file_name("lib.exe");
            Tool::named(lib.into_os_string(), "AR")
        }
    };
    Ok((cxx, ar))
}

/// cl.exe for an MSVC target when `CXX` names none; the error is the one
/// line that says where it was looked for. Visual Studio is a Windows
/// program: elsewhere there is nothing to search, and the search is not
/// compiled into the script (the tests compile it, to run it against
/// simulated installations).
pub fn find_cl(target: &Target) -> Result<OsString, String> {
    match search_cl(target) {
        Ok(cl) => Ok(cl.into_os_string()),
        Err(why) => Err(no_compiler(&target.triple, &why)),
    }
}

/// The one line for an MSVC target without a compiler: what was looked for
/// (`why` says where), and how to give it one.
pub fn no_compiler(triple: &str, why: &str) -> String {
    concat(&[
        "no C++ compiler for ",
        triple,
        ": CXX is not set, ",
        why,
        "; install Visual Studio's C++ build tools, build from a developer prompt, or set CXX \
         to cl.exe or clang-cl",
    ])
}

#[cfg(not(any(windows, test)))]
pub fn search_cl(_: &Target) -> Result<PathBuf, String> {
    Err(String::from(
        "and Visual Studio is searched on Windows only",
    ))
}

#[cfg(any(windows, test))]
pub fn search_cl(target: &Target) -> Result<PathBuf, String> {
    let path = var("PATH");
    let program_files = var("ProgramFiles(x86)");
    vswhere::find(
        path.as_deref(),
        program_files.as_deref(),
        &var_text("HOST"),
        &target.arch,
    )
}
