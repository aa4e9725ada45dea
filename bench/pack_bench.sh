#!/usr/bin/env bash
# Benchmark of mendlet-pack on real file pairs from Debian's archive, beside xdelta3 and bsdiff,
# in one run. Prints per pair: the PAD file's size in both forms (the second, packed one, also as
# a share of bsdiff's delta; the first raw and after xz -9), the deltas of bsdiff, xdelta3 -e -9
# -S none and xdelta3 -e (default); build time and peak memory of mendlet-pack in both forms (the
# whole build: reading, matching, writing and verifying) beside bsdiff's and xdelta3's; apply
# time of the engine natively, both forms, beside dd bs=100000 of the new file and xdelta3 -d.
# Fails when the engine's result differs from the new file, or when `mendlet-pack show` calls
# either PAD file damaged.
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
for package in xdelta3 xz-utils time bsdiff; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" </dev/null >"$DATA/apt.log" 2>&1 || {
        tail -n 20 "$DATA/apt.log"
        exit 1
    }
fi

# engine_bench too: it applies the PAD files this run leaves, and must read their form as built here.
echo "building mendlet-pack, pack_bench and engine_bench (release, no sanitizers) in $BUILD"
{ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMENDLET_SANITIZE=OFF &&
    cmake --build "$BUILD" -j2 --target mendlet-pack pack_bench engine_bench; } >"$DATA/build.log" 2>&1 || {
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

    pack() {  # FOLDER [--pad-format 1]
        local out=$1
        shift
        measure "$BUILD/mendlet-pack" build "$out" --new "$work/new" --from FIRST --language English --to 1.02 \
            --notice "$work/notice.txt" --base 1.0 "$work/disc1" "$work/disc2" "$@"
    }
    read -r build_s build_kb < <(pack "$work/medium")
    read -r build1_s build1_kb < <(pack "$work/medium1" --pad-format 1)
    pad=$(ls "$work"/medium/data/CD_1.0/*.pad)
    pad1=$(ls "$work"/medium1/data/CD_1.0/*.pad)
    cp "$pad" "$pair/pad"  # engine_bench --real applies it
    cp "$pad1" "$pair/pad1"
    pad_size=$(stat -c %s "$pad")
    pad1_size=$(stat -c %s "$pad1")
    pad1_xz=$(xz -9 -T1 -c "$pad1" | wc -c)

    read -r bs_s bs_kb < <(measure bsdiff "$old" "$new" "$work/bsdiff.patch")
    read -r x9_s x9_kb < <(measure xdelta3 -e -9 -S none -f -s "$old" "$new" "$work/x9.vcdiff")
    read -r xd_s xd_kb < <(measure xdelta3 -e -f -s "$old" "$new" "$work/xd.vcdiff")
    bs_size=$(stat -c %s "$work/bsdiff.patch")
    x9_size=$(stat -c %s "$work/x9.vcdiff")
    xd_size=$(stat -c %s "$work/xd.vcdiff")

    apply_s=$("$BUILD/pack_bench" apply "$old" "$pad" "$work/applied")
    cmp -s "$work/applied" "$new" || { echo "the engine's result differs from the new $name" >&2; exit 1; }
    apply1_s=$("$BUILD/pack_bench" apply "$old" "$pad1" "$work/applied")
    cmp -s "$work/applied" "$new" || { echo "the engine's result (first form) differs from the new $name" >&2; exit 1; }
    # What the engine applies, show must read as sound (tests/unit/pack reads these files again).
    for f in "$pad" "$pad1"; do
        "$BUILD/mendlet-pack" show "$f" >"$work/show.txt" 2>&1 || {
            cat "$work/show.txt" >&2
            echo "mendlet-pack show calls the PAD file of $name damaged, which the engine applies" >&2
            exit 1
        }
    done
    read -r dd_s _ < <(measure dd if="$new" of="$work/copied" bs=100000)
    read -r xdd_s _ < <(measure xdelta3 -d -f -s "$old" "$work/xd.vcdiff" "$work/xdelta-applied")
    read -r bsp_s _ < <(measure bspatch "$old" "$work/bspatch-applied" "$work/bsdiff.patch")

    echo
    echo "$(basename "$pair"): $(cat "$pair/versions" 2>/dev/null) ($old_size -> $new_size bytes)"
    printf '  %-26s %12s %9s\n' "" "bytes" "of new"
    printf '  %-26s %12d %9s  (%s of bsdiff)\n' "PAD file, second form" "$pad_size" "$(percent "$pad_size" "$new_size")" \
        "$(ratio "$pad_size" "$bs_size")"
    printf '  %-26s %12d %9s  (xz -9: %d, %s of xdelta3 default)\n' "PAD file, first form" "$pad1_size" \
        "$(percent "$pad1_size" "$new_size")" "$pad1_xz" "$(ratio "$pad1_xz" "$xd_size")"
    printf '  %-26s %12d %9s\n' "bsdiff" "$bs_size" "$(percent "$bs_size" "$new_size")"
    printf '  %-26s %12d %9s\n' "xdelta3 -e -9 -S none" "$x9_size" "$(percent "$x9_size" "$new_size")"
    printf '  %-26s %12d %9s\n' "xdelta3 -e (default)" "$xd_size" "$(percent "$xd_size" "$new_size")"
    printf '  build: mendlet-pack %s s, %s peak (%.1fx old+new); first form %s s, %s; bsdiff %s s, %s; xdelta3 -e -9 -S none %s s, %s; xdelta3 -e %s s, %s\n' \
        "$build_s" "$(mb "$build_kb")" "$(awk -v k="$build_kb" -v o="$old_size" -v n="$new_size" 'BEGIN { print k * 1024 / (o + n) }')" \
        "$build1_s" "$(mb "$build1_kb")" "$bs_s" "$(mb "$bs_kb")" "$x9_s" "$(mb "$x9_kb")" "$xd_s" "$(mb "$xd_kb")"
    printf '  apply: engine %s s (%s of dd), first form %s s (%s of dd); dd bs=100000 %s s; xdelta3 -d %s s; bspatch %s s\n' \
        "$apply_s" "$(ratio "$apply_s" "$dd_s")" "$apply1_s" "$(ratio "$apply1_s" "$dd_s")" "$dd_s" "$xdd_s" "$bsp_s"
    rm -rf "$work"
done
