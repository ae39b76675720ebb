#!/usr/bin/env bash
# Side-by-side benchmark against Debian's Dragonfly reverbs (LV2): CPU per second of audio and the
# ratio for the default chain, each reverb type (Chamber also against Dragonfly Room, Plate against
# Dragonfly Plate), 5.1 and 7.1.4, the switched-off character section, silence after the tail; our
# cost at blocks of 64 against 512; resident memory per instance; the worst blocks around a type
# change. Both sides play in one process, alternating in short chunks. A benchmark, not a test.
# Usage: scripts/peer-bench.sh [--core N] [--seconds 3] [--rounds 9] [--chunk 0.1] [--only memory,cpu,sizes,worst]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
build="${VELLARIS_BUILD_DIR:-$root/build}"
peer_uri="https://github.com/michaelwillis/dragonfly-reverb"

if ! dpkg-query -W -f='${Status}' dragonfly-reverb-lv2 2>/dev/null | grep -q "ok installed"; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y dragonfly-reverb-lv2
fi

"$root/scripts/setup.sh"
cmake --preset user -S "$root" -B "$build" -DVELLARIS_DEPS_DIR="$deps" >/dev/null
cmake --build "$build" --target vellaris_vst3 vellaris-peer-bench

"$build/tools/vellaris-peer-bench" --vst3 "$build/VELLARIS.vst3" --lv2 "$peer_uri" "$@"
