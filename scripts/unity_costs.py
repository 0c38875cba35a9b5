#!/usr/bin/env python3
"""Measures what each C++ source of the core costs to compile inside a unity
unit and shares the sources out among one, two and four units so that the
units of each finish together; writes the shares as the table the build
script compiles its units by (build/units.rs), so that no user's build
script weighs and balances them.

A source's cost is the instructions g++ spends on the whole core in one unit,
less those it spends on the core without that source, counted by callgrind:
the same on every run, where seconds are not. Sizes are a poor guide: the
parser of selectors (expr.cpp, 9 KB) adds 496M instructions, constfn.cpp
(8 KB) 282M and lib.cpp (4 KB) 42M, so the units of a split by size finish
far apart.

    scripts/unity_costs.py           measure and rewrite build/units.rs
    scripts/unity_costs.py --check   only say whether each share lists every source

Run it after a change that moves much code between the core's sources, or
that adds or removes one (until the table is rewritten, the build script
compiles a source missing from it in the first unit, and the check says so).

Each source, heaviest first, goes to the unit with the least weight so far.
The version source (which includes the `rustc -vV` text) is placed first, in
the last unit, which the build script starts last, once `rustc -vV` has
answered: so that unit never takes the heaviest source.
"""
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORE = os.path.join(ROOT, "core")
TABLE = os.path.join(ROOT, "build", "units.rs")
FLAG_TABLE = os.path.join(ROOT, "build", "flags.rs")
VERSION_SOURCE = "version.cpp"
COUNTS = (1, 2, 4)


def core_flags():
    """The core's flags as the build script has them (build/flags.rs), so
    that the costs are measured as the core is compiled."""
    with open(FLAG_TABLE) as f:
        text = f.read()
    core = text[text.index("pub const CORE"):]
    level = re.search(r'level: "([^"]+)"', core).group(1)
    listed = lambda field: re.findall(r'"([^"]+)"', re.search(field + r": &\[([^\]]*)\]", core).group(1))
    # Ours, then those the build script puts after the user's flags.
    return ["-std=" + level, *listed("gnu"), *listed("gnu_last"), "-fno-lto"]


FLAGS = core_flags()


def sources():
    return sorted(f for f in os.listdir(CORE) if f.endswith(".cpp"))


def listed():
    """The sources of each share in the table, by its number of units."""
    with open(TABLE) as f:
        text = f.read()
    shares = re.findall(r"// (\d) units?\n(.*?)\n    \],", text, re.S)
    return {int(n): sorted(re.findall(r'"([^"]+\.cpp)"', body)) for n, body in shares}


def partition(names, costs, count):
    units = [[] for _ in range(count)]
    loads = [0] * count
    if VERSION_SOURCE in names:
        units[-1].append(VERSION_SOURCE)
        loads[-1] = costs[VERSION_SOURCE]
    for name in sorted((n for n in names if n != VERSION_SOURCE), key=lambda n: (-costs[n], n)):
        lightest = min(range(count), key=lambda u: (loads[u], u))
        units[lightest].append(name)
        loads[lightest] += costs[name]
    return [(sorted(u), load) for u, load in zip(units, loads)]


def generated_includes():
    """An OUT_DIR of this tree's build: the unit includes the rustc -vV text."""
    subprocess.run(["cargo", "build", "--quiet"], cwd=ROOT, check=True)
    found = glob.glob(os.path.join(ROOT, "target", "debug", "build", "corvane-*", "out", "rustc_version.inc"))
    if not found:
        sys.exit("error: the build left no rustc_version.inc under target/debug/build")
    return os.path.dirname(max(found, key=os.path.getmtime))


def instructions(members, out_dir, work):
    """Instructions of the compiler, all its processes, on one unit of `members`."""
    fd, unit = tempfile.mkstemp(suffix=".cpp", dir=work)
    with os.fdopen(fd, "w") as f:
        f.writelines('#include "{}"\n'.format(os.path.join(CORE, m)) for m in members)
    cmd = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--callgrind-out-file=/dev/null"]
    cmd += [os.environ.get("CXX", "c++"), *FLAGS, "-I", CORE, "-I", out_dir, "-c", unit, "-o", unit + ".o"]
    run = subprocess.run(cmd, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("error: `{}` failed:\n{}".format(" ".join(cmd), run.stderr[-4000:]))
    return sum(int(n.replace(",", "")) for n in re.findall(r"Collected : ([\d,]+)", run.stderr))


def main():
    names = sources()
    if sys.argv[1:] == ["--check"]:
        shares = listed()
        if sorted(shares) != list(COUNTS) or any(shares[n] != names for n in COUNTS):
            sys.exit("error: build/units.rs does not share out every source of the core; run scripts/unity_costs.py")
        print("build/units.rs shares out every source of the core")
        return
    out_dir = generated_includes()
    jobs = int(os.environ.get("CORVANE_JOBS", min(6, os.cpu_count() or 1)))
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        whole = pool.submit(instructions, names, out_dir, work)
        without = {n: pool.submit(instructions, [m for m in names if m != n], out_dir, work) for n in names}
        whole = whole.result()
        costs = {n: max(1, round((whole - without[n].result()) / 1e6)) for n in names}
    shares = ""
    for count in COUNTS:
        shares += "    // {} unit{}\n    &[\n".format(count, "" if count == 1 else "s")
        for members, load in partition(names, costs, count):
            shares += "        // {}M instructions\n        &[{}],\n".format(load, ", ".join('"{}"'.format(m) for m in members))
        shares += "    ],\n"
    with open(TABLE, "w") as f:
        f.write(
            "//! Which of the core's C++ sources each unity unit compiles, when the\n"
            "//! core is compiled in one, two or four units: shared out so that the\n"
            "//! units finish together, by what each source costs g++ at -Og in\n"
            "//! millions of instructions, counted by callgrind. Written by\n"
            "//! scripts/unity_costs.py, which says how; a source missing here is\n"
            "//! compiled in the first unit.\n"
            "\n"
            "// One unit's sources to a line, as the script writes them.\n"
            "#[rustfmt::skip]\n"
            "pub const UNITS: [&[&[&str]]; 3] = [\n" + shares + "];\n"
        )
    print("wrote {}: {} sources, {}M instructions for the whole core".format(TABLE, len(names), round(whole / 1e6)))


if __name__ == "__main__":
    main()
