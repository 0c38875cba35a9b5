//! What the C++ core of the macros is compiled with, in each dialect; the
//! build script (build/cxx.rs) adds the target's own flags and the user's.

use super::cxx::Flags;

/// -Og, measured side by side: it compiles the core in two thirds of -O1's
/// time, close to -O0's, and a macro use costs within 2% of -O1's, where
/// -O0 costs 8-20% more. cl's nearest is /O1 (small code, no inlining
/// beyond what is asked for); cl and clang-cl's MSVC mode were not
/// measured here. The core uses no C++ runtime library, and the macro
/// links none: no exceptions, no RTTI.
pub const CORE: Flags = Flags {
    level: "c++17",
    gnu: &[
        "-Og",
        "-fPIC",
        "-fvisibility=hidden",
        "-g0",
        "-fno-exceptions",
        "-fno-rtti",
    ],
    cl: &["/O1", "/GR-", "/EHs-c-"],
    cxx_runtime: false,
};
