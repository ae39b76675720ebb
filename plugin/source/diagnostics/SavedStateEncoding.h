#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The saved state as the report carries it: "(N bytes)" for the uncompressed size, then the
    state as a zlib stream (level 9) in Base64, cut into lines of 76 characters. */
juce::StringArray encodeSavedState (const juce::MemoryBlock& state);

constexpr int base64LineLength = 76;
}
