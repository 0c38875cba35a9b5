//! Running the compiler over the units, at most `jobs` at a time, and the
//! archiver over their objects, with the one message of a failure.

use super::*;

/// A command line, and the text that shows it in messages.
pub struct Invocation {
    /// Moved to `Kept` once run, never dropped.
    pub command: ManuallyDrop<Command>,
    pub shown: String,
}

/// The commands that have run, held until the build script exits rather
/// than dropped: the drop of a `Command` is that of its map of environment
/// changes, some 1,300 lines of B-tree code compiled into every clean build
/// (measured again: dropping them costs the script's compile 68 M of
/// rustc's 736 M instructions). Held by `main` until it exits, they stay
/// reachable to the end, so that LeakSanitizer finds no leak.
pub type Kept = Vec<ManuallyDrop<Command>>;

impl Invocation {
    pub fn new(program: &OsStr) -> Invocation {
        Invocation {
            command: ManuallyDrop::new(Command::new(program)),
            shown: lossy(program),
        }
    }

    // `push(' ')` would be a codegen unit more: its UTF-8 encoding.
    #[allow(clippy::single_char_add_str)]
    pub fn arg(&mut self, arg: &OsStr) {
        self.command.arg(arg);
        self.shown.push_str(" ");
        self.shown.push_str(&arg.to_string_lossy());
    }

    /// Starts the program, without input and with its output captured.
    pub fn spawn(&mut self) -> io::Result<Child> {
        self.command
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
    }
}

/// What a program printed, its standard output and then its errors. The
/// output is borrowed whole: moving a field out of it would have every
/// return after drop the others one by one.
pub fn printed(output: &Output) -> String {
    let mut bytes = Vec::with_capacity(output.stdout.len() + output.stderr.len());
    bytes.extend_from_slice(&output.stdout);
    bytes.extend_from_slice(&output.stderr);
    text(&bytes)
}

/// One compiler run: the file it compiles and the object it makes.
pub struct Unit {
    pub source: PathBuf,
    pub object: PathBuf,
    /// Whether it compiles core/version.cpp, which includes the `rustc -vV`
    /// text: it starts only once that text is read.
    pub needs_version: bool,
}

/// A compiler at work on a unit.
pub struct Running {
    /// Never dropped but waited for (`wait_with_output` takes it): the
    /// drop of a `Child` is that of its pipes, which compiles the standard
    /// library's checks of a file descriptor and their printing into the
    /// script (20 M instructions of its compile). On a failure before the wait, it stays with its pipes open
    /// until the script exits, a moment later.
    pub child: ManuallyDrop<Child>,
    pub shown: String,
    pub source: PathBuf,
}

/// The build of one static library: its compiler runs, at most `jobs` at a
/// time, their first failure, the archive and the link directives.
pub struct Build {
    pub cxx: Tool,
    pub dialect: Dialect,
    pub ar: Tool,
    /// The arguments of every compiler run before the unit's own.
    pub args: Vec<OsString>,
    /// Where the user's flags are in `args`, from and to.
    pub user: (usize, usize),
    /// Where the words of each name of `CXXFLAGS` start among the user's
    /// flags, in the order of `var_names`, with their end last.
    pub flag_starts: [usize; 5],
    /// The language level, as in `Flags`.
    pub level: String,
    /// What the core's check of the language level says when it fails, if
    /// the library has that check.
    pub level_error: Option<&'static str>,
    pub out: PathBuf,
    pub target: Target,
    pub jobs: usize,
    pub rustc: Rustc,
    /// In the order they started.
    pub running: Vec<Running>,
    pub objects: Vec<PathBuf>,
    pub kept: Kept,
    pub failed: usize,
    /// The message of the first failed run, and what it says.
    pub first_failure: Option<(String, Failure)>,
}

/// What the message of a failed compiler run says.
pub enum Failure {
    /// What the compiler printed, of which the `rustc -vV` text is not the
    /// cause.
    Compiler,
    /// What the compiler printed, for a `rustc -vV` text that the core
    /// cannot read: the text is shown too.
    Version,
    /// The whole cause in one line of the build script's own.
    Whole,
}

