#!/usr/bin/env bash
# What the command holds in memory for one large file, and how fast `expand`
# writes it: a package with a file of about MB megabytes (default 50) in
# which USES uses of corvane (default 100,000) stand between long functions
# that hold none, and a file of the same functions with no use at all.
# `check --jobs 1` is run on each under /usr/bin/time -v for its peak RSS,
# given as a multiple of the file's size; `expand --rustc 1.75` is timed
# writing to /dev/null, one thread as it always is, in bytes written per
# second (a median of RUNS runs, default 3).
#
#   bench/cli/memory_bench.sh [MB] [USES]
#
# CORVANE names the binary (default: target/cmake/release/corvane, built with
# `cmake --preset release && cmake --build --preset release`).
set -euo pipefail
cd "$(dirname "$0")/../.."

mb=${1:-50}
uses=${2:-100000}
runs=${RUNS:-3}
corvane=${CORVANE:-target/cmake/release/corvane}
if [ ! -x "$corvane" ]; then
    echo "no $corvane: build it (cmake --preset release && cmake --build --preset release) or set CORVANE" >&2
    exit 1
fi
if [ ! -x /usr/bin/time ]; then
    echo "no /usr/bin/time: install it (scripts/setup.sh time)" >&2
    exit 1
fi

dir=${TMPDIR:-/tmp}/corvane-memory-bench-$mb-$uses
stamp=$(cksum < "$0" | cut -d' ' -f1)
if [ "$(cat "$dir/.stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/uses/src" "$dir/none/src"
    for p in uses none; do
        printf '[package]\nname = "bench-%s"\nversion = "0.1.0"\nedition = "2021"\n' "$p" > "$dir/$p/Cargo.toml"
    done
    # One block: two uses (a gate and its twin for older compilers) on short
    # functions, then a long function of ordinary code, as many as the size
    # asks for. The file without uses has the same blocks without the two
    # attributes.
    awk -v bytes=$((mb * 1000 * 1000)) -v blocks=$((uses / 2)) -v dir="$dir" 'BEGIN {
        per = int(bytes / blocks)
        for (i = 0; i < blocks; i++) {
            head = sprintf("/// Block %d.\n", i)
            gate = sprintf("#[corvane::since(1.70)]\npub fn ready_%d(v: Option<u32>) -> bool {\n    v.is_some_and(|x| x > %d)\n}\n\n#[corvane::before(1.70)]\npub fn ready_%d(v: Option<u32>) -> bool {\n    v.map_or(false, |x| x > %d)\n}\n\n", i, i, i, i)
            plain = sprintf("pub fn ready_%d(v: Option<u32>) -> bool {\n    v.is_some_and(|x| x > %d)\n}\n\npub fn older_%d(v: Option<u32>) -> bool {\n    v.map_or(false, |x| x > %d)\n}\n\n", i, i, i, i)
            body = sprintf("/// The work of block %d, in a loop.\npub fn work_%d(items: &[Record], limit: usize) -> Result<Vec<String>, Error> {\n    let mut out = Vec::with_capacity(items.len());\n", i, i)
            line = 0
            while (length(head) + length(gate) + length(body) < per - 40) {
                body = body sprintf("    if let Some(r) = items.get(%d) {\n        out.push(format!(\"{}: {}\", r.name, r.score * %d.5));\n    }\n", line, line)
                line++
            }
            body = body "    Ok(out)\n}\n\n"
            printf "%s%s%s", head, gate, body > (dir "/uses/src/lib.rs")
            printf "%s%s%s", head, plain, body > (dir "/none/src/lib.rs")
        }
    }'
    echo "$stamp" > "$dir/.stamp"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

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
out=$("$corvane" expand --rustc 1.75 "$file" | wc -c)
seconds=()
for ((r = 0; r < runs; r++)); do
    start=$(date +%s.%N)
    "$corvane" expand --rustc 1.75 "$file" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    seconds+=("$(echo "$end - $start" | bc)")
done
med=$(printf '%s\n' "${seconds[@]}" | median)
printf 'expand --rustc 1.75 (uses): %d bytes written, median %.3f s over %d runs, %.1f MB/s\n' "$out" "$med" "$runs" \
    "$(echo "$out / $med / 1000000" | bc -l)"
