#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, ASan, UBSan) and runs each for a
# while, seeded from the tests' own PAD fixtures and a few well-formed inputs made at run time.
# What a run finds stays in build/fuzz: the growing corpus in corpus/<target>/, a failing input
# in findings/<target>-crash-... (reproduce with build/fuzz/fuzz_<target> <file>).
#
#   scripts/fuzz.sh [-t SECONDS] [TARGET ...]
#
# TARGET: pad_reader, pad_apply, pad_form2_apply, patcher, preparing, matcher, hash_list, signature
# (default: all). -t: seconds per target (default 5: the test command's smoke run). FUZZ_ARGS
# adds libFuzzer options, for instance FUZZ_ARGS=-runs=10000000. Ends with the line "N passed,
# N failed" (one per target; a failed build counts as one failure); the exit status is 1 when
# anything failed.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

seconds=5
while getopts "t:" option; do
    case $option in
        t) seconds=$OPTARG ;;
        *) echo "usage: scripts/fuzz.sh [-t SECONDS] [TARGET ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(pad_reader pad_apply pad_form2_apply patcher preparing matcher hash_list signature)

BUILD=$ROOT/build/fuzz
LOGS=$ROOT/build/logs
mkdir -p "$LOGS"

bash "$ROOT/scripts/setup.sh" || { echo "0 passed, 1 failed"; exit 1; }
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$LOGS/fuzz-build.log" 2>&1; then
    tail -n 40 "$LOGS/fuzz-build.log"
    echo "fuzz build FAILED (build/logs/fuzz-build.log)"
    echo "0 passed, 1 failed"
    exit 1
fi

rm -rf "$BUILD/seeds"
"$BUILD/fuzz_seeds" "$BUILD/seeds" "$ROOT"/tests/fixtures/damaged_pads/*.pad "$ROOT"/tests/fixtures/form2_pads/*.pad "$ROOT"/tests/e2e/fixtures/*.pad || {
    echo "0 passed, 1 failed"
    exit 1
}

# The test double's worlds are real folders: in memory when there is a tmpfs, about eight
# times faster than on the disk.
if [[ -d /dev/shm && -w /dev/shm ]]; then
    scratch=$(mktemp -d /dev/shm/mendlet-fuzz.XXXXXX)
else
    mkdir -p "$BUILD/tmp" && scratch=$(mktemp -d "$BUILD/tmp/run.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT

passed=0 failed=0
for target in "${targets[@]}"; do
    exe=$BUILD/fuzz_$target
    log=$LOGS/fuzz-$target.log
    if [[ ! -x $exe ]]; then
        echo "$target: no such fuzz target"
        failed=$((failed + 1))
        continue
    fi
    mkdir -p "$BUILD/corpus/$target" "$BUILD/findings"
    dict=()
    [[ -f $ROOT/tests/fuzz/$target.dict ]] && dict=(-dict="$ROOT/tests/fuzz/$target.dict")
    # shellcheck disable=SC2086
    TMPDIR=$scratch "$exe" "$BUILD/corpus/$target" "$BUILD/seeds/$target" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$BUILD/findings/$target-" ${FUZZ_ARGS:-} >"$log" 2>&1 </dev/null
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
    if [[ $status -eq 0 ]]; then
        passed=$((passed + 1))
        printf '%-11s ok      %s runs in %s s, cov %s, ft %s, corpus %s\n' \
            "$target" "${runs:-?}" "${took:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
    else
        failed=$((failed + 1))
        printf '%-11s FAILED  (exit %s; build/logs/fuzz-%s.log)\n' "$target" "$status" "$target"
        grep -E '^(SUMMARY|==[0-9]+==ERROR|[a-z ]+: .*|artifact_prefix.*Test unit written.*)' "$log" | head -n 8
        # The finding itself, so that a run on a machine that is gone can still be reproduced.
        finding=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
        if [[ -n $finding && -f $finding && $(stat -c %s "$finding") -le 4096 ]]; then
            echo "the input, in base64 (base64 -d >input; $exe input):"
            base64 -w 76 "$finding"
        fi
    fi
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
