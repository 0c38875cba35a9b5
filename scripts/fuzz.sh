#!/usr/bin/env bash
# Runs the fuzzers of the fuzz preset's build, each for SECONDS, on its own
# corpus (target/cmake/fuzz/corpus/NAME) and the seeds named below; tier 5
# of scripts/test.sh runs every one for 60 seconds. Options after `--` go
# to libFuzzer (`-fork=4` for four workers). A crash leaves its reproducer
# in target/cmake/fuzz/crashes/ and ends the run with status 1.
#
#   scripts/fuzz.sh SECONDS [NAME…] [-- LIBFUZZER-OPTION…]   (NAME: entries, prune, …)
#   scripts/fuzz.sh --seeds NAME      the seed folders alone, for scripts/fuzz_coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS [NAME...] [-- LIBFUZZER-OPTION...]}
shift
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    names+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
build=${CORVANE_FUZZ_BUILD:-target/cmake/fuzz} # another copy of the build, for a long run beside work

# The seeds of each fuzzer: its folder of fuzz/corpus, and the test fixtures
# that are its kind of input as they stand.
seeds_of() {
    case "$1" in
    print | prune) echo fuzz/corpus/$1 cli/tests/fixtures tests/ui ;;
    manifest) echo fuzz/corpus/manifest cli/tests/fixtures bench ;;
    settling)
        # One selector a line; libFuzzer takes a file each.
        local dir=$build/seeds/settling n=0
        mkdir -p "$dir"
        while IFS= read -r line; do
            n=$((n + 1))
            printf '%s' "$line" >"$dir/$n"
        done <cli/tests/fixtures/compare/selectors.txt
        echo "$dir"
        ;;
    *) echo fuzz/corpus/$1 ;;
    esac
}

if [ "$seconds" = --seeds ]; then
    seeds_of "${names[0]}"
    exit 0
fi
if [ ${#names[@]} = 0 ]; then
    for fuzzer in "$build"/fuzz_*; do
        [ -x "$fuzzer" ] && names+=("$(basename "$fuzzer" | sed 's/^fuzz_//')")
    done
fi
mkdir -p "$build/crashes"
for name in "${names[@]}"; do
    corpus=$build/corpus/fuzz_$name
    mkdir -p "$corpus"
    seeds=()
    for dir in $(seeds_of "$name"); do
        [ -d "$dir" ] && seeds+=("$dir")
    done
    log=$build/fuzz_$name.log
    echo "fuzz_$name: ${seconds}s, log in $log"
    # Up to 64 KB: real items are that long, and every check is linear.
    if ! "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/" "$@" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzz_$name failed; reproducer in $build/crashes/" >&2
        exit 1
    fi
    grep -E 'stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -n 2 || true
done
