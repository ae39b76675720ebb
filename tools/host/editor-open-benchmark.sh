#!/usr/bin/env bash
# tools/host/editor-open-benchmark.sh [BUILD_DIR] [RUNS]
# How long the real editor takes to open under Xvfb, the page against the built-in page, in one
# run: each opening in a fresh host with a HOME of its own, the two alternating RUNS times
# (default 5). Boot is the page's "loaded" line in the plug-in's log (for the built-in page, which
# sends none, its text on screen); first content the first screen where the page shows more than
# its background. The built-in page comes from a copy of the bundle whose page archive has lost
# its central directory, so the plug-in serves its built-in page as it does without a page.
# Prints each opening, the medians and their ratio. Not a test: numbers vary with the machine and
# its load (shown at the end); compare the two of one run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-${VELLARIS_BUILD_DIR:-$root/build}}"
runs="${2:-5}"
host="$build/tools/vellaris-host"
bundle="$build/VELLARIS.vst3"
[ -x "$host" ] && [ -d "$bundle" ] || { echo "build first: $host and $bundle are needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The zip's end-of-central-directory record, unreadable: a zip without entries.
builtin="$work/VELLARIS.vst3"
cp -rL "$bundle" "$builtin"
library=$(find "$builtin" -name '*.so' | head -n 1)
python3 - "$library" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
# The signature also stands in the zip reader's code: the archive's record is the one whose
# central directory, right before it, starts with a central directory entry.
found = []
at = data.find(b'PK\x05\x06')
while at >= 0:
    if at + 22 <= len(data):
        disk_entries, entries, size = struct.unpack_from('<HHI', data, at + 8)
        start = at - size
        if entries > 0 and disk_entries == entries and start >= 0 and data[start:start + 4] == b'PK\x01\x02':
            found.append(at)
    at = data.find(b'PK\x05\x06', at + 1)
if len(found) != 1:
    sys.exit('expected exactly one zip archive in ' + path + ', found ' + str(len(found)))
data[found[0]:found[0] + 4] = b'XX\x05\x06'
open(path, 'wb').write(bytes(data))
PY

# open NAME BUNDLE: one opening; prints "NAME BOOT FIRST-CONTENT" (ms from the host's request).
open_editor() {
  local home="$work/home-$RANDOM$RANDOM"
  mkdir -p "$home"
  local out
  out=$(env HOME="$home" MESA_GLES_VERSION_OVERRIDE=2.0 xvfb-run -a -s "-screen 0 2560x1600x24" \
        "$host" editor "$2" --seconds 60 2>&1) || true
  local boot first kind
  kind=$(sed -n 's/^boot: //p' <<<"$out")
  boot=$(sed -n 's/^boot ms: //p' <<<"$out")
  first=$(sed -n 's/^first content ms: //p' <<<"$out")
  printf '%-9s %-9s %8s %14s\n' "$1" "${kind:-none}" "${boot:--}" "${first:--}"
  echo "$1 ${first:-}" >>"$work/firsts"
}

printf '%-9s %-9s %8s %14s\n' page served "boot ms" "first content"
for ((i = 0; i < runs; ++i)); do
  open_editor page "$bundle"
  open_editor built-in "$builtin"
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
page=$(awk '$1 == "page" && $2 != "" { print $2 }' "$work/firsts" | median)
builtin_ms=$(awk '$1 == "built-in" && $2 != "" { print $2 }' "$work/firsts" | median)
echo "median first content: page $page ms, built-in page $builtin_ms ms"
if [ "$page" != "-" ] && [ "$builtin_ms" != "-" ]; then
  awk -v p="$page" -v b="$builtin_ms" 'BEGIN { printf "page / built-in page: %.2f\n", p / b }'
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
