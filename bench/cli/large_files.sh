# shellcheck shell=bash
# The two large files of bench/cli/memory_bench.sh and expand_bench.sh, made
# once and kept under TMPDIR: a package with one file of about MB megabytes in
# which USES uses of corvane stand between long functions that hold none, and
# a package of the same functions with no use at all. Sourced; sets
# large_dir to the folder that holds `uses/` and `none/`.
# `needs_corvane_and_time` checks what both benchmarks run, and sets corvane
# to the binary (CORVANE, default target/cmake/release/corvane).
#
#   . bench/cli/large_files.sh; needs_corvane_and_time; large_files MB USES
needs_corvane_and_time() {
    corvane=${CORVANE:-target/cmake/release/corvane}
    if [ ! -x "$corvane" ]; then
        echo "no $corvane: build it (cmake --preset release && cmake --build --preset release) or set CORVANE" >&2
        exit 1
    fi
    if [ ! -x /usr/bin/time ]; then
        echo "no /usr/bin/time: install it (scripts/setup.sh time)" >&2
        exit 1
    fi
}

large_files() {
    local mb=$1 uses=$2
    large_dir=${TMPDIR:-/tmp}/corvane-memory-bench-$mb-$uses
    local stamp
    stamp=$(declare -f large_files | cksum | cut -d' ' -f1)
    [ "$(cat "$large_dir/.stamp" 2>/dev/null)" = "$stamp" ] && return 0
    rm -rf "$large_dir"
    mkdir -p "$large_dir/uses/src" "$large_dir/none/src"
    local p
    for p in uses none; do
        printf '[package]\nname = "bench-%s"\nversion = "0.1.0"\nedition = "2021"\n' "$p" > "$large_dir/$p/Cargo.toml"
    done
    # One block: two uses (a gate and its twin for older compilers) on short
    # functions, then a long function of ordinary code, as many as the size
    # asks for. The file without uses has the same blocks without the two
    # attributes.
    awk -v bytes=$((mb * 1000 * 1000)) -v blocks=$((uses / 2)) -v dir="$large_dir" 'BEGIN {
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
    echo "$stamp" > "$large_dir/.stamp"
}
