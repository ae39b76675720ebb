#!/usr/bin/env bash
# tools/host/editor-key-latency.sh [BUILD_DIR]
# How long each key typed into the real editor takes to show, under Xvfb at 1000 x 488: from the
# key sent (X's test extension) to the first screen where the typed character is drawn, for 12
# keys typed 30-80 ms apart into the name field of the preset list's ADD PRESET. Two cases, run
# alternately in fresh hosts with a HOME of their own, VELLARIS_BENCH_ROUNDS times (default 3):
#   idle     the editor open, no audio: the meters are still pushed every 16 ms, at zero
#   playing  noise played through the plug-in at real-time pace (--play), the meters moving
# Not a test: the figures vary with the machine and its load; compare the cases of one run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-${VELLARIS_BUILD_DIR:-$root/build}}"
host="$build/tools/vellaris-host"
bundle="$build/VELLARIS.vst3"
rounds="${VELLARIS_BENCH_ROUNDS:-3}"
[ -x "$host" ] && [ -d "$bundle" ] || { echo "build first: $host and $bundle are needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The preset field (496.5, 49), the User category (350, 147.5), ADD PRESET (530, 81.5), then the
# name field's text area.
typing=(--wait-ms 3000 --click 496.5,49 --wait-ms 500 --click 350,147.5 --wait-ms 500 --click 530,81.5 --wait-ms 500
        --watch 482,95,190,16 --key-pace 30,80 --timed-keys ROOMTWELVE12)

# run CASE HOST-ARGS...: appends the case's latencies, one per line, to $work/CASE.
run() {
  local name="$1"
  shift
  local home="$work/home-$RANDOM"
  mkdir -p "$home"
  local out line
  out=$(env HOME="$home" xvfb-run -a -s "-screen 0 2560x1600x24" "$host" editor "$bundle" --seconds 60 "$@" "${typing[@]}" 2>&1) || true
  line=$(grep '^key latency ms:' <<<"$out" || true)
  if [ -z "$line" ]; then
    echo "$name: no measurement: $(grep -E '^(boot|action failed)' <<<"$out" | tr '\n' ' ')" >&2
    return
  fi
  printf '%-8s %s\n' "$name" "${line#key latency ms: }"
  tr ' ' '\n' <<<"${line#key latency ms: }" >>"$work/$name"
}

for ((round = 1; round <= rounds; ++round)); do
  run idle
  run playing --play
done

echo
printf '%-8s %6s %8s %6s %6s %12s\n' case keys median p90 max "over 100 ms"
for name in idle playing; do
  [ -s "$work/$name" ] || continue
  sort -n "$work/$name" | awk -v name="$name" '
    { v[NR] = $1; if ($1 > 100) over++ }
    END {
      p90 = v[int(NR * 0.9 + 0.999)]
      printf "%-8s %6d %8d %6d %6d %12d\n", name, NR, v[int((NR + 1) / 2)], p90, v[NR], over
    }'
done
echo "milliseconds from each key sent to its character on screen; load $(cut -d' ' -f1-3 /proc/loadavg)"
