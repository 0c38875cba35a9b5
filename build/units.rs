//! Which of the core's C++ sources each unity unit compiles, when the
//! core is compiled in one, two or four units: shared out so that the
//! units finish together, by what each source costs g++ at -Og in
//! millions of instructions, counted by callgrind. Written by
//! scripts/unity_costs.py, which says how; a source missing here is
//! compiled in the first unit.

// One unit's sources to a line, as the script writes them.
#[rustfmt::skip]
pub const UNITS: [&[&[&str]]; 3] = [
    // 1 unit
    &[
        // 1939M instructions
        &["attr.cpp", "bound.cpp", "builder.cpp", "constfn.cpp", "date.cpp", "error.cpp", "expand.cpp", "expr.cpp", "expr_eval.cpp", "host.cpp", "iter.cpp", "lib.cpp", "release.cpp", "time.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 2 units
    &[
        // 972M instructions
        &["attr.cpp", "bound.cpp", "date.cpp", "expr.cpp", "expr_eval.cpp", "host.cpp", "iter.cpp", "time.cpp"],
        // 967M instructions
        &["builder.cpp", "constfn.cpp", "error.cpp", "expand.cpp", "lib.cpp", "release.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 4 units
    &[
        // 496M instructions
        &["expr.cpp"],
        // 505M instructions
        &["constfn.cpp", "error.cpp", "iter.cpp", "lib.cpp", "release.cpp"],
        // 464M instructions
        &["bound.cpp", "date.cpp", "token.cpp", "use.cpp", "vocab.cpp"],
        // 474M instructions
        &["attr.cpp", "builder.cpp", "expand.cpp", "expr_eval.cpp", "host.cpp", "time.cpp", "version.cpp"],
    ],
];
