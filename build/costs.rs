//! What each C++ source of the core costs to compile in a unity unit:
//! millions of instructions of g++ at -Og, counted by callgrind. Written by
//! scripts/unity_costs.py, which says how; the build script balances its
//! units by these, and by size while a source is missing here.

pub const COSTS: &[(&str, u64)] = &[
    ("attr.cpp", 61),
    ("bound.cpp", 58),
    ("builder.cpp", 57),
    ("constfn.cpp", 282),
    ("date.cpp", 73),
    ("error.cpp", 64),
    ("expand.cpp", 116),
    ("expr.cpp", 496),
    ("expr_eval.cpp", 99),
    ("host.cpp", 47),
    ("iter.cpp", 57),
    ("lib.cpp", 42),
    ("release.cpp", 60),
    ("time.cpp", 81),
    ("token.cpp", 98),
    ("use.cpp", 182),
    ("version.cpp", 13),
    ("vocab.cpp", 53),
];
