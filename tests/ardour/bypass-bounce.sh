#!/usr/bin/env bash
# The host's bypass in a real DAW, Ardour 7 (Debian's `ardour`), headless through its Lua session
# tool: session.lua records a track of noise, bypass.lua bounces it through the plug-in at mix 0
# and then bypassed with Ardour's own switch; this prints by how many samples each bounce lags the
# recording, which Ardour lines up by the latency the plug-in reports (0 for both when the bypass
# keeps it).
#   usage: bypass-bounce.sh BUNDLE [FOLDER]
# BUNDLE is the built VELLARIS.vst3; it is installed into FOLDER's own home, never ~/.vst3.
# FOLDER keeps the session, the bounces and the logs; without it they go on exit.
set -euo pipefail
bundle=$(realpath "$1"); work=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour7-lua missing: apt-get install ardour" >&2; exit 2; }

source "$here/home.sh"

export DAWDIR=$work NAME=bypass
rm -rf "$work/sessions/$NAME"
DEVICE="Uniform White Noise" timeout 120 ardour7-lua "$here/session.lua" >"$work/session.log" 2>&1 \
  || { failed "session not created" "$work/session.log"; exit 2; }

# Ardour's Lua tool now and then starts without the plug-ins it has scanned: a few tries.
for try in 1 2 3 4 5; do
  if PLUG=$class_id timeout 300 ardour7-lua "$here/bypass.lua" >"$work/bypass.log" 2>&1 \
     && grep -q '^bypassed ' "$work/bypass.log"; then
    break
  fi
  [ "$try" -lt 5 ] || { failed "no bounce" "$work/bypass.log"; exit 1; }
done
grep '^latency ' "$work/bypass.log"

python3 - "$work/bypass.log" <<'PY'
import math, struct, sys

def samples(path):
    data = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if kind == b'data':
            return struct.unpack('<%df' % (size // 4), data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    raise SystemExit(path + ': no float samples')

paths = dict(line.split(' ', 1) for line in open(sys.argv[1]).read().splitlines()
             if line.split(' ', 1)[0] in ('recorded', 'playing', 'bypassed'))
recorded = samples(paths['recorded'])
start, length = 20000, 4000
energy = sum(recorded[start + i] ** 2 for i in range(length))
for name in ('playing', 'bypassed'):
    bounced = samples(paths[name])
    errors = {lag: sum((bounced[start + lag + i] - recorded[start + i]) ** 2 for i in range(length))
              for lag in range(-600, 601)}
    lag = min(errors, key=errors.get)
    print('%s: lags the recording by %d samples, the rest %.1f dB below it'
          % (name, lag, -10 * math.log10(errors[lag] / energy + 1e-30)))
PY
