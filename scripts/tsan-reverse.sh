#!/usr/bin/env bash
# Builds the reverse tests with ThreadSanitizer in a build folder of their own (build-tsan/, or
# VELLARIS_TSAN_BUILD_DIR) and runs them; any data race fails the run. Extra arguments go to the
# test program (for example --gtest_filter=Reverse*). The first build compiles JUCE once more.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
build="${VELLARIS_TSAN_BUILD_DIR:-$root/build-tsan}"

"$root/scripts/setup.sh" --tests
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLARIS_DEPS_DIR="$deps" \
    -DCMAKE_C_FLAGS="-fsanitize=thread" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target vellaris_reverse_tests -j "${VELLARIS_JOBS:-4}"

test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
HOME="$test_home" TSAN_OPTIONS="halt_on_error=1 abort_on_error=0 exitcode=66 ${TSAN_OPTIONS:-}" \
    "$build/tests/vellaris_reverse_tests" "$@"
