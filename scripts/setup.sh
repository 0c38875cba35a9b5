#!/usr/bin/env bash
# Installs what the test tiers need from Debian's packages, when missing, and
# the packages named as arguments (a tier's own needs).
# Idempotent; needs root (or sudo) only when something is missing.
#
#   scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(g++ clang cmake make libgtest-dev libbenchmark-dev libclang-rt-14-dev clang-format "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v cargo >/dev/null; then
    echo "setup: cargo is not on PATH; install Rust (rustup, or Debian's cargo) first" >&2
    exit 1
fi
