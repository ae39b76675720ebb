#!/usr/bin/env bash
# Fuzzes the state restore for longer than the test run does: scripts/fuzz-state.sh [SECONDS]
# (default 3600). Builds the instrumented clang target first; new inputs collect in
# build/fuzz-work/corpus, and a crashing input is written to build/fuzz-work/crash-*.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
build="${VELLARIS_BUILD_DIR:-$root/build}"
seconds="${1:-3600}"

"$root/scripts/setup.sh" --tests
cmake --preset test -S "$root" -B "$build" -DVELLARIS_DEPS_DIR="$deps" >/dev/null
cmake --build "$build" --target vellaris_fuzz_build

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" "$root/tests/fuzz/run-fuzz.sh" "$build/fuzz/tests/fuzz/vellaris_state_fuzz" "$seconds" \
    "$build/fuzz-work" "$root/tests/fuzz/seeds"
