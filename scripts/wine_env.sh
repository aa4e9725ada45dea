#!/usr/bin/env bash
# A throwaway Wine world for running the Windows builds headless: its own prefix inside the
# build folder, a virtual desktop on a private Xvfb, and a wineserver that holds none of the
# caller's streams. Everything is torn down on exit.
#
# Sourced:  source scripts/wine_env.sh; wine_env_start build/wine; wine_run 60 prog.exe ...
# Wrapper:  scripts/wine_env.sh build/wine -- wine prog.exe ...   (runs one command inside)
#
# A caller that already runs inside an environment (WINE_ENV_ACTIVE=1 exported by a parent)
# reuses it: wine_env_start then does nothing and the parent tears it down.
# WINE_ENV_HOST_DISPLAY=1 uses the desktop in $DISPLAY instead of a private Xvfb.

# shellcheck source=scripts/arch32.sh
source "$(dirname "${BASH_SOURCE[0]}")/arch32.sh"

WINE_STEP_TIMEOUT=${WINE_STEP_TIMEOUT:-60}
WINE_ENV_OWNER=0
WINE_ENV_ROOT=${WINE_ENV_ROOT:-}
XVFB_PID=
WINE_ENV_MOUNTS=()

wine_env_log() { [[ ${WINE_ENV_QUIET:-0} == 1 ]] || echo "wine_env: $*" >&2; }

# Runs a Wine command with a timeout and without letting it keep the caller's streams. Its
# output is kept (the last step's only) so that a failure can show what Wine said.
wine_quiet() {
    local limit=$1 status; shift
    timeout -k 5 "$limit" "$@" </dev/null >"$(wine_step_log)" 2>&1
    status=$?
    # timeout's own codes: the step did not end in time.
    [[ $status == 124 || $status == 137 ]] && echo "(timed out after $limit s)" >>"$(wine_step_log)"
    return $status
}

# `wine reg add` (idempotent with /f), tried a second time after a pause: one such write, between
# two scenarios, once failed for no reason that its output kept.
wine_reg_add() {
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg add "$@" && return 0
    cp "$(wine_step_log)" "$(wine_step_log).first" 2>/dev/null
    sleep 2
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg add "$@" && return 0
    { echo "(first try:)"; cat "$(wine_step_log).first"; } >>"$(wine_step_log)" 2>/dev/null
    return 1
}

wine_step_log() { echo "${WINE_ENV_ROOT:-${TMPDIR:-/tmp}}/wine-step.log"; }

# Says why a Wine step failed: the last lines of Wine's own output, then our message (last, so
# that callers reading one line get ours).
wine_step_failed() {
    local log
    log=$(wine_step_log)
    if [[ -s $log ]]; then
        echo "wine_env: Wine said (last lines of $log):" >&2
        tail -n 15 "$log" | sed 's/^/    /' >&2
    fi
    echo "wine_env: $*" >&2
}

# Runs a Windows program: its output goes to ours, input never comes from ours.
wine_run() {
    local limit=$1; shift
    timeout -k 5 "$limit" wine "$@" </dev/null
}

wine_env_start() {
    trap wine_env_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    if [[ ${WINE_ENV_ACTIVE:-0} == 1 ]]; then
        return 0
    fi
    local root=${1:?wine_env_start needs a folder}
    mkdir -p "$root"
    WINE_ENV_ROOT=$(cd "$root" && pwd)
    export WINE_ENV_ROOT
    WINE_ENV_OWNER=1

    export WINEPREFIX=$WINE_ENV_ROOT/pfx
    export WINEARCH=win64 WINEDEBUG=-all TZ=UTC
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
    unset WINESERVER WINELOADER
    wine_env_prefer_64bit_loader

    # A previous run may have left a mount behind if it was killed hard.
    wine_env_unmount_below "$WINE_ENV_ROOT"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"

    if [[ ${WINE_ENV_HOST_DISPLAY:-0} != 1 ]]; then
        # Xvfb picks a free display and writes its number when it is ready.
        local fifo=$WINE_ENV_ROOT/xvfb.display display=
        rm -f "$fifo"
        mkfifo "$fifo"
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" </dev/null \
            >"$WINE_ENV_ROOT/xvfb.log" 2>&1 &
        XVFB_PID=$!
        read -r -t 20 display <"$fifo" || true
        rm -f "$fifo"
        if [[ -z $display ]]; then
            tail -n 15 "$WINE_ENV_ROOT/xvfb.log" | sed 's/^/    /' >&2
            echo "wine_env: Xvfb did not start (see $WINE_ENV_ROOT/xvfb.log)" >&2
            return 1
        fi
        export DISPLAY=:$display
    fi

    wine_env_log "prefix $WINEPREFIX, display $DISPLAY"
    wineserver -p </dev/null >/dev/null 2>&1
    if ! wine_quiet 180 wineboot -i; then
        wine_step_failed "wineboot failed or timed out"
        return 1
    fi
    if [[ ${WINE_ENV_HOST_DISPLAY:-0} == 1 ]]; then
        # On the player's desktop the windows are real ones.
        export WINE_ENV_ACTIVE=1
        return 0
    fi
    # Without a window manager each window takes seconds to close; the virtual desktop has one.
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f &&
        wine_quiet "$WINE_STEP_TIMEOUT" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f ||
        { wine_step_failed "cannot turn on the virtual desktop"; return 1; }
    wine_env_restart_server || return 1
    export WINE_ENV_ACTIVE=1
}

