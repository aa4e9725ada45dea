#!/usr/bin/env bash
# How long mendlet.exe (win64 release) takes under Wine to update a whole game that is as its
# discs installed it, with the CD drive empty, beside a durable copy of the files the update
# writes, in one run. The game is bench/pack_game.sh's (3,109 files of real Debian packages);
# its medium is built here with the release mendlet-pack, whose hash list (version 4) names
# every old copy whole, so the installed game stands for both discs.
#
#   bench/wine_game.sh            WINE_GAME_ROUNDS=N (default 3) rounds, the two taken in turn
#
# Prints, as the median of the rounds: the update from the summary's Ok to "Done!" (the times at
# which the end-to-end runner sees the driver's steps, within about 0.05 s); a durable copy of the
# files the update writes, by bench/win32/durable_copy_win.cpp (ReadFile and WriteFile in 1 MiB
# pieces, FlushFileBuffers on each file; timed inside the program); their ratio; where the time
# goes, from the support log's lines stamped as they are written; how many bytes the update read
# from a disc (none when the game stands for them); and how long a 52x drive would take to read
# the old copies that a disc-based run reads. Fails when a round fails or asks for a disc.
#
# Runs bench/pack_game.sh once when build/pack_game/game is missing (it fetches the packages
# with apt-get download), builds mendlet-pack in build/native-release and the Windows programs
# in build/win64, and works in build/wine_game. The game folder is on a drive of its own (G:),
# copied afresh and synced to the disk before each round, so that the update does not run
# while the runner's copies of the world are still being written.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
GAME=$ROOT/build/pack_game/game
WORK=$ROOT/build/wine_game
PACK=$ROOT/build/native-release/mendlet-pack
WIN=$ROOT/build/win64
F=$WORK/fixtures
rounds=${WINE_GAME_ROUNDS:-3}
# 52 times the 150 KB/s of a single-speed drive.
CD_BYTES_PER_SECOND=7800000
source "$ROOT/bench/median.sh"

if [[ ! -d $GAME/new ]]; then
    echo "no game in build/pack_game: running bench/pack_game.sh once (one round)"
    PACK_GAME_ROUNDS=1 bash "$ROOT/bench/pack_game.sh" 2>&1 | sed 's/^/  | /'
    [[ -d $GAME/new ]] || { echo "bench/pack_game.sh made no game" >&2; exit 1; }
fi

rm -rf "$WORK"
mkdir -p "$F"
echo "building mendlet-pack (native-release) and mendlet.exe, e2e_driver.exe, durable_copy.exe (win64)"
{
    cmake --preset native-release && cmake --build --preset native-release --target mendlet-pack &&
        cmake --preset win64 &&
        cmake --build --preset win64 --target mendlet e2e_driver e2e_holder e2e_planted durable_copy
} >"$WORK/build.log" 2>&1 || {
    tail -n 40 "$WORK/build.log"
    exit 1
}

# The fixtures: the game as its discs install it (both discs' files merged, without the disc
# markers), the new version as the update must leave it, and the medium.
cp -al "$GAME/disc1/." "$F/game/" && cp -al "$GAME/disc2/." "$F/game/" && cp -al "$GAME/new" "$F/expected" || exit 1
rm -f "$F/game/cd01.idx" "$F/game/cd02.idx"
printf 'Benchmark\r\n' >"$WORK/notice.txt"
start=$(date +%s.%N)
"$PACK" build "$F/medium" --new "$GAME/new" --from FIRST --language English --to 1.02 \
    --notice "$WORK/notice.txt" --base 1.0 "$GAME/disc1" "$GAME/disc2" >"$WORK/pack.log" 2>&1 || {
    tail -n 20 "$WORK/pack.log"
    exit 1
}
echo "medium built in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s: $(grep -E '^P [0-9]+, A' "$WORK/pack.log")"

# What the update writes (the new version's files that differ from the installed ones), listed
# for the durable copy; and the old copies that the kind P PAD files read, from the hash list.
python3 - "$F" "$WORK/written.txt" "$WORK/sizes.txt" <<'PY' || exit 1
import filecmp, os, sys
fixtures, written, sizes = sys.argv[1:]
game, new = os.path.join(fixtures, "game"), os.path.join(fixtures, "expected")
names, total = [], 0
for folder, _, files in os.walk(new):
    for name in files:
        rel = os.path.relpath(os.path.join(folder, name), new)
        old = os.path.join(game, rel)
        if not os.path.isfile(old) or not filecmp.cmp(old, os.path.join(new, rel), shallow=False):
            names.append(rel)
            total += os.path.getsize(os.path.join(new, rel))
