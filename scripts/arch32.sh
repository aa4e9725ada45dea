#!/usr/bin/env bash
# Whether this machine can run 32-bit programs. Some kernels cannot execute them at all
# ("Exec format error" from the 32-bit loader); there Wine must run without its 32-bit half,
# and the i686 build is compiled but not run.
#
# Sourced:  source scripts/arch32.sh; if can_run_32bit; then ...; fi
# MENDLET_NO_32BIT=1 answers "cannot" whatever the machine can, to try that path anywhere.

ARCH32_LOADER=/lib/ld-linux.so.2
ARCH32_REASON="this machine cannot run 32-bit programs"

# Succeeds when 32-bit programs run; needs the 32-bit loader (libc6:i386) to say yes.
can_run_32bit() {
    [[ ${MENDLET_NO_32BIT:-0} == 1 ]] && return 1
    [[ -x $ARCH32_LOADER ]] || return 1
    "$ARCH32_LOADER" --version </dev/null >/dev/null 2>&1
}

# Why the 32-bit runs are skipped, for summaries.
arch32_reason() {
    if [[ ${MENDLET_NO_32BIT:-0} == 1 ]]; then
        echo "$ARCH32_REASON (MENDLET_NO_32BIT=1)"
    else
        echo "$ARCH32_REASON"
    fi
}