impl Build {
    /// A build with the compiler and archiver that `target` finds, and the
    /// arguments of `compile_args`.
    pub fn new(
        target: Target,
        flags: &Flags,
        include_dirs: &[PathBuf],
        out: &Path,
        jobs: usize,
        rustc: Rustc,
    ) -> Result<Build, String> {
        let (cxx, ar) = attempt!(find_tools(&target));
        let dialect = cxx.dialect();
        if matches!(dialect, Dialect::Cl) && !target.msvc {
            return Err(concat(&[
                "`",
                &lossy(&cxx.program),
                "` (from ",
                &cxx.var,
                ") builds for MSVC targets only, not for ",
                &target.triple,
                "; set ",
                &cxx.var,
                " to a compiler for it",
            ]));
        }
        let mut user = Vec::new();
        let flag_starts = target.env_words("CXXFLAGS", &mut user);
        let (args, start) = args_and_user(&dialect, &target, flags, &user, include_dirs, out);
        Ok(Build {
            cxx,
            dialect,
            ar,
            user: (start, start + user.len()),
            args,
            flag_starts,
            level: String::from(flags.level),
            level_error: flags.level_error,
            out: out.to_path_buf(),
            target,
            jobs,
            rustc,
            running: Vec::new(),
            objects: Vec::new(),
            kept: Vec::new(),
            failed: 0,
            first_failure: None,
        })
    }

    /// Starts the compiler on `unit`, once fewer than `jobs` runs are at
    /// work; a unit that needs the `rustc -vV` text waits for it first.
    pub fn start(&mut self, unit: Unit) -> Result<(), String> {
        if self.running.len() >= self.jobs {
            attempt!(self.wait_oldest());
        }
        if unit.needs_version {
            attempt!(self.rustc.read(&self.out));
        }
        let mut invocation = self.invocation(&unit.source, &unit.object, true);
        let child = match invocation.spawn() {
            Ok(child) => ManuallyDrop::new(child),
            Err(e) => return Err(self.cxx.cannot_run(e)),
        };
        self.kept.push(invocation.command);
        self.running.push(Running {
            child,
            shown: invocation.shown,
            source: unit.source,
        });
        self.objects.push(unit.object);
        Ok(())
    }

    /// Waits for the run that started first; a failure is kept with what
    /// the compiler printed, and the build goes on to the end of the runs.
    pub fn wait_oldest(&mut self) -> Result<(), String> {
        let running = self.running.remove(0);
        let output = match ManuallyDrop::into_inner(running.child).wait_with_output() {
            Ok(output) => output,
            Err(e) => {
                let why = error_text(e);
                return Err(cannot_do("wait for", &running.shown, &why));
            }
        };
        if output.status.success() {
            return Ok(());
        }
        self.failed += 1;
        if self.first_failure.is_none() {
            let text = printed(&output);
            if let Some(line) = self.level_flag_message(&text) {
                self.first_failure = Some((line, Failure::Whole));
                return Ok(());
            }
            let blames_version = holds(&text, VERSION_MESSAGE_MARK);
            let message = concat(&[
                "the C++ compiler failed on ",
                &lossy(running.source.as_os_str()),
                " (",
                &displayed(&output.status),
                "):\n",
                &running.shown,
                "\n",
                &text,
            ]);
            let kind = if blames_version {
                Failure::Version
            } else {
                Failure::Compiler
            };
            self.first_failure = Some((message, kind));
        }
        Ok(())
    }

