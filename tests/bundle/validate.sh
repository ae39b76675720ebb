#!/usr/bin/env bash
# Runs Steinberg's validator on a bundle (extra arguments such as -e go to the validator) and
# fails unless it reports zero failed tests; the failing tests are shown.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bundle="$1"; shift
validator="$("$root/scripts/build-validator.sh")" || exit 1

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$validator" "$@" "$bundle" >"$log" 2>&1
status=$?

result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -1)
echo "${result:-no result line}"
if [ "$status" -ne 0 ] || ! grep -q ' 0 tests failed' <<<"$result"; then
  if [ -n "$result" ]; then grep -n -i -E 'failed|error' "$log" | head -60; else tail -20 "$log"; fi
  echo "validator exited with $status"
  exit 1
fi
