#!/usr/bin/env bash
# Measures the chain stages from outside: renders through vellaris-render and reads the WAV files
# with vellaris-wav-measure. Prints each figure beside what it should be and checks those with a
# firm expectation ("ok" or "FAIL"); exits 1 when one is out of its range. Takes under half a minute
# on one core; --quick (the test run's) cuts the low rates' tails short, a few seconds less.
#   tools/wav-measure/measure-chain-stages.sh [--quick] [BUILD_DIR]
set -euo pipefail
quick=0
if [ "${1-}" = --quick ]; then
    quick=1
    shift
fi
build=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../../build}" && pwd)
render="$build/tools/vellaris-render"
measure="$build/tools/vellaris-wav-measure"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
cd "$work"

failures=0
# check WHAT VALUE LOW HIGH: VALUE (a number) from LOW to HIGH, or a failure.
check() {
    if awk -v v="$2" -v lo="$3" -v hi="$4" 'BEGIN { exit !(v ~ /^[-+]?[0-9.]+(e[-+]?[0-9]+)?$/ && v + 0 >= lo && v + 0 <= hi) }'; then
        echo "  ok    $1: $2 (from $3 to $4)"
    else
        echo "  FAIL  $1: $2 (should be from $3 to $4)"
        failures=$((failures + 1))
    fi
}
difference() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }  # of two numbers, to 6 digits

r() { "$render" "$@" > /dev/null; }
# Wet only, reverb off, low-pass open, drive on the whole band: the chain stages alone.
plain=(--rate 48000 --tail 0 --set mix=1 --set reverb_on=0 --set lpf_freq=20000 --set drive_band=0 --set hiss=0)

echo "== pre-delay (peak and onset at -60 dBFS; the differences should be 24000)"
declare -A peakAt onsetAt
for ms in 0 500; do
    # Without modulation the reverb's response is the same whenever the impulse reaches it.
    r --signal impulse --seconds 1 --tail 1 --set mix=1 --set predelay=$ms --set mod_depth=0 --set early_mod=0 \
        --set nubria=0.01 --output pd$ms.wav
    line=$("$measure" pd$ms.wav --peak --onset -60 | tr '\n' ' ')
    echo "predelay $ms ms: $line"
    read -r _ _ _ "peakAt[$ms]" _ "onsetAt[$ms]" <<< "$line"
done
check "peak moved by" "$(difference "${peakAt[500]}" "${peakAt[0]}")" 24000 24000
check "onset moved by" "$(difference "${onsetAt[500]}" "${onsetAt[0]}")" 24000 24000

