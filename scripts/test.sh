#!/usr/bin/env bash
# Sets up, builds and runs every test (CMakePresets.json "test": the user's build plus the tests,
# benchmarks, page test tools and the sanitizer builds). Extra arguments go to ctest (for example
# -L dsp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
build="${VELLARIS_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh" --tests
cmake --preset test -S "$root" -B "$build" -DVELLARIS_DEPS_DIR="$deps" >/dev/null
# The sanitizer builds first: each runs as parallel as the machine allows, and alone.
cmake --build "$build" --target vellaris_sanitized_builds
cmake --build "$build"

test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
cd "$build"
HOME="$test_home" ctest --output-on-failure --timeout 900 -j "$(nproc)" "$@"
