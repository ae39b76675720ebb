#!/usr/bin/env bash
# Checks the NUBRIA reverb from outside, on impulses rendered through vellaris-render and measured
# with vellaris-measure (RT60 = the mid-frequency T30, the mean of the 500 Hz and 1 kHz octave
# bands, from the Schroeder curve of both channels; the decay calibration works in the same):
#   1. the 60 reference RT60s at 48 kHz, within 10 %; except the dips: at size 5 the reference
#      falls below 0.5 s (the start of the expanse scale) at the lowest settings, where the
#      response decays in two stages, a fast early decay and a tail starting 30 to 40 dB down.
#      T30 (-5 to -35 dB) reads whichever stage its lower end falls in and jumps two- to
#      twentyfold within one setting step, in the reference as here (size 5, diffusion 0: 0.05 s
#      at 0.12, 0.86 s at 0.15), so 10 % there would test where the jump falls, not the sound; a
#      dip must stay below 0.5 s;
#   2. decay shorter at 8 kHz than at 1 kHz, and at 1 kHz than at 125 Hz;
#   3. twenty random settings within 10 % of what the committed table predicts. The table holds
#      the measured RT60 at the twelve settings of its grid and interpolates between them; between
#      1.7 and 2.8 s the short-decay shaping turns size and diffusion back up (for decays of 2.25 to
#      3 s) and the RT60 bends more than that interpolation can follow (up to 13 % off it). A
#      setting in that step is therefore checked against what the table does hold there: both ends
#      of the step, rendered with the setting's other values, within 10 % of the table, and the
#      setting's own RT60 between them (from 10 % below the lower end to 10 % above the upper);
#   4. RT60 at 96 kHz within 2 % of 48 kHz;
#   5. exact zeros after a loud tail has died away (character section off).
# The chain around the reverb is made neutral: mix 1, character off, filters open, damping 0.8,
# modulation rate 1 Hz. Usage: scripts/nubria-checks.sh [--quick] [BUILD_DIR] (default build;
# tools built). Runs four renders at a time; takes a few minutes. --quick checks a few points of
# each kind, with short decays and a shorter silence check, in a minute or so on one core (the
# test run runs it so). Exits non-zero when a check fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=0
if [ "${1:-}" = --quick ]; then quick=1; shift; fi
build="$(cd "${1:-$root/build}" && pwd)"
render="$build/tools/vellaris-render"
measure="$build/tools/vellaris-measure"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export render measure work

# rt60 NAME RATE EXPANSE SIZE DIFFUSION MODDEPTH [BAND]: renders an impulse and prints its RT60
# (the mid-frequency one unless an octave band's centre is given).
rt60() {
  local name=$1 rate=$2 expanse=$3 size=$4 diffusion=$5 mod=$6 band=${7:-mid}
  local expected seconds
  expected=$("$measure" --predict --expanse "$expanse" --size "$size" --diffusion "$diffusion" --mod-depth "$mod")
  seconds=$(awk -v e="$expected" 'BEGIN { s = 1.5 * e + 2; if (s > 100) s = 100; print s }')
  "$measure" --make-impulse --rate "$rate" --at 0.1 --seconds "$seconds" --output "$work/$name-in.wav"
  "$render" --input "$work/$name-in.wav" --tail 0 --output "$work/$name.wav" \
    --set mix=1 --set character_on=0 --set hpf_freq=20 --set lpf_freq=20000 --set damping=0.8 --set mod_rate=1 \
    --set expanse="$expanse" --set dimension="$size" --set diffusion="$diffusion" --set mod_depth="$mod" >/dev/null
  "$measure" --rt60-only --band "$band" "$work/$name.wav"
  rm -f "$work/$name-in.wav" "$work/$name.wav"
}
export -f rt60

failures=0
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a / b - 1; if (d < 0) d = -d; exit !(d <= t) }'; }

echo "1. reference RT60s at 48 kHz (measured, reference, committed table)"
"$measure" --list-reference | nl -v0 | while read -r i e s d ref; do echo "$i $e $s $d $ref"; done > "$work/points"
# Quick: one short point of each reference row.
if [ "$quick" = 1 ]; then awk '$1 == 5 || $1 == 14 || $1 == 28 || $1 == 41 || $1 == 52' "$work/points" > "$work/some" && mv "$work/some" "$work/points"; fi
# The render tool refuses an expanse of exactly 0.1 (its range check), so the lowest point is
# rendered a hair above it.
xargs -P 4 -L 1 bash -c 'echo "$0 $(rt60 ref$0 48000 $1 $2 $3 0)"' < <(awk '{ e = $2 == 0.1 ? 0.1001 : $2; print $1, e, $3, $4 }' "$work/points") > "$work/measured"
pass=0; total=0; dips=0
while read -r i e s d ref; do
  m=$(awk -v i="$i" '$1 == i { print $2 }' "$work/measured")
  t=$("$measure" --predict --expanse "$e" --size "$s" --diffusion "$d" --mod-depth 0)
  total=$((total + 1))
  if awk -v s="$s" -v r="$ref" 'BEGIN { exit !(s == 5 && r < 0.5) }'; then
    dips=$((dips + 1))
    if awk -v m="$m" 'BEGIN { exit !(m < 0.5) }'; then pass=$((pass + 1)); mark="ok (dip)"; else mark="OFF (dip)"; fi
  elif within "$m" "$ref" 0.10; then pass=$((pass + 1)); mark=ok; else mark=OFF; fi
  printf '  expanse %5s size %3s diffusion %3s: %8.3f s, reference %7.3f s, table %8.3f s  %s\n' "$e" "$s" "$d" "$m" "$ref" "$t" "$mark"
