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
        // 3129M instructions
        &["attr.cpp", "bound.cpp", "builder.cpp", "constfn.cpp", "date.cpp", "error.cpp", "expr.cpp", "expr_eval.cpp", "extent.cpp", "forms.cpp", "host.cpp", "iter.cpp", "lib.cpp", "nested.cpp", "release.cpp", "time.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 2 units
    &[
        // 1575M instructions
        &["bound.cpp", "builder.cpp", "constfn.cpp", "date.cpp", "error.cpp", "expr_eval.cpp", "extent.cpp", "forms.cpp", "host.cpp", "lib.cpp"],
        // 1554M instructions
        &["attr.cpp", "expr.cpp", "iter.cpp", "nested.cpp", "release.cpp", "time.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 4 units
    &[
        // 761M instructions
        &["extent.cpp"],
        // 789M instructions
        &["attr.cpp", "builder.cpp", "nested.cpp", "release.cpp", "token.cpp"],
        // 776M instructions
        &["expr.cpp", "expr_eval.cpp", "host.cpp", "iter.cpp", "lib.cpp", "vocab.cpp"],
        // 803M instructions
        &["bound.cpp", "constfn.cpp", "date.cpp", "error.cpp", "forms.cpp", "time.cpp", "use.cpp", "version.cpp"],
    ],
];
