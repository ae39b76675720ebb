#!/usr/bin/env bash
# Builds everything, installs the VST3 bundle into ~/.vst3 and renders a short demo offline.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELLARIS_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VELLARIS.vst3"
cp -r "$build/VELLARIS.vst3" "$HOME/.vst3/"
echo "installed: $HOME/.vst3/VELLARIS.vst3"

if [ -x "$build/tools/vellaris-render" ]; then
  demo="$build/demo/vellaris-demo.wav"
  mkdir -p "$(dirname "$demo")"
  "$build/tools/vellaris-render" --signal impulse --seconds 1 --rate 48000 --output "$demo"
  echo "demo: $demo"
fi