echo "== filters at their frequency (should be -3.01 dB against the open filter)"
common=(--signal sine --seconds 1 --level -12 --tail 0 --set mix=1 --set reverb_on=0 --set character_on=0)
r "${common[@]}" --frequency 500 --set hpf_freq=500 --output hp.wav
r "${common[@]}" --frequency 500 --set hpf_freq=20 --set lpf_freq=20000 --output hpopen.wav
r "${common[@]}" --frequency 5000 --set lpf_freq=5000 --output lp.wav
r "${common[@]}" --frequency 5000 --set lpf_freq=20000 --output lpopen.wav
declare -A rms
for f in hp hpopen lp lpopen; do
    line=$("$measure" $f.wav --from 0.5 --rms)
    echo "$f: $line"
    rms[$f]=${line#rms_db }
done
check "high-pass against open, dB" "$(difference "${rms[hp]}" "${rms[hpopen]}")" -3.06 -2.96
check "low-pass against open, dB" "$(difference "${rms[lp]}" "${rms[lpopen]}")" -3.06 -2.96

echo "== low rates with every stage on (non-finite should be 0)"
# The full run lets the tails run on, at 32 kHz to the render tool's longest (60 s).
lowRateTail=()
[ "$quick" = 0 ] || lowRateTail=(--tail 1)
for rate in 22050 32000; do
    line=$("$render" --signal noise --rate $rate --seconds 2 "${lowRateTail[@]}" --set lpf_freq=19999 --set hpf_freq=1000 --set drive_mode=1 \
        --set drive_band=3 --set drive_freq=20000 --set nubria=1 --set derez=1 --set ascend=1 --set descend=1 --output low.wav)
    echo "$line"
    check "$rate Hz non-finite samples" "$(sed -n 's/.*non-finite \([0-9]*\).*/\1/p' <<< "$line")" 0 0
done

echo "== shimmer shifters on a 996.09 Hz sine (peaks at 1992.19 and 498.05 Hz; others 30 dB below them)"
shimmer=(--rate 48000 --level -6 --tail 0 --set mix=1 --set reverb_on=0 --set character_on=0 --set shimmer_path=0 --set shimmer=0)
r --signal sine --frequency 996.09375 --seconds 3 "${shimmer[@]}" --set ascend=1 --output up.wav
r --signal sine --frequency 996.09375 --seconds 3 "${shimmer[@]}" --set descend=1 --output down.wav
for shift in "up 1500 3000 1992.1875" "down 250 750 498.046875"; do
    read -r name low high expected <<< "$shift"
    line=$("$measure" "$name.wav" --from 1.5 --peak-in "$low" "$high" --others "996.09375,$expected" | tr '\n' ' ')
    echo "$name: $line"
    read -r _ found _ level _ others <<< "$line"
    check "$name: peak's distance from $expected Hz" "$(difference "$found" "$expected")" -0.2 0.2
    check "$name: others below the peak, dB" "$(difference "$level" "$others")" 30 1000
done
r --signal silence --seconds 2 "${shimmer[@]}" --set ascend=1 --set descend=1 --output shimmersilence.wav
line=$("$measure" shimmersilence.wav --nonzero-after 0)
echo "silence through both shifters: $line"
check "non-zero samples after silence through both shifters" "${line#nonzero }" 0 0

echo "== shimmer latency (the shifted burst's centre should come 4095 samples after the direct one's)"
python3 - <<'PY'
import math, struct, wave
rate, n, start, length = 48000, 48000, 12000, 8192
x = [0.0] * n
for i in range(length):
    x[start + i] = 0.5 * (0.5 - 0.5 * math.cos(2 * math.pi * i / length)) * math.sin(2 * math.pi * 1500 * i / rate)
with wave.open('burst.wav', 'wb') as f:
    f.setnchannels(2); f.setsampwidth(2); f.setframerate(rate)
    f.writeframes(b''.join(struct.pack('<hh', int(v * 32767), int(v * 32767)) for v in x))
PY
burst=(--input burst.wav --tail 1 --set mix=1 --set reverb_on=0 --set character_on=0 --set shimmer_path=0 --set shimmer=0 --set lpf_freq=20000)
r "${burst[@]}" --set ascend=0 --output direct.wav
r "${burst[@]}" --set ascend=1 --output withup.wav
r "${burst[@]}" --set descend=1 --output withdown.wav
direct=$("$measure" direct.wav --centroid)
echo "direct: $direct"
for name in up down; do
    line=$("$measure" with$name.wav --minus direct.wav --centroid)
    echo "$name: $line"
    check "$name: centre after the direct one's, samples" "$(difference "${line#centroid }" "${direct#centroid }")" 4093 4097
done

echo "== Tape small-signal gain at -60 dBFS, 1 kHz (table: +0.22, +1.88, +8.21 dB less the tone and DC filters)"
for s in "character_on=0 0" "drive=0 0.22" "drive=0.5 1.88" "drive=1 8.21"; do
    read -r setting table <<< "$s"
    r --signal sine --frequency 1000 --level -60 --seconds 4 "${plain[@]}" --set drive_mode=0 --set "$setting" --output tape.wav
    line=$("$measure" tape.wav --from 2 --rms)
    echo "$setting: $line"
    if [ "$setting" = character_on=0 ]; then
        off=${line#rms_db }
    else
        check "$setting: gain less the table's, dB" "$(difference "$(difference "${line#rms_db }" "$off")" "$table")" -0.25 0.05
    fi
done

echo "== Tube at the default drive on a 15 kHz sine (aliases at 3, 12, 18 and 21 kHz)"
for level in -20 -6; do
    for sat in 1 0; do
        r --signal sine --frequency 15000 --level $level --seconds 2 "${plain[@]}" --set drive_mode=1 --set drive=0.2 \
            --set saturation=$sat --output tube.wav
        echo "input $level dBFS, saturation $sat: $("$measure" tube.wav --from 0.5 --level 15000 --level 3000 --level 12000 --level 18000 --level 21000 | tr '\n' ' ')"
    done
done

echo "== NUBRIA hiss on silence (only above 0.8 with hiss up: above -85 dBFS there, below -95 dBFS otherwise)"
for s in "nubria=0.8 hiss=1 -300 -95" "nubria=0.9 hiss=1 -85 0" "nubria=1 hiss=1 -85 0" "nubria=1 hiss=0 -300 -95"; do
    read -r nubria hiss low high <<< "$s"
    r --signal silence --seconds 2 --rate 48000 --tail 0 --set mix=1 --set reverb_on=0 --set drive=0 --set drive_band=0 \
        --set "$nubria" --set "$hiss" --output hiss.wav
    line=$("$measure" hiss.wav --from 0.5 --rms)
    echo "$nubria $hiss: $line"
    check "$nubria $hiss: RMS, dBFS" "${line#rms_db }" "$low" "$high"
done

echo "== NUBRIA level match (RMS and peak against the stage switched off)"
for signal in "noise --level -12" "sine --frequency 1000 --level -12" "sine --frequency 100 --level -6"; do
    for s in character_on=0 nubria=0.3 nubria=1; do
        # shellcheck disable=SC2086
        r --signal $signal --seconds 4 "${plain[@]}" --set drive=0 --set $s --output match.wav
        echo "$signal, $s: $("$measure" match.wav --from 1 --rms --peak | tr '\n' ' ')"
    done
done

echo "== wow at its deepest on an impulse (nothing near -18 dB about 100 ms late)"
r --signal impulse --seconds 1 "${plain[@]}" --set nubria=1 --set wow_rnd=4 --set wow_rate=4 --output wow.wav
line=$("$measure" wow.wav --peak --from 0.09 --to 0.12 --peak --from 0.12 --to 1 --peak | tr '\n' ' ')
echo "$line"
read -r _ _ _ _ _ late _ <<< "$line"
check "peak from 90 to 120 ms, dBFS" "$late" -400 -40

echo "== derez images of a 997 Hz sine (16 kHz hold at 0.5: 15003 and 16997 Hz; 9 kHz hold at 1: 8003 and 9997 Hz)"
for rate in 48000 44100; do
    for amount in 0.5 1; do
        hold=$([ "$amount" = 0.5 ] && echo 16000 || echo 9000)
        r --signal sine --frequency 997 --level -6 --rate $rate --seconds 3 --tail 0 --set mix=1 --set reverb_on=0 \
            --set lpf_freq=20000 --set drive=0 --set drive_band=0 --set derez=$amount --set hiss=0 --output derez.wav
        line=$("$measure" derez.wav --from 1 --peak-in $((hold - 1017)) $((hold - 977)) --peak-in $((hold + 977)) $((hold + 1017)) | tr '\n' ' ')
        echo "$rate Hz, derez $amount: $line"
        read -r _ below _ belowLevel _ above _ aboveLevel <<< "$line"
        check "$rate Hz, derez $amount: lower image from $((hold - 997)) Hz" "$(difference "$below" $((hold - 997)))" -1 1
        check "$rate Hz, derez $amount: upper image from $((hold + 997)) Hz" "$(difference "$above" $((hold + 997)))" -1 1
        check "$rate Hz, derez $amount: lower image's level, dB" "$belowLevel" -70 0
        check "$rate Hz, derez $amount: upper image's level, dB" "$aboveLevel" -70 0
    done
done

echo "$failures check(s) failed"
exit $((failures > 0))