with open(written, "w") as f:
    f.writelines(rel.replace("/", "\\") + "\n" for rel in sorted(names))
version, old_count, old_bytes = None, 0, 0
with open(os.path.join(fixtures, "medium", "data", "hashes.txt"), encoding="latin-1") as f:
    for line in f:
        fields = line.split()
        if fields[:1] == ["mendlet-hashes"]: version = fields[1]
        if fields[:1] == ["old"]: old_count, old_bytes = old_count + 1, old_bytes + int(fields[1])
with open(sizes, "w") as f:
    f.write(f"{len(names)} {total} {version} {old_count} {old_bytes}\n")
PY
read -r written_files written_bytes list_version old_count old_bytes <"$WORK/sizes.txt"
echo "the update writes $written_files files, $written_bytes bytes; hash list version $list_version," \
    "$old_count old copies of kind P, $old_bytes bytes"
[[ $list_version == 4 ]] || { echo "the medium's hash list is not of version 4" >&2; exit 1; }

# The game's drive G: is a folder that each round fills afresh (Z: is Wine's view of /).
install=$WORK/world-install
install_win=Z:${install//\//\\}
cat >"$WORK/wine_game.scenario" <<END
[world]
record InstallPath 'G:\\Tamsel Quorridge'
record Language ""
record Version ""
record Patch ""
drive G: '$install_win'
folder Discs\\Empty
cdrom E: Discs\\Empty
copy Update medium
medium Update

[steps]
timeout 600
start
wait Form3
click Form3.Ok
box "Warning" answer Yes
wait Form1
caption Form1 "Update v1.02"
click Form1.Ok
wait Form2
text Form2.File "Done!"
nobox
click Form2.Ok
exit 0

[checks]
same 'G:\\Tamsel Quorridge' expected
record Patch 1.02
END

# One Wine environment for all rounds: the runner and the durable copy run inside it.
source "$ROOT/scripts/wine_env.sh"
WINE_ENV_QUIET=1 wine_env_start "$WORK/wine" || exit 1
poller=
trap '[[ -z $poller ]] || kill "$poller" 2>/dev/null; wine_env_stop' EXIT
temp_globs=("$WINEPREFIX"/drive_c/users/*/Temp "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp)

# Follows %TEMP%\Mendlet.log as the program writes it (each line goes straight to the system)
# and stamps each line with the time it appeared; ends once the file STOP exists.
read -r -d '' FOLLOW <<'PY'
import glob, os, sys, time
out, stop, patterns = sys.argv[1], sys.argv[2], sys.argv[3:]
path, at, rest = None, 0, b""
with open(out, "w", encoding="latin-1") as f:
    while True:
        done = os.path.exists(stop)
        if path is None:
            found = [p for pattern in patterns for p in glob.glob(os.path.join(pattern, "Mendlet.log"))]
            path = found[0] if found else None
        if path is not None:
            with open(path, "rb") as log:
                log.seek(at)
                data = log.read()
            at += len(data)
            now = time.time()
            *lines, rest = (rest + data).split(b"\r\n")
            for line in lines:
                f.write("%.3f %s\n" % (now, line.decode("latin-1")))
            f.flush()
        if done:
            break
        time.sleep(0.005)
PY

# The update, once: the game copied afresh, the log followed, the runner's output stamped.
update_round() {  # round number
    local round=$1
    rm -rf "$install" "$WORK/durable"
    for pattern in "${temp_globs[@]}"; do rm -f "$pattern"/Mendlet*.log; done
    mkdir -p "$install"
    cp -a "$F/game" "$install/Tamsel Quorridge" || return 1
    sync
    rm -f "$WORK/stop"
    python3 -c "$FOLLOW" "$WORK/log-$round.txt" "$WORK/stop" "${temp_globs[@]}" &
    poller=$!
    E2E_FIXTURES=$F E2E_BUILDS=win64 E2E_DRIVER_TIMEOUT=1200 bash "$ROOT/scripts/run_e2e.sh" --no-build "$WORK/wine_game.scenario" 2>&1 |
        python3 -u -c 'import sys, time
for line in sys.stdin: sys.stdout.write("%.3f %s" % (time.time(), line))' >"$WORK/run-$round.txt"
    touch "$WORK/stop"
    wait "$poller"
    poller=
    grep -q "^[0-9.]* PASS" "$WORK/run-$round.txt"
}

# The durable copy, once, into a fresh folder on the same disk; prints its seconds and those of
# its files under 1 MiB. "among" puts the game's other files into the folders first (hard
# links): Wine looks through a folder's entries for a name it does not find as written, and
# the game's Bin holds about 3,000 files.
copy_round() {  # empty | among
    rm -rf "$WORK/durable"
    if [[ $1 == among ]]; then cp -al "$WORK/others" "$WORK/durable" || return 1; else mkdir -p "$WORK/durable"; fi
    sync
    timeout 600 wine "$WIN/durable_copy.exe" "$(wine_win_path "$F/expected")" "$(wine_win_path "$WORK/durable")" \
        "$(wine_win_path "$WORK/written.txt")" </dev/null 2>&1 | tr -d '\r' >"$WORK/copy.txt"
    awk '$1 == "files" && $3 == "bytes" && $7 == "small" { print $6, $10 }' "$WORK/copy.txt"
}
# The installed files the update leaves alone, for "among".
python3 - "$F/game" "$WORK/written.txt" "$WORK/others" <<'PY' || exit 1
import os, sys
game, written, others = sys.argv[1:]
skip = {line.strip().replace("\\", "/") for line in open(written)}
for folder, _, files in os.walk(game):
    for name in files:
        rel = os.path.relpath(os.path.join(folder, name), game)
        if rel not in skip:
            os.makedirs(os.path.join(others, os.path.dirname(rel)), exist_ok=True)
            os.link(os.path.join(game, rel), os.path.join(others, rel))
PY

# Where one round's time went, from the runner's steps and the log's stamped lines: "name
# seconds" lines, and "disc_bytes N" for the old copies read from a disc.
read -r -d '' PHASES <<'PY'
import os, re, sys
run, log, game, new = sys.argv[1:]
steps = []
for line in open(run, encoding="latin-1"):
    m = re.match(r"(\d+\.\d+)\s+step \d+: (.*)", line)
    if m: steps.append((float(m.group(1)), m.group(2).strip()))
def step(prefix, after=0.0):
    return next(t for t, text in steps if text.startswith(prefix) and t >= after)
lines = []
for line in open(log, encoding="latin-1"):
    stamp, _, text = line.rstrip("\n").partition(" ")
    lines.append((float(stamp), text))
ok, done = step("click Form1.Ok"), step("nobox")
print("ok_to_done %.3f" % (done - ok))
print("start_to_summary %.3f" % (step("caption Form1") - step("start")))
checks = [i for i, (_, text) in enumerate(lines) if text.startswith("old copy: ")]
if checks:
    # The line before the first check says when the hashing began.
    print("hashing %.3f" % (lines[checks[-1]][0] - lines[max(checks[0] - 1, 0)][0]))
    print("hashing_to_summary %.3f" % (step("caption Form1") - lines[checks[-1]][0]))
files = [t for t, text in lines if text.startswith("old copy of ")]
# A file of less than 1 MiB, from its old copy opened to the next file's: what a file costs
# whatever its size.
names = [text[len("old copy of "):].rsplit(": ", 1)[0] for _, text in lines if text.startswith("old copy of ")]
small = sorted(b - a for a, b, name in zip(files, files[1:] + [done], names)
               if os.path.getsize(os.path.join(new, name.split("\\Tamsel Quorridge\\", 1)[-1].replace("\\", "/"))) < 1 << 20)
if small:
    print("small_files %d" % len(small))
    print("small_file_ms %.1f" % (1000 * small[(len(small) - 1) // 2]))
    print("small_files_total %.3f" % sum(small))
if files:
    print("ok_to_first_file %.3f" % (files[0] - ok))
    print("first_to_last_file %.3f" % (files[-1] - files[0]))
    print("last_file_to_done %.3f" % (done - files[-1]))
disc, fromdisc = 0, 0
for _, text in lines:
    m = re.match(r"old copy of (.*): (?:.*, )?disc (\d+)$", text)
    if m:
        fromdisc += 1
        name = m.group(1).split("\\Tamsel Quorridge\\", 1)[-1].replace("\\", "/")
        disc += os.path.getsize(os.path.join(game, name))
print("installed_files %d" % sum(text.endswith(": the installed file") for _, text in lines if text.startswith("old copy of ")))
print("disc_files %d" % fromdisc)
print("disc_bytes %d" % disc)
PY

echo "game on drive G:, CD drive E: empty; median of $rounds rounds, the update and the durable copy taken in turn"
updates=() copies=() ratios=() failed=0
declare -A phase
for ((round = 1; round <= rounds; ++round)); do
    if ! update_round "$round"; then
        echo "  round $round: the update failed, see $WORK/run-$round.txt"
        grep -E "FAIL|box" "$WORK/run-$round.txt" | head -n 5 | sed 's/^/    /'
        failed=1
        continue
    fi
    python3 -c "$PHASES" "$WORK/run-$round.txt" "$WORK/log-$round.txt" "$F/game" "$F/expected" >"$WORK/phases-$round.txt" || {
        failed=1
        continue
    }
    while read -r name value; do phase[$name]+="$value "; done <"$WORK/phases-$round.txt"
    update=$(awk '$1 == "ok_to_done" { print $2 }' "$WORK/phases-$round.txt")
    read -r copy copy_small < <(copy_round empty)
    read -r among among_small < <(copy_round among)
    [[ -n $copy && -n $among ]] || { echo "  round $round: the durable copy failed: $(cat "$WORK/copy.txt")"; failed=1; continue; }
    ratio=$(awk -v a="$update" -v b="$copy" 'BEGIN { printf "%.2f", a / b }')
    echo "  round $round: update $update s, durable copy $copy s (among the game's files $among s), ratio $ratio;" \
        "old copies read from the installed game $(awk '$1 == "installed_files" { print $2 }' "$WORK/phases-$round.txt")," \
        "from a disc $(awk '$1 == "disc_files" { print $2 }' "$WORK/phases-$round.txt")"
    updates+=("$update") copies+=("$copy") ratios+=("$ratio")
    phase[copy_small]+="$copy_small " phase[among]+="$among " phase[among_small]+="$among_small "
done
# The scenario has no "Insert CD" box: one would have stopped the round, and the log says
# where every old copy came from.
for name in disc_files disc_bytes; do
    for value in ${phase[$name]:-}; do
        ((value == 0)) || { echo "a round read from a disc ($name $value)"; failed=1; }
    done
done
((${#updates[@]})) || exit 1

m() { median ${phase[$1]:-}; }
update=$(median "${updates[@]}") copy=$(median "${copies[@]}")
echo
printf '%-58s %8s s  (%s)\n' "update, summary's Ok to \"Done!\", no disc" "$update" "${updates[*]}"
printf '%-58s %8s s  (%s)\n' "durable copy of the $written_files files it writes ($((written_bytes / 1000000)) MB)" "$copy" "${copies[*]}"
printf '%-58s %8s    (each round: %s; goal at most 2)\n' "update / durable copy, of the medians" \
    "$(awk -v a="$update" -v b="$copy" 'BEGIN { printf "%.2f", a / b }')" "${ratios[*]}"
printf '%-58s %8s s  (%s)\n' "the same copy among the game's other files (hard links)" "$(m among)" "${phase[among]% }"
echo
echo "where the time goes (medians):"
printf '  %-56s %8s s\n' "start to the summary shown" "$(m start_to_summary)"
printf '  %-56s %8s s\n' "  of which hashing the installed old copies" "$(m hashing)"
printf '  %-56s %8s s\n' "  the last hash to the summary shown" "$(m hashing_to_summary)"
printf '  %-56s %8s s\n' "Ok to the first file's old copy opened" "$(m ok_to_first_file)"
printf '  %-56s %8s s\n' "the first file's old copy to the last one's" "$(m first_to_last_file)"
printf '  %-56s %8s s\n' "the last old copy opened to \"Done!\"" "$(m last_file_to_done)"
printf '  %-56s %8s ms\n' "one file under 1 MiB, old copy opened to the next file's" "$(m small_file_ms)"
printf '  %-56s %8s s\n' "  all $(m small_files) of them" "$(m small_files_total)"
small_ms() { awk -v s="$1" -v n="$(m small_files)" 'BEGIN { if (n) printf "%.1f", 1000 * s / n }'; }
printf '  %-56s %s ms\n' "the durable copy of one such file, empty folder / among" \
    "$(small_ms "$(m copy_small)") / $(small_ms "$(m among_small)")"
echo
printf '%-58s %8s bytes\n' "read from a disc by the update (every round)" "$(m disc_bytes)"
awk -v b="$old_bytes" -v r="$CD_BYTES_PER_SECOND" -v n="$old_count" 'BEGIN {
    printf "%-58s %8.1f s  (%d old copies, %d bytes, at 7.8 MB/s)\n", "a disc-based run reading its old copies from a 52x drive", b / r, n, b }'
exit "$failed"
