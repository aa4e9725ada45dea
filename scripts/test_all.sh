#!/usr/bin/env bash
# Runs every test: the native build with its unit tests (ASan, UBSan), the native Release build
# (warning-free, like every build), a short run of the fuzz
# targets (clang, libFuzzer), the Windows builds (x86_64 and i686), the in-process Win32 tests
# under Wine and the end-to-end scenarios, each against both builds' mendlet.exe. Where the
# machine cannot run 32-bit programs (scripts/arch32.sh), the i686 build is compiled but its
# scenarios are skipped, and the summary says so.
# Installs what is missing first (scripts/setup.sh). Logs go to build/logs/.
#
#   scripts/test_all.sh
#
# Ends with a summary and the line "N passed, N failed[, N skipped]" (tests, plus one failure
# for each build that failed); the exit status is 1 when anything failed.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/arch32.sh
source "$ROOT/scripts/arch32.sh"

LOGS=$ROOT/build/logs
mkdir -p "$LOGS"
passed=0 failed=0 skipped=0
summary=()

note() { summary+=("$(printf '%-28s %s' "$1" "$2")"); }
banner() { echo; echo "=== $*"; }
show_failure() { echo "--- last lines of $1"; tail -n "${2:-40}" "$1"; }

# Passed, failed and skipped tests of a GoogleTest run's output.
gtest_counts() {
    local log=$1 ok bad skip
    ok=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' | tail -n 1)
    bad=$(tr -d '\r' <"$log" | sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' | tail -n 1)
    skip=$(tr -d '\r' <"$log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' | tail -n 1)
    echo "${ok:-0} ${bad:-0} ${skip:-0}"
}

# Adds up a step whose log ends with "N passed, N failed": NAME LOG STATUS [DETAIL]. A step that
# failed without counting a failure, or printed no such line, counts as one failure.
tally() {
    local name=$1 log=$2 status=$3 detail=${4:+; $4} line
    line=$(tail -n 1 "$log")
    if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        passed=$((passed + BASH_REMATCH[1])) failed=$((failed + BASH_REMATCH[2]))
        [[ $status -ne 0 && ${BASH_REMATCH[2]} -eq 0 ]] && failed=$((failed + 1))
        note "$name" "$([[ $status -eq 0 ]] && echo ok || echo FAILED) ($line$detail)"
    else
        show_failure "$log" 30
        failed=$((failed + 1))
        note "$name" "FAILED (no result)"
    fi
}

started=$SECONDS

banner "set-up"
if ! bash "$ROOT/scripts/setup.sh"; then
    echo "set-up failed: the tests cannot run"
    echo "0 passed, 1 failed"
    exit 1
fi

# --- Native ------------------------------------------------------------------------------
banner "native build and unit tests"
if { cmake --preset native && cmake --build --preset native; } >"$LOGS/native-build.log" 2>&1; then
    ctest --preset native --timeout 600 >"$LOGS/native-test.log" 2>&1
    status=$?
    line=$(grep -E '[0-9]+% tests passed' "$LOGS/native-test.log" | tail -n 1)
    total=$(sed -n 's/.* out of \([0-9]*\).*/\1/p' <<<"$line")
    bad=$(sed -n 's/.*passed, \([0-9]*\) tests* failed.*/\1/p' <<<"$line")
    if [[ -z $total ]]; then
        total=0 bad=1
        grep -q 'No tests were found' "$LOGS/native-test.log" && bad=0
    fi
    echo "${line:-no tests found}"
    passed=$((passed + total - bad)) failed=$((failed + bad))
    if [[ $status -ne 0 || $bad -ne 0 ]]; then
        show_failure "$LOGS/native-test.log" 60
        [[ $bad -eq 0 ]] && failed=$((failed + 1))
        note "native unit tests" "FAILED ($bad of $total)"
    else
        note "native unit tests" "ok ($total)"
    fi
else
    show_failure "$LOGS/native-build.log"
    failed=$((failed + 1))
    note "native build" "FAILED"
fi

# The same tree optimised and without sanitizers, as a publisher builds mendlet-pack: an
# optimised build meets warnings (-Wrestrict, -Wmaybe-uninitialized) the Debug one never sees.
banner "native Release build"
if { cmake --preset native-release && cmake --build --preset native-release; } >"$LOGS/native-release-build.log" 2>&1; then
    echo "built"
    note "native Release build" "ok"
else
    show_failure "$LOGS/native-release-build.log"
    failed=$((failed + 1))
    note "native Release build" "FAILED"
fi

# The fuzz targets, a few seconds each (scripts/fuzz.sh runs them longer).
banner "fuzz smoke run"
bash "$ROOT/scripts/fuzz.sh" >"$LOGS/fuzz.log" 2>&1
status=$?
if [[ $status -eq 0 ]]; then
    grep -E '^[a-z_0-9]+ +ok ' "$LOGS/fuzz.log"
else
    grep -v -E '^[a-z_0-9]+ +ok ' "$LOGS/fuzz.log" | tail -n 60
fi
tally "fuzz smoke run" "$LOGS/fuzz.log" $status \
    "$(grep -oE '^[a-z_0-9]+ +FAILED' "$LOGS/fuzz.log" | awk '{print $1}' | paste -sd' ' | sed 's/^./failed: &/')"

# The grammar of the end-to-end scenarios (the scenarios themselves run under Wine below).
banner "scenario grammar"
python3 -B "$ROOT/scripts/e2e/test_scenario.py" >"$LOGS/scenario-grammar.log" 2>&1
status=$?
total=$(sed -n 's/^Ran \([0-9]*\) tests*.*/\1/p' "$LOGS/scenario-grammar.log")
tail -n 1 "$LOGS/scenario-grammar.log"
if [[ $status -eq 0 && -n $total ]]; then
    passed=$((passed + total))
    note "scenario grammar" "ok ($total)"
else
    show_failure "$LOGS/scenario-grammar.log" 30
    failed=$((failed + 1))
    note "scenario grammar" "FAILED"
fi

# --- Windows builds ----------------------------------------------------------------------
win64_ok=0 built=()
for preset in win64 win32; do
    banner "$preset build"
    # win64 also with the test publisher's key, for the scenarios of signed media.
    if { cmake --preset "$preset" && cmake --build --preset "$preset" &&
        { [[ $preset != win64 ]] || bash "$ROOT/scripts/build_keyed.sh"; }; } >"$LOGS/$preset-build.log" 2>&1; then
        echo "built"
        note "$preset build" "ok"
        built+=("$preset")
        [[ $preset == win64 ]] && win64_ok=1
    else
        show_failure "$LOGS/$preset-build.log"
        failed=$((failed + 1))
        note "$preset build" "FAILED"
    fi
done

# The release builds import only KnownDLLs: anything else would be taken from the folder the
# program starts in.
if [[ ${#built[@]} -gt 0 ]]; then
    banner "import tables"
    exes=()
    for preset in "${built[@]}"; do exes+=("$ROOT/build/$preset/mendlet.exe"); done
    if bash "$ROOT/scripts/check_imports.sh" "${exes[@]}" >"$LOGS/imports.log" 2>&1; then
        cat "$LOGS/imports.log"
        passed=$((passed + 1))
        note "import tables" "ok (${built[*]})"
    else
        show_failure "$LOGS/imports.log" 20
        failed=$((failed + 1))
        note "import tables" "FAILED"
    fi
fi

# --- Under Wine --------------------------------------------------------------------------
if [[ $win64_ok == 1 ]]; then
    # shellcheck source=scripts/wine_env.sh
    source "$ROOT/scripts/wine_env.sh"
    banner "Wine environment"
    if wine_env_start "$ROOT/build/wine"; then
        echo "ready on display $DISPLAY"
        # A small drive for the disk-full tests (they are skipped without it).
        if wine_mount_tmpfs s: 2m "$ROOT/build/wine/small-disk" 2>/dev/null; then
            mkdir -p "$ROOT/build/wine/small-disk/tests"
            export MENDLET_SMALL_DISK='S:\tests'
        fi
        # Links of the host, which Wine follows without showing them as links.
        links=$ROOT/build/wine/host-links
        rm -rf "$links" && mkdir -p "$links/Game" "$links/Outside" && echo theirs >"$links/Outside/precious" &&
            chmod a-w "$links/Outside/precious" && ln -s ../Outside "$links/Game/Bin" &&
            ln -s ../Outside/precious "$links/Game/link" &&
            export MENDLET_HOST_LINKS="Z:${links//\//\\}"
        shopt -s nullglob
        for exe in "$ROOT"/build/win64/test_win32_*.exe; do
            name=$(basename "$exe" .exe)
            banner "$name (Wine)"
            wine_run 900 "$exe" >"$LOGS/$name.log" 2>&1
            status=$?
            read -r ok bad skip < <(gtest_counts "$LOGS/$name.log")
            tr -d '\r' <"$LOGS/$name.log" | grep -E '^\[  (PASSED  |FAILED  |SKIPPED )\] [0-9]|^\[==========\]' | tail -n 5
            passed=$((passed + ok)) failed=$((failed + bad)) skipped=$((skipped + skip))
            if [[ $status -ne 0 && $bad -eq 0 ]]; then
                # A crash or time-out: GoogleTest did not get to count.
                show_failure "$LOGS/$name.log" 30
                failed=$((failed + 1))
                note "$name" "FAILED (exit $status)"
            elif [[ $bad -ne 0 ]]; then
                tr -d '\r' <"$LOGS/$name.log" | grep -E '^\[  FAILED  \]' | head -n 20
                note "$name" "FAILED ($bad of $((ok + bad)))"
            else
                note "$name" "ok ($ok$( ((skip)) && echo ", $skip skipped"))"
            fi
        done
        shopt -u nullglob

        # Against each build that built (a failed build is counted above) and that this machine
        # can run; the driver is win64's.
        if [[ " ${built[*]} " == *" win32 "* ]] && ! can_run_32bit; then
            built=(win64)
            scenario_count=$(compgen -G "$ROOT/tests/e2e/scenarios/*.scenario" | wc -l)
            skipped=$((skipped + scenario_count))
            note "win32 scenarios" "skipped: $(arch32_reason)"
        fi
        banner "end-to-end scenarios (${built[*]})"
        E2E_BUILDS="${built[*]}" bash "$ROOT/scripts/run_e2e.sh" --no-build 2>&1 | tee "$LOGS/e2e.log"
        status=${PIPESTATUS[0]}
        tally "end-to-end scenarios" "$LOGS/e2e.log" $status "${built[*]}"

        # Signed as a publisher signs them: verified, and the signed program run.
        banner "signed programs"
        bash "$ROOT/scripts/test_signing.sh" 2>&1 | tee "$LOGS/signing.log"
        status=${PIPESTATUS[0]}
        tally "signed programs" "$LOGS/signing.log" $status
    else
        failed=$((failed + 1))
        note "Wine environment" "FAILED"
    fi
else
    note "Win32 tests, end-to-end" "not run (no win64 build)"
fi

banner "summary ($((SECONDS - started)) s; logs in build/logs, screenshots in build/screenshots)"
printf '%s\n' "${summary[@]}"
if ((skipped)); then
    echo "$passed passed, $failed failed, $skipped skipped"
else
    echo "$passed passed, $failed failed"
fi
[[ $failed -eq 0 ]]
