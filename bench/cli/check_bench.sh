#!/usr/bin/env bash
# How long `corvane check` takes over a large tree: FILES generated modules of
# about 10 KB and 400 lines each (bench/cli/template.rs twice, with 12 uses of
# corvane per file, two of them in a macro_rules! body), checked with every
# core and with one.
#
#   bench/cli/check_bench.sh [FILES]        (default 10000)
#
# CORVANE names the binary (default: target/cmake/release/corvane, built with
# `cmake --preset release && cmake --build --preset release`). Each timing is
# the median of RUNS runs (default 5); with `perf` usable, user-space
# instructions are counted as well, which vary far less than seconds here.
# The compiler is given (RUSTC_RELEASE, default 1.95), so that no run asks
# the `rustc` on PATH for its version and the timings are check's alone.
set -euo pipefail
cd "$(dirname "$0")/../.."

files=${1:-10000}
runs=${RUNS:-5}
release=${RUSTC_RELEASE:-1.95}
corvane=${CORVANE:-target/cmake/release/corvane}
if [ ! -x "$corvane" ]; then
    echo "no $corvane: build it (cmake --preset release && cmake --build --preset release) or set CORVANE" >&2
    exit 1
fi

tree=${TMPDIR:-/tmp}/corvane-check-bench-$files
stamp=$(cksum < bench/cli/template.rs | cut -d' ' -f1)
if [ "$(cat "$tree/.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$tree"
    template=$(<bench/cli/template.rs)
    for ((i = 0; i < files; i++)); do
        dir="$tree/crate$((i / 100))/src"
        [ -d "$dir" ] || mkdir -p "$dir"
        printf '%s\n\n%s\n' "${template//@N@/${i}a}" "${template//@N@/${i}b}" > "$dir/m$i.rs"
    done
    echo "$stamp" > "$tree/.stamp"
fi
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $files files, $((bytes / 1024 / 1024)) MiB in $tree"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
    local label=$1
    shift
    local seconds=() status
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s.%N)
        set +e
        "$corvane" check --rustc "$release" "$@" "$tree" 2>/dev/null
        status=$?
        set -e
        end=$(date +%s.%N)
        seconds+=("$(echo "$end - $start" | bc)")
    done
    local med
    med=$(printf '%s\n' "${seconds[@]}" | median)
    printf '%-22s median %6.3f s over %d runs (exit status %d)\n' "$label" "$med" "$runs" "$status"
    if command -v perf >/dev/null; then
        local count
        count=$(perf stat -e instructions:u -x, "$corvane" check --rustc "$release" "$@" "$tree" 2>&1 >/dev/null |
            awk -F, '/instructions/ { print $1 }')
        # Virtual machines often give no counters ("<not supported>").
        if [[ "$count" =~ ^[0-9]+$ ]]; then
            printf '%-22s %s user-space instructions\n' "" "$count"
        fi
    fi
}

"$corvane" check --rustc "$release" "$tree" 2>&1 | tail -n 1
measure "all cores ($(nproc))"
measure "one thread" --jobs 1
