#!/usr/bin/env bash
# Runs the same fixtures through the real compiler and through `corvane`, and
# compares what they say:
#
# - diagnostics: every compile-fail fixture of tests/ui/ and the command
#   line's own check fixtures, compiled by rustc with the corvane macros and
#   checked by `corvane check`; message, place, source line and carets must
#   be the same (rustc's error codes and closing summary aside);
# - eval: each selector of fixtures/compare/selectors.txt expanded by
#   `corvane::cfg!` in a program the compiler builds, and evaluated by
#   `corvane eval --rustc -` from that compiler's `rustc -vV`;
# - expand: fixtures/compare/behaviour.rs built and run with the macros, and
#   built and run without them from `corvane expand`'s output; and for a few
#   more files, the compiler's own expansion (`-Zunpretty=expanded`) of the
#   file with the macros and of `corvane expand`'s output, which must print
#   the same but for the spacing rustc gives tokens from a macro.
#
#   cli/tests/compare_rustc.sh [current|1.63|1.96|rustup:NAME]...   (default: current)
#
# `current` is the rustc on PATH; 1.63 and 1.96 are Debian's, from
# scripts/toolchains.sh; rustup:NAME is an installed rustup toolchain, such
# as rustup:nightly. CORVANE names the command to test (default: built
# here with cargo from cli/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=toolchain_runs.sh
. "$root/cli/tests/toolchain_runs.sh"
fixtures=$root/cli/tests/fixtures
# In the checkout's own target folder: checkouts side by side must not
# share a build.
work=$root/target/compare-rustc
mkdir -p "$work"

if [ -z "${CORVANE:-}" ]; then
    cargo build --quiet --release --manifest-path "$root/cli/Cargo.toml" --target-dir "$work/cli-target"
    CORVANE=$work/cli-target/release/corvane
fi
export CARGO_PKG_NAME=corvane-tests # the example date in messages: 2025-02-25

failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# Diagnostic blocks, one per paragraph, sorted; without rustc's summary, its
# error codes, its offer of a macro backtrace (which has nothing to show for
# a use found in source text), warnings that are not about the macros, and
# the command's own help (where `#[corvane::nested]` would go). The command
# words each message as the compiler it is given does.
blocks() {
    awk -v RS= -v ORS='\n\n' '
        /^error: aborting due to/ || /^For more information/ || /^Some errors have detailed/ || /^corvane check:/ { next }
        /^warning: / || /^help: / { next }
        {
            sub(/^error\[E[0-9]+\]:/, "error:")
            gsub(/ \(in Nightly builds, run with -Z macro-backtrace for more info\)/, "")
            print
        }
    ' | awk -v RS= -v ORS='\0' '{ print }' | sort -z | tr '\0' '\n'
}

