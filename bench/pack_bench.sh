#!/usr/bin/env bash
# Benchmark of mendlet-pack on real file pairs from Debian's archive, beside xdelta3, in one run.
# Prints per pair: the PAD file's size raw and after xz -9, the deltas of xdelta3 -e -9 -S none
# and of xdelta3 -e (default); build time and peak memory of mendlet-pack (the whole build:
# reading, matching, writing and verifying) beside xdelta3 -e -9 -S none's; apply time of the
# engine natively beside dd bs=100000 of the new file and xdelta3 -d.
#
#   bench/pack_bench.sh
#
# The pairs come from bench/real_pairs.sh (apt-get download, into build/real_pairs); installs
# xdelta3, xz-utils and time when missing (needs root then) and builds a release without
# sanitizers in build/bench.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DATA=$ROOT/build/bench-data
BUILD=$ROOT/build/bench
mkdir -p "$DATA"

missing=()
for package in xdelta3 xz-utils time; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null >"$DATA/apt.log" 2>&1 || {
        tail -n 20 "$DATA/apt.log"
        exit 1
    }
fi

echo "building mendlet-pack and pack_bench (release, no sanitizers) in $BUILD"
{ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMENDLET_SANITIZE=OFF &&
    cmake --build "$BUILD" -j2 --target mendlet-pack pack_bench; } >"$DATA/build.log" 2>&1 || {
    tail -n 40 "$DATA/build.log"
    exit 1
}

# The pairs, fetched once into build/real_pairs (shared with the engine benchmark).
PAIRS=$ROOT/build/real_pairs
bash "$ROOT/bench/real_pairs.sh" "$PAIRS" >"$DATA/pairs.log" 2>&1 || {
    tail -n 20 "$DATA/pairs.log"
    exit 1
}

# "seconds peak-KB" of a command, its output thrown away.
measure() {
    /usr/bin/time -f '%e %M' -o "$DATA/time.txt" "$@" >/dev/null 2>&1
    cat "$DATA/time.txt"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f%%", 100 * a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }

echo "machine: $(nproc) cores, $(uname -m), $(date -u +%Y-%m-%d)"
for pair in "$PAIRS"/*/; do
    pair=${pair%/}
    name=$(basename "$pair").dat  # a disc-2 game file in Bin
    old=$pair/old
    new=$pair/new
    work=$DATA/work-$name
    rm -rf "$work"
    mkdir -p "$work/disc1" "$work/disc2/Bin" "$work/new/Bin"
    : >"$work/disc1/cd01.idx"
    : >"$work/disc2/cd02.idx"
    echo "benchmark" >"$work/notice.txt"
    ln "$old" "$work/disc2/Bin/$name" 2>/dev/null || cp "$old" "$work/disc2/Bin/$name"
    ln "$new" "$work/new/Bin/$name" 2>/dev/null || cp "$new" "$work/new/Bin/$name"
    old_size=$(stat -c %s "$old")
    new_size=$(stat -c %s "$new")

    read -r build_s build_kb < <(measure "$BUILD/mendlet-pack" build "$work/medium" --new "$work/new" --from FIRST \
        --language English --to 1.02 --notice "$work/notice.txt" --base 1.0 "$work/disc1" "$work/disc2")
    pad=$(ls "$work"/medium/data/CD_1.0/*.pad)
    cp "$pad" "$pair/pad"  # engine_bench --real applies it
    pad_size=$(stat -c %s "$pad")
    pad_xz=$(xz -9 -T1 -c "$pad" | wc -c)

    read -r x9_s x9_kb < <(measure xdelta3 -e -9 -S none -f -s "$old" "$new" "$work/x9.vcdiff")
    read -r xd_s xd_kb < <(measure xdelta3 -e -f -s "$old" "$new" "$work/xd.vcdiff")
    x9_size=$(stat -c %s "$work/x9.vcdiff")
    xd_size=$(stat -c %s "$work/xd.vcdiff")

    apply_s=$("$BUILD/pack_bench" apply "$old" "$pad" "$work/applied")
    cmp -s "$work/applied" "$new" || { echo "the engine's result differs from the new $name" >&2; exit 1; }
    read -r dd_s _ < <(measure dd if="$new" of="$work/copied" bs=100000)
    read -r xdd_s _ < <(measure xdelta3 -d -f -s "$old" "$work/xd.vcdiff" "$work/xdelta-applied")

    echo
    echo "$(basename "$pair"): $(cat "$pair/versions" 2>/dev/null) ($old_size -> $new_size bytes)"
    printf '  %-26s %12s %9s %12s\n' "" "raw" "of new" "xz -9"
    printf '  %-26s %12d %9s %12d  (%s of xdelta3 default)\n' "PAD file" "$pad_size" "$(percent "$pad_size" "$new_size")" \
        "$pad_xz" "$(ratio "$pad_xz" "$xd_size")"
    printf '  %-26s %12d %9s\n' "xdelta3 -e -9 -S none" "$x9_size" "$(percent "$x9_size" "$new_size")"
    printf '  %-26s %12d %9s\n' "xdelta3 -e (default)" "$xd_size" "$(percent "$xd_size" "$new_size")"
    printf '  build: mendlet-pack %s s, %s peak (%.1fx old+new); xdelta3 -e -9 -S none %s s, %s; xdelta3 -e %s s, %s\n' \
        "$build_s" "$(mb "$build_kb")" "$(awk -v k="$build_kb" -v o="$old_size" -v n="$new_size" 'BEGIN { print k * 1024 / (o + n) }')" \
        "$x9_s" "$(mb "$x9_kb")" "$xd_s" "$(mb "$xd_kb")"
    printf '  apply: engine %s s; dd bs=100000 %s s; xdelta3 -d %s s\n' "$apply_s" "$dd_s" "$xdd_s"
    rm -rf "$work"
done
