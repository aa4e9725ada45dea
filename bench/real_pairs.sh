#!/bin/bash
# Fetches the real file pairs of the benchmarks into build/real_pairs (old, new, versions) and
# makes xdelta3's own deltas of them, for engine_bench --real; bench/pack_bench.sh adds the PAD
# file that mendlet-pack builds (pad).
#   bench/real_pairs.sh [folder, default build/real_pairs]
# Needs apt-get (Debian bookworm lists); installs xdelta3 when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/real_pairs}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! command -v xdelta3 >/dev/null; then
    apt-get install -y xdelta3 >/dev/null || { apt-get update >/dev/null && apt-get install -y xdelta3 >/dev/null; }
fi

# name  package  old version  new version  path inside the package
pairs=(
    "libnode libnode108 18.20.4+dfsg-1~deb12u2 18.20.4+dfsg-1~deb12u3 usr/lib/x86_64-linux-gnu/libnode.so.108"
    "libmergedlo libreoffice-core 4:7.4.7-1+deb12u13 4:7.4.7-1+deb12u14 usr/lib/libreoffice/program/libmergedlo.so"
)

for pair in "${pairs[@]}"; do
    read -r name package old new inner <<<"$pair"
    dir=$out/$name
    mkdir -p "$dir"
    for side in old new; do
        version=${!side}
        [[ -s $dir/$side ]] && continue
        work=$(mktemp -d)
        chmod 755 "$work"  # apt fetches as its own user
        (cd "$work" && apt-get download "$package=$version" >/dev/null)
        dpkg-deb -x "$work"/*.deb "$work/root"
        cp "$work/root/$inner" "$dir/$side"
        rm -rf "$work"
    done
    echo "$package $old -> $new" >"$dir/versions"
    [[ -s $dir/xdelta-9 ]] || xdelta3 -e -9 -S none -f -s "$dir/old" "$dir/new" "$dir/xdelta-9"
    [[ -s $dir/xdelta ]] || xdelta3 -e -f -s "$dir/old" "$dir/new" "$dir/xdelta"
    ls -l "$dir"
done
