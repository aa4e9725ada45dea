#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: the native toolchain and GoogleTest,
# the MinGW-w64 cross compilers, Wine, Xvfb, ImageMagick and Python 3 (the scenario runner).
# Does nothing when all of it is there; otherwise needs root and runs apt-get update once.
set -euo pipefail

packages=(
    cmake make g++ git
    googletest libgtest-dev
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64 g++-mingw-w64-i686
    wine wine64
    xvfb x11-utils imagemagick
    python3
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -q && apt-get install -y -q "${missing[@]}"; } </dev/null >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "setup: apt-get failed" >&2
    exit 1
fi
echo "setup: done"
