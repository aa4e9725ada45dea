#!/usr/bin/env bash
# Runs the end-to-end scenarios: the real mendlet.exe under Wine, walked by e2e_driver.exe as a
# player would, against both release builds: build/win64 and build/win32 (the one that ships).
# Each scenario (tests/e2e/scenarios/*.scenario) sets up a world (registry record, update
# medium, game folder, CD-ROM drives), runs the driver's steps and checks the world afterwards.
# Screenshots land in build/screenshots/<scenario>/ (win64) and build/screenshots/win32/<scenario>/.
#
#   scripts/run_e2e.sh [--no-build] [--docs] [SCENARIO...]
#     --no-build   use the programs already in build/win64 and build/win32
#     --docs       copy the screenshots listed in tests/e2e/docs_screenshots.txt into docs/
#     SCENARIO     names or files of the scenarios to run (default: all)
#   E2E_BUILDS="win64"  run against these builds only (default "win64 win32"; win32 is skipped,
#                       with a line that says so, where the machine cannot run 32-bit programs)
#   MENDLET_EXE=path    run another program, once, in place of the builds' mendlet.exe
#   E2E_PAD_FORMAT=1    the demo's medium in the first PAD form (default: the second)
#
# The driver and its helper e2e_holder.exe are the 64-bit ones for either build: they read the
# program's windows through messages, which work across the two.
# The last line of the output is "N passed, N failed", counting each scenario once per build;
# the exit status is 1 when any failed.
# The scenario format is described in tests/e2e/README.md; scripts/e2e/ reads it, builds the
# worlds, runs the driver and checks the results.

set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"
# shellcheck source=scripts/arch32.sh
source "$ROOT/scripts/arch32.sh"

build=1 docs=0
scenarios=()
for arg in "$@"; do
    case $arg in
    --no-build) build=0 ;;
    --docs) docs=1 ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) scenarios+=("$arg") ;;
    esac
done
if [[ ${#scenarios[@]} -eq 0 ]]; then
    scenarios=("$ROOT"/tests/e2e/scenarios/*.scenario)
fi

# The builds whose mendlet.exe is tested, each with the folder its work and screenshots go in.
if [[ -n ${MENDLET_EXE:-} ]]; then
    builds=(custom)
else
    read -r -a builds <<<"${E2E_BUILDS:-win64 win32}"
    if [[ " ${builds[*]} " == *" win32 "* ]] && ! can_run_32bit; then
        echo "win32 scenarios skipped: $(arch32_reason)"
        read -r -a builds <<<"$(printf '%s\n' "${builds[@]}" | grep -vx win32 | tr '\n' ' ')"
        if [[ ${#builds[@]} -eq 0 ]]; then
            echo "0 passed, 0 failed"
            exit 0
        fi
    fi
fi
runs=$((${#scenarios[@]} * ${#builds[@]}))
program_of() { [[ $1 == custom ]] && echo "$MENDLET_EXE" || echo "$ROOT/build/$1/mendlet.exe"; }

mkdir -p "$ROOT/build"
if [[ $build == 1 ]]; then
    echo "== building e2e_driver.exe, e2e_holder.exe (win64), mendlet.exe (${builds[*]}) and make_demo"
    {
        for preset in "${builds[@]}"; do
            [[ $preset == custom ]] && continue
            targets=(mendlet)
            [[ $preset == win64 ]] && targets+=(e2e_driver e2e_holder e2e_planted)
            cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target "${targets[@]}" || exit 1
        done
        if [[ " ${builds[*]} " != *" win64 "* ]]; then
            cmake --preset win64 >/dev/null && cmake --build --preset win64 --target e2e_driver e2e_holder e2e_planted || exit 1
        fi
        # The program built with the test publisher's key, for the signed-media scenarios.
        bash "$ROOT/scripts/build_keyed.sh" || exit 1
        # The demo generator and the publisher's tool run on the build machine.
        cmake --preset native >/dev/null && cmake --build --preset native --target make_demo mendlet-pack
    } >"$ROOT/build/e2e-build.log" 2>&1 || {
        tail -n 40 "$ROOT/build/e2e-build.log"
        echo "the Windows build failed"
        echo "0 passed, $runs failed"
        exit 1
    }
fi
export E2E_DRIVER=$ROOT/build/win64/e2e_driver.exe E2E_HOLDER=$ROOT/build/win64/e2e_holder.exe
export E2E_PLANTED=$ROOT/build/win64/e2e_planted.dll
for program in "$E2E_DRIVER" "$E2E_HOLDER" "$E2E_PLANTED" $(for b in "${builds[@]}"; do program_of "$b"; done); do
    if [[ ! -f $program ]]; then
        echo "missing $program"
        echo "0 passed, $runs failed"
        exit 1
    fi
done

export E2E_RUN=$ROOT/build/e2e E2E_SHOTS=$ROOT/build/screenshots
mkdir -p "$E2E_RUN" "$E2E_SHOTS"
# The demo is generated afresh by the first scenario that needs it.
rm -rf "$E2E_RUN/demo-data" "$E2E_RUN/mapped-drives"
WINE_ENV_QUIET=1 wine_env_start "$E2E_RUN/wine" || {
    echo "cannot start the Wine environment"
    echo "0 passed, $runs failed"
    exit 1
}
# A scenario's tmpfs drive stays mounted until the next scenario; the last one's goes here.
trap 'wine_env_stop; wine_env_unmount_below "$E2E_RUN"' EXIT

e2e() { python3 -B "$ROOT/scripts/e2e/$1.py" "${@:2}"; }

run_scenario() {
    local scenario=$1 build=$2 name work shots
    name=$(basename "$scenario" .scenario)
    work=$E2E_RUN/$name shots=$name
    if [[ $build == win32 ]]; then
        work=$E2E_RUN/win32/$name shots=win32/$name
    fi
    E2E_EXE=$(program_of "$build")
    export E2E_EXE
    e2e world build "$scenario" "$work" || { echo "  FAIL: the world could not be built"; return 1; }
    e2e check snapshot "$work" || { echo "  FAIL: the world's snapshot could not be taken"; return 1; }
    if ! e2e play "$work" "$shots"; then
        # Whatever the driver left behind goes with the wineserver.
        wine_env_restart_server >/dev/null 2>&1
        return 1
    fi
    e2e check "$work"
}

passed=0 failed=0 failures=()
for build in "${builds[@]}"; do
    for scenario in "${scenarios[@]}"; do
        [[ -f $scenario ]] || scenario=$ROOT/tests/e2e/scenarios/${scenario%.scenario}.scenario
        name=$(basename "$scenario" .scenario)
        echo "== $name ($build)"
        if run_scenario "$scenario" "$build"; then
            echo "PASS $name ($build)"
            passed=$((passed + 1))
        else
            echo "FAIL $name ($build)"
            failed=$((failed + 1))
            failures+=("$name ($build)")
        fi
    done
done

if [[ $docs == 1 ]]; then
    mkdir -p "$ROOT/docs"
    while read -r shot target; do
        [[ -z $shot || $shot == \#* ]] && continue
        if [[ -f $E2E_SHOTS/$shot ]]; then
            cp "$E2E_SHOTS/$shot" "$ROOT/docs/$target"
            echo "docs/$target <- build/screenshots/$shot"
        else
            echo "no screenshot $shot for docs/$target"
        fi
    done <"$ROOT/tests/e2e/docs_screenshots.txt"
fi

echo
[[ $failed -eq 0 ]] || echo "failed scenarios: ${failures[*]}"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
