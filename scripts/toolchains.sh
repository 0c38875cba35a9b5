#!/usr/bin/env bash
# Extra real Rust compilers from Debian's archive, for building the crate under
# the oldest and the newest rustc it supports.
#
# Debian's rustc 1.63 and rustc-web 1.96 conflict with each other (and with any
# other rustc on the machine), so they are never installed: their packages are
# fetched with `apt-get download` and unpacked with `dpkg -x` into a private
# cache, and small wrapper scripts make them callable from there.
#
#   scripts/toolchains.sh setup [1.63|1.96|all]   prepare (default: all); prints
#                                                 one "NAME RUSTC=… RUSTDOC=… CARGO=…" line each
#   scripts/toolchains.sh env 1.63|1.96           prepare, then print `export` lines to eval
#
# Cache: ${CORVANE_TOOLCHAINS:-$HOME/.cache/corvane/toolchains}/rust-<NAME>.
# A folder with a stamp whose compiler still runs is reused as it is; delete it
# to fetch again (for instance after Debian published a newer build).
set -euo pipefail

say() { printf 'toolchains.sh: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

usage() {
  cat >&2 <<'EOF'
usage: scripts/toolchains.sh setup [1.63|1.96|all]
       scripts/toolchains.sh env 1.63|1.96
EOF
  exit 2
}

# The packages unpacked into the cache, as PACKAGE:VERSION-PREFIX. The prefix
# keeps a later upload of another Rust release from slipping in under the
# same package name; an empty prefix takes the newest version.
cached_packages() {
  case $1 in
    1.63) echo "rustc:1.63. libstd-rust-1.63:1.63. libstd-rust-dev:1.63. cargo:0.66." ;;
    1.96) echo "rustc-web:1.96. libstd-rust-web-1.96:1.96. libstd-rust-web-dev:1.96. cargo-web:1.96. libllvm22:" ;;
  esac
}

# Libraries and tools the unpacked binaries use from the system. None of them
# conflicts with anything, so they are installed the ordinary way when missing
# (cargo links libgit2 1.5; rustc 1.63 links LLVM 14; both link through cc).
system_packages() {
  case $1 in
    1.63) echo "libgit2-1.5 libllvm14 libcurl3-gnutls libssh2-1 gcc libc6-dev" ;;
    1.96) echo "libgit2-1.5 libcurl4 libssh2-1 libsqlite3-0 gcc libc6-dev" ;;
  esac
}

known_toolchain() { [[ $1 == 1.63 || $1 == 1.96 ]]; }

# apt-get update is slow and needs the network, so it runs at most once per
# invocation, and only when a package cannot be found without it.
apt_updated=0
apt_update_once() {
  ((apt_updated == 0)) || return 1
  apt_updated=1
  ((EUID == 0)) || { say "cannot run apt-get update without root"; return 1; }
  say "running apt-get update"
  apt-get update -q >&2 || { say "apt-get update failed"; return 1; }
}

is_installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