# Debian's wine starts the 32-bit loader whenever wine32 is installed, and on a machine that
# cannot run 32-bit programs every wine call then fails, 64-bit programs too. Set-up removes
# wine32 there; should it be back, wine and wine-stable on our PATH start the 64-bit loader.
wine_env_prefer_64bit_loader() {
    local loader=/usr/lib/wine/wine64 shims=$WINE_ENV_ROOT/bin name
    [[ -x /usr/lib/wine/wine && -x $loader ]] || return 0
    can_run_32bit && return 0
    mkdir -p "$shims"
    for name in wine wine-stable; do
        printf '#!/bin/sh\nexec %s "$@"\n' "$loader" >"$shims/$name"
        chmod +x "$shims/$name"
    done
    export PATH=$shims:$PATH WINELOADER=$loader
    wine_env_log "wine32 is installed but cannot run here: using $loader"
}

# Restarts the wineserver (drive types are read when it starts) with none of our streams. A
# server that does not answer is started once more: it happened once in some hundred worlds.
wine_env_restart_server() {
    local try
    for try in 1 2; do
        timeout 20 wineserver -k </dev/null >/dev/null 2>&1
        timeout 20 wineserver -w </dev/null >/dev/null 2>&1
        # -w can return before the processes are gone.
        sleep 1
        wineserver -p </dev/null >/dev/null 2>&1
        wine_quiet "$WINE_STEP_TIMEOUT" wine cmd /c exit && return 0
        ((try == 1)) && wine_env_log "the wineserver did not answer; starting it again"
    done
    wine_step_failed "wineserver does not answer"
    return 1
}

wine_env_unmount_below() {
    local dir=$1 mnt
    [[ -d $dir ]] || return 0
    while read -r mnt; do
        umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
    done < <(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r)
}

