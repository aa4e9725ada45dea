#!/usr/bin/env bash
# The scenario interpreter of run_e2e.sh: builds a scenario's world, runs the driver with its
# steps (carrying out the driver's host requests meanwhile) and checks the world afterwards.
# Sourced after wine_env.sh, inside a running Wine environment. The format is described in
# tests/e2e/README.md.

E2E_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
E2E_TESTS=$E2E_ROOT/tests/e2e
E2E_FIXTURES=${E2E_FIXTURES:-$E2E_TESTS/fixtures}
E2E_DRIVER_TIMEOUT=${E2E_DRIVER_TIMEOUT:-300}

# The world of the scenario being run.
E2E_WORK=      # build/e2e/<scenario>
E2E_WORLD=     # drive D: of the scenario
E2E_MEDIUM=    # Unix path of the folder mendlet.exe starts in
E2E_DRIVES=()  # letters mapped by the scenario, D: aside
E2E_SNAPSHOT=()  # letters whose files are compared by "unchanged"
E2E_RESTART=0
E2E_ERROR=

# --- Words -------------------------------------------------------------------------------

# Splits a line into WORDS (as the driver does): blanks separate words, "quoted text" is one
# word in which \r \n \t \\ \" \xHH are escapes and other backslashes stay, 'literal text' is
# one word as it stands. A line starting with # is a comment.
e2e_split() {
    local line=$1 word= have=0 quoted=0 c next i=0 n=${#1}
    WORDS=()
    while ((i < n)); do
        c=${line:i:1}
        if ((quoted)); then
            if [[ $c == '"' ]]; then
                quoted=0
            elif [[ $c == '\' && $((i + 1)) -lt $n ]]; then
                next=${line:i+1:1}
                case $next in
                r) word+=$'\r'; ((i++)) ;;
                n) word+=$'\n'; ((i++)) ;;
                t) word+=$'\t'; ((i++)) ;;
                '\' | '"') word+=$next; ((i++)) ;;
                x)
                    local hex=${line:i+2:2}
                    if [[ ! $hex =~ ^[0-9a-fA-F]{2}$ || $hex == 00 ]]; then
                        E2E_ERROR="\\x needs two hex digits (not 00)"
                        return 1
                    fi
                    local ch
                    printf -v ch "\\x$hex"
                    word+=$ch
                    ((i += 3))
                    ;;
                *) word+=$c ;;
                esac
            else
                word+=$c
            fi
        elif [[ $c == "'" ]]; then
            local rest=${line:i+1}
            if [[ $rest != *"'"* ]]; then
                E2E_ERROR="a quote is not closed"
                return 1
            fi
            local literal=${rest%%"'"*}
            word+=$literal
            have=1
            ((i += ${#literal} + 1))
        elif [[ $c == '"' ]]; then
            quoted=1 have=1
        elif [[ $c == ' ' || $c == $'\t' || $c == $'\r' ]]; then
            ((have)) && WORDS+=("$word")
            word= have=0
        elif [[ $c == '#' && $have == 0 && ${#WORDS[@]} -eq 0 ]]; then
            return 0
        else
            word+=$c have=1
        fi
        ((i++))
    done
    if ((quoted)); then
        E2E_ERROR="a quote is not closed"
        return 1
    fi
    ((have)) && WORDS+=("$word")
    return 0
}

# --- Paths -------------------------------------------------------------------------------

# Unix path of a scenario path: "X:\a\b" on a mapped drive, or a path relative to the world
# (drive D:).
e2e_path() {
    local p=$1
    if [[ $p =~ ^[A-Za-z]: ]]; then
        wine_unix_path "$p"
    else
        p=${p//\\//}
        printf '%s/%s\n' "$E2E_WORLD" "${p#/}"
    fi
}

# A source of files: a fixture of tests/e2e/fixtures, or with "demo:" a part of the demo that
# tools/make_demo generates (game, disc1, disc2, medium, expected).
e2e_fixture() {
    local name=${1//\\//}
    if [[ $name == demo:* ]]; then
        e2e_demo_data || return 1
        printf '%s/%s\n' "$E2E_DEMO_DATA" "${name#demo:}"
    else
        printf '%s/%s\n' "$E2E_FIXTURES" "$name"
    fi
}

# Generates the demo once per run.
e2e_demo_data() {
    E2E_DEMO_DATA=${E2E_DEMO_DATA:-$E2E_RUN/demo-data}
    [[ -f $E2E_DEMO_DATA/expected.txt ]] && return 0
    local tool=${MAKE_DEMO:-$E2E_ROOT/build/native/make_demo}
    if [[ ! -x $tool ]]; then
        E2E_ERROR="the demo generator $tool is not built"
        return 1
    fi
    "$tool" "$E2E_DEMO_DATA" >/dev/null || { E2E_ERROR="make_demo failed"; return 1; }
}

# "D", "rest/of/path" of a scenario path, for the snapshot.
e2e_split_drive() {
    local p=$1
    if [[ $p =~ ^([A-Za-z]):(.*)$ ]]; then
        DRIVE=${BASH_REMATCH[1]^^}
        p=${BASH_REMATCH[2]}
    else
        DRIVE=D
    fi
    p=${p//\\//}
    REST=${p#/}
}

# --- World -------------------------------------------------------------------------------

e2e_need() {
    local count=$1 usage=$2
    shift 2
    if [[ $# -ne $count ]]; then
        E2E_ERROR="usage: $usage"
        return 1
    fi
}

# One world command; also what the driver's "host" step asks for.
e2e_world_command() {
    local verb=$1 target
    shift
    case $verb in
    medium)
        e2e_need 1 "medium FOLDER" "$@" || return 1
        E2E_MEDIUM=$(e2e_path "$1")
        mkdir -p "$E2E_MEDIUM" && cp "$E2E_EXE" "$E2E_MEDIUM/mendlet.exe"
        ;;
    folder)
        e2e_need 1 "folder PATH" "$@" || return 1
        mkdir -p "$(e2e_path "$1")"
        ;;
    text)
        e2e_need 2 "text PATH \"TEXT\"" "$@" || return 1
        target=$(e2e_path "$1")
        mkdir -p "$(dirname "$target")" && printf '%s' "$2" >"$target"
        ;;
    lines)
        # The block was gathered by the reader into E2E_BLOCK.
        e2e_need 1 "lines PATH <<END" "$@" || return 1
        target=$(e2e_path "$1")
        mkdir -p "$(dirname "$target")" && printf '%s' "$E2E_BLOCK" >"$target"
        ;;
    copy)
        e2e_need 2 "copy PATH SOURCE" "$@" || return 1
        target=$(e2e_path "$1")
        local source
        source=$(e2e_fixture "$2") || return 1
        [[ -e $source ]] || { E2E_ERROR="no $2"; return 1; }
        if [[ -d $source ]]; then
            mkdir -p "$target" && cp -R "$source/." "$target/"
        else
            mkdir -p "$(dirname "$target")" && cp "$source" "$target"
        fi
        ;;
    fill)
        [[ $# -eq 2 || $# -eq 3 ]] || { E2E_ERROR="usage: fill PATH SIZE [BYTE]"; return 1; }
        target=$(e2e_path "$1")
        local byte=${3:-0}
        mkdir -p "$(dirname "$target")" &&
            head -c "$2" /dev/zero | tr '\0' "\\$(printf '%03o' "$byte")" >"$target"
        ;;
    remove)
        e2e_need 1 "remove PATH" "$@" || return 1
        rm -rf "$(e2e_path "$1")"
        ;;
    readonly)
        e2e_need 1 "readonly PATH" "$@" || return 1
        chmod a-w "$(e2e_path "$1")"
        ;;
    record)
        # "record" alone creates the empty key; "record NAME VALUE" sets a value.
        if [[ $# -eq 0 ]]; then
            wine_game_record_create
        else
            e2e_need 2 "record [NAME VALUE]" "$@" || return 1
            wine_game_record_set "$1" "$2"
        fi
        ;;
    remove-record)
        e2e_need 0 "remove-record" "$@" || return 1
        wine_game_record_delete
        ;;
    cdrom | drive)
        e2e_need 2 "$verb LETTER FOLDER" "$@" || return 1
        target=$(e2e_path "$2")
        mkdir -p "$target"
        if [[ $verb == cdrom ]]; then
            wine_map_cdrom "$1" "$target" && E2E_RESTART=1
        else
            wine_map_drive "$1" "$target"
        fi || return 1
        E2E_DRIVES+=("${1:0:1}")
        ;;
    tmpfs)
        e2e_need 2 "tmpfs LETTER SIZE" "$@" || return 1
        wine_mount_tmpfs "$1" "$2" "$E2E_WORK/tmpfs-${1:0:1}" || return 1
        E2E_DRIVES+=("${1:0:1}")
        E2E_SNAPSHOT+=("${1:0:1}")
        ;;
    swap)
        [[ $# -eq 1 || $# -eq 2 ]] || { E2E_ERROR="usage: swap LETTER [FOLDER]"; return 1; }
        if [[ $# -eq 2 ]]; then
            wine_swap_disc "$1" "$(e2e_path "$2")"
        else
            wine_swap_disc "$1"
        fi
        ;;
    *)
        E2E_ERROR="unknown world command $verb"
        return 1
        ;;
    esac
}

# --- Checks ------------------------------------------------------------------------------

e2e_snapshot_listing() {
    # Files with size, time and mode; folders by name only (reading a folder may touch it).
    find -H "$1" -mindepth 1 \( -type d -printf 'd %P\n' \) -o \( -printf 'f %P %s %T@ %m\n' \) 2>/dev/null | sort
}

e2e_take_snapshot() {
    local letter dir
    rm -rf "$E2E_WORK/before"
    mkdir -p "$E2E_WORK/before"
    for letter in "${E2E_SNAPSHOT[@]}"; do
        dir=$(wine_unix_path "$letter:")
        cp -a "$dir/." "$E2E_WORK/before/$letter" 2>/dev/null || mkdir -p "$E2E_WORK/before/$letter"
    done
    e2e_record_dump >"$E2E_WORK/before/record.txt"
}

e2e_record_dump() {
    timeout -k 5 "$WINE_STEP_TIMEOUT" wine reg query "$WINE_GAME_KEY" /s /reg:32 </dev/null 2>/dev/null |
        tr -d '\r' || true
}

# Compares a file or folder with the snapshot; prints the differences.
e2e_compare_with_snapshot() {
    local before=$1 now=$2 out
    if [[ ! -e $before && ! -e $now ]]; then return 0; fi
    if [[ ! -e $before ]]; then echo "    it did not exist before"; return 1; fi
    if [[ ! -e $now ]]; then echo "    it is gone"; return 1; fi
    if [[ -f $before ]]; then
        out=$(cmp "$before" "$now" 2>&1; diff <(stat -c '%s %Y %a' "$before") <(stat -c '%s %Y %a' "$now"))
    else
        out=$(diff <(e2e_snapshot_listing "$before") <(e2e_snapshot_listing "$now"); diff -rq "$before" "$now" 2>&1)
    fi
    [[ -z $out ]] && return 0
    head -n 20 <<<"$out" | sed 's/^/    /'
    return 1
}

e2e_check_command() {
    local verb=$1 target value
    shift
    case $verb in
    exists | absent)
        e2e_need 1 "$verb PATH" "$@" || return 1
        target=$(e2e_path "$1")
        if [[ $verb == exists && ! -e $target ]]; then E2E_ERROR="$1 does not exist"; return 1; fi
        if [[ $verb == absent && -e $target ]]; then E2E_ERROR="$1 exists"; return 1; fi
        ;;
    size)
        e2e_need 2 "size PATH BYTES" "$@" || return 1
        target=$(e2e_path "$1")
        value=$(stat -c %s "$target" 2>/dev/null) || { E2E_ERROR="$1 does not exist"; return 1; }
        [[ $value == "$2" ]] || { E2E_ERROR="$1 has $value bytes, expected $2"; return 1; }
        ;;
    same)
        e2e_need 2 "same PATH SOURCE" "$@" || return 1
        target=$(e2e_path "$1")
        local source
        source=$(e2e_fixture "$2") || return 1
        if [[ -d $source ]]; then
            value=$(diff -rq "$source" "$target" 2>&1 | head -n 10) || true
            [[ -z $value ]] || { E2E_ERROR="$1 differs from $2:"$'\n'"$value"; return 1; }
        else
            value=$(cmp "$source" "$target" 2>&1) || { E2E_ERROR="$1: $value"; return 1; }
        fi
        ;;
    mtime)
        e2e_need 2 "mtime PATH SECONDS" "$@" || return 1
        target=$(e2e_path "$1")
        value=$(stat -c %Y "$target" 2>/dev/null) || { E2E_ERROR="$1 does not exist"; return 1; }
        [[ $value == "$2" ]] || { E2E_ERROR="$1 was last written at $value, expected $2"; return 1; }
        ;;
    listing)
        # Each line of the listing: "relative/path deleted" or "relative/path SIZE SECONDS".
        e2e_need 2 "listing FOLDER SOURCE" "$@" || return 1
        local source rel a b bad=()
        source=$(e2e_fixture "$2") || return 1
        [[ -f $source ]] || { E2E_ERROR="no $2"; return 1; }
        target=$(e2e_path "$1")
        while read -r rel a b; do
            [[ -z $rel ]] && continue
            if [[ $a == deleted ]]; then
                [[ ! -e $target/$rel ]] || bad+=("$rel exists")
            elif [[ ! -f $target/$rel ]]; then
                bad+=("$rel is missing")
            else
                value=$(stat -c '%s %Y' "$target/$rel")
                [[ $value == "$a $b" ]] || bad+=("$rel: size and time $value, expected $a $b")
            fi
        done <"$source"
        if [[ ${#bad[@]} -ne 0 ]]; then
            E2E_ERROR=$(printf '%s; ' "${bad[@]}")
            return 1
        fi
        ;;
    content)
        e2e_need 2 "content PATH \"TEXT\"" "$@" || return 1
        target=$(e2e_path "$1")
        [[ -f $target ]] || { E2E_ERROR="$1 does not exist"; return 1; }
        cmp -s <(printf '%s' "$2") "$target" ||
            { E2E_ERROR="$1 holds $(head -c 200 "$target" | od -An -c | tr -s ' ' | head -n 3)"; return 1; }
        ;;
    record)
        e2e_need 2 "record NAME VALUE" "$@" || return 1
        value=$(wine_game_record_get "$1") || { E2E_ERROR="the record has no value $1"; return 1; }
        [[ $value == "$2" ]] || { E2E_ERROR="record value $1 is \"$value\", expected \"$2\""; return 1; }
        ;;
    norecord)
        e2e_need 1 "norecord NAME" "$@" || return 1
        if value=$(wine_game_record_get "$1"); then
            E2E_ERROR="the record has a value $1 (\"$value\")"
            return 1
        fi
        ;;
    unchanged)
        if [[ $# -eq 0 ]]; then
            local letter ok=0
            for letter in "${E2E_SNAPSHOT[@]}"; do
                e2e_compare_with_snapshot "$E2E_WORK/before/$letter" "$(wine_unix_path "$letter:")" || ok=1
            done
            diff <(cat "$E2E_WORK/before/record.txt") <(e2e_record_dump) | sed 's/^/    record: /' |
                grep . && ok=1
            ((ok == 0)) || { E2E_ERROR="the world changed"; return 1; }
        else
            e2e_need 1 "unchanged [PATH]" "$@" || return 1
            e2e_split_drive "$1"
            e2e_compare_with_snapshot "$E2E_WORK/before/$DRIVE/$REST" "$(e2e_path "$1")" ||
                { E2E_ERROR="$1 changed"; return 1; }
        fi
        ;;
    *)
        E2E_ERROR="unknown check $verb"
        return 1
        ;;
    esac
}

