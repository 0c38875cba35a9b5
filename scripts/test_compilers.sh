#!/usr/bin/env bash
# The crate under the other C++ compilers and platforms a user may build it
# with, each installed from Debian's packages:
#
# - clang-cl in cl's dialect, the way the crate builds on Windows with MSVC:
#   the whole compiler tier built with it (for this machine's target, so
#   clang's own flags go through /clang:), and every unit of the core built
#   for x86_64-pc-windows-msvc with no header from outside the project;
# - g++ 11 and clang 13 (the oldest tested), clang with libc++, C++17 asked
#   for outright, each with the macros used for real and the macro library
#   checked to need no C++ runtime;
# - a CXX for Windows (MinGW-w64) given to the host's build;
# - a -gnu cross build for Windows of a crate using the macros, with
#   Debian's rustc 1.63 (scripts/toolchains.sh) and its Windows standard
#   library, run under Wine.
#
#   scripts/test_compilers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

scripts/setup.sh clang-tools-14 lld-14 llvm-14 g++-11 clang-13 libc++-dev libc++abi-dev \
    g++-mingw-w64-x86-64 wine64 libstd-rust-dev-windows

step "clang-cl in cl's dialect: the compiler tier and doc tests ($(rustc -V))"
# The crate's own build takes the compiler named for its target, so clang-cl
# builds the macros while the tests that compile C++ themselves (the ABI
# check, in GNU's dialect) keep this machine's c++; the build script's tests
# then run with clang-cl as CXX, each case in its dialect.
host=$(rustc -vV | sed -n 's/^host: //p')
env "CXX_${host//-/_}=clang-cl-14" cargo test --quiet --target-dir target/clang-cl
CXX=clang-cl-14 cargo test --quiet --target-dir target/clang-cl --test build_setup

step "clang-cl for x86_64-pc-windows-msvc, g++ 11, clang 13, libc++, C++17, a CXX for Windows"
CORVANE_CLANG_CL=clang-cl-14 CORVANE_GXX_11=g++-11 CORVANE_CLANGXX_13=clang++-13 \
    CORVANE_MINGW_CXX=x86_64-w64-mingw32-g++ \
    cargo test --quiet --test build_setup -- --ignored

step "a -gnu cross build for Windows under Debian's rustc 1.63, run under Wine"
(
    eval "$(scripts/toolchains.sh env 1.63)"
    work=$PWD/target/windows-gnu
    # Debian installs the Windows standard library beside a system rustc;
    # the unpacked 1.63 finds it through a sysroot of its own, which the
    # target's crates are built with (a procedural macro is built for the
    # host, without these flags).
    sysroot=$work/sysroot
    mkdir -p "$sysroot/lib/rustlib"
    ln -sfn /usr/lib/rustlib/x86_64-pc-windows-gnu "$sysroot/lib/rustlib/x86_64-pc-windows-gnu"
    # The crate is the example report, using corvane as any user does.
    mkdir -p "$work/app"
    cat >"$work/app/Cargo.toml" <<TOML
[package]
name = "report"
version = "0.0.0"
edition = "2021"
publish = false

[workspace]

[[bin]]
name = "report"
path = "$PWD/examples/report.rs"

[dependencies]
corvane = { path = "$PWD" }
TOML
    rm -f "$work/app/Cargo.lock"
    CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER=x86_64-w64-mingw32-gcc \
        RUSTFLAGS="--sysroot $sysroot" \
        "$CARGO" build --quiet --offline --target x86_64-pc-windows-gnu \
        --manifest-path "$work/app/Cargo.toml" --target-dir "$work/target"
    export WINEPREFIX=$work/wine WINEDEBUG=-all
    /usr/lib/wine/wine64 "$work/target/x86_64-pc-windows-gnu/debug/report.exe" >"$work/report.txt"
    # The program prints what the selectors decided for the rustc that
    # built it: 1.63, stable.
    grep -Eq '^stable\(1\.63\) +true$' "$work/report.txt" || {
        cat "$work/report.txt"
        echo "the Windows build does not report rustc 1.63 as stable" >&2
        exit 1
    }
    echo "report.exe under Wine: $(grep -c . "$work/report.txt") lines, stable(1.63) true"
)
