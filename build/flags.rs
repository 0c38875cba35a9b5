//! What the C++ core of the macros is compiled with, in each dialect; the
//! build script (build/cxx.rs) adds the target's own flags and the user's.

use super::cxx::Flags;

/// What every unit of the core stops with when the compiler is below
/// C++17; cl keeps `__cplusplus` at 199711 unless told otherwise, and
/// `_MSVC_LANG` is its level.
pub const LEVEL_ERROR: &str =
    "corvane needs a C++17 compiler (g++ 11 or clang++ 13 and newer); set CXX";

/// -Og, measured side by side: it compiles the core in two thirds of -O1's
/// time, close to -O0's, and a macro use costs within 2% of -O1's, where
/// -O0 costs 8-20% more. cl's nearest is /O1 (small code, no inlining
/// beyond what is asked for); cl and clang-cl's MSVC mode were not
/// measured here. The core uses no C++ runtime library, and the macro
/// links none: no exceptions, no RTTI, and the code position-independent,
/// as a shared library's is, after the user's flags so that none of them
/// (Fedora's and Arch's `-fexceptions`, `-fno-pic`) brings one in or
/// breaks the link.
pub const CORE: Flags = Flags {
    level: "c++17",
    gnu: &["-Og", "-fvisibility=hidden", "-g0"],
    cl: &["/O1"],
    gnu_last: &["-fPIC", "-fno-exceptions", "-fno-rtti"],
    cl_last: &["/GR-", "/EHs-c-"],
    level_error: Some(LEVEL_ERROR),
};
