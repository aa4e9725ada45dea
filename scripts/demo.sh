#!/usr/bin/env bash
# Runs the updater on the bundled demo (tests/e2e/demo/demo.scenario): a game installation in a
# throwaway Wine prefix and an update medium beside it. On a desktop (a usable DISPLAY) the
# program's windows appear and you use it as a player; with no display it runs on a virtual
# one, is walked by the end-to-end driver, and screenshots are saved in build/screenshots/demo_update/.
# Installs what it needs first (scripts/setup.sh).
#
#   scripts/demo.sh [--headless]
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

headless=0
[[ ${1:-} == --headless ]] && headless=1
if [[ $headless == 0 ]]; then
    if [[ -z ${DISPLAY:-} ]] || ! timeout 5 xdpyinfo >/dev/null 2>&1; then
        headless=1
    fi
fi

bash "$ROOT/scripts/setup.sh" || exit 1
echo "building mendlet.exe (win64)..."
targets=(e2e_driver)
[[ -n ${MENDLET_EXE:-} ]] || targets+=(mendlet)
mkdir -p "$ROOT/build"
{ cmake --preset win64 >/dev/null && cmake --build --preset win64 --target "${targets[@]}" &&
    cmake --preset native >/dev/null && cmake --build --preset native --target make_demo; } \
    >"$ROOT/build/demo-build.log" 2>&1 || {
    tail -n 40 "$ROOT/build/demo-build.log"
    echo "the build failed"
    exit 1
}

DEMO=$ROOT/tests/e2e/scenarios/demo_update.scenario
if [[ $headless == 1 ]]; then
    echo "no usable display: running the demo on a virtual one"
    bash "$ROOT/scripts/run_e2e.sh" --no-build "$DEMO" || exit 1
    echo "screenshots:"
    ls -1 "$ROOT"/build/screenshots/demo_update/*.png
    exit 0
fi

# On the desktop: the demo world in a prefix of its own, and the program for the player.
source "$ROOT/scripts/wine_env.sh"
source "$ROOT/scripts/e2e_world.sh"
E2E_EXE=${MENDLET_EXE:-$ROOT/build/win64/mendlet.exe}
E2E_RUN=$ROOT/build/demo
WINE_ENV_HOST_DISPLAY=1 wine_env_start "$E2E_RUN/wine" || exit 1
e2e_build_world "$DEMO" || exit 1
echo "starting mendlet.exe on $DISPLAY (the update medium is $E2E_MEDIUM)"
(cd "$E2E_MEDIUM" && timeout -k 5 3600 wine mendlet.exe </dev/null)
echo "mendlet.exe ended with exit code $?"