# Runs in a subshell of its own: counts its own failures and fails with them.
compare_toolchain() {
    failures=0
    local name=$1
    local dir=$work/$name
    rm -rf "$dir"
    mkdir -p "$dir"
    local dylib
    dylib=$(build_corvane "$dir")
    local rustc=${RUSTC:-rustc}
    echo "== $name: $("$rustc" -V)"
    compile() { # source, crate type, output; in the source's folder
        (cd "$(dirname "$1")" && "$rustc" --edition=2021 --color=never --crate-type="$2" \
            --extern corvane="$dylib" -o "$3" "$(basename "$1")")
    }

    # Diagnostics, each file in its edition: the command reads the 2018
    # crate's from its Cargo.toml.
    local source entry edition
    local sources=()
    for source in "$root"/tests/ui/*.rs "$fixtures"/check/malformed.rs "$fixtures"/check/well_formed.rs \
        "$fixtures"/check/imports.rs "$fixtures"/check/misplaced.rs "$fixtures"/check/inner_attributes.rs \
        "$fixtures"/check/nested.rs; do
        sources+=("2021 $source")
    done
    sources+=("2018 $fixtures/edition2018/src/lib.rs")
    # The command cuts long lines as rustc does now: to the window rustc
    # shows since 1.87 (rust-lang/rust#137757; 1.63's is wider, with its
    # dots elsewhere), and a range wider than twice the window to its ends
    # as 1.96 does (1.95 keeps fewer columns before the dots).
    local minor
    minor=$("$rustc" -V | sed -E 's/^rustc 1\.([0-9]+)\..*/\1/')
    if [ "$minor" -ge 87 ]; then
        sources+=("2021 $fixtures/check/long_lines.rs")
    else
        echo "   diagnostics of long_lines.rs: not compared (rustc before 1.87 cuts long lines otherwise)"
    fi
    if [ "$minor" -ge 96 ]; then
        sources+=("2021 $fixtures/check/wide_range.rs")
    else
        echo "   diagnostics of wide_range.rs: not compared (rustc before 1.96 cuts a wide range otherwise)"
    fi
    for entry in "${sources[@]}"; do
        edition=${entry%% *}
        source=${entry#* }
        local base
        base=$(basename "$source" .rs)
        (cd "$(dirname "$source")" &&
            "$rustc" --edition="$edition" --color=never --crate-type=lib --emit=metadata --extern corvane="$dylib" \
                --out-dir "$dir" "$base.rs" 2>"$dir/$base.rustc" || true)
        (cd "$(dirname "$source")" && "$rustc" -vV | "$CORVANE" check --rustc - "$base.rs" 2>"$dir/$base.corvane" || true)
        if diff <(blocks <"$dir/$base.rustc") <(blocks <"$dir/$base.corvane") >"$dir/$base.diff"; then
            echo "   diagnostics of $base.rs: the same ($(grep -v '^error: aborting' "$dir/$base.rustc" | grep -c '^error' || true) errors)"
        else
            fail "$name: diagnostics of $base.rs differ (< rustc, > corvane check):"
            cat "$dir/$base.diff" >&2
        fi
    done

    # A `const` that rustc refuses where `attr` puts it: the message and the
    # place of each error, as the compiler gives them (not its labels, which
    # rustc hangs on spans of the item too). 1.63 adds a follow-on error of
    # its own to a `const async fn`, a cycle in its type, which is left out.
    headings() { # each error's message and the place under it
        awk '
            shown && /^ *--> / { sub(/^ *-->/, "-->"); print }
            { shown = 0 }
            /^error/ && !/^error: aborting/ && !/^error\[E0391\]/ { sub(/^error\[E[0-9]+\]:/, "error:"); print; shown = 1 }
        '
    }
    (cd "$fixtures/check" &&
        "$rustc" --edition=2021 --color=never --crate-type=lib --emit=metadata --extern corvane="$dylib" \
            --out-dir "$dir" const_targets.rs 2>"$dir/const_targets.rustc" || true)
    (cd "$fixtures/check" && "$rustc" -vV | "$CORVANE" check --rustc - const_targets.rs 2>"$dir/const_targets.corvane" ||
        true)
    if diff <(headings <"$dir/const_targets.rustc") <(headings <"$dir/const_targets.corvane") \
        >"$dir/const_targets.diff"; then
        echo "   errors of const_targets.rs: the same ($(headings <"$dir/const_targets.rustc" | grep -c '^error'))"
    else
        fail "$name: errors of const_targets.rs differ (< rustc, > corvane check):"
        cat "$dir/const_targets.diff" >&2
    fi

    # eval against cfg!.
    local selectors=()
    mapfile -t selectors <"$fixtures/compare/selectors.txt"
    {
        echo "fn main() {"
        for s in "${selectors[@]}"; do echo "    println!(\"{}\", corvane::cfg!($s));"; done
        echo "}"
    } >"$dir/cfg.rs"
    compile "$dir/cfg.rs" bin "$dir/cfg"
    "$dir/cfg" >"$dir/cfg.rustc"
    "$rustc" -vV | "$CORVANE" eval "${selectors[@]}" --rustc - >"$dir/cfg.corvane" || true
    if diff "$dir/cfg.rustc" "$dir/cfg.corvane" >"$dir/cfg.diff"; then
        echo "   eval of ${#selectors[@]} selectors: the same as cfg!"
    else
        fail "$name: eval differs from cfg! (< rustc, > corvane eval):"
        paste <(printf '%s\n' "${selectors[@]}") "$dir/cfg.rustc" "$dir/cfg.corvane" >&2
    fi

    # expand against the expansion.
    cp "$fixtures/compare/behaviour.rs" "$dir/behaviour.rs"
    compile "$dir/behaviour.rs" bin "$dir/behaviour"
    "$dir/behaviour" >"$dir/behaviour.rustc"
    "$rustc" -vV | "$CORVANE" expand "$dir/behaviour.rs" --rustc - >"$dir/expanded.rs" 2>"$dir/expanded.err"
    if grep -n corvane "$dir/expanded.rs" | grep -v '^[0-9]*: *//' >&2; then
        fail "$name: corvane expand left uses of corvane in $dir/expanded.rs"
    fi
    (cd "$dir" && "$rustc" --edition=2021 --color=never -o expanded expanded.rs)
    "$dir/expanded" >"$dir/behaviour.corvane"
    if diff "$dir/behaviour.rustc" "$dir/behaviour.corvane" >"$dir/behaviour.diff"; then
        echo "   expand of behaviour.rs: runs as the compiler's expansion does ($(tr '\n' ' ' <"$dir/behaviour.rustc"))"
    else
        fail "$name: the expanded program behaves otherwise (< with the macros, > expanded):"
        cat "$dir/behaviour.diff" >&2
    fi

    # The compiler's expansion of both.
    # Without its call of a macro_rules! macro: `corvane expand` leaves uses
    # in macro definitions as they are, and the compiler expands them where
    # the macro is called.
    sed '/^gate@N@!/d; s/@N@/1/g' "$root/bench/cli/template.rs" >"$dir/template.rs"
    # The same file with CRLF line breaks: rustc refuses a bare CR in a doc
    # comment, and the expansion must keep every line's CRLF.
    sed 's/$/\r/' "$fixtures/compare/docs.rs" >"$dir/docs_crlf.rs"
    for source in "$dir/behaviour.rs" "$fixtures/compare/library.rs" "$fixtures/expand/items.rs" \
        "$fixtures/check/well_formed.rs" "$dir/template.rs" "$fixtures/compare/docs.rs" "$dir/docs_crlf.rs" \
        "$fixtures/compare/layout.rs" "$fixtures/compare/nested.rs"; do
        local base
        base=$(basename "$source" .rs)
        # A doc comment the compiler had from a macro is printed as the
        # attribute it stands for.
        unpretty() { # source, with or without the macros
            RUSTC_BOOTSTRAP=1 "$rustc" -Zunpretty=expanded --edition=2021 --crate-type=lib --crate-name "$base" \
                "${@:2}" "$1" 2>/dev/null |
                sed -E 's/ :: /::/g; s/[[:space:]]+$//; s|^([[:space:]]*)///(.*)$|\1#[doc = "\2"]|' | grep -v '^$'
        }
        "$rustc" -vV | "$CORVANE" expand "$source" --rustc - >"$dir/$base.expanded.rs" 2>"$dir/$base.expand.err"
        if diff <(unpretty "$source" --extern corvane="$dylib") <(unpretty "$dir/$base.expanded.rs") \
            >"$dir/$base.unpretty.diff"; then
            echo "   expand of $base.rs: the compiler's expansion is the same"
        else
            fail "$name: the compiler expands $base.rs otherwise (< rustc's expansion, > of corvane expand's output):"
            cat "$dir/$base.unpretty.diff" >&2
        fi
    done
    if grep -qv $'\r$' "$dir/docs_crlf.expanded.rs"; then
        fail "$name: corvane expand wrote lines without their CRLF in $dir/docs_crlf.expanded.rs"
    fi
    # Byte for byte but for the uses: the lines expand takes out hold a use,
    # the lines it adds begin with what the macros put first.
    if diff "$fixtures/compare/layout.rs" "$dir/layout.expanded.rs" | grep '^[<>]' |
        grep -v -e '^< .*#\[corvane::' -e '^> *#\[allow(clippy::incompatible_msrv)\]' >"$dir/layout.lines"; then
        fail "$name: corvane expand changed lines that hold no use in layout.rs (< the file, > expanded):"
        cat "$dir/layout.lines" >&2
    else
        echo "   expand of layout.rs: every line without a use as the file has it"
    fi

    # expand fails where the compiler does: a derive above a gate that
    # removes its item leaves impls of nothing, and one above `nested` impls
    # that name a field a gate inside removes.
    for source in "$fixtures/compare/derived.rs" "$fixtures/compare/derived_nested.rs" "$fixtures/compare/layout.rs"; do
        local base built expanded
        base=$(basename "$source" .rs)
        built=yes expanded=yes
        compile "$source" lib "$dir/lib$base.rlib" 2>"$dir/$base.build.err" || built=no
        "$rustc" -vV | "$CORVANE" expand "$source" --rustc - >/dev/null 2>"$dir/$base.expand.err" || expanded=no
        if [ "$built" = "$expanded" ]; then
            echo "   expand of $base.rs: succeeds as the compiler's build does ($built)"
        else
            fail "$name: the compiler's build of $base.rs succeeds: $built, corvane expand succeeds: $expanded"
            cat "$dir/$base.build.err" "$dir/$base.expand.err" >&2
        fi
    done
    [ "$failures" -eq 0 ]
}

failures=0
each_toolchain compare_toolchain "$@" || failures=$?
if [ "$failures" -gt 0 ]; then
    echo "compare_rustc.sh: $failures toolchain(s) with differences" >&2
    exit 1
fi
echo "compare_rustc.sh: corvane and rustc agree"
