#!/usr/bin/env bash
# How the command's time grows with the uses in one file: a file of USES
# uses of corvane (default 50,000), half of them gates that are dead under
# the minimum given, so that every use is reported with its line and column.
# `check --format json` and `matrix` are timed on the one file and on the
# same uses spread over 100 files, on one thread (one file is one job): the
# two should take about the same time.
#
#   bench/cli/uses_bench.sh [USES]
#
# CORVANE names the binary (default: target/cmake/release/corvane, built with
# `cmake --preset release && cmake --build --preset release`). Each timing is
# the median of RUNS runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."

uses=${1:-50000}
runs=${RUNS:-3}
corvane=${CORVANE:-target/cmake/release/corvane}
if [ ! -x "$corvane" ]; then
    echo "no $corvane: build it (cmake --preset release && cmake --build --preset release) or set CORVANE" >&2
    exit 1
fi

dir=${TMPDIR:-/tmp}/corvane-uses-bench-$uses
if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/one" "$dir/spread"
    # Two uses per block: one gate dead under 1.75, one alive.
    awk -v blocks=$((uses / 2)) -v dir="$dir" 'BEGIN {
        for (i = 0; i < blocks; i++) {
            block = sprintf("/// Item %d.\n#[corvane::since(1.70)]\npub fn new_%d() -> u32 {\n    %d\n}\n\n#[corvane::attr(since(1.80), inline)]\npub fn old_%d() -> u32 {\n    %d\n}\n\n", i, i, i, i, i)
            printf "%s", block > (dir "/one/lib.rs")
            printf "%s", block > (dir "/spread/m" (i % 100) ".rs")
        }
    }'
    touch "$dir/.done"
fi
echo "$uses uses: $(wc -c < "$dir/one/lib.rs") bytes in one file, and in 100 files"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

measure() {
    local label=$1 target=$2
    shift 2
    local seconds=() status
    for ((r = 0; r < runs; r++)); do
        local start end
        start=$(date +%s.%N)
        set +e
        "$corvane" "$@" "$target" >/dev/null 2>&1
        status=$?
        set -e
        end=$(date +%s.%N)
        seconds+=("$(echo "$end - $start" | bc)")
    done
    printf '%-34s median %7.3f s over %d runs (exit status %d)\n' "$label" \
        "$(printf '%s\n' "${seconds[@]}" | median)" "$runs" "$status"
}

for where in one spread; do
    measure "check --format json, $where" "$dir/$where" check --format json --msrv 1.75 --jobs 1
    measure "matrix, $where" "$dir/$where" matrix --jobs 1
done
