#!/usr/bin/env bash
# How long mendlet.exe takes under Wine to apply a real update, from the summary's Ok to
# "Done!", for each release build, beside cp of the new file in the same Wine prefix: the PAD
# file in each form that build/real_pairs holds, each without and with the medium's hash list.
# Prints the median of WINE_APPLY_ROUNDS (default 3) runs of each, and asserts nothing.
#
#   bench/wine_apply.sh [PAIR=libnode]
#
# The pair comes from build/real_pairs (bench/real_pairs.sh, with the PAD files "pad" and
# "pad1" that bench/pack_bench.sh leaves there). The update is walked by the end-to-end runner:
# the old file as the game's Bin\<pair>.dat and on disc 2, the PAD file on the update medium.
# The times are those at which the runner sees the driver's steps (within about 0.1 s).
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pair=${1:-libnode}
PAIR=$ROOT/build/real_pairs/$pair
WORK=$ROOT/build/wine_apply
if [[ ! -f $PAIR/pad ]]; then
    echo "no $PAIR/pad: run bench/pack_bench.sh first" >&2
    exit 1
fi
name=$pair.dat
pad_in=data/CD_1.0/$pair.pad

# The fixtures of the world: the game, the two discs and the medium.
rm -rf "$WORK"
F=$WORK/fixtures
mkdir -p "$F/game/Bin" "$F/game/Resources" "$F/disc1" "$F/disc2/Bin" "$F/medium/data/CD_1.0"
cp "$PAIR/old" "$F/game/Bin/$name"
cp "$PAIR/old" "$F/disc2/Bin/$name"
cp "$PAIR/new" "$F/new"
: >"$F/disc1/cd01.idx"
: >"$F/disc2/cd02.idx"
printf 'Benchmark\r\n' >"$F/medium/data/Update.txt"
printf '#\r\nFIRST\r\n#\r\n#\r\nEnglish\r\n#\r\n#\r\n1.02\r\n' >"$F/medium/data.bin"

# The medium's hash list for the PAD file in place, as mendlet-pack writes it.
hash_list() {
    python3 - "$F/medium/$pad_in" "$F/new" "$F/disc2/Bin/$name" "${pad_in//\//\\}" >"$F/medium/data/hashes.txt" <<'PY'
import hashlib, os, sys
pad, new, old, path = sys.argv[1:]
def b2(*parts):
    h = hashlib.blake2b(digest_size=32)
    for p in parts: h.update(p)
    return h.hexdigest()
def whole(p): return open(p, "rb").read()
def fingerprint(p):
    size = os.path.getsize(p)
    data = whole(p)
    if size <= 32 * 4096: return b2(size.to_bytes(8, "little"), data)
    last = size - 4096
    return b2(size.to_bytes(8, "little"), *(data[last * i // 31:last * i // 31 + 4096] for i in range(32)))
def pieces(p):
    data = whole(p)
    return b2(*(bytes.fromhex(b2(data[at:at + 262144])) for at in range(0, len(data), 262144)),
              len(data).to_bytes(8, "little"))
lines = ["mendlet-hashes 2", "pad %s %s" % (b2(whole(pad)), path),
         "new %d %s %s" % (os.path.getsize(new), pieces(new), path),
         "old %d %s %s" % (os.path.getsize(old), fingerprint(old), path)]
sys.stdout.write("".join(l + "\r\n" for l in lines))
PY
}

cat >"$WORK/wine_apply.scenario" <<END
[world]
record InstallPath 'D:\\Game'
record Language ""
record Version ""
record Patch ""
copy Game game
copy Discs\\Disc2 disc2
cdrom E: Discs\\Disc2
copy Update medium
medium Update

[steps]
timeout 300
start
wait Form3
click Form3.Ok
box "Warning" answer Yes
caption Form1 "Update v1.02"
click Form1.Ok
text Form2.File "Done!"
click Form2.Ok
exit 0

[checks]
same 'D:\\Game\\Bin\\$name' new
END

# The seconds between the driver starting its "click Form1.Ok" step and its next step after
# "Done!" was seen, from the runner's time-stamped output.
timed_run() {
    E2E_FIXTURES=$F E2E_BUILDS=$1 bash "$ROOT/scripts/run_e2e.sh" --no-build "$WORK/wine_apply.scenario" 2>&1 |
        while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$WORK/$1.log"
    awk '/step [0-9]+: click Form1.Ok/ { start = $1 }
         start && /step [0-9]+: click Form2.Ok/ { printf "%.2f", $1 - start; exit }' "$WORK/$1.log"
}

source "$ROOT/scripts/arch32.sh"
source "$ROOT/bench/median.sh"
builds=(win64)
if can_run_32bit; then builds+=(win32); else echo "win32: skipped, this machine cannot run 32-bit programs"; fi
rounds=${WINE_APPLY_ROUNDS:-3}
echo "pair $pair: $(stat -c %s "$PAIR/new") bytes; median of $rounds rounds, the variants taken in turn"
declare -A times labels
variants=()
for file in pad1 pad; do
    [[ -f $PAIR/$file ]] || continue
    form="second form"
    [[ $(od -An -tu1 -j $((10 + $(od -An -tu1 -j5 -N1 "$PAIR/$file"))) -N1 "$PAIR/$file" | tr -d ' ') == 90 ]] || form="first form"
    for list in without with; do
        for build in "${builds[@]}"; do
            variants+=("$file $list $build")
            labels["$file $list $build"]=$(printf '%-11s (%s bytes), mendlet.exe (%s), %-7s the hash list' \
                "$form" "$(stat -c %s "$PAIR/$file")" "$build" "$list")
        done
    done
done
failed=0
for ((round = 1; round <= rounds; ++round)); do
    for variant in "${variants[@]}"; do
        read -r file list build <<<"$variant"
        cp "$PAIR/$file" "$F/medium/$pad_in"
        rm -f "$F/medium/data/hashes.txt"
        [[ $list == with ]] && hash_list
        seconds=$(timed_run "$build")
        if grep -q "^[0-9.]* PASS" "$WORK/$build.log"; then
            times["$variant"]+="$seconds "
        else
            echo "  ${labels[$variant]}: the run failed, see $WORK/$build.log"
            failed=1
        fi
    done
done
for variant in "${variants[@]}"; do
    # shellcheck disable=SC2086 # one time a word
    middle=$(median ${times[$variant]})
    echo "  ${labels[$variant]}: Ok to Done!  ${middle:-?} s  (${times[$variant]% })"
done

# cp of the new file into the same prefix's drive, as a baseline for the disk.
target_dir=$ROOT/build/e2e/wine_apply/world
[[ -d $target_dir ]] || target_dir=$WORK
copy_time() {
    local start end
    start=$(date +%s.%N)
    cp "$F/new" "$target_dir/copied.bin" && { [[ ${1:-} != sync ]] || sync -f "$target_dir/copied.bin"; }
    end=$(date +%s.%N)
    rm -f "$target_dir/copied.bin"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
echo "  cp of the new file into the game's drive           $(copy_time) s"
# The updater puts each new file on the disk before it takes the old one's place.
echo "  the same, then synced to the disk                  $(copy_time sync) s"
exit "$failed"
