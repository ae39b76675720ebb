#!/usr/bin/env bash
# Runs a fuzz target for a bounded time: run-fuzz.sh TARGET SECONDS WORKDIR SEEDS [fresh]
# New inputs go to WORKDIR/corpus ("fresh" empties it first, so the run's length stays what was
# asked), crashing inputs to WORKDIR/crash-*; the seeds stay untouched.
set -euo pipefail
target="$1" seconds="$2" work="$3" seeds="$4" fresh="${5:-}"
[ "$fresh" = fresh ] && rm -rf "$work/corpus"
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
     -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
