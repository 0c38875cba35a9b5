#!/usr/bin/env bash
# What the command holds in memory for one large file: a package with a file
# of about MB megabytes (default 50) in which USES uses of corvane (default
# 100,000) stand between long functions that hold none, and a file of the
# same functions with no use at all (bench/cli/large_files.sh makes them).
# `check --jobs 1` is run on each under /usr/bin/time -v for its peak RSS,
# given as a multiple of the file's size, and so is `expand --rustc 1.75`'s
# on the first (bench/cli/expand_bench.sh times it).
#
#   bench/cli/memory_bench.sh [MB] [USES]
#
# CORVANE names the binary (default: target/cmake/release/corvane, built with
# `cmake --preset release && cmake --build --preset release`).
set -euo pipefail
cd "$(dirname "$0")/../.."

mb=${1:-50}
uses=${2:-100000}

. bench/cli/large_files.sh
needs_corvane_and_time
large_files "$mb" "$uses"
dir=$large_dir

for p in uses none; do
    file=$dir/$p/src/lib.rs
    size=$(wc -c < "$file")
    set +e
    "$corvane" check --jobs 1 "$file" >/dev/null 2>"$dir/check.err"
    status=$?
    set -e
    summary=$(tail -n 1 "$dir/check.err")
    /usr/bin/time -v -o "$dir/time.txt" "$corvane" check --jobs 1 "$file" >/dev/null 2>&1 || true
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
    printf '%s: %d bytes; check (exit %d, "%s"): peak RSS %d MB, %.2f x the file\n' "$p" "$size" "$status" \
        "$summary" $((kb / 1024)) "$(echo "$kb * 1024 / $size" | bc -l)"
done

file=$dir/uses/src/lib.rs
/usr/bin/time -v -o "$dir/time.txt" "$corvane" expand --rustc 1.75 "$file" >/dev/null 2>&1 || true
kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
printf 'expand --rustc 1.75 (uses): peak RSS %d MB, %.2f x the file\n' $((kb / 1024)) \
    "$(echo "$kb * 1024 / $(wc -c < "$file")" | bc -l)"