    /// A compiler that builds for another platform than the target would
    /// give the linker objects it cannot use, and its errors would name
    /// neither the compiler nor the variable that chose it: the format,
    /// machine and width of the first object are checked first. The blame
    /// goes to the user's flags (`-m32`) when the same compiler without them
    /// makes objects that fit, else to the compiler.
    // `Option::unwrap_or` would be a generic more, compiled into the script.
    #[allow(clippy::manual_unwrap_or)]
    pub fn check_platform(&mut self) -> Result<(), String> {
        // Indexed as a slice, which is no call.
        let objects: &[PathBuf] = &self.objects;
        if objects.is_empty() {
            return Ok(());
        }
        let object = &objects[0];
        let found = match fs::read(object.as_path()) {
            Ok(bytes) => object_platform(&bytes),
            Err(e) => {
                let why = error_text(e);
                return Err(cannot_because("read", object, &why));
            }
        };
        let found = match found {
            Some(found) => found,
            None => return Ok(()),
        };
        if self.fits(&found) {
            return Ok(());
        }
        let machine = match found.machine {
            Some(machine) => machine,
            None => "another machine",
        };
        let flags_blamed = self.user.0 < self.user.1 && self.fits_without_user_flags();
        let target = &self.target;
        let (who, fix, fixed) = if flags_blamed {
            let names = target.names("CXXFLAGS");
            let mut who = concat(&["`", &lossy(&self.cxx.program), "` with the flags of"]);
            let mut chosen = 0;
            let mut at = 0;
            while at < names.len() {
                if self.flag_starts[at] < self.flag_starts[at + 1] {
                    who.push_str(if chosen > 0 { " and " } else { " " });
                    who.push_str(&names[at]);
                    chosen = at;
                }
                at += 1;
            }
            (
                who,
                target.names_to_set("CXXFLAGS", &names[chosen]),
                "flags",
            )
        } else {
            let cxx = &self.cxx;
            let chosen = if cxx.from_env { cxx.var.as_str() } else { "" };
            (
                cxx.shown(),
                target.names_to_set("CXX", chosen),
                "a C++ compiler",
            )
        };
        Err(concat(&[
            &who,
            " makes ",
            found.format.name(found.bits),
            " objects for ",
            machine,
            ", but ",
            &target.triple,
            " needs ",
            target.format.name(target.bits),
            " objects for ",
            &target.arch,
            ": ",
            &fix,
            " to ",
            fixed,
            " for ",
            &target.triple,
        ]))
    }

    pub fn fits(&self, found: &Platform) -> bool {
        let target = &self.target;
        fits(found, &target.format, &target.arch, target.bits)
    }

    /// The compiler's command line for `source`, with the user's flags or
    /// without.
    pub fn invocation(&self, source: &Path, object: &Path, with_user: bool) -> Invocation {
        let mut invocation = self.cxx.invocation();
        let args: &[OsString] = &self.args;
        let mut at = 0;
        while at < args.len() {
            if with_user || at < self.user.0 || at >= self.user.1 {
                invocation.arg(&args[at]);
            }
            at += 1;
        }
        let unit: &[OsString] = &unit_args(&self.dialect, source, object);
        let mut at = 0;
        while at < unit.len() {
            invocation.arg(&unit[at]);
            at += 1;
        }
        invocation
    }

    /// Whether the compiler, given every argument but the user's flags,
    /// makes an object that fits the target; a run that fails says no.
    pub fn fits_without_user_flags(&mut self) -> bool {
        let source = self.out.join("platform-probe.cpp");
        let object = source.with_extension("o");
        let fits = write(&source, b"int corvane_platform_probe;\n").is_ok() && {
            let mut invocation = self.invocation(&source, &object, false);
            let ran = match invocation.command.status() {
                Ok(status) => status.success(),
                Err(e) => {
                    let_go(e);
                    false
                }
            };
            self.kept.push(invocation.command);
            ran
        };
        fits && match fs::read(object.as_path()) {
            Ok(bytes) => match object_platform(&bytes) {
                Some(found) => self.fits(&found),
                None => false,
            },
            Err(e) => {
                let_go(e);
                false
            }
        }
    }

    /// A compiler stopped by the core's check of the language level because
    /// of a flag of the user's (`-std=c++14`): one line that names the flag
    /// and where it came from, rather than the compiler's.
    pub fn level_flag_message(&self, printed: &str) -> Option<String> {
        match self.level_error {
            Some(mark) if holds(printed, mark) => {}
            _ => return None,
        }
        // The last such flag wins: the user's flags come after those of
        // `CXX`, and each name's after those of the names before it.
        let mut flag = None;
        // The name of `CXXFLAGS` it came from, in the order of `var_names`;
        // past them for `CXX`'s.
        let mut from = 4;
        let cxx_args: &[OsString] = &self.cxx.args;
        let mut at = 0;
        while at < cxx_args.len() {
            if sets_level(&cxx_args[at]) {
                flag = Some(&cxx_args[at]);
            }
            at += 1;
        }
        let args: &[OsString] = &self.args;
        let mut at = self.user.0;
        while at < self.user.1 {
            if sets_level(&args[at]) {
                flag = Some(&args[at]);
                from = 0;
                while self.flag_starts[from + 1] <= at - self.user.0 {
                    from += 1;
                }
            }
            at += 1;
        }
        // `?` on an `Option` is a generic more, compiled into the script.
        #[allow(clippy::question_mark)]
        let flag = match flag {
            Some(flag) => flag,
            None => return None,
        };
        let prefix = match self.dialect {
            Dialect::Gnu => "-std=",
            _ if self.target.msvc => "/std:",
            _ => "/clang:-std=",
        };
        let level = concat(&[prefix, &self.level]);
        let names;
        let from = if from < 4 {
            names = self.target.names("CXXFLAGS");
            &names[from]
        } else {
            &self.cxx.var
        };
        Some(concat(&[
            "`",
            &lossy(flag),
            "` (from ",
            from,
            ") asks for an older C++ than corvane's ",
            &level,
            "; remove it, or add ",
            &level,
            " after it",
        ]))
    }

