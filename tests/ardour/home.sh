# Sourced by the Ardour scripts with $bundle and $work (the folder given, or empty) set: without a
# folder given, one of its own that goes on exit, failed or not; then a home of its own in $work
# with the bundle $bundle installed and scanned, never ~/.vst3. Sets HOME and class_id (the
# plug-in's VST3 class ID).
own_work=0
if [ -z "$work" ]; then
  work=$(mktemp -d)
  own_work=1
  trap 'rm -rf "$work"' EXIT
  trap 'exit 1' HUP INT TERM
fi

# failed MESSAGE LOG: says so on standard error with where to read more: the log's path in a folder
# that stays, or the log's last lines when the folder goes on exit.
failed() {
  if [ "$own_work" = 1 ]; then
    { echo "$1; the end of its log:"; tail -n 20 "$2"; } >&2
  else
    echo "$1 (see $2)" >&2
  fi
}

class_id=$(grep -m1 -o '"CID": "[0-9A-F]*"' "$bundle/Contents/Resources/moduleinfo.json" | grep -o '[0-9A-F]\{32\}')
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$work/sessions"
ln -sfn "$bundle" "$HOME/.vst3/VELLARIS.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/VELLARIS.vst3" >"$work/scan.log" 2>&1 || true
