#!/usr/bin/env bash
# How fast `corvane expand` writes a large file on one core: the two files of
# bench/cli/large_files.sh (about MB megabytes, default 50; USES uses of
# corvane between long functions, default 100,000, and the same functions
# with no use), each expanded with `--rustc 1.75` to /dev/null, pinned to one
# CPU (CPU, default 2) when taskset is there. Prints the bytes written and
# their rate, from the median of RUNS interleaved runs of each (default 5)
# in wall seconds, and the median CPU seconds (user + sys) beside them.
#
#   bench/cli/expand_bench.sh [MB] [USES]
#
# CORVANE names the binary (default: target/cmake/release/corvane, built with
# `cmake --preset release && cmake --build --preset release`).
set -euo pipefail
cd "$(dirname "$0")/../.."

mb=${1:-50}
uses=${2:-100000}
runs=${RUNS:-5}
pin=()
if command -v taskset >/dev/null; then
    pin=(taskset -c "${CPU:-2}")
fi

. bench/cli/large_files.sh
needs_corvane_and_time
large_files "$mb" "$uses"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A wall cpu written
for p in uses none; do
    file=$large_dir/$p/src/lib.rs
    set +e
    written[$p]=$("$corvane" expand --rustc 1.75 "$file" 2>/dev/null | wc -c)
    set -e
done
for ((r = 0; r < runs; r++)); do
    for p in uses none; do
        file=$large_dir/$p/src/lib.rs
        start=$(date +%s.%N)
        "${pin[@]}" /usr/bin/time -f '%U %S' -o "$large_dir/expand-time.txt" \
            "$corvane" expand --rustc 1.75 "$file" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        wall[$p]+="$(echo "$end - $start" | bc) "
        cpu[$p]+="$(awk '{ print $1 + $2 }' "$large_dir/expand-time.txt") "
    done
done
echo "expand --rustc 1.75, ${pin[*]:-not pinned}, medians of $runs runs:"
for p in uses none; do
    file=$large_dir/$p/src/lib.rs
    w=$(tr ' ' '\n' <<<"${wall[$p]}" | grep . | median)
    c=$(tr ' ' '\n' <<<"${cpu[$p]}" | grep . | median)
    printf '  %s: %d bytes read, %d written; %.3f s wall (%.1f MB/s written), %.2f s CPU\n' "$p" \
        "$(wc -c < "$file")" "${written[$p]}" "$w" "$(echo "${written[$p]} / $w / 1000000" | bc -l)" "$c"
done
