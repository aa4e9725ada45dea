#!/usr/bin/env bash
# Signs both release builds' programs as a publisher would, with a throw-away certificate made
# here, checks the signatures with osslsigncode, shows that a changed byte breaks one, and runs
# the signed 64-bit mendlet.exe through a scenario under Wine (a signature must not keep the
# program from starting or working).
#
#   scripts/test_signing.sh [SCENARIO]      (default: notice_ok_summary)
#
# Needs the programs built (build/win64, build/win32: mendlet and mendlet-pack where built).
# The last line is "N passed, N failed".
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scenario=${1:-notice_ok_summary}
work=$ROOT/build/signing
rm -rf "$work"
mkdir -p "$work"
passed=0 failed=0
ok() { echo "ok   $*"; passed=$((passed + 1)); }
bad() { echo "FAIL $*"; failed=$((failed + 1)); }

# A self-signed code-signing certificate, valid for a day; the key never leaves this folder.
if ! openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Mendlet Test Publisher" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1; then
    cat "$work/openssl.log"
    echo "0 passed, 1 failed"
    exit 1
fi

programs=()
for preset in win64 win32; do
    for name in mendlet mendlet-pack; do
        [[ -f $ROOT/build/$preset/$name.exe ]] && programs+=("$preset/$name")
    done
done
[[ " ${programs[*]} " == *" win64/mendlet "* && " ${programs[*]} " == *" win32/mendlet "* ]] ||
    bad "both release builds' mendlet.exe must be built (found: ${programs[*]:-none})"

for program in "${programs[@]}"; do
    unsigned=$ROOT/build/$program.exe signed=$work/${program/\//-}.exe
    if ! osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
        -n "Mendlet" -i "https://$(sed -n 's/^set(MENDLET_WEB_HOST "\([^"]*\)".*/\1/p' "$ROOT/CMakeLists.txt")/" \
        -in "$unsigned" -out "$signed" >"$work/sign.log" 2>&1; then
        bad "$program: signing failed: $(tail -n 1 "$work/sign.log")"
        continue
    fi
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$work/verify.log" 2>&1; then
        ok "$program: signed and verified ($(grep -m1 'Subject:' "$work/verify.log" | sed 's/^[[:space:]]*//'))"
    else
        bad "$program: the signature does not verify"
        tail -n 5 "$work/verify.log"
    fi
    # The signature covers the program: one byte changed in its code, and it no longer verifies.
    cp "$signed" "$work/changed.exe"
    printf '\x90' | dd of="$work/changed.exe" bs=1 seek=$((0x600)) conv=notrunc status=none
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/changed.exe" >/dev/null 2>&1; then
        bad "$program: a changed copy still verifies"
    else
        ok "$program: a changed copy fails verification"
    fi
    osslsigncode verify -CAfile "$work/cert.pem" -in "$unsigned" >/dev/null 2>&1 &&
        bad "$program: the unsigned build verifies"
done

# The signed program works: one scenario (the win32 build's runs are left to machines that run
# 32-bit programs, as for the other scenarios).
if [[ -f $work/win64-mendlet.exe ]]; then
    if MENDLET_EXE=$work/win64-mendlet.exe bash "$ROOT/scripts/run_e2e.sh" --no-build "$scenario" >"$work/e2e.log" 2>&1; then
        ok "signed win64 mendlet.exe: scenario $scenario"
    else
        tail -n 20 "$work/e2e.log"
        bad "signed win64 mendlet.exe: scenario $scenario"
    fi
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
