#!/usr/bin/env bash
# tools/host/editor-cpu-benchmark.sh [BUILD_DIR]
# CPU use of the real editor under Xvfb, in percent of one core over 20 s at 1000 x 488: the host
# without its audio thread (the editor's timer, its JSON and the browser pipe), the browser's
# processes (page script, layout, painting, compositing), and both together. Each case runs in
# a fresh host with a HOME of its own:
#   idle           the editor open, no audio: the meters are still pushed every 16 ms, at zero
#   meters moving  noise played through the plug-in at real-time pace (--play)
#   9.1.6 surround the 9.1.6 layout with --play and the surround panel open (1000 x 800)
# each with WebGL2 on, and off: WebKit's GL limited to OpenGL ES 2 has no WebGL2, so the page runs
# without its nebula, as it does wherever WebGL2 is missing. Under Xvfb WebGL2 runs on Mesa's
# software renderer, where the page keeps the nebula still as well (its one diagnostic line says
# so): "on" shows what that check saves. Not a test: numbers vary with the machine and its load;
# compare the cases of one run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-${VELLARIS_BUILD_DIR:-$root/build}}"
host="$build/tools/vellaris-host"
bundle="$build/VELLARIS.vst3"
seconds="${VELLARIS_BENCH_SECONDS:-20}"
[ -x "$host" ] && [ -d "$bundle" ] || { echo "build first: $host and $bundle are needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
layout_916="L R C Lfe Lss Rss Tfl Tfr Trl Trr Lrs Rrs Wl Wr Tsl Tsr"

# run NAME NEBULA(on|off) HOST-ARGS...: prints one table row.
run() {
  local name="$1" nebula="$2"
  shift 2
  local home="$work/home-$RANDOM"
  mkdir -p "$home"
  local gl=()
  [ "$nebula" = off ] && gl=(MESA_GLES_VERSION_OVERRIDE=2.0)
  local out
  out=$(env HOME="$home" "${gl[@]}" xvfb-run -a -s "-screen 0 2560x1600x24" \
        "$host" editor "$bundle" --seconds 60 "$@" --wait-ms 3000 --cpu "$seconds" 2>&1) || true
  local line
  line=$(grep '^cpu over' <<<"$out" || true)
  if [ -z "$line" ]; then
    printf '%-16s %-7s %s\n' "$name" "$nebula" "no measurement: $(grep -E '^(boot|action failed)' <<<"$out" | tr '\n' ' ')"
    return
  fi
  # "cpu over 20 s: host 9.9 %, audio thread 0.0 %, browser 12.0 % (4 processes), host and browser 21.9 %"
  local host_pct audio_pct browser_pct total_pct
  host_pct=$(sed -E 's/.*: host ([0-9.]+) %.*/\1/' <<<"$line")
  audio_pct=$(sed -E 's/.*audio thread ([0-9.]+) %.*/\1/' <<<"$line")
  browser_pct=$(sed -E 's/.*, browser ([0-9.]+) %.*/\1/' <<<"$line")
  total_pct=$(sed -E 's/.*host and browser ([0-9.]+) %.*/\1/' <<<"$line")
  printf '%-16s %-7s %8s %8s %8s %10s\n' "$name" "$nebula" "$host_pct" "$browser_pct" "$total_pct" "$audio_pct"
  # The browser's share per program: WebKit's web process (script, layout, painting, compositing)
  # and the helper that shows its frames in the editor's window.
  grep '^cpu of the browser' <<<"$out" | sed -E 's/^cpu of the browser.s processes:/    browser:/' || true
}

printf '%-16s %-7s %8s %8s %8s %10s\n' case nebula host browser together "(audio)"
for nebula in off on; do
  run "idle" "$nebula"
  run "meters moving" "$nebula" --play
  run "9.1.6 surround" "$nebula" --play --layout "$layout_916" --wait-ms 1500 --click 800,428.5
done
echo "percent of one core over $seconds s; host excludes its audio thread, shown apart"
