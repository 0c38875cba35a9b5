#!/usr/bin/env bash
# Shows that `corvane prune` is safe: each fixture of fixtures/safety/ is
# pruned at several minimum versions, and for every compiler given (each one
# admitted by those minimums) the pruned program must
#
# - expand to the same code as the original (`-Zunpretty=expanded`), but for
#   the `#[allow(clippy::incompatible_msrv)]` that the macros add to what they
#   keep and prune does not write; the order of an item's attributes (the
#   macros put those they attach first); the `#[cfg(…)]` that older compilers
#   still print on an item whose predicate held (one that did not hold takes
#   its item out of the expansion); and the `macro_rules!` definitions, whose
#   tokens differ where a gate went (their expansions are compared where the
#   macros are called); and the imports of corvane (`use` and `extern
#   crate`), which prune takes out once nothing uses them;
# - print the same when run, and its tests (`--test`) pass, fail and are
#   ignored alike;
# - build with the lints it denies itself, `unused_imports` among them;
# - be left as rustfmt formats it, when the original was;
#
# and each fixture of fixtures/safety/broken/, which no admitted compiler
# builds (a derive whose item a gate removes), must still not build pruned;
#
# and `corvane check --msrv --deny-dead` and `corvane prune` must find nothing
# left to prune in it. The diff that prune shows must make, with `patch`, the
# file that `prune --write` writes.
#
#   cli/tests/prune_safety.sh [current|1.63|1.96|rustup:NAME]...   (default: current)
#
# As in compare_rustc.sh: `current` is the rustc on PATH, 1.63 and 1.96 are
# Debian's from scripts/toolchains.sh, CORVANE names the command to test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=toolchain_runs.sh
. "$root/cli/tests/toolchain_runs.sh"
fixtures=$root/cli/tests/fixtures/safety
minimums=(1.40 1.56 1.63)
# Inside the clone: its builds are its own, whatever else runs on the machine.
work=$root/target/prune-safety
mkdir -p "$work"

if [ -z "${CORVANE:-}" ]; then
    cargo build --quiet --release --manifest-path "$root/cli/Cargo.toml" --target-dir "$work/cli-target"
    CORVANE=$work/cli-target/release/corvane
fi

failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# Runs in a subshell of its own: counts its own failures and fails with them.
check_toolchain() {
    failures=0
    local name=$1
    local dir=$work/$name
    rm -rf "$dir"
    local dylib
    dylib=$(build_corvane "$dir")
    local rustc=${RUSTC:-rustc}
    echo "== $name: $("$rustc" -V)"

    expanded() { # source: the compiler's expansion, one token run per line
        RUSTC_BOOTSTRAP=1 "$rustc" -Zunpretty=expanded --edition="$edition" --crate-type=bin --crate-name safety \
            --extern corvane="$dylib" "$1" 2>/dev/null |
            sed -E 's/ :: /::/g; s/#\[allow\(clippy::incompatible_msrv\)\][[:space:]]*//g; s/^[[:space:]]*#\[cfg\(.*\)\]$//; s/[[:space:]]+$//' |
            grep -v -e '^$' -e '^[[:space:]]*use :*corvane\b' -e '^[[:space:]]*extern crate corvane\b' | awk '
                # A macro_rules! definition, to the line where its braces close.
                skip || /^[[:space:]]*macro_rules!/ {
                    skip = 1
                    depth += gsub(/[{(\[]/, "&") - gsub(/[})\]]/, "&")
                    if (depth <= 0 && /[})\]];?$/) { skip = 0; depth = 0 }
                    next
                }
                # A run of attribute lines, sorted.
                /^[[:space:]]*#\[/ { run[n++] = $0; next }
                {
                    flush()
                    print
                }
                function flush(  i, j, t) {
                    for (i = 1; i < n; i++)
                        for (j = i; j > 0 && run[j - 1] > run[j]; j--) { t = run[j]; run[j] = run[j - 1]; run[j - 1] = t }
                    for (i = 0; i < n; i++) print run[i]
                    n = 0
                }
                END { flush() }'
    }
    # Warnings allowed, but what the file denies itself stays an error.
    compiled() { # source, program, rustc's options
        (cd "$(dirname "$1")" && "$rustc" --edition="$edition" --color=never -A warnings "${@:3}" \
            --extern corvane="$dylib" -o "$2" "$(basename "$1")")
    }
    built() { # source, program: compiled and run
        compiled "$1" "$2" && "$2"
    }
    tested() { # source, program: its tests, one line each, sorted
        compiled "$1" "$2" --test && "$2" --test-threads 1 | grep '^test .* \.\.\. ' | sort
    }

    local source minimum edition
    for source in "$fixtures"/*.rs; do
        local base
        base=$(basename "$source" .rs)
        # A fixture of an older edition says so on its first line.
        edition=$(sed -n '1s|^//@ edition: *\([0-9]*\)$|\1|p' "$source")
        edition=${edition:-2021}
        expanded "$source" >"$dir/$base.expanded"
        [ -s "$dir/$base.expanded" ] || fail "$name: $base.rs does not expand"
        built "$source" "$dir/$base" >"$dir/$base.out" || fail "$name: $base.rs does not build or run"
        # Only a fixture with tests is built as a test harness.
        local has_tests=no
        grep -q '#\[test\]' "$source" && has_tests=yes
        if [ "$has_tests" = yes ] && ! tested "$source" "$dir/$base.test" >"$dir/$base.tests"; then
            fail "$name: the tests of $base.rs do not build or run"
        fi
        local formatted=no
        if command -v rustfmt >/dev/null && rustfmt --check --edition "$edition" "$source" >/dev/null 2>&1; then
            formatted=yes
        fi
        for minimum in "${minimums[@]}"; do
            local pruned=$dir/$minimum/$base.rs before=$failures
            mkdir -p "$dir/$minimum"
            cp "$source" "$pruned"
            # The diff it shows is the change it makes.
            "$CORVANE" prune --msrv "$minimum" --edition "$edition" "$pruned" >"$pruned.diff" 2>/dev/null || true
            patch --quiet --output="$pruned.patched" "$pruned" <"$pruned.diff" ||
                fail "$name: the diff of prune --msrv $minimum does not apply to $base.rs"
            if ! "$CORVANE" prune --msrv "$minimum" --edition "$edition" --write "$pruned" 2>"$pruned.log"; then
                fail "$name: prune --msrv $minimum of $base.rs failed:"
                cat "$pruned.log" >&2
                continue
            fi
            local gates
            gates=$(sed -n 's/^corvane prune: pruned \([0-9]*\) gates\{0,1\}.*/\1/p' "$pruned.log")
            if cmp -s "$source" "$pruned"; then
                fail "$name: prune --msrv $minimum left $base.rs as it was"
            fi
            cmp -s "$pruned" "$pruned.patched" ||
                fail "$name: prune --msrv $minimum --write wrote other than its diff shows for $base.rs"
            if ! diff "$dir/$base.expanded" <(expanded "$pruned") >"$pruned.expanded.diff"; then
                fail "$name: $base.rs pruned for $minimum expands otherwise (< original, > pruned):"
                cat "$pruned.expanded.diff" >&2
            fi
            if [ "$formatted" = yes ] && ! rustfmt --check --edition "$edition" "$pruned" >"$pruned.rustfmt" 2>&1; then
                fail "$name: $base.rs pruned for $minimum is no longer as rustfmt formats it:"
                cat "$pruned.rustfmt" >&2
            fi
            if ! built "$pruned" "$dir/$minimum/$base" >"$pruned.out"; then
                fail "$name: $base.rs pruned for $minimum does not build or run"
            elif ! diff "$dir/$base.out" "$pruned.out" >"$pruned.out.diff"; then
                fail "$name: $base.rs pruned for $minimum prints otherwise (< original, > pruned):"
                cat "$pruned.out.diff" >&2
            fi
            if [ "$has_tests" = no ]; then
                :
            elif ! tested "$pruned" "$dir/$minimum/$base.test" >"$pruned.tests"; then
                fail "$name: the tests of $base.rs pruned for $minimum do not build or run"
            elif ! diff "$dir/$base.tests" "$pruned.tests" >"$pruned.tests.diff"; then
                fail "$name: the tests of $base.rs pruned for $minimum go otherwise (< original, > pruned):"
                cat "$pruned.tests.diff" >&2
            fi
            if ! "$CORVANE" check --msrv "$minimum" --deny-dead "$pruned" 2>"$pruned.check"; then
                fail "$name: check --msrv $minimum --deny-dead finds gates left in pruned $base.rs:"
                cat "$pruned.check" >&2
            fi
            if ! "$CORVANE" prune --msrv "$minimum" "$pruned" >"$pruned.again.diff" 2>/dev/null; then
                fail "$name: prune --msrv $minimum finds more to prune in pruned $base.rs:"
                cat "$pruned.again.diff" >&2
            fi
            [ "$failures" -gt "$before" ] ||
                echo "   $base.rs pruned for $minimum (${gates:-0} gates): expands and runs as before, nothing left"
        done
    done
    for source in "$fixtures"/broken/*.rs; do
        local base
        base=$(basename "$source" .rs)
        edition=2021
        if compiled "$source" "$dir/$base" 2>/dev/null; then
            fail "$name: broken/$base.rs builds"
            continue
        fi
        for minimum in "${minimums[@]}"; do
            local pruned=$dir/$minimum/broken/$base.rs
            mkdir -p "$dir/$minimum/broken"
            cp "$source" "$pruned"
            "$CORVANE" prune --msrv "$minimum" --write "$pruned" 2>"$pruned.log" ||
                fail "$name: prune --msrv $minimum of broken/$base.rs failed"
            if compiled "$pruned" "$dir/$minimum/broken/$base" 2>/dev/null; then
                fail "$name: broken/$base.rs pruned for $minimum builds: the prune changed what it does"
            elif ! "$CORVANE" check --msrv "$minimum" --deny-dead "$pruned" 2>"$pruned.check"; then
                fail "$name: check --msrv $minimum --deny-dead finds gates left in pruned broken/$base.rs:"
                cat "$pruned.check" >&2
            else
                echo "   broken/$base.rs pruned for $minimum: does not build, as before; nothing left"
            fi
        done
    done
    [ "$failures" -eq 0 ]
}

failures=0
each_toolchain check_toolchain "$@" || failures=$?
if [ "$failures" -gt 0 ]; then
    echo "prune_safety.sh: $failures toolchain(s) where pruning changed the code" >&2
    exit 1
fi
echo "prune_safety.sh: pruned code is the same for every compiler the minimums admit"
