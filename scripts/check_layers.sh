#!/usr/bin/env bash
# Fails when code in a folder of layers.txt includes a header of its own line's peers or of a
# higher line: each layer may include only itself and the layers below it.
#
#   scripts/check_layers.sh [ROOT]
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

declare -A level
n=0
while read -r line; do
    [[ -z $line || $line == \#* ]] && continue
    for folder in $line; do level[$folder]=$n; done
    ((n++))
done <"$ROOT/layers.txt"

bad=0 checked=0
for folder in "${!level[@]}"; do
    [[ -d $ROOT/$folder ]] || continue
    while IFS= read -r hit; do
        file=${hit%%:*} rest=${hit#*:}
        lineno=${rest%%:*}
        target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")
        [[ -z $target || -z ${level[$target]+x} || $target == "$folder" ]] && continue
        checked=$((checked + 1))
        if ((level[$target] >= level[$folder])); then
            echo "${file#"$ROOT"/}:$lineno: $folder includes $target, which is not below it in layers.txt"
            bad=$((bad + 1))
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$ROOT/$folder")
done
if ((bad)); then
    echo "$bad include(s) point upward"
    exit 1
fi
echo "layers: $checked includes across layers, all downward"
