#!/usr/bin/env bash
# mendlet-pack at a whole game's scale, in one run: a synthetic two-disc game made of the real
# files of two Debian releases (seven libreoffice packages at 4:7.4.7-1+deb12u13 and
# +deb12u14, and libnode108 at 18.20.4+dfsg-1~deb12u2 and ~deb12u3). The 43 largest files
# that both versions have take the disc-1 names; every other file a flattened name under Bin\
# on disc 2. Prints wall time and peak memory of the build on all cores beside the build on
# one thread (--jobs 1), the raw PAD size of each, the medium packed with xz -9 in both PAD
# forms, and the libmergedlo pair alone beside xdelta3 -e -9 -S none. Fails when `mendlet-pack
# show` calls any PAD file of either form's medium damaged.
#
#   bench/pack_game.sh            PACK_GAME_ROUNDS=N (default 3) rounds of the two game builds
#
# Fetches the packages with apt-get download into build/pack_game (once), installs xdelta3
# when missing (through the set-up lock), and builds a release without sanitizers in
# build/native-release.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DATA=$ROOT/build/pack_game
mkdir -p "$DATA"

if ! command -v xdelta3 >/dev/null; then
    echo "installing xdelta3"
    flock /tmp/mendlet-setup.lock apt-get install -y -q xdelta3 </dev/null >"$DATA/apt.log" 2>&1 || {
        tail -n 20 "$DATA/apt.log"
        exit 1
    }
fi

echo "building mendlet-pack (release, no sanitizers) in build/native-release"
{ cmake --preset native-release && cmake --build --preset native-release --target mendlet-pack; } \
    >"$DATA/build.log" 2>&1 || {
    tail -n 40 "$DATA/build.log"
    exit 1
}
PACK=$ROOT/build/native-release/mendlet-pack

OLD_LO=4:7.4.7-1+deb12u13 NEW_LO=4:7.4.7-1+deb12u14
OLD_NODE=18.20.4+dfsg-1~deb12u2 NEW_NODE=18.20.4+dfsg-1~deb12u3
LO_PACKAGES=(libreoffice-core libreoffice-common libreoffice-writer libreoffice-calc libreoffice-impress
    libreoffice-draw libreoffice-base-core)

