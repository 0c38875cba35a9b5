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
        // 2958M instructions
        &["attr.cpp", "bound.cpp", "builder.cpp", "constfn.cpp", "date.cpp", "error.cpp", "expr.cpp", "expr_eval.cpp", "extent.cpp", "forms.cpp", "host.cpp", "iter.cpp", "lib.cpp", "nested.cpp", "release.cpp", "time.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 2 units
    &[
        // 1490M instructions
        &["attr.cpp", "builder.cpp", "constfn.cpp", "error.cpp", "expr_eval.cpp", "extent.cpp", "forms.cpp", "release.cpp", "time.cpp"],
        // 1468M instructions
        &["bound.cpp", "date.cpp", "expr.cpp", "host.cpp", "iter.cpp", "lib.cpp", "nested.cpp", "token.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
    // 4 units
    &[
        // 766M instructions
        &["extent.cpp"],
        // 715M instructions
        &["builder.cpp", "expr_eval.cpp", "nested.cpp", "release.cpp", "time.cpp"],
        // 750M instructions
        &["attr.cpp", "bound.cpp", "error.cpp", "expr.cpp", "host.cpp", "token.cpp"],
        // 727M instructions
        &["constfn.cpp", "date.cpp", "forms.cpp", "iter.cpp", "lib.cpp", "use.cpp", "version.cpp", "vocab.cpp"],
    ],
];
