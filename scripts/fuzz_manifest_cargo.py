#!/usr/bin/env python3
"""Replays manifests through `cargo metadata` and corvane's reader, and says
where they disagree.

    scripts/fuzz_manifest_cargo.py [FOLDER-OR-FILE...]

By default: the corpus of the manifest fuzzer (target/cmake/fuzz/corpus/
fuzz_manifest) and its seeds (fuzz/corpus/manifest). Each file becomes the
Cargo.toml of a package of its own (with src/lib.rs), and of a workspace
whose plain members and excluded folders (no `..`; a glob `dir/*` made as
one folder that matches it) are made as packages. Wherever cargo accepts the file, corvane must read it too, and the
two must agree on the package's `rust-version` and `edition` (inherited from
the workspace where the package says so) and on which folders are members.
Files cargo refuses and corvane reads are counted, with cargo's first line
for the first few: cargo checks far more than the TOML (a name, a version),
so those are for reading, not failures.

Needs the fuzz preset's build (corvane's reading is printed by the fuzzer,
CORVANE_FUZZ_SHOW=1) and cargo on PATH; without cargo it says so and stops.
Exits 1 on a disagreement.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FUZZER = os.path.join(ROOT, "target/cmake/fuzz/fuzz_manifest")
DEFAULT = [os.path.join(ROOT, "target/cmake/fuzz/corpus/fuzz_manifest"), os.path.join(ROOT, "fuzz/corpus/manifest")]
PLAIN = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_/-]*$")


def corvane_reads(path):
    env = dict(os.environ, CORVANE_FUZZ_SHOW="1")
    out = subprocess.run([FUZZER, path], env=env, capture_output=True, text=True, errors="replace").stdout
    for line in out.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    return {"error": "no reading printed"}


def cargo_reads(manifest):
    r = subprocess.run(
        ["cargo", "metadata", "--no-deps", "--format-version", "1", "--offline", "--manifest-path", manifest],
        capture_output=True, text=True, errors="replace")
    if r.returncode != 0:
        lines = [l.strip() for l in r.stderr.splitlines() if l.strip() and "failed to parse manifest" not in l]
        return None, " / ".join(lines[:3]) if lines else "refused"
    return json.loads(r.stdout), None


def plain(folder):
    return PLAIN.match(folder) and ".." not in folder.split("/") and folder not in ("src", "target")


def package(dir, name):
    os.makedirs(os.path.join(dir, "src"), exist_ok=True)
    with open(os.path.join(dir, "src", "lib.rs"), "w"):
        pass
    if name:
        with open(os.path.join(dir, "Cargo.toml"), "w") as f:
            f.write('[package]\nname = "%s"\nversion = "0.1.0"\n' % name)


def files(args):
    for a in args or DEFAULT:
        if os.path.isdir(a):
            for name in sorted(os.listdir(a)):
                if os.path.isfile(os.path.join(a, name)):
                    yield os.path.join(a, name)
        elif os.path.isfile(a):
            yield a


def main():
    if shutil.which("cargo") is None:
        print("cargo is not on PATH: nothing to compare with")
        return 0
    if not os.access(FUZZER, os.X_OK):
        print("build the fuzz preset first: cmake --preset fuzz && cmake --build --preset fuzz")
        return 2
    counts = {"files": 0, "cargo reads": 0, "agree": 0, "cargo refuses, corvane reads": 0, "both refuse": 0}
    disagreements, refusals = [], []
    for path in files(sys.argv[1:]):
        counts["files"] += 1
        ours = corvane_reads(path)
        with tempfile.TemporaryDirectory(prefix="corvane-cargo-") as dir:
            shutil.copyfile(path, os.path.join(dir, "Cargo.toml"))
            package(dir, None)
            made = {}  # folder: whether corvane takes it for a member
            if "error" not in ours and ours["workspace"]:
                excluded = lambda f: any(f == e or f.startswith(e.rstrip("/") + "/") for e in ours["exclude"])
                for folder in ours["members"] + ours["exclude"]:
                    # A glob member is made once, matching it; exclude wins over a glob.
                    glob = folder.count("*") == 1 and folder.endswith("/*")
                    where = folder[:-1] + "g" if glob else folder
                    if plain(where) and where not in made:
                        made[where] = folder in ours["members"] or (glob and not excluded(where))
                        package(os.path.join(dir, where), "m%d" % len(made))
            theirs, why = cargo_reads(os.path.join(dir, "Cargo.toml"))
            if theirs is None:
                if "error" in ours:
                    counts["both refuse"] += 1
                else:
                    counts["cargo refuses, corvane reads"] += 1
                    refusals.append((path, why))
                continue
            counts["cargo reads"] += 1
            problems = []
            if "error" in ours:
                problems.append("corvane refuses: " + ours["error"])
            else:
                root = os.path.realpath(os.path.join(dir, "Cargo.toml"))
                pkgs = {os.path.realpath(p["manifest_path"]): p for p in theirs["packages"]}
                if ours["package"] and root in pkgs:
                    p = pkgs[root]
                    for key, default in (("rust_version", None), ("edition", "2015")):
                        value = ours[key]
                        if value == "(workspace)":
                            value = ours["workspace_" + key]
                        if value is not None:
                            value = value.strip(" \t") if key == "rust_version" else value
                        expected = p.get(key)
                        if (value if value is not None else default) != expected:
                            problems.append("%s: corvane %r, cargo %r" % (key, value, expected))
                ids = {p["id"]: os.path.realpath(p["manifest_path"]) for p in theirs["packages"]}
                cargo_members = {ids[i] for i in theirs.get("workspace_members", []) if i in ids} - {root}
                # A folder named in members is one, even when exclude names it too.
                for folder, want in made.items():
                    manifest = os.path.realpath(os.path.join(dir, folder, "Cargo.toml"))
                    if want != (manifest in cargo_members):
                        problems.append("member %s: corvane %s, cargo %s" % (folder, want, manifest in cargo_members))
            if problems:
                disagreements.append((path, problems))
            else:
                counts["agree"] += 1
    print(", ".join("%s: %d" % kv for kv in counts.items()))
    for path, why in refusals[:10]:
        print("cargo refuses %s: %s" % (os.path.relpath(path, ROOT), why))
    for path, problems in disagreements:
        print("DISAGREE %s: %s" % (os.path.relpath(path, ROOT), "; ".join(problems)))
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