# Each side's packages, unpacked into DATA/old-root and DATA/new-root.
for side in old new; do
    [[ -e $DATA/$side-root/.done ]] && continue
    rm -rf "$DATA/$side-root" "$DATA/$side-debs"
    mkdir -p "$DATA/$side-debs"
    chmod 777 "$DATA/$side-debs"  # apt fetches as its own user
    lo=OLD_LO node=OLD_NODE
    [[ $side == new ]] && lo=NEW_LO node=NEW_NODE
    wanted=("libnode108=${!node}")
    for package in "${LO_PACKAGES[@]}"; do wanted+=("$package=${!lo}"); done
    echo "fetching ${#wanted[@]} packages of the $side version"
    (cd "$DATA/$side-debs" && flock /tmp/mendlet-setup.lock apt-get download "${wanted[@]}" >"$DATA/$side-fetch.log" 2>&1) || {
        tail -n 20 "$DATA/$side-fetch.log"
        exit 1
    }
    for deb in "$DATA/$side-debs"/*.deb; do dpkg-deb -x "$deb" "$DATA/$side-root"; done
    touch "$DATA/$side-root/.done"
done

# The game: discs of the old version, the new version laid out as installed, and the
# libmergedlo pair alone as a game of one file.
python3 - "$DATA" <<'EOF'
import os, re, shutil, sys
data = sys.argv[1]
disc_one = ["tamsel.exe", "tqlaunch.exe", "tqlaunch.dll", "binkw32.dll", "dx7aeng.exe", "mp3dec.asi", "mss32.dll",
            "silence.flt", "readme.txt", "dx80eng.exe", "dx80nteng.exe"] + \
           ["tq%02d.mrf" % n for n in list(range(22)) + [35, 37, 38, 39, 40, 41, 42, 44, 46]] + ["tq60.loc"]
assert len(disc_one) == 43

def files(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and name != ".done":
                found[os.path.relpath(path, root)] = path
    return found

def folder_of(name):
    lower = name.lower()
    if ".mrf" in lower or ".loc" in lower: return "Resources"
    if "launch.exe" in lower or "readme.txt" in lower: return ""
    return "Bin"

def flat(rel, taken):
    name = "".join(c if c.isascii() and (c.isalnum() or c in "-_.") else "_" for c in rel.replace("/", "_"))
    for part in (".mrf", ".loc", "launch.exe", "readme.txt"):  # would send the file to another folder
        name = re.sub(re.escape(part), lambda m: m.group(0).replace(".", "_"), name, flags=re.I)
    name = name.strip(". ")[-200:] or "file"
    stem, n = name, 2
    while name.lower() in taken or name.lower() in disc_one:
        name = "%s_%d" % (stem, n); n += 1
    taken.add(name.lower())
    return name

def put(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    os.link(src, dst) if os.stat(src).st_dev == os.stat(os.path.dirname(dst)).st_dev else shutil.copy2(src, dst)

old, new = files(os.path.join(data, "old-root")), files(os.path.join(data, "new-root"))
game = os.path.join(data, "game")
shutil.rmtree(game, ignore_errors=True)
for marker in ("disc1/cd01.idx", "disc2/cd02.idx"):
    os.makedirs(os.path.dirname(os.path.join(game, marker)), exist_ok=True)
    open(os.path.join(game, marker), "w").close()
shared = sorted((rel for rel in new if rel in old), key=lambda rel: -os.path.getsize(new[rel]))[:43]
names, taken = {}, set()
for rel, name in zip(shared, disc_one):
    names[rel] = (1, name)
for rel in sorted(set(old) | set(new)):
    if rel not in names: names[rel] = (2, flat(rel, taken))
for rel, (disc, name) in names.items():
    where = folder_of(name) if disc == 1 else "Bin"
    if rel in old: put(old[rel], os.path.join(game, "disc%d" % disc, where, name))
    if rel in new: put(new[rel], os.path.join(game, "new", where, name))
total = sum(os.path.getsize(p) for p in new.values())
print("game: %d files, %.0f MB in the new version; %d in the old" % (len(new), total / 1e6, len(old)))

# The libmergedlo pair as a game of its own.
pair = os.path.join(data, "pair")
shutil.rmtree(pair, ignore_errors=True)
inner = "usr/lib/libreoffice/program/libmergedlo.so"
for marker in ("disc1/cd01.idx", "disc2/cd02.idx"):
    os.makedirs(os.path.dirname(os.path.join(pair, marker)), exist_ok=True)
    open(os.path.join(pair, marker), "w").close()
put(old[inner], os.path.join(pair, "disc1/Bin/tamsel.exe"))
put(new[inner], os.path.join(pair, "new/Bin/tamsel.exe"))
EOF
echo "notice" >"$DATA/Update.txt"

# "seconds peak-MB CPU-seconds" of a command (CPU: user and system, all threads); its output
# kept in DATA/last.txt.
measure() {
    /usr/bin/time -f '%e %M %U %S' -o "$DATA/time.txt" "$@" >"$DATA/last.txt" 2>"$DATA/last-err.txt" || {
        cat "$DATA/last-err.txt"
        exit 1
    }
    awk '{ printf "%s %.0f %.2f\n", $1, $2 / 1024, $3 + $4 }' "$DATA/time.txt"
}
build() {  # game, extra options
    local game=$1
    shift
    rm -rf "$DATA/out"
    measure "$PACK" build "$DATA/out" --new "$game/new" --from FIRST --language English --to 2 \
        --notice "$DATA/Update.txt" --base 1.0 "$game/disc1" "$game/disc2" "$@"
}
pad_total() { awk '$1 == "total" { print $3 }' "$DATA/last.txt"; }

# The machine's speed drifts by a fifth from one minute to the next: the two builds take turns,
# ROUNDS times, and the medians are compared. The CPU time shows what the cores spent: beside
# the wall time, it tells cores left idle (CPU well under cores x wall) from work that costs more
# when the cores share the memory (CPU above the one-thread build's).
ROUNDS=${PACK_GAME_ROUNDS:-3}
source "$ROOT/bench/median.sh"
echo
printf '%-34s %10s %10s %14s %10s\n' "" "wall s" "peak MB" "raw PAD bytes" "CPU s"
ones=() cores=() ratios=() cpus1=() cpusn=()
for ((round = 1; round <= ROUNDS; ++round)); do
    read -r t1 m1 c1 < <(build "$DATA/game" --jobs 1)
    p1=$(pad_total)
    printf '%-34s %10s %10s %14s %10s\n' "game, one thread (--jobs 1)" "$t1" "$m1" "$p1" "$c1"
    kinds=$(grep -E '^P [0-9]+, A' "$DATA/last.txt")
    read -r tn mn cn < <(build "$DATA/game")
    pn=$(pad_total)
    printf '%-34s %10s %10s %14s %10s\n' "game, $(nproc) cores" "$tn" "$mn" "$pn" "$cn"
    [[ $p1 == "$pn" ]] || echo "PAD sizes differ between the two builds"
    cpus1+=("$c1") cpusn+=("$cn")
    ones+=("$t1") cores+=("$tn") ratios+=("$(awk -v a="$tn" -v b="$t1" 'BEGIN { printf "%.3f", a / b }')")
done
t1=$(median "${ones[@]}") tn=$(median "${cores[@]}")
printf '%-34s %10s %10s\n' "median of $ROUNDS, one thread / cores" "$t1" "$tn"
awk -v a="$tn" -v b="$t1" 'BEGIN { printf "%-34s %10.2f\n", "wall time, cores / one thread", a / b }'
echo "each round's cores / one thread: ${ratios[*]} (median $(median "${ratios[@]}"))"
c1=$(median "${cpus1[@]}") cn=$(median "${cpusn[@]}")
awk -v a="$cn" -v b="$c1" -v w="$tn" -v n="$(nproc)" 'BEGIN {
    printf "%-34s %10.2f (cores busy %.2f of %d)\n", "CPU time, cores / one thread", a / b, a / w, n }'
echo "kinds: $kinds"

# Every PAD file of the medium, which the build has applied with the engine, read by show: it
# must call none of them damaged.
show_all() {  # the form's name
    local pads=0 bad=0
    while IFS= read -r -d '' pad; do
        pads=$((pads + 1))
        "$PACK" show "$pad" >"$DATA/show.txt" 2>&1 || { bad=$((bad + 1)); echo "show: $(tail -n 2 "$DATA/show.txt")"; }
    done < <(find "$DATA/out/data" -name '*.pad' -print0)
    echo "show read $pads PAD files of the $1: $bad called damaged"
    ((bad == 0)) || exit 1
}

# What a player downloads: the medium as one archive, packed with xz -9, in both forms.
packed() { tar -C "$DATA/out" -cf - . | xz -9 -T0 | wc -c; }
x2=$(packed)
echo
show_all "second form"
read -r tf mf _ < <(build "$DATA/game" --pad-format 1)
pf=$(pad_total)
x1=$(packed)
show_all "first form"
echo
printf '%-34s %10s %10s %14s %14s\n' "" "wall s" "peak MB" "raw PAD bytes" "medium, xz -9"
printf '%-34s %10s %10s %14s %14s\n' "game, first form (--pad-format 1)" "$tf" "$mf" "$pf" "$x1"
printf '%-34s %10s %10s %14s %14s\n' "game, second form" "$tn" "$mn" "$pn" "$x2"
awk -v a="$x2" -v b="$x1" 'BEGIN { printf "%-34s %10.3f\n", "medium after xz -9, second / first", a / b }'

echo
read -r tp mp _ < <(build "$DATA/pair")
pp=$(pad_total)
printf '%-34s %10s %10s %14s\n' "libmergedlo, mendlet-pack" "$tp" "$mp" "$pp"
read -r tx mx _ < <(measure xdelta3 -e -9 -S none -f -s "$DATA/pair/disc1/Bin/tamsel.exe" "$DATA/pair/new/Bin/tamsel.exe" "$DATA/xdelta-9")
printf '%-34s %10s %10s %14s\n' "libmergedlo, xdelta3 -e -9 -S none" "$tx" "$mx" "$(stat -c %s "$DATA/xdelta-9")"
rm -rf "$DATA/out"