# --- A scenario --------------------------------------------------------------------------

e2e_reset_world() {
    local letter
    for letter in "${E2E_DRIVES[@]}"; do
        wine_unmap_drive "$letter"
    done
    E2E_DRIVES=() E2E_SNAPSHOT=(D) E2E_RESTART=0 E2E_MEDIUM=
    wine_env_unmount_below "$E2E_RUN"
    rm -rf "$E2E_WORK"
    mkdir -p "$E2E_WORK/world" "$E2E_WORK/host" "$E2E_WORK/shots"
    E2E_WORLD=$E2E_WORK/world
    wine_map_drive d "$E2E_WORLD"
    wine_game_record_delete
}

# Runs the driver, answering its host requests until it ends. Its output goes through a file:
# a pipe could be held open by a program it started.
e2e_run_driver() {
    local steps=$1 log=$E2E_WORK/driver.log driver_pid status request printed=0 count
    : >"$log"
    wine_run "$E2E_DRIVER_TIMEOUT" "$E2E_DRIVER" \
        --exe "$(wine_win_path "$E2E_MEDIUM/mendlet.exe")" --dir "$(wine_win_path "$E2E_MEDIUM")" \
        --steps "$(wine_win_path "$steps")" --base "$(wine_win_path "$E2E_FIXTURES")" \
        --shots "$(wine_win_path "$E2E_WORK/shots")" --host "$(wine_win_path "$E2E_WORK/host")" \
        >"$log" 2>&1 &
    driver_pid=$!
    e2e_show_log() {
        count=$(wc -l <"$log")
        if ((count > printed)); then
            sed -n "$((printed + 1)),${count}p" "$log" | sed 's/^/  /'
            printed=$count
        fi
    }
    while kill -0 "$driver_pid" 2>/dev/null; do
        e2e_show_log
        if [[ -f $E2E_WORK/host/request ]]; then
            request=$(tr -d '\r' <"$E2E_WORK/host/request")
            rm -f "$E2E_WORK/host/request"
            echo "  host: $request"
            local answer=ok
            E2E_ERROR=
            if ! e2e_split "$request" || ! e2e_world_command "${WORDS[@]}"; then
                answer=${E2E_ERROR:-failed}
            fi
            printf '%s\n' "$answer" >"$E2E_WORK/host/done.tmp"
            mv "$E2E_WORK/host/done.tmp" "$E2E_WORK/host/done"
        fi
        sleep 0.05
    done
    wait "$driver_pid"
    status=$?
    e2e_show_log
    # A last line without its line break.
    [[ -s $log && $(tail -c 1 "$log") != '' ]] && { tail -n 1 "$log" | sed 's/^/  /'; echo; }
    ((status == 124)) && echo "  FAIL: the driver did not finish within $E2E_DRIVER_TIMEOUT s"
    return "$status"
}

