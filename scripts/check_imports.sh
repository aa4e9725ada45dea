#!/usr/bin/env bash
# Fails when a program imports a DLL outside a short list: mendlet.exe runs elevated from a
# folder others may write to, and a DLL imported by name is looked up there first unless it
# is one of the system's KnownDLLs. Everything else must be loaded at run time from System32
# (platform/system_library_win.h). comctl32 is allowed because the manifest binds it to the
# system's side-by-side copy, which the loader takes before the program's folder.
#
#   scripts/check_imports.sh EXE...      (default: both release builds' mendlet.exe)
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

allowed=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll shell32.dll user32.dll "
[[ $# -gt 0 ]] || set -- "$ROOT/build/win64/mendlet.exe" "$ROOT/build/win32/mendlet.exe"

objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
bad=0
for exe in "$@"; do
    if [[ ! -f $exe ]]; then
        echo "missing $exe"
        bad=$((bad + 1))
        continue
    fi
    dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
    if [[ -z $dlls ]]; then
        echo "$exe: no import table read"
        bad=$((bad + 1))
        continue
    fi
    for dll in $dlls; do
        if [[ $allowed != *" $dll "* ]]; then
            echo "$exe imports $dll, which is not a KnownDLL: it would be taken from the program's folder"
            bad=$((bad + 1))
        fi
    done
    echo "$exe: imports $(echo $dlls)"
done
[[ $bad -eq 0 ]]