done < "$work/points"
echo "  $pass of $total as the reference: $((total - dips)) within 10 %, $dips dips below 0.5 s"
[ "$pass" -eq "$total" ] || failures=$((failures + 1))

echo "2. decay per band (expanse 2.4, size 2, diffusion 1, modulation 0.5)"
low=$(rt60 b125 48000 2.4 2 1 0.5 125); mid=$(rt60 b1k 48000 2.4 2 1 0.5 1000); high=$(rt60 b8k 48000 2.4 2 1 0.5 8000)
echo "  125 Hz $low s, 1 kHz $mid s, 8 kHz $high s"
awk -v l="$low" -v m="$mid" -v h="$high" 'BEGIN { exit !(h < m && m < l) }' || { echo "  band order wrong"; failures=$((failures + 1)); }

echo "3. twenty random settings against the committed table (one between 1.7 and 2.8 s: the step's ends, and itself between them;"
echo "   quick: the first three below 3 s)"
# One line per render: NAME EXPANSE SIZE DIFFUSION MODULATION; a setting inside the step 1.7..2.8
# adds a render at each end of the step (names with "lo" and "hi").
awk 'BEGIN { srand(20261214); for (i = 0; i < 20; i++) printf "%d %.3f %.2f %.2f %.2f\n", i, exp(log(0.3) + rand() * log(20 / 0.3)), 0.5 + 4.5 * rand(), rand(), rand() }' \
  | awk -v q="$quick" '!q || $2 < 3' | head -n "$([ "$quick" = 1 ] && echo 3 || echo 20)" \
  | awk '{ print } $2 > 1.7 && $2 < 2.8 { print $1 "lo", 1.7, $3, $4, $5; print $1 "hi", 2.8, $3, $4, $5 }' > "$work/random"
xargs -P 4 -L 1 bash -c 'echo "$0 $1 $2 $3 $4 $(rt60 rnd$0 48000 $1 $2 $3 $4)"' < "$work/random" | sort -n > "$work/random-measured"
pass=0; total=0
while read -r i e s d m r; do
  case "$i" in *lo | *hi) continue ;; esac
  t=$("$measure" --predict --expanse "$e" --size "$s" --diffusion "$d" --mod-depth "$m")
  total=$((total + 1))
  if awk -v e="$e" 'BEGIN { exit !(e > 1.7 && e < 2.8) }'; then
    lo_r=$(awk -v n="${i}lo" '$1 == n { print $6 }' "$work/random-measured")
    hi_r=$(awk -v n="${i}hi" '$1 == n { print $6 }' "$work/random-measured")
    lo_t=$("$measure" --predict --expanse 1.7 --size "$s" --diffusion "$d" --mod-depth "$m")
    hi_t=$("$measure" --predict --expanse 2.8 --size "$s" --diffusion "$d" --mod-depth "$m")
    if within "$lo_r" "$lo_t" 0.10 && within "$hi_r" "$hi_t" 0.10 \
        && awk -v r="$r" -v l="$lo_t" -v h="$hi_t" 'BEGIN { exit !(r >= 0.9 * l && r <= 1.1 * h) }'; then
      pass=$((pass + 1)); mark=ok
    else mark=OFF; fi
    printf '  expanse %6s size %4s diffusion %4s modulation %4s: %8.3f s, between 1.7 s: %.3f s (table %.3f s) and 2.8 s: %.3f s (table %.3f s), interpolated %.3f s  %s\n' \
      "$e" "$s" "$d" "$m" "$r" "$lo_r" "$lo_t" "$hi_r" "$hi_t" "$t" "$mark"
    continue
  fi
  if within "$r" "$t" 0.10; then pass=$((pass + 1)); mark=ok; else mark=OFF; fi
  printf '  expanse %6s size %4s diffusion %4s modulation %4s: %8.3f s, table %8.3f s  %s\n' "$e" "$s" "$d" "$m" "$r" "$t" "$mark"
done < "$work/random-measured"
echo "  $pass of $total as the table holds"
[ "$pass" -eq "$total" ] || failures=$((failures + 1))

echo "4. 96 kHz against 48 kHz"
settings=("2.4 2 1 0.5" "8 1 0.5 0" "1 5 1 1")
[ "$quick" = 1 ] && settings=("1 5 1 1")
for setting in "${settings[@]}"; do
  read -r e s d m <<< "$setting"
  a=$(rt60 r48 48000 "$e" "$s" "$d" "$m"); b=$(rt60 r96 96000 "$e" "$s" "$d" "$m")
  if within "$b" "$a" 0.02; then mark=ok; else mark=OFF; failures=$((failures + 1)); fi
  echo "  expanse $e size $s diffusion $d modulation $m: 48 kHz $a s, 96 kHz $b s  $mark"
done

echo "5. silence after a loud tail (character section off: the reverb's own tail)"
# burst seconds, expanse, length, zeros from
read -r burst expanse length from <<< "$([ "$quick" = 1 ] && echo "0.5 1 24 14" || echo "1 8 90 60")"
"$measure" --make-impulse --rate 48000 --at "$burst" --level 0.9 --seconds "$length" --output "$work/burst.wav"
"$render" --input "$work/burst.wav" --tail 0 --output "$work/burst-out.wav" --set mix=1 --set expanse="$expanse" --set character_on=0 >/dev/null
left=$("$measure" --nonzero-after "$from" "$work/burst-out.wav")
echo "  samples not exactly zero in the last $((length - from)) s of $length s after a $burst s burst (expanse $expanse s): $left"
[ "$left" -eq 0 ] || failures=$((failures + 1))

echo "failed checks: $failures"
[ "$failures" -eq 0 ]
