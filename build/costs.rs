//! What each C++ source of the core costs to compile in a unity unit:
//! millions of instructions of g++ at -Og, counted by callgrind. Written by
//! scripts/unity_costs.py, which says how; the build script balances its
//! units by these, and by size while a source is missing here.

pub const COSTS: &[(&str, u64)] = &[
    ("attr.cpp", 59),
    ("bound.cpp", 53),
    ("builder.cpp", 64),
    ("constfn.cpp", 289),
    ("date.cpp", 63),
    ("error.cpp", 60),
    ("expand.cpp", 101),
    ("expr.cpp", 464),
    ("expr_eval.cpp", 94),
    ("extent.cpp", 762),
    ("host.cpp", 69),
    ("iter.cpp", 64),
    ("lib.cpp", 24),
    ("nested.cpp", 520),
    ("release.cpp", 59),
    ("time.cpp", 69),
    ("token.cpp", 91),
    ("use.cpp", 162),
    ("version.cpp", 12),
    ("vocab.cpp", 61),
];
