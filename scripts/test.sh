#!/usr/bin/env bash
# Sets up, builds and runs every test. Extra arguments go to ctest (for example -L dsp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELLARIS_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build"

test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
cd "$build"
HOME="$test_home" ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"
