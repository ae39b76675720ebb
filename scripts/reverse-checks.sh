#!/usr/bin/env bash
# Checks the Reverse type from outside, on impulses rendered through vellaris-render and measured
# with vellaris-wav-measure. The impulse sits at 0.5 s, after the 40 ms crossfade from the core
# to the reverse convolution. The swell is the core's response of length L, the RT60 the decay
# table predicts for the setting (settings above the short-decay correction, where the two
# agree), played backwards: it ends L after the impulse less the core's own arrival time, which a
# NUBRIA render of the same setting shows. The swell should
#   1. peak in the last tenth of L;
#   2. still be within 20 dB of its peak in the 4 ms before that end;
#   3. be at least 30 dB below its peak from 2 ms after that end on (what is left is the chain's
#      filters ringing out).
# Usage: scripts/reverse-checks.sh [--quick] [BUILD_DIR] (default build; tools built); --quick
# checks the three shortest points only (the test run runs it so). Exits non-zero when a check fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
points=("48000 2.4" "48000 5" "48000 13" "44100 3" "96000 2.4")
if [ "${1:-}" = --quick ]; then points=("48000 2.4" "44100 3" "96000 2.4"); shift; fi
build="$(cd "${1:-$root/build}" && pwd)"
render="$build/tools/vellaris-render"
measure="$build/tools/vellaris-measure"
wavmeasure="$build/tools/vellaris-wav-measure"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
# The parameters' defaults: dimension 2, diffusion 1, mod depth 0.5.
for point in "${points[@]}"; do
  read -r rate expanse <<< "$point"
  rt60=$("$measure" --predict --expanse "$expanse" --size 2 --diffusion 1 --mod-depth 0.5)
  seconds=$(awk -v r="$rt60" 'BEGIN { print 0.5 + r + 1 }')
  "$measure" --make-impulse --rate "$rate" --at 0.5 --seconds "$seconds" --output "$work/in.wav"
  latency=$("$render" --input "$work/in.wav" --tail 0 --set reverb_type=Reverse --set mix=1 \
              --set expanse="$expanse" --output "$work/out.wav" | sed -n 's/.*latency \([0-9]*\) samples.*/\1/p')

  "$render" --input "$work/in.wav" --tail 0 --set reverb_type=NUBRIA --set mix=1 \
    --set expanse="$expanse" --output "$work/forward.wav" >/dev/null
  arrival=$("$wavmeasure" "$work/forward.wav" --from 0.5 --onset -90 | awk '{ print $2 }')

  # Start and end of the swell in seconds.
  read -r start end < <(awk -v r="$rate" -v l="$latency" -v t="$rt60" -v a="$arrival" \
                          'BEGIN { s = 0.5 + l / r; printf "%.6f %.6f\n", s, s + t - (a / r - s) }')
  peak() { "$wavmeasure" "$work/out.wav" "$@" --peak | awk '{ print $2, $4 }'; }
  read -r peakDb peakAt < <(peak)
  read -r endDb _ < <(peak --from "$(awk -v e="$end" 'BEGIN { print e - 0.004 }')" --to "$end")
  read -r afterDb _ < <(peak --from "$(awk -v e="$end" 'BEGIN { print e + 0.002 }')")

  verdict=$(awk -v p="$peakDb" -v pa="$peakAt" -v r="$rate" -v s="$start" -v t="$rt60" -v e="$endDb" -v a="$afterDb" 'BEGIN {
      where = (pa / r - s) / t
      ok = where >= 0.9 && where <= 1.0 && e >= p - 20 && a <= p - 30
      printf "%s peak %.1f dB at %.3f of L; last 4 ms %.1f dB; after the end %.1f dB", ok ? "ok  " : "FAIL", p, where, e, a }')
  echo "$rate Hz, expanse $expanse (L = $rt60 s): $verdict"
  [[ $verdict == ok* ]] || failures=$((failures + 1))
done

echo "$failures check(s) failed"
exit $(( failures > 0 ))