e2e_keep_screenshots() {
    local name=$1 bmp out=$E2E_SHOTS/$1
    rm -rf "$out"
    mkdir -p "$out"
    for bmp in "$E2E_WORK"/shots/*.bmp; do
        [[ -f $bmp ]] || continue
        convert "$bmp" -strip "$out/$(basename "$bmp" .bmp).png" 2>/dev/null ||
            cp "$bmp" "$out/"
        rm -f "$bmp"
    done
    rmdir "$out" 2>/dev/null || true
}

# Reads a scenario into E2E_LINES (with E2E_ORIGIN, "file:line" of each), putting the lines of
# tests/e2e/worlds/NAME.world in place of "include NAME".
e2e_read_scenario() {
    local file=$1 depth=${2:-0} line number=0
    if ((depth > 8)); then
        echo "  $file: includes nest too deep"
        return 1
    fi
    [[ -f $file ]] || { echo "  no file $file"; return 1; }
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        line=${line%$'\r'}
        if [[ $line =~ ^[[:space:]]*include[[:space:]]+([A-Za-z0-9_.-]+)[[:space:]]*$ ]]; then
            e2e_read_scenario "$E2E_TESTS/worlds/${BASH_REMATCH[1]}.world" $((depth + 1)) || return 1
            continue
        fi
        E2E_LINES+=("$line")
        E2E_ORIGIN+=("$(basename "$file"):$number")
    done <"$file"
}

# Builds the world of a scenario in $E2E_RUN/NAME; leaves its steps in $E2E_WORK/steps.txt and
# its checks in E2E_CHECKS.
e2e_build_world() {
    local file=$1 name section= line lineno=0 i total
    name=$(basename "$file" .scenario)
    E2E_WORK=$E2E_RUN/$name
    e2e_reset_world
    E2E_CHECKS=()
    E2E_LINES=() E2E_ORIGIN=()
    e2e_read_scenario "$file" || return 1
    local -n lines=E2E_LINES
    total=${#lines[@]}
    : >"$E2E_WORK/steps.txt"

    for ((i = 0; i < total; i++)); do
        line=${lines[i]}
        lineno=${E2E_ORIGIN[i]}
        case $line in
        '[world]' | '[steps]' | '[checks]')
            section=${line:1:-1}
            continue
            ;;
        esac
        if ! e2e_split "$line"; then
            echo "  $lineno: $E2E_ERROR"
            return 1
        fi
        [[ ${#WORDS[@]} -eq 0 ]] && continue
        case $section in
        world)
            E2E_BLOCK=
            local last=${WORDS[-1]}
            if [[ $last == '<<'* ]]; then
                # A block of lines, each written with CR LF, up to the end word.
                local end=${last#<<}
                unset 'WORDS[-1]'
                for ((i++; i < total; i++)); do
                    [[ ${lines[i]} == "$end" ]] && break
                    E2E_BLOCK+="${lines[i]}"$'\r\n'
                done
                if ((i >= total)); then
                    echo "  $lineno: no line $end ends the block"
                    return 1
                fi
            fi
            if ! e2e_world_command "${WORDS[@]}"; then
                echo "  $lineno: ${E2E_ERROR:-the command failed}: $line"
                return 1
            fi
            E2E_ERROR=
            ;;
        steps) printf '%s\n' "$line" >>"$E2E_WORK/steps.txt" ;;
        checks) E2E_CHECKS+=("$line") ;;
        *)
            echo "  $lineno: a line outside [world], [steps] and [checks]"
            return 1
            ;;
        esac
    done
    if [[ -z $E2E_MEDIUM ]]; then
        echo "  $file: the world has no medium (the folder mendlet.exe starts in)"
        return 1
    fi
    if [[ $E2E_RESTART == 1 ]]; then
        wine_env_restart_server || return 1
    fi
}

e2e_run_scenario() {
    local file=$1 name line ok=0
    name=$(basename "$file" .scenario)
    e2e_build_world "$file" || return 1
    e2e_take_snapshot

    e2e_run_driver "$E2E_WORK/steps.txt" || ok=1
    e2e_keep_screenshots "$name"
    if ((ok != 0)); then
        # Whatever the driver left behind goes with the wineserver.
        wine_env_restart_server >/dev/null 2>&1
        return 1
    fi
    for line in "${E2E_CHECKS[@]}"; do
        e2e_split "$line" || { echo "  check $line: $E2E_ERROR"; return 1; }
        [[ ${#WORDS[@]} -eq 0 ]] && continue
        echo "  check: $line"
        E2E_ERROR=
        if ! e2e_check_command "${WORDS[@]}"; then
            echo "    FAIL: $E2E_ERROR"
            ok=1
        fi
    done
    return $ok
}
