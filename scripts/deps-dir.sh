# Sourced by the scripts: sets `deps`, the folder that holds the dependencies set-up unpacks (JUCE's
# module sources, the VST3 SDK sources and the validator built from them): VELLARIS_DEPS_DIR when
# set, else .deps/ in the checkout. The scripts hand it to CMake (-DVELLARIS_DEPS_DIR), whose
# cache the build and the tests then read it from; cmake/Juce.cmake applies the same rule when
# CMake is run by hand.
deps="${VELLARIS_DEPS_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.deps}"
