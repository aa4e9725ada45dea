#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12: the native toolchain and GoogleTest,
# the MinGW-w64 cross compilers, Wine (with its 32-bit half, wine32:i386, only where this
# machine can run 32-bit programs: elsewhere wine32 makes every wine call fail, so it is
# removed there and the i686 build is compiled but not run; scripts/arch32.sh probes), Xvfb,
# ImageMagick, Python 3 (the scenario runner), CLI11, libdivsufsort and zstd for the
# publisher's tool and the engine, libsodium (the media's hash lists and signatures), minisign
# (the tests sign with the peer), osslsigncode, bsdiff for the benchmark, and the Debian sources
# of libdivsufsort, libsodium and zstd for the MinGW builds (Debian has no MinGW build of them;
# CMake builds them inside the build folder). Does nothing when all of it is there; otherwise
# needs root, enables the i386 architecture when it is not yet, and runs apt-get update.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/arch32.sh
source "$ROOT/scripts/arch32.sh"

packages=(
    cmake make g++ git
    googletest libgtest-dev
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64 g++-mingw-w64-i686
    wine wine64
    xvfb x11-utils imagemagick
    python3
    libcli11-dev libdivsufsort-dev
    libsodium-dev minisign
    osslsigncode openssl
    libzstd-dev bsdiff
)
# The sources of the libraries that the MinGW builds compile themselves (cmake/third_party.cmake
# reads them from here): Debian has no MinGW build of them.
third_party=$ROOT/build/third_party
sources=(libdivsufsort libsodium libzstd)
have_source() { compgen -G "$third_party/$1_*.orig.tar.*" >/dev/null; }
missing_sources=()
for source in "${sources[@]}"; do
    have_source "$source" || missing_sources+=("$source")
done

# One set-up at a time on this machine: apt holds its own locks and fails rather than waits.
exec 9>/tmp/mendlet-setup.lock
flock 9

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'; }

# The probe needs the 32-bit loader; libc6:i386 (or the multilib libc6-i386) brings it.
probe_32bit=1
[[ ${MENDLET_NO_32BIT:-0} == 1 || -e $ARCH32_LOADER ]] && probe_32bit=0
runs_32bit=0
if [[ $probe_32bit == 0 ]] && can_run_32bit; then
    runs_32bit=1
    packages+=(wine32:i386)
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
stale_wine32=0
[[ $probe_32bit == 0 && $runs_32bit == 0 ]] && installed wine32:i386 && stale_wine32=1
[[ ${#missing[@]} -eq 0 && ${#missing_sources[@]} -eq 0 && $probe_32bit == 0 && $stale_wine32 == 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
    echo "setup: installing needs root; missing: ${missing[*]} ${missing_sources[*]/%/ (source)}" >&2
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

# apt's lists are read again once, and again after a change to apt's sources or architectures.
updated=0
apt_update_once() {
    [[ $updated == 1 ]] && return 0
    apt-get update -q </dev/null >"$log" 2>&1 || fail "apt-get update failed"
    updated=1
}
add_i386() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        updated=0
    fi
    apt_update_once
}
if [[ $probe_32bit == 1 ]]; then
    echo "setup: finding out whether this machine runs 32-bit programs (libc6:i386)"
    add_i386
    apt-get install -y -q libc6:i386 </dev/null >"$log" 2>&1 || fail "apt-get install libc6:i386 failed"
    if can_run_32bit; then
        runs_32bit=1
        installed wine32:i386 || missing+=(wine32:i386)
    fi
fi
if [[ $runs_32bit == 0 ]]; then
    echo "setup: $(arch32_reason): Wine without wine32, the i686 build is compiled but not run"
    # With wine32 present, Debian's wine starts the 32-bit loader even for 64-bit programs.
    if installed wine32:i386; then
        echo "setup: removing wine32:i386"
        apt-get remove -y -q wine32:i386 </dev/null >"$log" 2>&1 || fail "apt-get remove wine32:i386 failed"
    fi
fi
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "setup: installing ${missing[*]}"
    # wine32 is an i386 package.
    [[ " ${missing[*]} " == *":i386 "* ]] && add_i386
    apt_update_once
    apt-get install -y -q "${missing[@]}" </dev/null >"$log" 2>&1 || fail "apt-get failed"
fi
if [[ ${#missing_sources[@]} -gt 0 ]]; then
    echo "setup: fetching the sources of ${missing_sources[*]} for the MinGW builds"
    enable_deb_src && updated=0
    apt_update_once
    mkdir -p "$third_party"
    for source in "${missing_sources[@]}"; do
        # The newest version may be a security update whose source the mirror lacks; the
        # release's own version builds as well.
        (cd "$third_party" && { apt-get source -q --download-only "$source" ||
            apt-get source -q --download-only "$source/bookworm"; }) </dev/null >"$log" 2>&1 ||
            fail "apt-get source $source failed"
        have_source "$source" || fail "no ${source}_*.orig.tar.* in $third_party"
    done
fi
echo "setup: done"
