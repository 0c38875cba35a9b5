#!/usr/bin/env bash
# corvane's benchmarks: per-use cost, scaling with the item, clean build and
# the core, each as ratios measured side by side in one run (see README.md).
#
#   bench/run.sh                      everything, medians over several runs
#   bench/run.sh --short              a smoke test for CI (a minute or two)
#   bench/run.sh --counter callgrind  count instructions where perf cannot
set -euo pipefail
exec python3 "$(dirname "$0")/bench.py" "$@"
