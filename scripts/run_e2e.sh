#!/usr/bin/env bash
# Runs the end-to-end scenarios: the real mendlet.exe under Wine, walked by e2e_driver.exe as a
# player would. Each scenario (tests/e2e/scenarios/*.scenario) sets up a world (registry record,
# update medium, game folder, CD-ROM drives), runs the driver's steps and checks the world
# afterwards. Screenshots land in build/screenshots/<scenario>/.
#
#   scripts/run_e2e.sh [--no-build] [--docs] [SCENARIO...]
#     --no-build   use the programs already in build/win64
#     --docs       copy the screenshots listed in tests/e2e/docs_screenshots.txt into docs/
#     SCENARIO     names or files of the scenarios to run (default: all)
#   MENDLET_EXE=path  run another program in place of build/win64/mendlet.exe
#
# The last line of the output is "N passed, N failed"; the exit status is 1 when any failed.
# The scenario format is described in tests/e2e/README.md; scripts/e2e/ reads it, builds the
# worlds, runs the driver and checks the results.

set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/wine_env.sh
source "$ROOT/scripts/wine_env.sh"

build=1 docs=0
scenarios=()
for arg in "$@"; do
    case $arg in
    --no-build) build=0 ;;
    --docs) docs=1 ;;
    -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
    *) scenarios+=("$arg") ;;
    esac
done
if [[ ${#scenarios[@]} -eq 0 ]]; then
    scenarios=("$ROOT"/tests/e2e/scenarios/*.scenario)
fi

mkdir -p "$ROOT/build"
if [[ $build == 1 ]]; then
    echo "== building mendlet.exe, e2e_driver.exe (win64) and make_demo"
    targets=(e2e_driver)
    [[ -n ${MENDLET_EXE:-} ]] || targets+=(mendlet)
    # The demo generator runs on the build machine.
    { cmake --preset win64 >/dev/null && cmake --build --preset win64 --target "${targets[@]}" &&
        cmake --preset native >/dev/null && cmake --build --preset native --target make_demo; } \
        >"$ROOT/build/e2e-build.log" 2>&1 || {
        tail -n 40 "$ROOT/build/e2e-build.log"
        echo "the Windows build failed"
        echo "0 passed, ${#scenarios[@]} failed"
        exit 1
    }
fi
export E2E_EXE=${MENDLET_EXE:-$ROOT/build/win64/mendlet.exe}
export E2E_DRIVER=$ROOT/build/win64/e2e_driver.exe
for program in "$E2E_EXE" "$E2E_DRIVER"; do
    if [[ ! -f $program ]]; then
        echo "missing $program"
        echo "0 passed, ${#scenarios[@]} failed"
        exit 1
    fi
done

export E2E_RUN=$ROOT/build/e2e E2E_SHOTS=$ROOT/build/screenshots
mkdir -p "$E2E_RUN" "$E2E_SHOTS"
# The demo is generated afresh by the first scenario that needs it.
rm -rf "$E2E_RUN/demo-data" "$E2E_RUN/mapped-drives"
WINE_ENV_QUIET=1 wine_env_start "$E2E_RUN/wine" || {
    echo "cannot start the Wine environment"
    echo "0 passed, ${#scenarios[@]} failed"
    exit 1
}
# A scenario's tmpfs drive stays mounted until the next scenario; the last one's goes here.
trap 'wine_env_stop; wine_env_unmount_below "$E2E_RUN"' EXIT

e2e() { python3 -B "$ROOT/scripts/e2e/$1.py" "${@:2}"; }

run_scenario() {
    local scenario=$1 name work
    name=$(basename "$scenario" .scenario)
    work=$E2E_RUN/$name
    e2e world build "$scenario" "$work" && e2e check snapshot "$work" || return 1
    if ! e2e play "$work" "$name"; then
        # Whatever the driver left behind goes with the wineserver.
        wine_env_restart_server >/dev/null 2>&1
        return 1
    fi
    e2e check "$work"
}

passed=0 failed=0 failures=()
for scenario in "${scenarios[@]}"; do
    [[ -f $scenario ]] || scenario=$ROOT/tests/e2e/scenarios/${scenario%.scenario}.scenario
    name=$(basename "$scenario" .scenario)
    echo "== $name"
    if run_scenario "$scenario"; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name"
        failed=$((failed + 1))
        failures+=("$name")
    fi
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
