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
        // 2939M instructions
        &["attr.cpp", "bound.cpp", "builder.cpp", "constfn.cpp", "date.cpp", "error.cpp", "expr.cpp", "expr_eval.cpp", "extent.cpp", "forms.cpp", "host.cpp", "iter.cpp", "lib.cpp", "nested.cpp", "release.cpp", "time.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 2 units
    &[
        // 1463M instructions
        &["attr.cpp", "bound.cpp", "constfn.cpp", "date.cpp", "expr_eval.cpp", "extent.cpp", "forms.cpp", "host.cpp", "vocab.cpp"],
        // 1476M instructions
        &["builder.cpp", "error.cpp", "expr.cpp", "iter.cpp", "lib.cpp", "nested.cpp", "release.cpp", "time.cpp", "token.cpp", "use.cpp", "version.cpp"],
    ],
    // 4 units
    &[
        // 768M instructions
        &["extent.cpp"],
        // 719M instructions
        &["builder.cpp", "expr_eval.cpp", "nested.cpp", "time.cpp", "vocab.cpp"],
        // 738M instructions
        &["bound.cpp", "error.cpp", "expr.cpp", "host.cpp", "lib.cpp", "token.cpp"],
        // 714M instructions
        &["attr.cpp", "constfn.cpp", "date.cpp", "forms.cpp", "iter.cpp", "release.cpp", "use.cpp", "version.cpp"],
    ],
];
