#!/usr/bin/env python3
"""corvane's benchmarks against the floors no macro can beat.

Prints one table of ratios, each measured side by side in one run:

- per use: crates with many uses of one form, compiled by rustc with
  --emit=metadata, against the same crate with #[cfg(all())] (no macro), an
  identity macro, and a pure-Rust macro that does the same token work with
  the fewest proc_macro calls (bench/identity, bench/floor);
- scaling: the same use on items with bodies of 10, 1,000 and 50,000 tokens,
  against the identity macro;
- clean build: `cargo build` of a crate that depends on corvane, against the
  same crate depending on an empty proc-macro crate (bench/empty);
- core: Google Benchmark timings of the C++ core over the in-process host
  (bench/core_bench.cpp, built by CMake's `release` preset).

Counts user-space instructions with `perf stat -e instructions:u` where the
machine has hardware counters, or with valgrind's callgrind on request;
otherwise takes the median of CPU seconds over interleaved runs. Nothing here
asserts a timing: the exit status only says whether every step ran and
whether the floor produced the same tokens as corvane.

Only the standard library is used.
"""

import argparse
import concurrent.futures
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)


def default_equivalent():
    """The pure-Rust implementation of the same macros that the development
    machine keeps beside the checkouts, when there is one."""
    for up in ("..", os.path.join("..", "..")):
        path = os.path.normpath(os.path.join(ROOT, up, "shared", "equivalent"))
        if os.path.isfile(os.path.join(path, "Cargo.toml")):
            return path
    return None


PER_USE_TARGET = 1.2
SCALING_TARGET = 0.05
# Clean build against the empty proc-macro crate: wall on all cores, wall
# pinned to two, and CPU time.
CLEAN_WALL_TARGET = 5.0
CLEAN_PINNED_TARGET = 6.0
CLEAN_CPU_TARGET = 10.0

# rustc's frame around one call of a procedural macro: both sides of the
# bridge run inside it. The pattern must not match the server's dispatch
# closure, whose name also holds `run_bridge_and_client`: callgrind would
# toggle counting off inside it.
MACRO_CALL = "<rustc_proc_macro::bridge::server::MaybeCrossThread as*"


class Failure(Exception):
    pass


def run_checked(cmd, **kwargs):
    """Runs a command whose output is wanted; its failure stops the section."""
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        raise Failure("`{}` failed ({}):\n{}{}".format(" ".join(cmd), result.returncode, result.stdout, result.stderr))
    return result.stdout


# Counters. Each measures one run of a command and returns one number.


class Seconds:
    name = "seconds"
    unit = "µs"
    scale = 1e6  # shown per use in microseconds
    parallel = False
    describe = "CPU seconds (user+sys) of rustc, median of interleaved runs"

    def measure(self, cmd, env=None):
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err, env=env)
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            if process.returncode != 0:
                err.seek(0)
                raise Failure("`{}` failed:\n{}".format(" ".join(cmd), err.read().decode(errors="replace")))
        return usage.ru_utime + usage.ru_stime


class Perf:
    name = "perf"
    unit = "k instr"
    scale = 1e-3
    parallel = True
    describe = "user-space instructions (perf stat -e instructions:u), median of runs"

    def measure(self, cmd, env=None):
        with tempfile.NamedTemporaryFile("r", suffix=".perf") as out:
            run_checked(["perf", "stat", "-e", "instructions:u", "-x,", "-o", out.name, "--"] + cmd, env=env)
            return parse_perf(out.read())


class Callgrind:
    name = "callgrind"
    unit = "k instr"
    scale = 1e-3
    parallel = True
    describe = "user-space instructions (valgrind --tool=callgrind), median of runs"

    def __init__(self, only=None, leave_out=None):
        # With `only`, instructions are counted inside that function alone;
        # with `leave_out`, those of that binary are not counted.
        self.only = only
        self.leave_out = leave_out

    def measure(self, cmd, env=None):
        with tempfile.NamedTemporaryFile("r", suffix=".log") as log, tempfile.NamedTemporaryFile("r", suffix=".cg") as data:
            valgrind = ["valgrind", "--tool=callgrind", "--log-file=" + log.name]
            valgrind.append("--callgrind-out-file=" + (data.name if self.leave_out else "/dev/null"))
            if self.only:
                valgrind += ["--collect-atstart=no", "--toggle-collect=" + self.only]
            run_checked(valgrind + cmd, env=env)
            found = re.search(r"Collected : (\d+)", log.read())
            if not found:
                raise Failure("callgrind printed no instruction count for `{}`".format(" ".join(cmd)))
            total = float(found.group(1))
            if self.leave_out:
                total -= callgrind_by_object(data).get(self.leave_out, 0)
            return total


def callgrind_by_object(lines):
    """Instructions per binary (self cost) from a callgrind output file."""
    names = {}
    costs = {}
    current = None
    after_call = False
    for line in lines:
        if after_call:
            after_call = False  # a call's inclusive cost, already counted in the callee
            continue
        named = re.match(r"(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if named:
            if named.group(3):
                names[named.group(2)] = named.group(3)
            if named.group(1) == "ob":
                current = names.get(named.group(2))
        elif line.startswith("calls="):
            after_call = True
        elif line[:1].isdigit() or line[:1] in "+-*":
            fields = line.split()
            if len(fields) >= 2:
                costs[current] = costs.get(current, 0) + int(fields[1])
    return costs


def parse_perf(text):
    for line in text.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2].startswith("instructions"):
            if fields[0].strip().isdigit():
                return float(fields[0])
            raise Failure("perf counted no instructions: {}".format(line))
    raise Failure("no instruction count in perf's output:\n" + text)


