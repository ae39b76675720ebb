/*
 * Turns a state block into report lines. The first line is the byte count, then the block follows,
 * compressed with zlib framing at the highest level and base64-encoded in lines of
 * base64LineLength characters.
 */
#include "SavedStateEncoding.h"

namespace tw
{
juce::StringArray encodeSavedState (const juce::MemoryBlock& state)
{
    juce::StringArray lines { "(" + juce::String ((juce::int64) state.getSize()) + " bytes)" };

    // An empty state gets only its "(0 bytes)" line.
    if (state.isEmpty())
        return lines;

    juce::MemoryOutputStream compressed;
    {
        constexpr int bestCompression = 9, zlibWindowBits = 15;
        juce::GZIPCompressorOutputStream zlib (compressed, bestCompression, zlibWindowBits);
        zlib.write (state.getData(), state.getSize());
    }

    // Read only after the compressor's scope has ended, because its destructor flushes the final
    // compressed bytes into compressed.
    const auto base64 = juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize());

    for (int start = 0; start < base64.length(); start += base64LineLength)
        lines.add (base64.substring (start, start + base64LineLength));

    return lines;
}
}
