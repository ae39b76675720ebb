#!/usr/bin/env bash
# Measures the chain stages from outside: renders through vellaris-render and reads the WAV files
# with vellaris-wav-measure. Prints each figure beside what it should be. Takes about a minute.
#   tools/wav-measure/measure-chain-stages.sh [BUILD_DIR]
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
render="$build/tools/vellaris-render"
measure="$build/tools/vellaris-wav-measure"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

r() { "$render" "$@" > /dev/null; }
# Wet only, reverb off, low-pass open, drive on the whole band: the chain stages alone.
plain=(--rate 48000 --tail 0 --set mix=1 --set reverb_on=0 --set lpf_freq=20000 --set drive_band=0 --set hiss=0)

echo "== pre-delay (peak and onset at -60 dBFS; the differences should be 24000)"
for ms in 0 500; do
    # Without modulation the reverb's response is the same whenever the impulse reaches it.
    r --signal impulse --seconds 1 --tail 1 --set mix=1 --set predelay=$ms --set mod_depth=0 --set early_mod=0 \
        --set nubria=0.01 --output pd$ms.wav
    echo "predelay $ms ms: $("$measure" pd$ms.wav --peak --onset -60 | tr '\n' ' ')"
done

echo "== filters at their frequency (should be -3.01 dB against the open filter)"
common=(--signal sine --seconds 1 --level -12 --tail 0 --set mix=1 --set reverb_on=0 --set character_on=0)
r "${common[@]}" --frequency 500 --set hpf_freq=500 --output hp.wav
r "${common[@]}" --frequency 500 --set hpf_freq=20 --set lpf_freq=20000 --output hpopen.wav
r "${common[@]}" --frequency 5000 --set lpf_freq=5000 --output lp.wav
r "${common[@]}" --frequency 5000 --set lpf_freq=20000 --output lpopen.wav
for f in hp hpopen lp lpopen; do echo "$f: $("$measure" $f.wav --from 0.5 --rms)"; done

echo "== low rates with every stage on (non-finite should be 0)"
for rate in 22050 32000; do
    "$render" --signal noise --rate $rate --seconds 2 --set lpf_freq=19999 --set hpf_freq=1000 --set drive_mode=1 \
        --set drive_band=3 --set drive_freq=20000 --set nubria=1 --set derez=1 --set ascend=1 --set descend=1 --output low.wav
done

echo "== shimmer shifters on a 996.09 Hz sine (peaks at 1992.19 and 498.05 Hz; others 30 dB below them)"
shimmer=(--rate 48000 --seconds 3 --level -6 --tail 0 --set mix=1 --set reverb_on=0 --set character_on=0 --set shimmer_path=0 --set shimmer=0)
r --signal sine --frequency 996.09375 "${shimmer[@]}" --set ascend=1 --output up.wav
r --signal sine --frequency 996.09375 "${shimmer[@]}" --set descend=1 --output down.wav
echo "up: $("$measure" up.wav --from 1.5 --peak-in 1500 3000 --others 996.09375,1992.1875 | tr '\n' ' ')"
echo "down: $("$measure" down.wav --from 1.5 --peak-in 250 750 --others 996.09375,498.046875 | tr '\n' ' ')"
r --signal silence --seconds 2 "${shimmer[@]}" --set ascend=1 --set descend=1 --output shimmersilence.wav
echo "silence through both shifters: $("$measure" shimmersilence.wav --nonzero-after 0)"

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
echo "direct: $("$measure" direct.wav --centroid)"
echo "up: $("$measure" withup.wav --minus direct.wav --centroid)"
echo "down: $("$measure" withdown.wav --minus direct.wav --centroid)"

echo "== Tape small-signal gain at -60 dBFS, 1 kHz (table: +0.22, +1.88, +8.21 dB less the tone and DC filters)"
for s in character_on=0 drive=0 drive=0.5 drive=1; do
    r --signal sine --frequency 1000 --level -60 --seconds 4 "${plain[@]}" --set drive_mode=0 --set $s --output tape.wav
    echo "$s: $("$measure" tape.wav --from 2 --rms)"
done

echo "== Tube at the default drive on a 15 kHz sine (aliases at 3, 12, 18 and 21 kHz)"
for level in -20 -6; do
    for sat in 1 0; do
        r --signal sine --frequency 15000 --level $level --seconds 2 "${plain[@]}" --set drive_mode=1 --set drive=0.2 \
            --set saturation=$sat --output tube.wav
        echo "input $level dBFS, saturation $sat: $("$measure" tube.wav --from 0.5 --level 15000 --level 3000 --level 12000 --level 18000 --level 21000 | tr '\n' ' ')"
    done
done

echo "== NUBRIA hiss on silence (only above 0.8 with hiss up)"
for s in "nubria=0.8 --set hiss=1" "nubria=0.9 --set hiss=1" "nubria=1 --set hiss=1" "nubria=1 --set hiss=0"; do
    # shellcheck disable=SC2086
    r --signal silence --seconds 2 --rate 48000 --tail 0 --set mix=1 --set reverb_on=0 --set drive=0 --set drive_band=0 --set $s --output hiss.wav
    echo "$s: $("$measure" hiss.wav --from 0.5 --rms)"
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
echo "$("$measure" wow.wav --peak --from 0.09 --to 0.12 --peak --from 0.12 --to 1 --peak | tr '\n' ' ')"

echo "== derez images of a 997 Hz sine (16 kHz hold at 0.5: 15003 and 16997 Hz; 9 kHz hold at 1: 8003 and 9997 Hz)"
for rate in 48000 44100; do
    for amount in 0.5 1; do
        hold=$([ "$amount" = 0.5 ] && echo 16000 || echo 9000)
        r --signal sine --frequency 997 --level -6 --rate $rate --seconds 3 --tail 0 --set mix=1 --set reverb_on=0 \
            --set lpf_freq=20000 --set drive=0 --set drive_band=0 --set derez=$amount --set hiss=0 --output derez.wav
        echo "$rate Hz, derez $amount: $("$measure" derez.wav --from 1 --peak-in $((hold - 1017)) $((hold - 977)) --peak-in $((hold + 977)) $((hold + 1017)) | tr '\n' ' ')"
    done
done
