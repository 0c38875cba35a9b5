#!/usr/bin/env bash
# The crate under the flags that distributions and CI export, each as a user
# gets them: the macro library must load on its own (no C++, profiling or
# sanitizer runtime among its needs) and work under rustc, and the flags it
# cannot be built with stop the build with one line naming their variable.
# Then the command installed with the compilers users have.
#
# - Debian's `dpkg-buildflags` with hardening=+all, Fedora's and Arch's
#   default flags (written out below), coverage (gcov's and LLVM's, also
#   with rustc's -C instrument-coverage), -fexceptions and strict warnings:
#   each build's macro library checked with `readelf -d`, `nm -D
#   --undefined-only` and a dlopen(RTLD_NOW) from a C program, then used by
#   a crate compiled with rustc and run;
# - -m32 and -std=c++14: one line, naming CXXFLAGS and the flag;
# - `cargo install` of the command with clang++-13, `g++ -fno-pie` and
#   clang++ with libc++.
#
#   scripts/test_flags.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh dpkg-dev clang-13 libc++-dev libc++abi-dev

step() { printf '\n=== %s\n' "$*"; }
fail() {
    echo "test_flags: $*" >&2
    exit 1
}

work=$PWD/target/flags
mkdir -p "$work"
# What the code built with -C instrument-coverage writes when it runs (the
# build script, the macro in rustc) goes here, not into the checkout.
export LLVM_PROFILE_FILE=$work/profile/%p.profraw
triple=$(rustc -vV | sed -n 's/^host: //p')

# A plain dlopen, as any program that loads the library would do it: unlike
# rustc, which exports the C++ runtime of its own LLVM, it has nothing the
# library's own needs do not bring.
cat >"$work/dlopen_now.c" <<'C'
#include <dlfcn.h>
#include <stdio.h>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (!dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    return 0;
}
C
cc -o "$work/dlopen_now" "$work/dlopen_now.c" -ldl

cat >"$work/uses.rs" <<'RS'
#[corvane::since(1.0)]
pub fn kept() -> u32 { 1 }
#[corvane::before(1.0)]
pub fn kept() -> u32 { unreachable!() }
fn main() {
    assert_eq!(kept(), 1);
    assert!(corvane::cfg!(since(1.0)));
    assert!(!corvane::cfg!(before(1.0)));
}
RS

# The C++ runtime's libraries, gcov's and the sanitizers' and LLVM's runtimes.
runtime_libraries='lib(std|sup)c\+\+|libc\+\+|libgcov|libclang_rt'

# The variables of cargo's and cc's that the cases set, dropped from this
# environment first so that only the case counts.
clean_env=(-u CXX -u CXXFLAGS -u "CXX_$triple" -u "CXXFLAGS_$triple" -u HOST_CXX -u HOST_CXXFLAGS
    -u "CXXFLAGS_${triple//-/_}" -u "CXX_${triple//-/_}" -u RUSTFLAGS -u CARGO_ENCODED_RUSTFLAGS
    -u RUSTC_WRAPPER -u CXXSTDLIB -u CARGO_TARGET_DIR)

# works NAME CXX CXXFLAGS LDFLAGS [RUSTFLAGS]: builds the crate so, then
# checks the macro library and uses it.
works() {
    local name=$1 cxx=$2 cxxflags=$3 ldflags=$4 rustflags=${5:-}
    local dir=$work/$name
    local link_args=()
    for word in $ldflags; do link_args+=("-Clink-arg=$word"); done
    step "$name: CXX=$cxx CXXFLAGS=$cxxflags LDFLAGS=$ldflags ${rustflags:+RUSTFLAGS=$rustflags}"
    env "${clean_env[@]}" CXX="$cxx" CXXFLAGS="$cxxflags" \
        RUSTFLAGS="${link_args[*]} $rustflags" \
        cargo build --quiet --lib --offline -j4 --target-dir "$dir" ||
        fail "$name: the build failed"
    local lib=$dir/debug/libcorvane.so
    if readelf -d "$lib" | grep '(NEEDED)' | grep -E "$runtime_libraries"; then
        fail "$name: the macro library needs a runtime (readelf -d above)"
    fi
    # A symbol that a library the macro needs defines has that library's
    # version (`__cxa_finalize@GLIBC_2.2.5`); one without is defined by
    # nothing it links (`__gxx_personality_v0`, `__gcov_init`), and only the
    # weak ones may stay so.
    if nm -D --undefined-only "$lib" | awk '$1 == "U" && $2 !~ /@/ { print; bad = 1 } END { exit !bad }'; then
        fail "$name: the macro library calls what no library it needs defines (nm -D above)"
    fi
    "$work/dlopen_now" "$lib" || fail "$name: dlopen(RTLD_NOW) of the macro library failed"
    rustc --edition 2021 --crate-type bin --extern corvane="$lib" -o "$dir/uses" "$work/uses.rs" ||
        fail "$name: rustc cannot use the macros"
    "$dir/uses" || fail "$name: the crate using the macros fails"
    echo "$name: loads with RTLD_NOW, needs $(readelf -d "$lib" | grep -c '(NEEDED)') libraries, works under rustc"
}

