#!/usr/bin/env bash
# Runs every test tier: formatting and lints, C++ unit tests (tier 1), the
# compiler tier and doc tests under this machine's rustc (tiers 2 and 3) and
# under Debian's rustc 1.63 and 1.96 and other C++ compilers (tier 4), and the
# sanitizer build and fuzzers (tier 5). Installs what it needs from Debian's
# packages.
#
#   scripts/test.sh            everything
#   scripts/test.sh --quick    without tier 4 and tier 5
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-60}

step() { printf '\n=== %s\n' "$*"; }

scripts/setup.sh

step "format and lints"
clang-format --dry-run --Werror \
    $(find core host fuzz bench cli \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -not -path '*/target/*')
# The build script compiles the core in the unity units of this table; a
# source missing from it would all go to the first unit.
python3 scripts/unity_costs.py --check
# rustfmt and clippy are rustup components; a toolchain without them skips
# these two checks and says so.
if cargo fmt --version >/dev/null 2>&1; then
    cargo fmt --all -- --check
    (cd cli && cargo fmt -- --check)
else
    echo "skipped: cargo fmt is not installed"
fi
if cargo clippy --version >/dev/null 2>&1; then
    cargo clippy --all-targets --quiet -- -D warnings
    (cd cli && cargo clippy --quiet -- -D warnings)
else
    echo "skipped: cargo clippy is not installed"
fi

step "tier 1: C++ unit tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"

step "tiers 2 and 3: compiler tier and doc tests ($(rustc -V))"
cargo test --quiet
CXX=clang++ cargo test --quiet --target-dir target/clang
# One job: the whole core in one unity file, as small machines build it.
cargo build --quiet --jobs 1 --target-dir target/unity

step "the command line against the compiler ($(rustc -V))"
cli/tests/compare_rustc.sh current

step "pruning dead version gates keeps the code of every admitted compiler ($(rustc -V))"
cli/tests/prune_safety.sh current

# Under tier 3 below with Debian's compilers too: one run sees every branch.
if [ "$quick" = 1 ]; then
    step "migrating a build script's release cfgs keeps the code, on $(rustc -V) and nightly"
    cli/tests/migrate_safety.sh current rustup:nightly
fi

if [ "$quick" = 0 ]; then
    for version in 1.63 1.96; do
        step "tier 4: compiler tier and doc tests under Debian's rustc $version"
        (
            eval "$(scripts/toolchains.sh env "$version")"
            # cargo 1.65 cannot read a lock file written by newer cargo; the
            # crate has no dependencies, so the lock is rebuilt at once.
            rm -f Cargo.lock
            "$CARGO" test --quiet --offline --target-dir "target/rust-$version"
        )
        rm -f Cargo.lock
    done

    step "tier 4: the crate under other C++ compilers and platforms"
    scripts/test_compilers.sh

    step "tier 4: the crate under distributions' and CI's flags, the command under every compiler"
    scripts/test_flags.sh

    step "tier 4: the command line against Debian's rustc 1.63 and 1.96"
    cli/tests/compare_rustc.sh 1.63 1.96

    step "tier 4: pruning dead version gates under Debian's rustc 1.63 and 1.96"
    cli/tests/prune_safety.sh 1.63 1.96

    step "tier 4: migrating release cfgs keeps the code under rustc 1.63, $(rustc -V), 1.96 and nightly"
    cli/tests/migrate_safety.sh 1.63 current 1.96 rustup:nightly

    step "the command's package builds on its own, as \`cargo install corvane-cli\` builds it"
    # `cargo package` builds the packed .crate where it unpacks it, away
    # from the repository; the command installed from that copy then runs.
    package_target=target/cli-package
    rm -rf "$package_target/package" "$package_target/installed"
    (cd cli && cargo package --offline --allow-dirty --quiet --target-dir "../$package_target")
    cargo install --offline --quiet --debug --path "$package_target/package/corvane-cli-$(
        sed -n 's/^version = "\(.*\)"$/\1/p' cli/Cargo.toml | head -n 1)" \
        --root "$package_target/installed" --target-dir "$package_target"
    "$package_target/installed/bin/corvane" eval 'since(1.63)' --rustc 1.70

    step "tier 5: unit tests under ASan and UBSan"
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize -j"$jobs"
    ctest --preset sanitize -j"$jobs"

    # The fuzz build instruments the project's libraries too, so that each
    # fuzzer is guided by the code it tests.
    step "tier 5: fuzzers, ${fuzz_seconds}s each"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j"$jobs"
    scripts/fuzz.sh "$fuzz_seconds"
fi

step "benchmarks, short mode (a smoke test: no timing is judged)"
bench/run.sh --short

step "all tiers passed"
