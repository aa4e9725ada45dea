#!/usr/bin/env bash
# Checking a whole game that carries the update, as the repair does, beside b2sum of the same
# files, in one run: the new version of bench/pack_game.sh's synthetic game (3,109 files, 322 MB
# of Debian's libreoffice and libnode108), checked against the "game" entries of its medium's
# hash list by check_bench (bench/check_bench.cpp), which times in turn, over warm cache, the
# repair's check (CheckGameFiles) through the tests' double, the same with the files opened
# without the double, the files one at a time on one thread, and b2sum.
# The goal: the check takes at most 0.7 times b2sum's time, on both cores.
#
#   bench/check_game.sh           CHECK_GAME_ROUNDS=N (default 5) rounds
#
# The game is bench/pack_game.sh's, in build/pack_game/game: when it is missing, that script is
# run once (one round, its output in build/pack_game/pack_game.log), so that the game is laid
# out in one place only. The medium is built once into build/pack_game/check-medium and kept;
# remove that folder after changing how mendlet-pack lists game files. Builds a release without
# sanitizers in build/native-release.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DATA=$ROOT/build/pack_game
GAME=$DATA/game
MEDIUM=$DATA/check-medium
ROUNDS=${CHECK_GAME_ROUNDS:-5}
mkdir -p "$DATA"

if [[ ! -d $GAME/new || ! -d $GAME/disc1 || ! -d $GAME/disc2 ]]; then
    echo "no game in $GAME: running bench/pack_game.sh once (a few minutes; log in $DATA/pack_game.log)"
    PACK_GAME_ROUNDS=1 bash "$ROOT/bench/pack_game.sh" >"$DATA/pack_game.log" 2>&1 || {
        tail -n 20 "$DATA/pack_game.log"
        exit 1
    }
fi

echo "building mendlet-pack and check_bench (release, no sanitizers) in build/native-release"
{ cmake --preset native-release && cmake --build --preset native-release --target mendlet-pack check_bench; } \
    >"$DATA/check-build.log" 2>&1 || {
    tail -n 40 "$DATA/check-build.log"
    exit 1
}
BIN=$ROOT/build/native-release

if ! grep -q '^game ' "$MEDIUM/data/hashes.txt" 2>/dev/null; then
    echo "building the game's medium into $MEDIUM"
    [[ -e $DATA/Update.txt ]] || echo "notice" >"$DATA/Update.txt"
    rm -rf "$MEDIUM"
    "$BIN/mendlet-pack" build "$MEDIUM" --new "$GAME/new" --from FIRST --language English --to 2 \
        --notice "$DATA/Update.txt" --base 1.0 "$GAME/disc1" "$GAME/disc2" >"$DATA/check-medium.log" 2>&1 || {
        tail -n 20 "$DATA/check-medium.log"
        exit 1
    }
fi

echo "$(grep -c '^game ' "$MEDIUM/data/hashes.txt") game entries in $MEDIUM/data/hashes.txt"
echo "load before the run (/proc/loadavg): $(cat /proc/loadavg); $(nproc) cores; $(date '+%Y-%m-%d %H:%M')"
"$BIN/check_bench" "$MEDIUM" "$GAME/new" "$ROUNDS"
echo "load after the run: $(cat /proc/loadavg)"
