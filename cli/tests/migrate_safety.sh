#!/usr/bin/env bash
# Shows that `corvane migrate` changes nothing a crate does: each package of
# fixtures/migrate/ (shaped like the build scripts of serde, anyhow, semver
# and ryu) is migrated with `--write`, and for every compiler given
#
# - `cargo test` passes, fails and ignores alike before and after, and the
#   package's `report` binary prints the same (one line per gate, the branch
#   it took);
# - the same again under a compiler that says it is rustc 1.20.0 (RUSTC is a
#   wrapper that answers `-vV` and `--version` so, and runs the real one for
#   everything else), which the build scripts, cargo and corvane's own build
#   script all ask: the other branch of every gate;
# - on a nightly, `-Zunpretty=expanded` expands both to the same code, but for
#   what corvane adds (`#[allow(clippy::incompatible_msrv)]`), the `#[cfg]`
#   lines a build script's cfg leaves, the imports of corvane, and the blank
#   inside a delimiter that the printer puts around the trees a macro
#   rebuilt (`{0 => …}` and `{ 0 => …}`);
#
# and the diff that migrate shows makes, with `patch`, what `--write` writes;
# a second migrate finds nothing, and `corvane check` no fault; then, with the build-script lines migrate
# names as unused taken out (the script itself when migrate says nothing in it
# is needed) and `prune --msrv 1.63` run, the crate builds, tests and reports
# as before, and its build script prints none of the cfgs migrate read. After
# the runs, every line of every report must have shown two values: each
# gate's two branches both ran (but for a `probe ` line: a compile probe,
# which migrate leaves alone and no compiler's release decides).
#
#   cli/tests/migrate_safety.sh [current|1.63|1.96|rustup:NAME]...   (default: current)
#
# As in prune_safety.sh: `current` is the rustc on PATH, 1.63 and 1.96 are
# Debian's from scripts/toolchains.sh, CORVANE names the command to test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=toolchain_runs.sh
. "$root/cli/tests/toolchain_runs.sh"
fixtures=$root/cli/tests/fixtures/migrate
fake_release=1.20.0
minimum=1.63
work=$root/target/migrate-safety
rm -rf "$work/reports"
mkdir -p "$work/reports"

if [ -z "${CORVANE:-}" ]; then
    cargo build --quiet --release --manifest-path "$root/cli/Cargo.toml" --target-dir "$work/cli-target"
    CORVANE=$work/cli-target/release/corvane
fi

# The corvane crate, copied without a lock file that an older cargo cannot read.
crate=$work/corvane
rm -rf "$crate"
mkdir -p "$crate"
cp -r "$root/Cargo.toml" "$root/build" "$root/src" "$root/core" "$crate/"

failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

