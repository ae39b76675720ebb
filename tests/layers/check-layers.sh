#!/usr/bin/env bash
# Fails when a file of the signal engine includes a layer above its own: the processor, editor,
# presets or diagnostics, or a later folder of plugin/source/dsp; and when a quoted include leaves
# out its folder, which would hide its layer. The folders, lowest first:
#   common < core < types, reverse < stages < engine < surround
# Outside the engine: common/ (the parameter IDs and the state's XML, shared by the layers above)
# includes only itself, and presets/ and diagnostics/ include neither the processor nor the editor.
# Usage: check-layers.sh SOURCE_ROOT (the folder holding dsp/, processor/ ...)
set -euo pipefail
root="${1:?usage: check-layers.sh SOURCE_ROOT}"

declare -A rank=([common]=0 [core]=1 [types]=2 [reverse]=2 [stages]=3 [engine]=4 [surround]=5)

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

# One line per include: FILE:#include "PATH"
while IFS= read -r line; do
    file="${line%%:*}"
    included="${line#*:}"
    included="${included#*[\"<]}"
    included="${included%%[\">]*}"
    relative="${file#"$root"/dsp/}"
    own="${relative%%/*}"
    own_rank="${rank[$own]:--1}"

    if [ "$own_rank" -lt 0 ]; then
        fail "$file: not in a known folder of dsp/"
        continue
    fi

    case "$included" in
        */*) ;;
        *)
            if [[ "$line" == *'#'*include*'"'* ]]; then
                fail "$file includes \"$included\" without its folder from the source root"
            fi ;;
    esac

    case "$included" in
        processor/* | editor/* | presets/* | diagnostics/*)
            fail "$file includes $included, above the signal engine" ;;
        dsp/*)
            folder="${included#dsp/}"
            folder="${folder%%/*}"
            if [ "${rank[$folder]:--1}" -gt "$own_rank" ]; then
                fail "$file ($own) includes $included from the later folder $folder"
            fi ;;
    esac
done < <(grep -rHE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' "$root/dsp" | sort)

# The folders beside the engine that sit below the processor. A quoted name without a folder is
# a file of the same folder here.
declare -A above=([common]="dsp diagnostics presets processor editor" [diagnostics]="processor editor"
                  [presets]="processor editor")
for own in common diagnostics presets; do
    [ -d "$root/$own" ] || { fail "$root/$own: no such folder"; continue; }
    while IFS= read -r line; do
        file="${line%%:*}"
        included="${line#*:}"
        included="${included#*[\"<]}"
        included="${included%%[\">]*}"
        for layer in ${above[$own]}; do
            if [[ "$included" == "$layer"/* ]]; then
                fail "$file ($own) includes $included, from $layer/ above it"
            fi
        done
    done < <(grep -rHE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' "$root/$own" | sort)
done

if [ "$failures" -gt 0 ]; then
    echo "$failures include(s) break the layering"
    exit 1
fi
echo "every include under $root/dsp, common, diagnostics and presets points down"