wine_env_stop() {
    local status=$? mnt
    # Mounts belong to whoever made them, even inside a borrowed environment.
    for mnt in "${WINE_ENV_MOUNTS[@]}"; do
        umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
    done
    WINE_ENV_MOUNTS=()
    [[ $WINE_ENV_OWNER == 1 ]] || return $status
    WINE_ENV_OWNER=0
    if [[ -n ${WINEPREFIX:-} ]]; then
        timeout 20 wineserver -k </dev/null >/dev/null 2>&1
        timeout 20 wineserver -w </dev/null >/dev/null 2>&1
    fi
    if [[ -n $XVFB_PID ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    fi
    wine_env_unmount_below "$WINE_ENV_ROOT"
    if [[ ${WINE_ENV_KEEP:-0} != 1 && -n $WINE_ENV_ROOT ]]; then
        rm -rf "$WINE_ENV_ROOT/pfx"
    fi
    unset WINE_ENV_ACTIVE
    return $status
}

# --- Paths -------------------------------------------------------------------------------

# Unix path of a Windows path on a mapped drive: "C:\Games\X" -> $WINEPREFIX/dosdevices/c:/Games/X
wine_unix_path() {
    local win=$1 letter rest
    letter=${win:0:1}
    rest=${win:2}
    rest=${rest//\\//}
    printf '%s/dosdevices/%s:%s\n' "$WINEPREFIX" "${letter,,}" "$rest"
}

# Windows path of a Unix path, through drive Z: (the whole Unix file system).
wine_win_path() {
    local p
    p=$(realpath -m "$1")
    p=${p//\//\\}
    printf 'Z:%s\n' "$p"
}

# --- Drives ------------------------------------------------------------------------------

# Maps a folder as a drive letter of any type: wine_map_drive f: /some/dir
wine_map_drive() {
    local letter=${1,,} dir=$2
    letter=${letter%:}
    ln -sfn "$(realpath "$dir")" "$WINEPREFIX/dosdevices/$letter:"
}

# Maps a folder as a CD-ROM drive. The type is read when the wineserver starts, so pass
# "restart" (or call wine_env_restart_server once after mapping several drives).
wine_map_cdrom() {
    local letter=${1,,} dir=$2 restart=${3:-}
    letter=${letter%:}
    wine_map_drive "$letter" "$dir" || return 1
    # /reg:64: with wine32 installed, a plain `wine reg` is the 32-bit one and would write
    # into Wow6432Node, where Wine does not look for its drives.
    wine_reg_add 'HKLM\Software\Wine\Drives' /v "$letter:" /d cdrom /f /reg:64 ||
        { wine_step_failed "cannot mark $letter: as CD-ROM"; return 1; }
    [[ $restart != restart ]] || wine_env_restart_server
}

# Puts another disc into a mapped CD-ROM drive: re-points the drive, no restart needed.
wine_swap_disc() {
    local letter=${1,,}
    letter=${letter%:}
    [[ -L $WINEPREFIX/dosdevices/$letter: ]] || { echo "wine_env: no drive $letter:" >&2; return 1; }
    if [[ -z ${2:-} ]]; then
        # An empty drive: a folder with nothing in it.
        local empty=$WINE_ENV_ROOT/empty-drive
        mkdir -p "$empty"
        ln -sfn "$empty" "$WINEPREFIX/dosdevices/$letter:"
    else
        ln -sfn "$(realpath "$2")" "$WINEPREFIX/dosdevices/$letter:"
    fi
}

wine_unmap_drive() {
    local letter=${1,,}
    letter=${letter%:}
    rm -f "$WINEPREFIX/dosdevices/$letter:"
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg delete 'HKLM\Software\Wine\Drives' /v "$letter:" /f /reg:64 || true
}

# Mounts a small tmpfs on a folder and maps it as a drive: wine_mount_tmpfs f: 2m /dir
# Needs root. GetDiskFreeSpaceExA then reports the size of the tmpfs.
wine_mount_tmpfs() {
    local letter=$1 size=$2 dir=$3
    mkdir -p "$dir"
    mount -t tmpfs -o "size=$size" tmpfs "$dir" ||
        { echo "wine_env: cannot mount a tmpfs on $dir (root needed)" >&2; return 1; }
    WINE_ENV_MOUNTS+=("$dir")
    wine_map_drive "$letter" "$dir"
}

# --- Registry ----------------------------------------------------------------------------

readonly WINE_GAME_KEY='HKLM\Software\Brixomund\TamselQuorridge'

# Writes a value of the game's registry record in the 32-bit view, where the game keeps it.
wine_game_record_set() {
    wine_reg_add "$WINE_GAME_KEY" /v "$1" /t REG_SZ /d "$2" /f /reg:32
}

# Creates the record's key without values.
wine_game_record_create() {
    wine_reg_add "$WINE_GAME_KEY" /f /reg:32
}

# The screens' DPI for programs started from now on: Wine takes it from the user's LogPixels.
wine_set_dpi() {
    wine_reg_add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f ||
        { wine_step_failed "cannot set LogPixels"; return 1; }
}

# Back to Wine's own DPI (96).
wine_reset_dpi() {
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f
    return 0
}

# Removes the record from both views.
wine_game_record_delete() {
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg delete 'HKLM\Software\Brixomund' /f /reg:32
    wine_quiet "$WINE_STEP_TIMEOUT" wine reg delete 'HKLM\Software\Brixomund' /f /reg:64
    return 0
}

# Prints a value of the record; fails when the value (or the key) is absent.
wine_game_record_get() {
    local out line
    out=$(timeout -k 5 "$WINE_STEP_TIMEOUT" wine reg query "$WINE_GAME_KEY" /v "$1" /reg:32 \
        </dev/null 2>/dev/null | tr -d '\r') || return 1
    while IFS= read -r line; do
        # "    Name    REG_SZ    value" (the value may be empty or hold spaces)
        if [[ $line =~ ^\ +([^ ].*[^ ]|[^ ])\ {4}REG_[A-Z_]+(\ {4}(.*))?$ ]] &&
            [[ ${BASH_REMATCH[1],,} == "${1,,}" ]]; then
            printf '%s\n' "${BASH_REMATCH[3]}"
            return 0
        fi
    done <<<"$out"
    return 1
}

# --- Wrapper use -------------------------------------------------------------------------

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -u
    if [[ $# -lt 3 || $2 != -- ]]; then
        echo "usage: $0 <folder> -- <command> [args...]" >&2
        exit 2
    fi
    root=$1
    shift 2
    wine_env_start "$root" || exit 1
    "$@" </dev/null
    exit $?
fi
