#!/usr/bin/env python3
"""Measures what each C++ source of the core costs to compile inside a unity
unit and writes the table that the build script balances its units by
(build/costs.rs).

A source's cost is the instructions g++ spends on the whole core in one unit,
less those it spends on the core without that source, counted by callgrind:
the same on every run, where seconds are not. Sizes are a poor guide: the
parser of selectors (expr.cpp, 9 KB) adds 496M instructions, constfn.cpp
(8 KB) 282M and lib.cpp (4 KB) 42M, so the units of a split by size finish
far apart.

    scripts/unity_costs.py           measure and rewrite build/costs.rs
    scripts/unity_costs.py --check   only say whether the table lists every source

Run it after a change that moves much code between the core's sources, or
that adds or removes one (then the build script balances by size until the
table is rewritten, and the check says so).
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
TABLE = os.path.join(ROOT, "build", "costs.rs")
FLAG_TABLE = os.path.join(ROOT, "build", "flags.rs")


def core_flags():
    """The core's flags as the build script has them (build/flags.rs), so
    that the costs are measured as the core is compiled."""
    with open(FLAG_TABLE) as f:
        text = f.read()
    core = text[text.index("pub const CORE"):]
    level = re.search(r'level: "([^"]+)"', core).group(1)
    gnu = re.findall(r'"([^"]+)"', re.search(r"gnu: &\[([^\]]*)\]", core).group(1))
    # As the build script adds them after the user's flags.
    return ["-std=" + level, *gnu, "-fno-lto"]


FLAGS = core_flags()


def sources():
    return sorted(f for f in os.listdir(CORE) if f.endswith(".cpp"))


def listed():
    with open(TABLE) as f:
        return sorted(re.findall(r'\("([^"]+\.cpp)", \d+\)', f.read()))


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
        if listed() != names:
            sys.exit("error: build/costs.rs does not list the core's sources; run scripts/unity_costs.py")
        print("build/costs.rs lists every source of the core")
        return
    out_dir = generated_includes()
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        whole = pool.submit(instructions, names, out_dir, work)
        without = {n: pool.submit(instructions, [m for m in names if m != n], out_dir, work) for n in names}
        whole = whole.result()
        costs = {n: max(1, round((whole - without[n].result()) / 1e6)) for n in names}
    rows = "".join('    ("{}", {}),\n'.format(n, costs[n]) for n in names)
    with open(TABLE, "w") as f:
        f.write(
            "//! What each C++ source of the core costs to compile in a unity unit:\n"
            "//! millions of instructions of g++ at -Og, counted by callgrind. Written by\n"
            "//! scripts/unity_costs.py, which says how; the build script balances its\n"
            "//! units by these, and by size while a source is missing here.\n"
            "\n"
            "pub const COSTS: &[(&str, u64)] = &[\n" + rows + "];\n"
        )
    print("wrote {}: {} sources, {}M instructions for the whole core".format(TABLE, len(names), round(whole / 1e6)))


if __name__ == "__main__":
    main()
