#!/usr/bin/env bash
# The line coverage that the fuzzers' corpora reach in the readers and
# rewriters: every fuzzer built with llvm-cov's instrumentation (the
# fuzz-coverage preset, clang), each corpus and its seeds run once, the
# profiles merged, and one line per file of llvm-cov's report.
#
#   scripts/fuzz_coverage.sh [NAME…]     (NAME: entries, prune, …; all by default)
#
# The corpora are those scripts/fuzz.sh grows in target/cmake/fuzz/corpus
# (CORVANE_FUZZ_BUILD names another build's, as for a long run beside work).
# llvm-profdata and llvm-cov are clang 14's (-14) where the plain ones are
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
cov=$(command -v llvm-cov-14 || command -v llvm-cov)
corpora=${CORVANE_FUZZ_BUILD:-target/cmake/fuzz}/corpus
build=target/cmake/fuzz-coverage

cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage -j"$jobs" >/dev/null

names=("$@")
if [ ${#names[@]} = 0 ]; then
    for fuzzer in "$build"/fuzz_*; do
        [ -x "$fuzzer" ] && names+=("$(basename "$fuzzer" | sed 's/^fuzz_//')")
    done
fi

# The readers of text (the lexer and its escapes, the manifest, minimum,
# edition and compiler readers, the core's readers of selectors) and the
# writers and rewriters (printer, expansion, gates, patches, imports, prune).
files=(
    host/lexer.cpp host/escape.cpp host/printer.cpp
    core/forms.cpp core/attr.cpp core/release.cpp core/date.cpp core/constfn.cpp core/use.cpp
    cli/project/manifest.cpp cli/project/minimum.cpp cli/project/edition.cpp cli/project/toolchain.cpp
    cli/analysis/settling.cpp cli/uses/finder.cpp cli/uses/inspect.cpp
    cli/rewrite/expanded_file.cpp cli/rewrite/dead_gates.cpp cli/rewrite/patch.cpp cli/rewrite/unused_imports.cpp
    cli/commands/prune.cpp
)

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=()
for name in "${names[@]}"; do
    dirs=()
    for dir in "$corpora/fuzz_$name" $(scripts/fuzz.sh --seeds "$name"); do
        [ -d "$dir" ] && dirs+=("$dir")
    done
    LLVM_PROFILE_FILE="$build/profiles/$name.profraw" "$build/fuzz_$name" -runs=0 -timeout=30 -max_len=65536 \
        "${dirs[@]}" >"$build/profiles/$name.log" 2>&1 || {
        tail -n 20 "$build/profiles/$name.log"
        exit 1
    }
    objects+=(-object "$build/fuzz_$name")
    echo "fuzz_$name: $(grep -E 'INITED' "$build/profiles/$name.log" | tail -n 1)"
done
"$profdata" merge -sparse "$build"/profiles/*.profraw -o "$build/profiles/all.profdata"
"$cov" report "${objects[@]:1}" -instr-profile "$build/profiles/all.profdata" "${files[@]}"
