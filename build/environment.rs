//! What the environment gives the build: the folders and variables of
//! cargo, the target's facts, and the variables of the compiler by the
//! names the `cc` crate reads.

use super::*;

/// The folders that cargo gives a build script.
pub struct Dirs {
    /// The package's own folder, where its `Cargo.toml` is.
    pub manifest: PathBuf,
    pub out: PathBuf,
}

impl Dirs {
    pub fn from_env() -> Result<Dirs, String> {
        Ok(Dirs {
            manifest: PathBuf::from(attempt!(required_var("CARGO_MANIFEST_DIR"))),
            out: PathBuf::from(attempt!(required_var("OUT_DIR"))),
        })
    }
}

/// The whole of a build script's `main`: `run` builds, and a failure stops
/// the build with its message, headed by the package's name.
pub fn main(package: &str, run: fn(&Dirs) -> Result<Kept, String>) {
    let result = match Dirs::from_env() {
        Ok(dirs) => run(&dirs),
        Err(message) => Err(message),
    };
    match result {
        // The commands are held to the end (`Kept`).
        Ok(_kept) => std::process::exit(0),
        Err(message) => {
            eprintln!("error: {}: {}", package, message);
            std::process::exit(1);
        }
    }
}

/// A variable of the environment; an empty value counts as unset, as `cc`
/// counts it.
pub fn var(name: &str) -> Option<OsString> {
    match env::var_os(name) {
        Some(value) if !value.is_empty() => Some(value),
        _ => None,
    }
}

/// A variable's value as text, empty when it is unset.
pub fn var_text(name: &str) -> String {
    match var(name) {
        Some(value) => lossy(&value),
        None => String::new(),
    }
}

pub fn required_var(name: &str) -> Result<OsString, String> {
    match var(name) {
        Some(value) => Ok(value),
        None => Err(concat(&[name, " is not set; build the crate with cargo"])),
    }
}

/// Tells cargo `key=value`.
pub fn cargo(key: &str, value: &str) {
    println!("cargo:{}={}", key, value);
}

/// The target's facts that the build depends on.
pub struct Target {
    pub triple: String,
    /// The triple with `_` for `-` and `.`, as variables are also named.
    pub triple_underscored: String,
    /// `HOST` or `TARGET`: the prefix of the variables that apply to every
    /// target of this kind.
    pub kind: &'static str,
    /// Rust's name of the architecture (`x86_64`).
    pub arch: String,
    /// Whether the target's toolchain is Microsoft's: cl's objects, lib's
    /// archives, the C runtime of `/MD` or `/MT`.
    pub msvc: bool,
    /// Whether the C runtime is linked statically (`/MT` rather than `/MD`).
    pub crt_static: bool,
    pub format: Format,
    /// The width of its pointers in bits, which tells 32-bit objects from
    /// 64-bit ones of the same machine (`-m32`, `-mx32`).
    pub bits: u32,
}

impl Target {
    pub fn from_env() -> Target {
        let features = concat(&[",", &var_text("CARGO_CFG_TARGET_FEATURE"), ","]);
        let bits = if same(&var_text("CARGO_CFG_TARGET_POINTER_WIDTH"), "32") {
            32
        } else {
            64
        };
        Target::new(
            &var_text("TARGET"),
            &var_text("HOST"),
            &var_text("CARGO_CFG_TARGET_ARCH"),
            &var_text("CARGO_CFG_TARGET_OS"),
            &var_text("CARGO_CFG_TARGET_VENDOR"),
            &var_text("CARGO_CFG_TARGET_ENV"),
            bits,
            holds(&features, ",crt-static,"),
        )
    }

    /// A target from the facts cargo gives a build script about it.
    #[allow(clippy::too_many_arguments)]
    pub fn new(
        triple: &str,
        host: &str,
        arch: &str,
        os: &str,
        vendor: &str,
        env: &str,
        bits: u32,
        crt_static: bool,
    ) -> Target {
        let mut triple_underscored = Vec::new();
        let bytes = triple.as_bytes();
        let mut at = 0;
        while at < bytes.len() {
            let byte = bytes[at];
            triple_underscored.push(if byte == b'-' || byte == b'.' {
                b'_'
            } else {
                byte
            });
            at += 1;
        }
        let msvc = same(env, "msvc");
        let apple = same(vendor, "apple");
        Target {
            triple: String::from(triple),
            triple_underscored: text(&triple_underscored),
            kind: if same(host, triple) { "HOST" } else { "TARGET" },
            arch: String::from(arch),
            msvc,
            crt_static,
            format: if same(os, "windows") {
                Format::Coff
            } else if apple {
                Format::MachO
            } else {
                Format::Elf
            },
            bits,
        }
    }

    /// The names of a variable as the `cc` crate reads them, the most
    /// specific last: `VAR`, `HOST_VAR` (or `TARGET_VAR` when
    /// cross-compiling), `VAR_<target_with_underscores>`, `VAR_<target>`.
    /// Each name read reruns the build script when it changes.
    pub fn var_names(&self, base: &str) -> [String; 4] {
        let names = self.names(base);
        let mut at = 0;
        while at < names.len() {
            cargo("rerun-if-env-changed", &names[at]);
            at += 1;
        }
        names
    }

    /// The names of `var_names`, for messages.
    pub fn names(&self, base: &str) -> [String; 4] {
        [
            String::from(base),
            var_name(self.kind, base),
            var_name(base, &self.triple_underscored),
            var_name(base, &self.triple),
        ]
    }

    /// The words of every one of a variable's names that is set, the most
    /// specific last, so that its flags win, but those that bring in a
    /// profiling runtime; and where the words of each name start in
    /// `words`, in the order of `var_names`, with the end last.
    pub fn env_words(&self, base: &str, words: &mut Vec<OsString>) -> [usize; 5] {
        let names = self.var_names(base);
        let mut starts = [0; 5];
        let mut at = 0;
        while at < names.len() {
            starts[at] = words.len();
            if let Some(value) = var(&names[at]) {
                push_words(&value, words);
            }
            at += 1;
        }
        starts[4] = words.len();
        starts
    }

    /// The names of `base` to set for this target rather than `chosen`,
    /// which applies to other builds too when it is the plain name (a
    /// `CXX` or `CXXFLAGS` exported for a cross build), with the reason.
    pub fn names_to_set(&self, base: &str, chosen: &str) -> String {
        if !chosen.is_empty() && !same(chosen, base) {
            return concat(&["set ", chosen]);
        }
        let why = if same(self.kind, "HOST") {
            "a procedural macro runs on the host, so set "
        } else {
            "set "
        };
        concat(&[
            why,
            &var_name(self.kind, base),
            " or ",
            &var_name(base, &self.triple_underscored),
        ])
    }
}

/// `first_second`, the name of a variable.
pub fn var_name(first: &str, second: &str) -> String {
    concat(&[first, "_", second])
}

/// How many compilers cargo allows this build script at once; 1 when
/// `NUM_JOBS` is not a count. (Its digits are read here: `str::parse` is
/// three codegen units of std.)
pub fn job_count() -> usize {
    let mut jobs: usize = 0;
    let text = var_text("NUM_JOBS");
    let digits = text.as_bytes();
    let mut at = 0;
    while at < digits.len() {
        if !is_digit(digits[at]) {
            return 1;
        }
        // Far more than any machine runs, and far from an overflow.
        if jobs < 1 << 20 {
            jobs = jobs * 10 + (digits[at] - b'0') as usize;
        }
        at += 1;
    }
    if jobs == 0 {
        1
    } else {
        jobs
    }
}
