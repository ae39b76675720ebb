#!/usr/bin/env bash
# Builds Steinberg's VST3 validator from the SDK sources that setup.sh unpacked into .deps/ and
# keeps it there, so later runs reuse it. Prints the validator's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
sdk="$deps/vst3sdk"
out="$deps/vst3-validator"
validator="$out/validator"

[ -d "$sdk/public.sdk" ] || "$root/scripts/setup.sh" --tests >&2

# The key changes with the SDK's version and with this script, so either rebuilds it.
key="$(grep -m1 -o 'VERSION [0-9.]*' "$sdk/CMakeLists.txt" | tail -1) $(sha1sum < "${BASH_SOURCE[0]}" | cut -c1-12)"

mkdir -p "$out"
exec 9>"$out/.lock"
flock 9   # checkouts sharing .deps may build it at the same time

if [ -x "$validator" ] && [ "$(cat "$out/.key" 2>/dev/null)" = "$key" ]; then
  echo "$validator"
  exit 0
fi

build="$out/build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Only the validator: no plug-in examples, no hosts needing gtkmm, no VSTGUI.
cmake -S "$sdk" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
  -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ADD_VST3_UTILITIES=OFF >"$out/configure.log" 2>&1 \
  || { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$build" --target validator >"$out/build.log" 2>&1 \
  || { tail -50 "$out/build.log" >&2; exit 1; }

cp "$(find "$build/bin" -type f -name validator -perm -u+x | head -1)" "$validator.new"
mv "$validator.new" "$validator"
echo "$key" > "$out/.key"
rm -rf "$build"
echo "$validator"