# stops NAME CXXFLAGS TEXT...: the build fails with exactly one error line
# of corvane's, which holds every TEXT.
stops() {
    local name=$1 cxxflags=$2
    shift 2
    step "$name: CXXFLAGS=$cxxflags stops the build with one line"
    local log=$work/$name.log
    if env "${clean_env[@]}" CXXFLAGS="$cxxflags" \
        cargo build --quiet --lib --offline -j4 --target-dir "$work/$name" 2>"$log"; then
        fail "$name: the build succeeded"
    fi
    local lines
    lines=$(grep -c 'error: ' "$log" || true)
    local ours
    ours=$(grep 'error: corvane: ' "$log" || true)
    # cargo's own line about the build script, and corvane's.
    if [ "$lines" != 2 ] || [ -z "$ours" ] || [ "$(wc -l <<<"$ours")" != 1 ]; then
        cat "$log"
        fail "$name: not one line of corvane's among cargo's"
    fi
    for text in "$@"; do
        grep -qF -- "$text" <<<"$ours" || {
            cat "$log"
            fail "$name: the line does not say \`$text\`"
        }
    done
    echo "$ours"
}

debian_cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
debian_cxxflags+=" $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)"
debian_ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
works debian g++ "$debian_cxxflags" "$debian_ldflags"

# Fedora's %optflags and %build_ldflags (redhat-rpm-config) on x86_64, less
# the -specs files that only Fedora ships.
fedora_cxxflags="-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall
 -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS
 -fstack-protector-strong -m64 -march=x86-64 -mtune=generic -fasynchronous-unwind-tables
 -fstack-clash-protection -fcf-protection -mtls-dialect=gnu2 -fno-omit-frame-pointer
 -mno-omit-leaf-frame-pointer"
fedora_ldflags="-Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now -flto=auto
 -Wl,--build-id=sha1"
works fedora g++ "$fedora_cxxflags" "$fedora_ldflags"

# Arch's makepkg.conf: CXXFLAGS is CFLAGS and the assertions of libstdc++.
arch_cxxflags="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3
 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer
 -mno-omit-leaf-frame-pointer -Wp,-D_GLIBCXX_ASSERTIONS"
arch_ldflags="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now
 -Wl,-z,pack-relative-relocs"
works arch g++ "$arch_cxxflags" "$arch_ldflags"

works gcov g++ "--coverage" ""
works gcov-clang clang++ "--coverage -fprofile-arcs -ftest-coverage" ""
works llvm-coverage clang++ "-fprofile-instr-generate -fcoverage-mapping" ""
works llvm-coverage-rustc clang++ "-fprofile-instr-generate -fcoverage-mapping" "" "-Cinstrument-coverage"
works exceptions g++ "-fexceptions" ""
works exceptions-clang clang++ "-fexceptions -frtti" ""
works warnings g++ "-Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion" ""
works warnings-clang clang++ "-Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion" ""

stops m32 "-m32" "with the flags of CXXFLAGS" "ELF 32-bit objects for x86" "set HOST_CXXFLAGS"
stops std14 "-O2 -std=c++14" '`-std=c++14` (from CXXFLAGS)' "-std=c++17"

# install NAME CXX CXXFLAGS: `cargo install` of the command from this
# checkout, then a run of it.
install() {
    local name=$1 cxx=$2 cxxflags=$3
    step "the command installed with CXX=$cxx CXXFLAGS=$cxxflags"
    local root=$work/install-$name
    rm -rf "$root"
    env "${clean_env[@]}" CXX="$cxx" CXXFLAGS="$cxxflags" \
        cargo install --quiet --offline --debug --path cli --root "$root" \
        --target-dir "$work/cli-$name" || fail "$name: cargo install failed"
    local answer
    answer=$("$root/bin/corvane" eval 'since(1.63)' --rustc 1.70) || fail "$name: the command fails"
    [ "$answer" = true ] || fail "$name: the command answers $answer"
    echo "$name: corvane eval 'since(1.63)' --rustc 1.70 says $answer"
}

install clang13 clang++-13 ""
install no-pie "g++ -fno-pie" ""
install libcxx clang++ "-stdlib=libc++"

step "every flag set gave working macros, and the command installed with every compiler"