check_toolchain() {
    failures=0
    local name=$1
    local dir=$work/$name
    rm -rf "$dir"
    mkdir -p "$dir"
    local real_rustc=${RUSTC:-rustc}
    real_rustc=$(command -v "$real_rustc")
    local cargo=${CARGO:-cargo}
    echo "== $name: $("$real_rustc" -V)"
    local nightly=no
    "$real_rustc" -V | grep -q nightly && nightly=yes

    # A compiler that says it is an older release and is the real one otherwise.
    local fake=$dir/fake-rustc
    cat >"$fake" <<WRAPPER
#!/usr/bin/env bash
if [ \$# -eq 1 ] && { [ "\$1" = -vV ] || [ "\$1" = --version ] || [ "\$1" = -V ]; }; then
    "$real_rustc" "\$1" | sed -E 's/^(rustc|release:) 1\\.[0-9]+\\.[0-9]+[^ ]*/\\1 $fake_release/'
    exit "\${PIPESTATUS[0]}"
fi
exec "$real_rustc" "\$@"
WRAPPER
    chmod +x "$fake"
    # Debian's cargo comes as a script of scripts/toolchains.sh that sets
    # RUSTC itself: a copy of it sets the wrapper.
    local fake_cargo=$cargo
    if [ -f "$cargo" ] && grep -q '^PATH="$bin:$PATH" RUSTC="$bin/rustc"' "$cargo"; then
        fake_cargo=$dir/fake-cargo
        sed "s|RUSTC=\"\$bin/rustc\"|RUSTC=\"$fake\"|" "$cargo" >"$fake_cargo"
        chmod +x "$fake_cargo"
    fi
    local modes=(real)
    [ "$nightly" = yes ] || modes+=(fake)

    cargo_in() { # mode, package folder, cargo's command and its arguments
        local mode=$1 pkg=$2 command=$3
        shift 3
        local rustc=$real_rustc run=$cargo
        [ "$mode" = fake ] && rustc=$fake run=$fake_cargo
        (cd "$pkg" && RUSTC=$rustc RUSTC_BOOTSTRAP=1 "$run" "$command" --offline --ignore-rust-version \
            --target-dir "$dir/target-$mode" "$@")
    }
    tests_of() { # mode, package folder: each test and how it went, sorted
        cargo_in "$1" "$2" test --lib -- --test-threads 1 2>/dev/null | grep '^test .* \.\.\. ' | sort
    }
    report_of() { # mode, package folder
        cargo_in "$1" "$2" run --bin report 2>/dev/null
    }
    expanded() { # package folder
        cargo_in real "$1" rustc --lib -- -Zunpretty=expanded 2>/dev/null |
            sed -E 's/ :: /::/g; s/#\[allow\(clippy::incompatible_msrv\)\][[:space:]]*//g; s/^[[:space:]]*#\[cfg\(.*\)\]$//; s/[[:space:]]+$//; s/([{(\[]) /\1/g; s/ ([})\]])/\1/g' |
            grep -v -e '^$' -e '^[[:space:]]*use :*corvane\b' -e '^[[:space:]]*extern crate corvane'
    }
    same() { # what, before file, after file
        if ! diff "$2" "$3" >"$3.diff"; then
            fail "$name: $1 (< before, > after):"
            cat "$3.diff" >&2
        fi
    }

    local source
    for source in "$fixtures"/*/; do
        local base before after pruned
        base=$(basename "$source")
        before=$dir/$base/before
        after=$dir/$base/after
        pruned=$dir/$base/pruned
        mkdir -p "$dir/$base"
        cp -r "$source" "$before"
        # The crate migrate's `corvane = "0.1"` finds: this checkout's, offline.
        printf '\n[patch.crates-io]\ncorvane = { path = "%s" }\n' "$crate" >>"$before/Cargo.toml"
        cp -r "$before" "$after"
        cp -r "$before" "$dir/$base/shown"
        local start=$failures
        (cd "$dir/$base/shown" && "$CORVANE" migrate >"../migrate.diff" 2>/dev/null) || true
        if ! (cd "$after" && "$CORVANE" migrate --write 2>"../migrate.log"); then
            fail "$name: migrate --write of $base failed:"
            cat "$dir/$base/migrate.log" >&2
            continue
        fi
        cmp -s "$source/build.rs" "$after/build.rs" || fail "$name: migrate changed the build script of $base"
        (cd "$dir/$base/shown" && patch --quiet -p0 <../migrate.diff) ||
            fail "$name: the diff of migrate does not apply to $base"
        diff -r -x target -x Cargo.lock "$dir/$base/shown" "$after" >/dev/null ||
            fail "$name: migrate --write wrote other than its diff shows for $base"
        if ! (cd "$after" && "$CORVANE" migrate >/dev/null 2>&1); then
            fail "$name: a second migrate finds more to do in $base"
        fi
        if ! (cd "$after" && "$CORVANE" check 2>"../check.log"); then
            fail "$name: check finds fault with migrated $base:"
            cat "$dir/$base/check.log" >&2
        fi
        local mode
        for mode in "${modes[@]}"; do
            tests_of "$mode" "$before" >"$before.$mode.tests" || fail "$name: the tests of $base do not build ($mode)"
            tests_of "$mode" "$after" >"$after.$mode.tests" || fail "$name: the tests of migrated $base do not build ($mode)"
            same "the tests of $base go otherwise ($mode)" "$before.$mode.tests" "$after.$mode.tests"
            report_of "$mode" "$before" >"$before.$mode.report" || fail "$name: $base does not run ($mode)"
            report_of "$mode" "$after" >"$after.$mode.report" || fail "$name: migrated $base does not run ($mode)"
            same "$base reports otherwise ($mode)" "$before.$mode.report" "$after.$mode.report"
            cp "$before.$mode.report" "$work/reports/$base.$name.$mode"
        done
        if [ "$nightly" = yes ]; then
            expanded "$before" >"$before.expanded"
            [ -s "$before.expanded" ] || fail "$name: $base does not expand"
            expanded "$after" >"$after.expanded"
            same "$base expands otherwise" "$before.expanded" "$after.expanded"
        fi

        # What the user does next: the lines migrate names go, then prune.
        cp -r "$after" "$pruned"
        if grep -q "^corvane migrate: nothing in build.rs is needed any more" "$dir/$base/migrate.log"; then
            rm "$pruned/build.rs"
            sed -i '/^build = /d' "$pruned/Cargo.toml"
        else
            local lines
            lines=$(sed -n 's/^  build\.rs:\([0-9]*\): .*/\1d;/p' "$dir/$base/migrate.log" | tr -d '\n')
            [ -z "$lines" ] || sed -i "$lines" "$pruned/build.rs"
        fi
        if ! (cd "$pruned" && "$CORVANE" prune --msrv "$minimum" --write >/dev/null 2>"../prune.log"); then
            fail "$name: prune --msrv $minimum of migrated $base failed:"
            cat "$dir/$base/prune.log" >&2
        fi
        tests_of real "$pruned" >"$pruned.tests" || fail "$name: the tests of pruned $base do not build"
        same "the tests of pruned $base go otherwise" "$before.real.tests" "$pruned.tests"
        report_of real "$pruned" >"$pruned.report" || fail "$name: pruned $base does not run"
        same "pruned $base reports otherwise" "$before.real.report" "$pruned.report"
        local cfgs printed=""
        cfgs=$(sed -n 's/^corvane migrate: `\([A-Za-z0-9_]*\)` is `.*/\1/p' "$dir/$base/migrate.log")
        local output
        for output in "$dir"/target-real/debug/build/"$base"-*/output; do
            # Only the pruned package's newest build script run counts.
            [ -f "$output" ] && [ "$output" -nt "$pruned/Cargo.toml" ] || continue
            local cfg
            for cfg in $cfgs; do
                grep -q "rustc-cfg=$cfg\$" "$output" && printed="$printed $cfg"
            done
        done
        [ -z "$printed" ] || fail "$name: the build script of pruned $base still prints$printed"
        [ "$failures" -gt "$start" ] ||
            echo "   $base: $(echo "$cfgs" | wc -w) cfgs migrated; tests and reports as before (${modes[*]})$(
                [ "$nightly" = no ] || echo ", and the expansion"); pruned, no release cfg printed"
    done
    [ "$failures" -eq 0 ]
}

failures=0
each_toolchain check_toolchain "$@" || failures=$?

# Every gate took both branches somewhere: each report line two values.
for source in "$fixtures"/*/; do
    base=$(basename "$source")
    if ! cat "$work/reports/$base".* 2>/dev/null | awk '
        /^probe / { next }
        {
            i = index($0, ": "); k = substr($0, 1, i - 1); v = substr($0, i + 2)
            seen[k] = seen[k] " | " v
            if (!((k, v) in pair)) { pair[k, v] = 1; count[k]++ }
        }
        END { bad = 0; for (k in count) if (count[k] < 2) { print "   " k ": always " substr(seen[k], 4); bad = 1 } exit bad }' >"$work/reports/$base.once"; then
        echo "FAIL: $base: gates that took one branch on every compiler run:" >&2
        cat "$work/reports/$base.once" >&2
        failures=$((failures + 1))
    fi
done
if [ "$failures" -gt 0 ]; then
    echo "migrate_safety.sh: $failures failure(s): migrating changed what a crate does, or a branch was not run" >&2
    exit 1
fi
echo "migrate_safety.sh: the migrated crates do what they did on every compiler, both branches of every gate run"