ensure_system_packages() {
  local missing=() pkg
  for pkg in $(system_packages "$1"); do
    is_installed "$pkg" || missing+=("$pkg")
  done
  ((${#missing[@]} > 0)) || return 0
  ((EUID == 0)) ||
    die "rust $1 needs ${missing[*]} installed system-wide; as root: apt-get install ${missing[*]}"
  say "installing ${missing[*]} system-wide (needed by rust $1)"
  local install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
  DEBIAN_FRONTEND=noninteractive "${install[@]}" >&2 ||
    { apt_update_once && DEBIAN_FRONTEND=noninteractive "${install[@]}" >&2; } ||
    die "could not install ${missing[*]} with apt-get (needed by rust $1)"
}

# Newest version of package $1 in the package lists that starts with $2.
available_version() {
  apt-cache madison "$1" 2>/dev/null |
    awk -F'|' -v want="$2" '$3 ~ /Packages/ {
      gsub(/ /, "", $2)
      if (index($2, want) == 1) { print $2; exit }
    }'
}

# Fills the array named $2 with PACKAGE=VERSION for each cached package of
# toolchain $1, or names the packages that cannot be had and fails.
resolve_packages() {
  local -n resolved=$2
  local entry pkg prefix version attempt missing
  for attempt in 1 2; do
    resolved=() missing=()
    for entry in $(cached_packages "$1"); do
      pkg=${entry%%:*} prefix=${entry#*:}
      version=$(available_version "$pkg" "$prefix")
      if [[ -n $version ]]; then
        resolved+=("$pkg=$version")
      else
        missing+=("$pkg${prefix:+ (version ${prefix}*)}")
      fi
    done
    ((${#missing[@]} > 0)) || return 0
    if ((attempt == 2)) || ! apt_update_once; then break; fi
  done
  local listed
  listed=$(printf ', %s' "${missing[@]}")
  die "rust $1: the apt sources have no package ${listed:2}"
}

# Quotes $1 for both sh and bash.
shell_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# Wrappers put the unpacked shared libraries (librustc_driver, libstd, libLLVM)
# on the loader's path only for the toolchain's own processes: exported
# globally, they would also reach every other program of the caller.
write_wrappers() {
  local final=$1 staging=$2 libs="" dir tool
  for dir in "$staging"/root/usr/lib/*-linux-gnu*; do
    [[ -d $dir ]] && libs+="${libs:+:}$final/root/usr/lib/${dir##*/}"
  done
  [[ -n $libs ]] || die "no library folder in the unpacked packages under $staging/root/usr/lib"
  mkdir -p "$staging/bin"
  for tool in rustc rustdoc cargo; do
    {
      echo '#!/bin/sh'
      echo "# Written by scripts/toolchains.sh: Debian's $tool, unpacked rather than installed."
      echo "libs=$(shell_quote "$libs")"
      cat <<'EOF'
case ":${LD_LIBRARY_PATH-}:" in
  *":$libs:"*) ;;
  *) LD_LIBRARY_PATH="$libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"; export LD_LIBRARY_PATH ;;
esac
EOF
      if [[ $tool == cargo ]]; then
        # Without these cargo would run whichever rustc comes first on PATH,
        # and so would tests and build scripts that call `rustc` themselves.
        echo "bin=$(shell_quote "$final/bin")"
        cat <<'EOF'
PATH="$bin:$PATH" RUSTC="$bin/rustc" RUSTDOC="$bin/rustdoc"
export PATH RUSTC RUSTDOC
EOF
      fi
      echo "exec $(shell_quote "$final/root/usr/bin/$tool") \"\$@\""
    } >"$staging/bin/$tool"
    chmod +x "$staging/bin/$tool"
  done
}

# Checks that toolchain $1 in folder $2 runs and is the release it claims.
check_runs() {
  local out
  out=$("$2/bin/rustc" -vV 2>&1) || { say "$2/bin/rustc -vV failed: $out"; return 1; }
  grep -q "^release: ${1//./\\.}\." <<<"$out" ||
    { say "$2/bin/rustc is not rustc $1: $out"; return 1; }
  # A copied cache folder would still run the compiler it was copied from.
  out=$("$2/bin/rustc" --print sysroot 2>&1) || { say "$2/bin/rustc --print sysroot failed: $out"; return 1; }
  [[ $out == "$2/root/usr" ]] || { say "$2/bin/rustc has its sysroot in $out"; return 1; }
  out=$("$2/bin/cargo" -V 2>&1) || { say "$2/bin/cargo -V failed: $out"; return 1; }
}

# Compiles a proc-macro and a binary that uses it, and runs that binary: this
# needs the sysroot, the linker and rustc loading a macro library, which a
# version check alone does not show.
check_builds() {
  local rustc=$1/bin/rustc work
  work=$(mktemp -d)
  printf '%s\n' 'extern crate proc_macro;' \
    '#[proc_macro] pub fn answer(_: proc_macro::TokenStream) -> proc_macro::TokenStream { "42".parse().unwrap() }' \
    >"$work/m.rs"
  printf '%s\n' 'fn main() { std::process::exit(if m::answer!() == 42 { 0 } else { 1 }) }' >"$work/main.rs"
  if ! { "$rustc" --edition 2021 --crate-type proc-macro --crate-name m -o "$work/libm.so" "$work/m.rs" &&
    "$rustc" --edition 2021 --extern m="$work/libm.so" -o "$work/main" "$work/main.rs" &&
    "$work/main"; } >&2; then
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work"
}

fetch_and_unpack() {
  local name=$1 final=$2 staging=$3 specs deb
  resolve_packages "$name" specs
  mkdir -p "$staging/debs" "$staging/root"
  say "rust $name: downloading ${specs[*]}"
  local download=(apt-get download -q)
  # As root apt drops to its own user to download, which cannot write here.
  ((EUID == 0)) && download+=(-o APT::Sandbox::User=root)
  if ! (cd "$staging/debs" && "${download[@]}" "${specs[@]}" >&2); then
    local wanted failed=()
    for wanted in "${specs[@]}"; do
      compgen -G "$staging/debs/${wanted%%=*}_*.deb" >/dev/null || failed+=("$wanted")
    done
    die "rust $name: apt-get download failed for ${failed[*]:-${specs[*]}}"
  fi
  for deb in "$staging"/debs/*.deb; do
    dpkg -x "$deb" "$staging/root" || die "rust $name: dpkg -x failed on ${deb##*/}"
  done
  rm -rf "$staging/debs" "$staging"/root/usr/share/{doc,man,lintian}
  write_wrappers "$final" "$staging"
  printf '%s\n' "${specs[@]}" >"$staging/.packages"
}

setup_one() {
  local name=$1 root=$2
  local final=$root/rust-$name start=$SECONDS
  ensure_system_packages "$name"
  if [[ -f $final/.stamp ]]; then
    local why
    if why=$(check_runs "$name" "$final" 2>&1); then
      say "rust $name: using the cache in $final"
      return
    fi
    say "rust $name: fetching again, the cache does not work: ${why#toolchains.sh: }"
  fi
  local staging
  staging=$(mktemp -d "$root/.rust-$name.XXXXXX")
  chmod 755 "$staging"
  # shellcheck disable=SC2064 # the folder is fixed now, on purpose
  trap "rm -rf '$staging'" EXIT
  fetch_and_unpack "$name" "$final" "$staging"
  # The wrappers name the final folder, so the checks run after the move.
  rm -rf "$final"
  mv "$staging" "$final"
  trap - EXIT
  check_runs "$name" "$final" ||
    die "rust $name: unpacked into $final but it does not run (see above)"
  check_builds "$final" ||
    die "rust $name: unpacked into $final but cannot build a proc-macro and a binary (see above)"
  mv "$final/.packages" "$final/.stamp"
  say "rust $name: ready in $final ($((SECONDS - start)) s)"
}

# The toolchain's tools, as NAME=path words quoted for the shell.
tool_words() {
  local bin=$1/rust-$2/bin
  printf 'RUSTC=%s RUSTDOC=%s CARGO=%s' \
    "$(shell_quote "$bin/rustc")" "$(shell_quote "$bin/rustdoc")" "$(shell_quote "$bin/cargo")"
}

main() {
  (($# >= 1)) || usage
  local command=$1 which=${2:-}
  case $command in
    setup) which=${which:-all} ;;
    env) known_toolchain "$which" || usage ;;
    *) usage ;;
  esac
  [[ $which == all ]] || known_toolchain "$which" || usage
  (($# <= 2)) || usage

  local names=("$which")
  [[ $which == all ]] && names=(1.63 1.96)

  local root=${CORVANE_TOOLCHAINS:-${HOME:?HOME is not set}/.cache/corvane/toolchains}
  mkdir -p "$root" || die "cannot create the cache folder $root"
  root=$(cd "$root" && pwd -P)
  # Two runs at once (parallel CI jobs) would unpack into the same folders.
  exec {lock}>"$root/.lock"
  flock "$lock" || die "cannot lock $root/.lock"

  local name
  for name in "${names[@]}"; do
    setup_one "$name" "$root"
  done

  if [[ $command == setup ]]; then
    for name in "${names[@]}"; do
      printf '%s %s\n' "$name" "$(tool_words "$root" "$name")"
    done
  else
    local bin=$root/rust-$which/bin
    # shellcheck disable=SC2016 # $PATH is for the shell that evals this
    printf 'export PATH=%s"${PATH:+:$PATH}"\n' "$(shell_quote "$bin")"
    printf 'export %s\n' "$(tool_words "$root" "$which")"
  fi
}

main "$@"
