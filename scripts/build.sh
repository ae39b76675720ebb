#!/usr/bin/env bash
# Builds what a user needs (CMakePresets.json "user": the VST3 bundle, vellaris-render,
# vellaris-host and vellaris-measure, optimised), installs the bundle into ~/.vst3 and renders a
# short demo offline. The tests and everything only they need come with scripts/test.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
build="${VELLARIS_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake --preset user -S "$root" -B "$build" -DVELLARIS_DEPS_DIR="$deps" >/dev/null
cmake --build "$build" --target vellaris_vst3 vellaris-render vellaris-host vellaris-measure

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VELLARIS.vst3"
cp -r "$build/VELLARIS.vst3" "$HOME/.vst3/"
echo "installed: $HOME/.vst3/VELLARIS.vst3 ($(du -sh "$HOME/.vst3/VELLARIS.vst3" | cut -f1))"

demo="$build/demo/vellaris-demo.wav"
mkdir -p "$(dirname "$demo")"
"$build/tools/vellaris-render" --signal impulse --seconds 1 --rate 48000 --output "$demo"
echo "demo: $demo"
