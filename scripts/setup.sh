#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: the native toolchain and GoogleTest,
# the MinGW-w64 cross compilers, Wine with its 32-bit half (wine32:i386, so that the i686
# release build runs too), Xvfb, ImageMagick, Python 3 (the scenario runner), CLI11 and
# libdivsufsort for the publisher's tool, and libdivsufsort's upstream source for the MinGW
# builds (Debian has no MinGW build of it; CMake builds it inside the build folder). Does nothing
# when all of it is there; otherwise needs root, enables the i386 architecture when it is not
# yet, and runs apt-get update.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
    cmake make g++ git
    googletest libgtest-dev
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64 g++-mingw-w64-i686
    wine wine64 wine32:i386
    xvfb x11-utils imagemagick
    python3
    libcli11-dev libdivsufsort-dev
)
# Where the MinGW builds find libdivsufsort's source (cmake/pack.cmake reads it from here).
third_party=$ROOT/build/third_party
have_divsufsort_source() { compgen -G "$third_party/libdivsufsort_*.orig.tar.*" >/dev/null; }

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && have_divsufsort_source && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "setup: installing needs root; missing: ${missing[*]} (and/or libdivsufsort's source)" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
    tail -n 30 "$log" >&2
    echo "setup: $1" >&2
    exit 1
}

# Source packages need deb-src beside deb in apt's sources (deb822 or one-line format).
# Succeeds when it changed something.
enable_deb_src() {
    local changed=1 file
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        if grep -q '^Types: deb$' "$file"; then
            sed -i 's/^Types: deb$/Types: deb deb-src/' "$file"
            changed=0
        fi
    done
    file=/etc/apt/sources.list
    if [[ -f $file ]] && grep -q '^deb ' "$file" && ! grep -q '^deb-src ' "$file"; then
        sed -n 's/^deb /deb-src /p' "$file" >>"$file"
        changed=0
    fi
    return $changed
}

updated=0
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "setup: installing ${missing[*]}"
    # wine32 is an i386 package.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    { apt-get update -q && apt-get install -y -q "${missing[@]}"; } </dev/null >"$log" 2>&1 ||
        fail "apt-get failed"
    updated=1
fi
if ! have_divsufsort_source; then
    echo "setup: fetching libdivsufsort's source for the MinGW builds"
    if enable_deb_src || [[ $updated == 0 ]]; then
        apt-get update -q </dev/null >"$log" 2>&1 || fail "apt-get update failed"
    fi
    mkdir -p "$third_party"
    (cd "$third_party" && apt-get source -q --download-only libdivsufsort) </dev/null >"$log" 2>&1 ||
        fail "apt-get source libdivsufsort failed"
    have_divsufsort_source || fail "no libdivsufsort_*.orig.tar.* in $third_party"
fi
echo "setup: done"