    /// Once every run is done: reports the first failure, or archives the
    /// objects as the target's linker names a static library and tells
    /// cargo to link it; the commands that ran are handed on to be held.
    pub fn link(mut self, name: &str) -> Result<Kept, String> {
        // The work is done through a reference: a function that owns the
        // build drops each of its fields at each of its returns.
        match self.archive(name) {
            Ok(()) => {}
            Err(message) => return Err(message),
        }
        self.kept.push(self.rustc.command);
        Ok(self.kept)
    }

    fn archive(&mut self, name: &str) -> Result<(), String> {
        while !self.running.is_empty() {
            attempt!(self.wait_oldest());
        }
        // A compiler that does not run fails the build even when no unit
        // needed its text.
        attempt!(self.rustc.read(&self.out));
        if let Some((mut message, kind)) = self.first_failure.take() {
            if matches!(kind, Failure::Whole) {
                return Err(message);
            }
            if matches!(kind, Failure::Version) {
                message.push_str(&concat(&[
                    "the C++ core cannot read the version of the Rust compiler from what `",
                    &self.rustc.shown,
                    "` printed:\n",
                    &self.rustc.text,
                ]));
            }
            // The units share their headers and flags, so the others nearly
            // always say the same again.
            if self.failed > 1 {
                message.push_str(&concat(&[
                    "(",
                    &displayed(&(self.failed - 1)),
                    " more of the ",
                    &displayed(&self.objects.len()),
                    " compiler runs failed too.)\n",
                ]));
            }
            return Err(message);
        }
        attempt!(self.check_platform());

        let file = if self.target.msvc {
            concat(&[name, ".lib"])
        } else {
            concat(&["lib", name, ".a"])
        };
        let library = self.out.join(file.as_str());
        // `ar` adds to an existing archive; starting afresh drops the objects
        // of an earlier build.
        if library.is_file() {
            if let Err(e) = fs::remove_file(library.as_path()) {
                let why = error_text(e);
                return Err(cannot_because("remove", &library, &why));
            }
        }
        let mut invocation = self.ar.invocation();
        if self.target.msvc {
            invocation.arg(OsStr::new("/NOLOGO"));
            invocation.arg(&joined("/OUT:", library.as_os_str()));
        } else {
            invocation.arg(OsStr::new("crs"));
            invocation.arg(library.as_os_str());
        }
        let objects: &[PathBuf] = &self.objects;
        let mut at = 0;
        while at < objects.len() {
            invocation.arg(objects[at].as_os_str());
            at += 1;
        }
        // Matched where they are made, as a named result would be dropped
        // (its error and all) on the unwinding of every call after it; the
        // error's text is taken before the command is kept (`error_text`).
        let output = match invocation.spawn() {
            Ok(child) => match child.wait_with_output() {
                Ok(output) => output,
                Err(e) => {
                    let why = error_text(e);
                    let message = cannot_do("wait for", &invocation.shown, &why);
                    self.kept.push(invocation.command);
                    return Err(message);
                }
            },
            Err(e) => return Err(self.ar.cannot_run(e)),
        };
        self.kept.push(invocation.command);
        if !output.status.success() {
            return Err(concat(&[
                "`",
                &invocation.shown,
                "` failed (",
                &displayed(&output.status),
                "):\n",
                &printed(&output),
            ]));
        }
        let search = concat(&["native=", &lossy(self.out.as_os_str())]);
        cargo("rustc-link-search", &search);
        cargo("rustc-link-lib", &concat(&["static=", name]));
        Ok(())
    }
}
