//! What each C++ source of the core costs to compile in a unity unit:
//! millions of instructions of g++ at -Og, counted by callgrind. Written by
//! scripts/unity_costs.py, which says how; the build script balances its
//! units by these, and by size while a source is missing here.

pub const COSTS: &[(&str, u64)] = &[
    ("attr.cpp", 69),
    ("bound.cpp", 60),
    ("builder.cpp", 65),
    ("constfn.cpp", 315),
    ("date.cpp", 70),
    ("error.cpp", 66),
    ("expand.cpp", 119),
    ("expr.cpp", 528),
    ("expr_eval.cpp", 99),
    ("extent.cpp", 777),
    ("host.cpp", 69),
    ("iter.cpp", 64),
    ("lib.cpp", 29),
    ("nested.cpp", 559),
    ("release.cpp", 60),
    ("time.cpp", 71),
    ("token.cpp", 99),
    ("use.cpp", 191),
    ("version.cpp", 13),
    ("vocab.cpp", 66),
];