def perf_works():
    if shutil.which("perf") is None:
        return False
    try:
        with tempfile.NamedTemporaryFile("r", suffix=".perf") as out:
            result = subprocess.run(
                ["perf", "stat", "-e", "instructions:u", "-x,", "-o", out.name, "--", "true"],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
            return result.returncode == 0 and parse_perf(out.read()) > 0
    except Failure:
        return False


def choose_counter(name):
    if name == "auto":
        return Perf() if perf_works() else Seconds()
    if name == "perf":
        if not perf_works():
            raise Failure("`perf stat -e instructions:u true` counts nothing on this machine")
        return Perf()
    if name == "callgrind":
        if shutil.which("valgrind") is None:
            raise Failure("valgrind is not installed (Debian package valgrind)")
        return Callgrind()
    return Seconds()


# Toolchain and the macro crates.


class Toolchain:
    def __init__(self):
        rustc = os.environ.get("RUSTC", "rustc")
        sysroot = run_checked([rustc, "--print", "sysroot"]).strip()
        # rustup's `rustc` is a proxy that starts the real compiler; counting
        # and timing the compiler itself leaves the proxy out.
        real = os.path.join(sysroot, "bin", "rustc")
        self.rustc = real if os.access(real, os.X_OK) else rustc
        verbose = run_checked([self.rustc, "-vV"])
        self.release = re.search(r"^release: (.*)$", verbose, re.M).group(1)
        self.env = dict(os.environ, RUSTC=self.rustc)
        self.env.pop("RUSTC_WRAPPER", None)


def build_macros(toolchain, corvane_dir, work, opt_level, equivalent=None):
    """Builds corvane and the two baselines (and the pure-Rust equivalent,
    when given) the way `cargo build` builds a proc-macro dependency, and
    returns {crate name: library path}."""
    target = os.path.join(work, "macros" if opt_level is None else "macros-o" + opt_level)
    env = dict(toolchain.env)
    if opt_level is not None:
        env["CARGO_PROFILE_DEV_OPT_LEVEL"] = opt_level
    libraries = {}
    manifests = [
        os.path.join(corvane_dir, "Cargo.toml"),
        os.path.join(BENCH, "identity", "Cargo.toml"),
        os.path.join(BENCH, "floor", "Cargo.toml"),
    ]
    if equivalent:
        # Built as a dependency of a generated crate, so that nothing is
        # written into its own folder (no Cargo.lock).
        manifests.append(dependent_crate(work, "equivalent", "equivalent", equivalent))
    for manifest in manifests:
        out = run_checked(
            ["cargo", "build", "--offline", "--manifest-path", manifest, "--target-dir", target, "--message-format=json"],
            env=env,
        )
        for line in out.splitlines():
            message = json.loads(line)
            if message.get("reason") == "compiler-artifact" and "proc-macro" in message["target"]["kind"]:
                libraries[message["target"]["name"]] = message["filenames"][0]
    for name in ("corvane", "bench_identity", "bench_floor") + (("equivalent",) if equivalent else ()):
        if name not in libraries:
            raise Failure("cargo built no proc-macro library for {}".format(name))
    return libraries, os.path.join(target, "debug", "deps")


def dependent_crate(work, key, name, path):
    """A generated library crate whose one dependency is the crate `name` at
    `path`; returns its manifest."""
    crate = os.path.join(work, "gen", "dep-" + key)
    write(
        os.path.join(crate, "Cargo.toml"),
        '[package]\nname = "dep-{}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        "[workspace]\n\n[dependencies]\n{} = {{ path = {} }}\n".format(key, name, json.dumps(path)),
    )
    write(os.path.join(crate, "src", "lib.rs"), "")
    return os.path.join(crate, "Cargo.toml")


def rustc_command(toolchain, libraries, deps, source, emit):
    name = os.path.splitext(os.path.basename(source))[0].replace("-", "_")
    cmd = [toolchain.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", name, emit]
    cmd += ["-L", "dependency=" + deps]
    for crate, path in sorted(libraries.items()):
        cmd += ["--extern", "{}={}".format(crate, path)]
    return cmd + [source]


# Generated crates.


class Form:
    """One benchmarked use: the same item under each of the four variants."""

    def __init__(self, key, label, corvane, floor, identity, none, item, equivalent):
        self.key = key
        self.label = label
        self.uses = {"none": none, "identity": identity, "floor": floor, "corvane": corvane, "equivalent": equivalent}
        self.item = item

    def source(self, variant, count):
        use = self.uses[variant]
        return "".join(self.item(use, i) for i in range(count))


def attribute_item(attribute, i):
    return "#[{}]\npub fn f{}() {{}}\n".format(attribute, i)


def expression_item(expression, i):
    return "pub fn f{}() -> bool {{ {} }}\n".format(i, expression)


def attribute_form(key, selector, identity_args):
    return Form(
        key,
        "#[corvane::{}]".format(selector),
        "corvane::" + selector,
        "bench_floor::" + selector,
        "bench_identity::identity({})".format(identity_args),
        "cfg(all())",
        attribute_item,
        "equivalent::" + selector,
    )


FORMS = [
    attribute_form("since", "since(1.34)", "1.34"),
    attribute_form("any", "any(stable, beta)", "stable, beta"),
    attribute_form("inline", "attr(since(1.34), inline)", "since(1.34), inline"),
    attribute_form("const", "attr(since(1.34), const)", "since(1.34), const"),
    Form(
        "cfg",
        "corvane::cfg!(nightly)",
        "corvane::cfg!(nightly)",
        "bench_floor::cfg!(nightly)",
        "bench_identity::identity_fn!(false)",
        "false",
        expression_item,
        "equivalent::cfg!(nightly)",
    ),
]
VARIANTS = ["none", "identity", "floor", "corvane"]

# The body of a scaling item: a macro definition, whose tokens rustc reads
# but does not type-check, so that the macros' share of the work stays
# visible. Each unit is 8 tokens, counting a group's delimiters as two.
BODY_WRAPPER_TOKENS = 11  # macro_rules ! m { ( ) => { ... } }
BODY_UNIT = "x = (y + 1);"
BODY_UNIT_TOKENS = 8


def body(tokens):
    units = max(0, math.ceil((tokens - BODY_WRAPPER_TOKENS) / BODY_UNIT_TOKENS))
    text = "macro_rules! m {{ () => {{ {} }} }}".format(" ".join([BODY_UNIT] * units))
    return text, BODY_WRAPPER_TOKENS + units * BODY_UNIT_TOKENS


SCALING_USES = [
    ("since", "corvane::since(1.34)", "bench_identity::identity(1.34)"),
    ("const", "corvane::attr(since(1.34), const)", "bench_identity::identity(since(1.34), const)"),
]


def scaling_source(attribute, body_text, count):
    lines = ["#![allow(unused_macros)]\n"]
    for i in range(count):
        lines.append("#[{}]\npub fn g{}() {{ {} }}\n".format(attribute, i, body_text))
    return "".join(lines)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


# Running interleaved.


def measure_interleaved(counter, commands, rounds, jobs, warmup):
    """Runs every command `rounds` times and returns {key: [values]}.

    Seconds are taken one run at a time, the commands in turn within each
    round (starting one further each round), so that a change of load on the
    machine falls on all of them alike. Instruction counts do not depend on
    the load, so those runs may go in parallel."""
    keys = list(commands)
    values = {key: [] for key in keys}
    if counter.parallel and jobs > 1:
        tasks = [key for _ in range(rounds) for key in keys]
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for key, value in zip(tasks, pool.map(lambda k: counter.measure(commands[k]), tasks)):
                values[key].append(value)
        return values
    if warmup:
        for key in keys:
            counter.measure(commands[key])
    for r in range(rounds):
        shift = r % len(keys)
        for key in keys[shift:] + keys[:shift]:
            values[key].append(counter.measure(commands[key]))
    return values


def paired_range(values, a, b, base, divide=True):
    """The smallest and largest per-round value of (a - base) / (b - base),
    or of a - b when not dividing; rounds pair up because they interleave."""
    results = []
    for x, y, z in zip(values[a], values[b], values[base] if base else values[b]):
        if divide:
            if y - z != 0:
                results.append((x - z) / (y - z))
        else:
            results.append(x - y)
    return (min(results), max(results)) if results else (float("nan"), float("nan"))


# Sections.


def per_use(args, counter, toolchain, libraries, deps, work, out):
    uses = args.uses
    # The pure-Rust equivalent, when it was built, is one baseline more.
    variants = VARIANTS + (["equivalent"] if "equivalent" in libraries else [])
    bases = ["identity", "floor"] + variants[len(VARIANTS) :]
    commands = {}
    for form in FORMS:
        for variant in variants:
            source = write(os.path.join(work, "gen", "use-{}-{}.rs".format(form.key, variant)), form.source(variant, uses))
            emit = "--emit=metadata=" + os.path.join(work, "gen", "use-{}-{}.rmeta".format(form.key, variant))
            commands[(form.key, variant)] = rustc_command(toolchain, libraries, deps, source, emit)
    values = measure_interleaved(counter, commands, args.rounds, args.jobs, args.warmup)
    med = {key: statistics.median(v) for key, v in values.items()}

    out.heading("Per use: {:,} uses of each form, rustc --emit=metadata".format(uses))
    out.line(
        "marginal cost per use over #[cfg(all())] ({}); ratios are corvane's marginal cost over the "
        "baseline's{}".format(counter.unit, "" if args.rounds < 2 else ", with the range of per-round ratios")
    )
    rows = [["form"] + bases[:2] + ["corvane"] + bases[2:] + ["÷ " + b for b in bases] + ["target ≤{}".format(PER_USE_TARGET)]]
    for form in FORMS:
        none = med[(form.key, "none")]
        marginal = {v: (med[(form.key, v)] - none) / uses * counter.scale for v in variants}
        ratio = {}
        for base in bases:
            r = marginal["corvane"] / marginal[base] if marginal[base] else float("nan")
            text = "{:.2f}".format(r)
            if args.rounds >= 2:
                lo, hi = paired_range(values, (form.key, "corvane"), (form.key, base), (form.key, "none"))
                text += " ({:.2f}–{:.2f})".format(lo, hi)
            ratio[base] = (r, text)
        verdict = "met" if ratio["floor"][0] <= PER_USE_TARGET else "missed"
        if args.short:
            verdict = "-"  # too few uses and runs to judge
        rows.append(
            [form.label]
            + [fmt(marginal[b]) for b in bases[:2]]
            + [fmt(marginal["corvane"])]
            + [fmt(marginal[b]) for b in bases[2:]]
            + [ratio[b][1] for b in bases]
            + [verdict]
        )
    out.table(rows)
    out.line(
        "totals per crate (median, {}): ".format("s" if counter.name == "seconds" else "M instr")
        + "; ".join(
            "{} {}".format(
                form.key,
                "/".join(
                    "{:.3f}".format(med[(form.key, v)]) if counter.name == "seconds" else "{:.0f}".format(med[(form.key, v)] / 1e6)
                    for v in variants
                ),
            )
            for form in FORMS
        )
        + "  ({})".format("/".join(variants))
    )


# Gates inside items: a struct of 200 fields with 20 gated, and a function of
# 50 statements with 10 gated, half kept and half removed, under
# `#[corvane::nested]` and with rustc's own `cfg` in their place (the floor:
# what the language does where it decides itself), against the same items
# with no gates and the removed nodes left out (what both expand to).
NESTED_SHAPES = [
    ("fields", "struct of 200 fields, 20 gated", 200, 20),
    ("statements", "fn of 50 statements, 10 gated", 50, 10),
]
NESTED_GATES = {
    "corvane": ("corvane::since(1.34)", "corvane::before(1.34)"),
    "cfg": ("cfg(all())", "cfg(any())"),
    # rustc's `cfg` under the identity macro: what any attribute macro on the
    # item costs before it does anything.
    "identity": ("cfg(all())", "cfg(any())"),
}


def nested_item(shape, variant, nodes, gated, i):
    """One item of the shape; gates on every `nodes // gated`-th node,
    kept and removed in turn."""
    lines = []
    step = nodes // gated
    for j in range(nodes):
        gate = None
        if j % step == 0 and j // step < gated:
            keep = (j // step) % 2 == 0
            if variant == "plain":
                if not keep:
                    continue
            else:
                gate = NESTED_GATES[variant][0 if keep else 1]
        node = "    f{}: u32,".format(j) if shape == "fields" else "    v.push({});".format(j)
        lines.append(("    #[{}]\n".format(gate) if gate else "") + node)
    outer = {"corvane": "#[corvane::nested]\n", "identity": "#[bench_identity::identity]\n"}.get(variant, "")
    if shape == "fields":
        return "{}pub struct S{} {{\n{}\n}}\n".format(outer, i, "\n".join(lines))
    body = "\n".join(lines)
    return "{}pub fn f{}() -> Vec<u32> {{\n    let mut v = Vec::new();\n{}\n    v\n}}\n".format(outer, i, body)


def nested_rows(args, counter, toolchain, libraries, deps, work, out):
    items = max(2, args.uses // 100)
    variants = ["plain", "cfg", "identity", "corvane"]
    commands = {}
    for key, _, nodes, gated in NESTED_SHAPES:
        for variant in variants:
            name = "nested-{}-{}".format(key, variant)
            text = "".join(nested_item(key, variant, nodes, gated, i) for i in range(items))
            source = write(os.path.join(work, "gen", name + ".rs"), text)
            emit = "--emit=metadata=" + os.path.join(work, "gen", name + ".rmeta")
            commands[(key, variant)] = rustc_command(toolchain, libraries, deps, source, emit)
    values = measure_interleaved(counter, commands, args.rounds, args.jobs, args.warmup)
    med = {key: statistics.median(v) for key, v in values.items()}

    out.heading("Nested gates: {:,} items of each shape, rustc --emit=metadata".format(items))
    out.line(
        "marginal cost per gate over the same items without gates ({}); `cfg` is rustc's own "
        "attribute in corvane's place, `identity` the same under a macro that returns the item "
        "as it is".format(counter.unit)
    )
    rows = [["shape", "cfg", "identity", "corvane", "÷ cfg", "÷ identity", "whole crate ÷ cfg"]]
    for key, label, _, gated in NESTED_SHAPES:
        plain = med[(key, "plain")]
        per_gate = {v: (med[(key, v)] - plain) / (items * gated) * counter.scale for v in variants[1:]}
        ratio = per_gate["corvane"] / per_gate["cfg"] if per_gate["cfg"] else float("nan")
        text = "{:.2f}".format(ratio)
        if args.rounds >= 2:
            lo, hi = paired_range(values, (key, "corvane"), (key, "cfg"), (key, "plain"))
            text += " ({:.2f}–{:.2f})".format(lo, hi)
        whole = med[(key, "corvane")] / med[(key, "cfg")] if med[(key, "cfg")] else float("nan")
        over_identity = per_gate["corvane"] / per_gate["identity"] if per_gate["identity"] else float("nan")
        rows.append(
            [
                label,
                fmt(per_gate["cfg"]),
                fmt(per_gate["identity"]),
                fmt(per_gate["corvane"]),
                text,
                "{:.2f}".format(over_identity),
                "{:.3f}".format(whole),
            ]
        )
    out.table(rows)


def scaling(args, counter, toolchain, libraries, deps, work, out):
    sizes = [10, 1000, 50000]
    # Fewer uses of bigger items keep each crate near the same size; each
    # crate still has enough uses for the difference to show.
    counts = {10: args.uses, 1000: max(2, args.uses // 10), 50000: max(2, args.uses // 500)}
    commands = {}
    exact = {}
    for size in sizes:
        text, exact[size] = body(size)
        for key, corvane, identity in SCALING_USES:
            for variant, attribute in (("identity", identity), ("corvane", corvane)):
                name = "scale-{}-{}-{}".format(key, size, variant)
                source = write(os.path.join(work, "gen", name + ".rs"), scaling_source(attribute, text, counts[size]))
                emit = "--emit=metadata=" + os.path.join(work, "gen", name + ".rmeta")
                commands[(key, size, variant)] = rustc_command(toolchain, libraries, deps, source, emit)
    values = measure_interleaved(counter, commands, args.rounds, args.jobs, args.warmup)
    med = {key: statistics.median(v) for key, v in values.items()}
    # Under callgrind, the macro calls are also counted alone: rustc's own
    # work on a big body varies by more than the macro's share, but inside
    # the call a difference that grows with the body would still show.
    inside = None
    if counter.name == "callgrind":
        # The rustc executable itself holds little but its allocator, whose
        # cost per call depends on the state of a heap that a big crate
        # leaves otherwise; that is not work the macro does.
        inside = measure_interleaved(Callgrind(MACRO_CALL, toolchain.rustc), commands, 1, args.jobs, False)
        inside = {key: statistics.median(v) for key, v in inside.items()}
        if not any(inside.values()):
            # Another rustc names its frame differently: nothing was counted.
            out.line("(the macro call frame `{}` is not in this rustc: no in-the-call counts)".format(MACRO_CALL))
            inside = None

    out.heading("Scaling: the same use on bigger items")
    out.line(
        "corvane's extra cost per use over the identity macro ({}); growth is against the "
        "smallest body; target: within {:.0f}% at 50,000 tokens".format(counter.unit, SCALING_TARGET * 100)
    )
    rows = [["use", "body tokens", "uses", "identity/use", "extra/use", "growth", "per-round extra/use"]]
    if inside:
        rows[0] += ["in the call: extra/use", "growth"]
        call_base = {}
    for key, corvane, _ in SCALING_USES:
        base = None
        for size in sizes:
            n = counts[size]
            extra = (med[(key, size, "corvane")] - med[(key, size, "identity")]) / n * counter.scale
            identity = med[(key, size, "identity")] / n * counter.scale
            lo, hi = paired_range(values, (key, size, "corvane"), (key, size, "identity"), None, divide=False)
            if base is None:
                base = extra
            growth = extra / base - 1 if base else float("nan")
            mark = ""
            if size == sizes[-1] and not args.short:
                # Within the noise of the runs, the target can be neither met
                # nor missed.
                spread = (hi - lo) / n * counter.scale
                if base and spread > 2 * SCALING_TARGET * abs(base):
                    mark = " (unresolved)"
                else:
                    mark = " (met)" if abs(growth) <= SCALING_TARGET else " (missed)"
            row = [
                "#[{}]".format(corvane),
                "{:,}".format(exact[size]),
                "{:,}".format(n),
                fmt(identity),
                fmt(extra),
                "{:+.1f}%{}".format(growth * 100, mark),
                "{} – {}".format(fmt(lo / n * counter.scale), fmt(hi / n * counter.scale)),
            ]
            if inside:
                call = (inside[(key, size, "corvane")] - inside[(key, size, "identity")]) / n * counter.scale
                call_base.setdefault(key, call)
                call_growth = call / call_base[key] - 1 if call_base[key] else float("nan")
                call_mark = ""
                if size == sizes[-1] and not args.short:
                    call_mark = " (met)" if abs(call_growth) <= SCALING_TARGET else " (missed)"
                row += [fmt(call), "{:+.1f}%{}".format(call_growth * 100, call_mark)]
            rows.append(row)
    out.table(rows)
    if inside:
        out.line(
            "in the call: instructions inside rustc's call of the macro (proc_macro client and server) alone, "
            "without those of the allocator in the rustc executable. At 50,000 tokens a whole compile's count moves "
            "with rustc's heap (about 0.1% of the item's own cost, more than 5% of the macro's extra), so the "
            "call's own count is the one that can tell growth"
        )
    if any("unresolved" in str(row[5]) for row in rows):
        out.line(
            "(unresolved: the runs disagree by more than the target allows; "
            + ("the call's own count decides)" if inside else "--counter callgrind counts instructions where perf cannot)")
        )


CLEAN_LIB = """//! The same small library for every build: only its dependency differs.
pub fn answer() -> u32 {
    42
}
"""

# Two references between the empty crate and corvane, generated here: what a
# build script costs at all, and what running a C++ compiler from one costs.
EMPTY_BUILD_SCRIPT = "fn main() {}\n"
ONE_CXX_BUILD_SCRIPT = r"""use std::env;
use std::fs;
use std::process::Command;

fn main() {
    let out = env::var("OUT_DIR").unwrap();
    let source = format!("{}/empty.cpp", out);
    let object = format!("{}/empty.o", out);
    fs::write(&source, "int corvane_bench_empty() { return 0; }\n").unwrap();
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    let flags = ["-std=c++20", "-O2", "-fPIC", "-c"];
    assert!(Command::new(cxx).args(flags).arg(&source).arg("-o").arg(&object).status().unwrap().success());
    let library = format!("{}/libbench_empty_cxx.a", out);
    assert!(Command::new("ar").arg("crs").arg(&library).arg(&object).status().unwrap().success());
    println!("cargo:rustc-link-search=native={}", out);
    println!("cargo:rustc-link-lib=static=bench_empty_cxx");
}
"""


def reference_macro_crate(work, key, build_script):
    """A proc-macro crate with no macros and the given build script."""
    crate = os.path.join(work, "gen", "ref-" + key)
    write(
        os.path.join(crate, "Cargo.toml"),
        '[package]\nname = "ref-{}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\nbuild = "build.rs"\n\n'
        "[lib]\nproc-macro = true\n\n[workspace]\n".format(key),
    )
    write(os.path.join(crate, "build.rs"), build_script)
    write(os.path.join(crate, "src", "lib.rs"), "//! No macros.\n")
    return "ref-" + key, crate


def clean_build(args, toolchain, corvane_dir, work, out):
    dependencies = [
        ("empty", "empty proc-macro crate", "bench-empty", os.path.join(BENCH, "empty")),
        ("script", "+ an empty build script", *reference_macro_crate(work, "script", EMPTY_BUILD_SCRIPT)),
        ("cxx", "+ a build script compiling one C++ file", *reference_macro_crate(work, "cxx", ONE_CXX_BUILD_SCRIPT)),
    ]
    if args.equivalent:
        dependencies.append(("equivalent", "pure-Rust equivalent", "equivalent", args.equivalent))
    if args.compare:
        # Another checkout of corvane, built in the same rounds: a change's
        # before and after, measured side by side.
        dependencies.append(("compared", "corvane at " + args.compare, "corvane", args.compare))
    dependencies.append(("corvane", "corvane", "corvane", corvane_dir))
    crates = {}
    for key, _, name, path in dependencies:
        crate = os.path.join(work, "gen", "clean-" + key)
        write(
            os.path.join(crate, "Cargo.toml"),
            '[package]\nname = "clean-{}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
            "[workspace]\n\n[dependencies]\n{} = {{ path = {} }}\n".format(key, name, json.dumps(path)),
        )
        write(os.path.join(crate, "src", "lib.rs"), CLEAN_LIB)
        crates[key] = crate
    keys = list(crates)
    # (label, command prefix, cargo's jobs, extra environment, wall target):
    # every core, then two as on a small CI machine; each also as a registry
    # dependency builds, without incremental compilation.
    pinned = ["taskset", "-c", "0,1"] if shutil.which("taskset") and os.cpu_count() > 2 else None
    configs = [("all cores", [], [], {}, CLEAN_WALL_TARGET)]
    if pinned:
        configs.append(("2 cores", pinned, ["-j2"], {}, CLEAN_PINNED_TARGET))
    for label, prefix, jobs, env, target in list(configs):
        configs.append((label + ", CARGO_INCREMENTAL=0", prefix, jobs, dict(env, CARGO_INCREMENTAL="0"), target))
    wall = {(c[0], k): [] for c in configs for k in keys}
    cpu = {(c[0], k): [] for c in configs for k in keys}

    def build(config, key, record, extra=()):
        label, prefix, jobs, config_env, _ = config
        target = os.path.join(work, "clean-target-" + key)
        shutil.rmtree(target, ignore_errors=True)
        cmd = prefix + ["cargo", "build", "--offline", "--quiet", *jobs, *extra]
        cmd += ["--manifest-path", os.path.join(crates[key], "Cargo.toml")]
        env = dict(toolchain.env, CARGO_TARGET_DIR=target, **config_env)
        start = time.perf_counter()
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err, env=env)
            _, status, usage = os.wait4(process.pid, 0)
            elapsed = time.perf_counter() - start
            if os.waitstatus_to_exitcode(status) != 0:
                err.seek(0)
                raise Failure("`{}` failed:\n{}".format(" ".join(cmd), err.read().decode(errors="replace")))
        if record:
            wall[(label, key)].append(elapsed)
            cpu[(label, key)].append(usage.ru_utime + usage.ru_stime)
        return target

    if args.warmup:
        for key in keys:
            build(configs[0], key, False)
    # Interleaved: each round builds every crate under every setting, in an
    # order that turns from round to round.
    runs = [(c, k) for c in configs for k in keys]
    for r in range(args.clean_rounds):
        shift = r % len(runs)
        for config, key in runs[shift:] + runs[:shift]:
            build(config, key, True)

    out.heading("Clean build: cargo build of a small crate and its one dependency")
    out.line(
        "wall and CPU seconds, median of {} interleaved clean builds of each; {} cores{}; targets: corvane's wall "
        "≤{}× the empty proc-macro crate's on all cores and ≤{}× on 2, CPU ≤{}×; the rows between are "
        "references".format(
            args.clean_rounds,
            os.cpu_count(),
            ", `taskset -c 0,1 cargo build -j2` for 2 cores" if pinned else " (no taskset: not pinned)",
            CLEAN_WALL_TARGET,
            CLEAN_PINNED_TARGET,
            CLEAN_CPU_TARGET,
        )
    )
    rows = [["setting", "dependency", "wall s", "cpu s", "wall ratio", "cpu ratio", "range of wall ratio", "target"]]
    if args.equivalent:
        rows[0] += ["wall ÷ equivalent", "range"]
    for label, _, _, _, wall_target in configs:
        base_wall = statistics.median(wall[(label, "empty")])
        base_cpu = statistics.median(cpu[(label, "empty")])
        for key, name, _, _ in dependencies:
            w = statistics.median(wall[(label, key)])
            c = statistics.median(cpu[(label, key)])
            per_round = [x / y for x, y in zip(wall[(label, key)], wall[(label, "empty")])]
            met = w / base_wall <= wall_target and c / base_cpu <= CLEAN_CPU_TARGET
            verdict = "-" if args.short else ("met" if met else "missed")
            rows.append(
                [
                    label if key == "empty" else "",
                    name,
                    "{:.2f}".format(w),
                    "{:.2f}".format(c),
                    "{:.2f}".format(w / base_wall),
                    "{:.2f}".format(c / base_cpu),
                    "{:.2f}–{:.2f}".format(min(per_round), max(per_round)) if key != "empty" else "",
                    verdict if key == "corvane" else "",
                ]
            )
            if args.equivalent:
                if key in ("corvane", "compared"):
                    base = wall[(label, "equivalent")]
                    per_round = [x / y for x, y in zip(wall[(label, key)], base)]
                    rows[-1] += [
                        "{:.2f}".format(w / statistics.median(base)),
                        "{:.2f}–{:.2f}".format(min(per_round), max(per_round)),
                    ]
                else:
                    rows[-1] += ["", ""]
    out.table(rows)

    # Where the time goes: cargo's own account of more clean builds, each
    # unit's median over the rounds, the crates built in turn.
    timed_label = "2 cores, CARGO_INCREMENTAL=0" if pinned else "all cores, CARGO_INCREMENTAL=0"
    timed = next(c for c in configs if c[0] == timed_label)
    timed_keys = [k for k in ("equivalent", "compared", "corvane") if k in crates]
    durations = {}
    for _ in range(max(1, args.timing_rounds)):
        for key in timed_keys:
            target = build(timed, key, False, ["--timings"])
            units = timing_units(os.path.join(target, "cargo-timings", "cargo-timing.html"))
            if units is None:
                out.line("(cargo --timings wrote no unit data that can be read)")
                return
            for unit in units:
                durations.setdefault((key, unit["name"] + unit["target"]), []).append(unit["duration"])
    out.line("")
    out.line(
        "where the time goes: `cargo build --timings`, {}, medians of {} builds of each".format(
            timed_label, max(1, args.timing_rounds)
        )
    )
    rows = [["dependency", "unit", "duration s"]]
    for (key, unit), values in durations.items():
        rows.append([key, unit, "{:.2f}".format(statistics.median(values))])
    out.table(rows)


def timing_units(html_path):
    """The units of cargo's --timings report, in the order they started."""
    try:
        with open(html_path, encoding="utf-8") as f:
            html = f.read()
    except OSError:
        return None
    match = re.search(r"const UNIT_DATA = (\[.*?\]);\n", html, re.S)
    if not match:
        return None
    try:
        units = json.loads(match.group(1))
    except ValueError:
        return None
    return sorted(units, key=lambda u: u.get("start", 0))


def core(args, out):
    build_dir = os.path.join(ROOT, "target", "cmake", "release")
    run_checked(["cmake", "--preset", "release"], cwd=ROOT)
    run_checked(["cmake", "--build", "--preset", "release", "--target", "core_bench", "-j", str(os.cpu_count())], cwd=ROOT)
    with tempfile.NamedTemporaryFile("r", suffix=".json") as report:
        cmd = [os.path.join(build_dir, "core_bench"), "--benchmark_format=console", "--benchmark_out_format=json"]
        cmd += ["--benchmark_out=" + report.name]
        if args.short:
            cmd += ["--benchmark_min_time=0.01"]
        else:
            cmd += ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
        run_checked(cmd)
        results = json.load(report)["benchmarks"]
    times = {}
    for b in results:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        times[name] = b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b.get("time_unit", "ns")]

    out.heading("Core: the C++ core over the in-process host (Google Benchmark, CPU ns per use)")
    out.line("lexing the input is measured alone and subtracted; the entry includes making its output tokens")
    rows = [["selector", "lex", "parse+eval", "cfg! entry"]]
    for name in times:
        if name.startswith("BM_ParseEval/"):
            selector = name.split("/", 1)[1]
            lex = times["BM_Lex/" + selector]
            rows.append(
                [selector, "{:.0f}".format(lex), "{:.0f}".format(times[name] - lex), "{:.0f}".format(times["BM_CfgEntry/" + selector] - lex)]
            )
    out.table(rows)
    rows = [["attribute on `pub fn f() {}`", "lex", "entry"]]
    for name in times:
        if name.startswith("BM_AttributeEntry/"):
            use = name.split("/", 1)[1]
            lex = times["BM_LexAttribute/" + use]
            rows.append(["#[corvane::{}]".format(use), "{:.0f}".format(lex), "{:.0f}".format(times[name] - lex)])
    out.table(rows)


def same_output(toolchain, libraries, deps, work):
    """Checks that the floor expands each form to exactly corvane's tokens,
    which is what makes it the floor for that output. Needs rustc's
    -Zunpretty, which stable compilers give under RUSTC_BOOTSTRAP."""
    env = dict(toolchain.env, RUSTC_BOOTSTRAP="1")
    differences = []
    for form in FORMS:
        expanded = {}
        for variant in ("floor", "corvane"):
            source = write(os.path.join(work, "gen", "check-{}-{}.rs".format(form.key, variant)), form.source(variant, 3))
            cmd = rustc_command(toolchain, libraries, deps, source, "-Zunpretty=expanded")
            result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
            if result.returncode != 0:
                if "-Z" in result.stderr and "nightly" in result.stderr:
                    return None
                raise Failure("`{}` failed:\n{}".format(" ".join(cmd), result.stderr))
            expanded[variant] = result.stdout
        if expanded["floor"] != expanded["corvane"]:
            differences.append("{}:\n--- floor\n{}--- corvane\n{}".format(form.label, expanded["floor"], expanded["corvane"]))
    return differences


# Output.


def fmt(value):
    if value != value:
        return "n/a"
    if abs(value) >= 100:
        return "{:,.0f}".format(value)
    if abs(value) >= 10:
        return "{:.1f}".format(value)
    return "{:.2f}".format(value)


class Report:
    def heading(self, text):
        print("\n## " + text, flush=True)

    def line(self, text):
        print(text, flush=True)

    def table(self, rows):
        widths = [max(len(str(row[i])) for row in rows) for i in range(len(rows[0]))]
        for n, row in enumerate(rows):
            cells = [str(c).ljust(w) if i == 0 else str(c).rjust(w) for i, (c, w) in enumerate(zip(row, widths))]
            print("  ".join(cells).rstrip(), flush=True)
            if n == 0:
                print("  ".join("-" * w for w in widths), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--short", action="store_true", help="a smoke test: few uses, one round (a minute or two)")
    parser.add_argument("--counter", choices=["auto", "perf", "callgrind", "seconds"], default="auto")
    parser.add_argument("--rounds", type=int, help="runs of each crate (default 7 for seconds, 3 for instructions)")
    parser.add_argument("--uses", type=int, help="uses per crate (default 20,000)")
    parser.add_argument("--clean-rounds", type=int, help="clean builds of each crate (default 5)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="parallel runs when counting instructions")
    parser.add_argument(
        "--sections", default="per-use,scaling,nested,clean,core", help="comma-separated sections to run"
    )
    parser.add_argument("--corvane", default=ROOT, help="the corvane crate to measure (default: this checkout)")
    parser.add_argument("--opt-level", help="opt-level of the macro crates' Rust code (default: cargo's, 0)")
    parser.add_argument("--work", default=os.path.join(ROOT, "target", "bench"), help="folder for generated crates")
    parser.add_argument(
        "--equivalent",
        default=default_equivalent(),
        help="a pure-Rust crate of the same macros to measure beside corvane (default: ../shared/equivalent when there)",
    )
    parser.add_argument("--timing-rounds", type=int, help="cargo --timings builds of each crate (default 3)")
    parser.add_argument("--compare", help="another checkout of corvane to build beside this one in the clean build")
    args = parser.parse_args()

    counter = choose_counter(args.counter)
    counting = counter.name != "seconds"
    if args.uses is None:
        args.uses = 200 if args.short else 20000
    if args.rounds is None:
        args.rounds = 1 if args.short else (3 if counting else 7)
    if args.clean_rounds is None:
        args.clean_rounds = 1 if args.short else 5
    if args.timing_rounds is None:
        args.timing_rounds = 1 if args.short else 3
    args.warmup = not args.short
    sections = set(args.sections.split(","))
    unknown = sections - {"per-use", "scaling", "nested", "clean", "core"}
    if unknown:
        parser.error("unknown sections: " + ", ".join(sorted(unknown)))

    toolchain = Toolchain()
    out = Report()
    out.line("# corvane benchmarks{}".format(" (short mode: a smoke test, not a measurement)" if args.short else ""))
    out.line("rustc {}; {} cores; counter: {}".format(toolchain.release, os.cpu_count(), counter.describe))
    out.line("macro crates built by cargo's dev profile{}".format("" if args.opt_level is None else " at opt-level " + args.opt_level))
    if os.path.realpath(args.corvane) != ROOT:
        out.line("corvane from " + args.corvane)
    if args.equivalent:
        out.line("pure-Rust equivalent from " + args.equivalent)

    failed = []
    libraries = deps = None
    if sections & {"per-use", "scaling", "nested"}:
        try:
            libraries, deps = build_macros(toolchain, args.corvane, args.work, args.opt_level, args.equivalent)
            differences = same_output(toolchain, libraries, deps, args.work)
            if differences is None:
                out.line("(this rustc refuses -Zunpretty, so the floor's output was not compared with corvane's)")
            elif differences:
                failed.append("the floor's output differs from corvane's")
                out.line("the floor does not produce corvane's output:\n" + "\n".join(differences))
            else:
                out.line("the floor expands every form to the same tokens as corvane (checked with -Zunpretty=expanded)")
        except Failure as e:
            failed.append("building the macros")
            out.line("cannot build the macros: {}".format(e))
    steps = [
        ("per-use", lambda: per_use(args, counter, toolchain, libraries, deps, args.work, out), True),
        ("scaling", lambda: scaling(args, counter, toolchain, libraries, deps, args.work, out), True),
        ("nested", lambda: nested_rows(args, counter, toolchain, libraries, deps, args.work, out), True),
        ("clean", lambda: clean_build(args, toolchain, args.corvane, args.work, out), False),
        ("core", lambda: core(args, out), False),
    ]
    for name, step, needs_macros in steps:
        if name not in sections or (needs_macros and libraries is None):
            continue
        try:
            step()
        except (Failure, subprocess.CalledProcessError, OSError, KeyError, ValueError) as e:
            failed.append(name)
            out.line("\n{} failed: {}".format(name, e))
    if failed:
        out.line("\nfailed: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as e:
        print("error: {}".format(e), file=sys.stderr)
        sys.exit(1)
