#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine and unpacks JUCE 8.0.6's module sources into
# the dependency folder (.deps/, which git ignores, or VELLARIS_DEPS_DIR). With --tests, also what
# only the tests need (scripts/test.sh asks for it). Quick and silent when everything is there.
#   scripts/setup.sh            the user's part: compiler, CMake, Ninja, JUCE's libraries, node and
#                               the page's packages, the page's font
#   scripts/setup.sh --tests    and the tests' part: GoogleTest, Google Benchmark, clang and its
#                               sanitizer runtime, Chromium, Xvfb, sox, the VST3 SDK sources
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps-dir.sh"
juce_version="8.0.6+ds-2"

tests=false
case "${1:-}" in
  --tests) tests=true ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build ccache pkg-config git xz-utils
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxtst-dev libgl-dev
  libjpeg-dev libpng-dev libflac-dev libvorbis-dev zlib1g-dev
)
# The page: its fonts; node only where there is none (Debian 12's is 18.20, which the page's
# packages support).
packages+=(fonts-inter)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
if $tests; then
  # The tests, benchmarks and sanitizer builds; the browser the page's tests run in and the display
  # the editor's run on; dpkg-dev for fetching the VST3 SDK's sources.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev chromium xvfb xauth dpkg-dev)
  # The real editor's tests draw CJK preset names from a system font.
  packages+=(fonts-wqy-microhei)
  # sox reads the render tool's stream from a pipe, as a user's pipeline does; the mutant run
  # (python3) writes its bases with sox and reads every mutant with libsndfile too.
  packages+=(sox libsndfile1-dev python3)
fi

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/ install ok installed$/ { print $1 }' || true)
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_if_needed apt-get update -qq
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A private apt configuration for Debian 13, built from this machine's own Debian entry so that
# no archive host is named in the project. The machine's apt set-up is never touched.
private_apt_dir="$deps/apt-trixie"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$private_apt_dir/sources"
          -o "Dir::State::Lists=$private_apt_dir/lists" -o "Dir::Cache=$private_apt_dir/cache"
          -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")

machine_debian_entry() {
  local uri="" key=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
    key=$(awk '/^Signed-By:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit} }' /etc/apt/sources.list)
  fi
  [ -n "$key" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -n "$uri" ] || { echo "setup: no Debian archive entry found in this machine's apt sources" >&2; exit 1; }
  printf '%s %s\n' "$uri" "$key"
}

private_apt_update() {
  [ -f "$private_apt_dir/updated" ] && return 0
  read -r uri key < <(machine_debian_entry)
  mkdir -p "$private_apt_dir/sources" "$private_apt_dir/lists/partial" "$private_apt_dir/cache/archives/partial"
  cat > "$private_apt_dir/sources/trixie.sources" <<SRC
Types: deb deb-src
URIs: $uri
Suites: trixie
Components: main
Signed-By: $key
SRC
  apt-get "${apt_opts[@]}" update -qq >/dev/null
  touch "$private_apt_dir/updated"
}

juce_prefix="$deps/juce"
if [ ! -f "$juce_prefix/.complete-$juce_version" ]; then
  echo "setup: fetching JUCE $juce_version module sources"
  private_apt_update
  work=$(mktemp -d)
  (cd "$work" && apt-get "${apt_opts[@]}" download -qq \
      "juce-modules-source-data=$juce_version" "juce-modules-source=$juce_version" >/dev/null)
  rm -rf "$juce_prefix" && mkdir -p "$juce_prefix"
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$juce_prefix"; done
  rm -rf "$work"
  touch "$juce_prefix/.complete-$juce_version"
fi

# Steinberg's VST3 SDK sources, only for building the validator the tests run.
vst3_dir="$deps/vst3sdk"
if $tests && [ ! -f "$vst3_dir/.complete" ]; then
  echo "setup: fetching the VST3 SDK sources for the validator"
  private_apt_update
  work=$(mktemp -d)
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only -qq vst3sdk >/dev/null 2>&1 || true)
  rm -rf "$vst3_dir" && mkdir -p "$vst3_dir"
  shopt -s nullglob
  for tarball in "$work"/vst3sdk_*.orig.tar.* "$work"/vst3sdk_*.orig-*.tar.*; do
    component=$(basename "$tarball" | sed -n 's/.*orig-\([^.]*\)\.tar.*/\1/p')
    if [ -z "$component" ]; then
      tar -xf "$tarball" -C "$vst3_dir" --strip-components=1
    else
      mkdir -p "$vst3_dir/$component" && tar -xf "$tarball" -C "$vst3_dir/$component" --strip-components=1
    fi
  done
  shopt -u nullglob
  rm -rf "$work"
  [ -f "$vst3_dir/CMakeLists.txt" ] || { echo "setup: the VST3 SDK sources could not be fetched" >&2; exit 1; }
  touch "$vst3_dir/.complete"
fi
# The SDK's own CMake expects public.sdk; the archive's component tarball names it public-sdk.
if $tests && [ -d "$vst3_dir/public-sdk" ] && [ ! -e "$vst3_dir/public.sdk" ]; then
  mv "$vst3_dir/public-sdk" "$vst3_dir/public.sdk"
fi

# The page's packages, exactly as the lock file has them; again only when the lock changed.
webui="$root/webui"
webui_stamp="$webui/node_modules/.vellaris-lock"
if command -v npm >/dev/null 2>&1 && [ -f "$webui/package-lock.json" ] \
    && ! cmp -s "$webui/package-lock.json" "$webui_stamp"; then
  echo "setup: installing the page's packages (npm ci)"
  if (cd "$webui" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    cp "$webui/package-lock.json" "$webui_stamp"
  else
    echo "setup: npm ci failed: the plug-in will show its built-in page until it succeeds" >&2
    rm -rf "$webui/node_modules"
  fi
fi
