#!/usr/bin/env bash
# Inserts the plug-in into a real DAW, Ardour 7 (Debian's `ardour`), N times, headless through its
# Lua session tool on the dummy audio backend: each run opens the session, inserts the plug-in,
# sets two parameters, plays while switching it off and on, saves and closes (insert.lua). Prints
# "crashes=K/N"; exits 1 when any run failed.
#   usage: insert-loop.sh BUNDLE N [FOLDER]
# BUNDLE is the built VELLARIS.vst3; it is installed into FOLDER's own home, never ~/.vst3.
# FOLDER keeps the session and the logs; without it they go on exit.
# Ardour's own export (its Lua SimpleExport) corrupts the heap in about half of the runs with no
# plug-in at all, so the runs play instead of exporting.
set -euo pipefail
bundle=$(realpath "$1"); runs=$2; work=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour7-lua missing: apt-get install ardour" >&2; exit 2; }

source "$here/home.sh"

export DAWDIR=$work NAME=inserts
if [ ! -e "$work/sessions/$NAME/$NAME.ardour" ]; then
  timeout 120 ardour7-lua "$here/session.lua" >"$work/session.log" 2>&1 || { failed "session not created" "$work/session.log"; exit 2; }
fi

crashes=0
for i in $(seq 1 "$runs"); do
  if ! PLUG=$class_id PARAMS="${INSERT_PARAMS-Mix=1.0;Expanse=0.7}" timeout 120 \
       ardour7-lua "$here/insert.lua" >"$work/insert$i.log" 2>&1; then
    crashes=$((crashes + 1))
    echo "run $i failed: $(tail -n 1 "$work/insert$i.log")" >&2
  fi
done
echo "crashes=$crashes/$runs"
[ "$crashes" -eq 0 ]
