# Sourced by the Ardour scripts: a home of its own in $work with the bundle $bundle installed and
# scanned, never ~/.vst3; sets HOME and class_id (the plug-in's VST3 class ID).
class_id=$(grep -m1 -o '"CID": "[0-9A-F]*"' "$bundle/Contents/Resources/moduleinfo.json" | grep -o '[0-9A-F]\{32\}')
export HOME="$work/home"
mkdir -p "$HOME/.vst3" "$work/sessions"
ln -sfn "$bundle" "$HOME/.vst3/VELLARIS.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/VELLARIS.vst3" >"$work/scan.log" 2>&1 || true
