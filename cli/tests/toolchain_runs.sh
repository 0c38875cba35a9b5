# Sourced by the scripts that hold the command line against real compilers:
# the corvane crate built under a toolchain, and one run per toolchain named.
# Needs `root` (the checkout) set by the script that sources it.

# Builds the corvane crate under $CARGO (default: cargo) into $1/target, from a
# copy in $1/crate (an older cargo cannot read a newer one's lock file beside
# the sources), and prints the procedural macro's library.
build_corvane() {
    local dir=$1
    mkdir -p "$dir/crate"
    cp -r "$root/Cargo.toml" "$root/build" "$root/src" "$root/core" "$dir/crate/"
    "${CARGO:-cargo}" build --quiet --offline --manifest-path "$dir/crate/Cargo.toml" --target-dir "$dir/target"
    ls "$dir"/target/debug/libcorvane.so "$dir"/target/debug/libcorvane.dylib 2>/dev/null | head -n 1
}

# Runs `$1 NAME` once per toolchain in the rest of the arguments (`current`,
# the default; `rustup:NAME`; or 1.63 or 1.96 from scripts/toolchains.sh), each
# in a subshell with that toolchain's RUSTC and CARGO. Fails with the number of
# toolchains whose run failed.
each_toolchain() {
    local run=$1 t failed=0
    shift
    [ $# -gt 0 ] || set -- current
    for t in "$@"; do
        if [ "$t" = current ]; then
            ("$run" current) || failed=$((failed + 1))
        elif [[ "$t" == rustup:* ]]; then
            (
                RUSTC=$(rustup which --toolchain "${t#rustup:}" rustc) &&
                    CARGO=$(rustup which --toolchain "${t#rustup:}" cargo) &&
                    export RUSTC CARGO && "$run" "${t#rustup:}"
            ) || failed=$((failed + 1))
        else
            (eval "$("$root/scripts/toolchains.sh" env "$t")" && "$run" "rust-$t") || failed=$((failed + 1))
        fi
    done
    return "$failed"
}
