/*
 * Quotes a four-byte chunk ID for messages, compares two stretches of one stream in 64 KiB pieces,
 * and words where no chunk starts. sameBytes moves the stream's position, so a caller must set it
 * again before reading on.
 */
#include "ChunkWalk.h"

#include <cstring>

namespace vellaris::tools
{
juce::String printableChunkName (const char (&id)[4])
{
    juce::String name;
    for (const auto c : id)
    {
        // Any byte outside printable ASCII empties the whole name rather than dropping that byte.
        if (c < 0x20 || c > 0x7e)
            return {};
        name << juce::String::charToString (c);
    }
    return "\"" + name + "\"";
}

bool sameBytes (juce::InputStream& stream, juce::int64 a, juce::int64 b, juce::int64 length)
{
    constexpr int piece = 1 << 16;
    juce::HeapBlock<char> first (piece), second (piece);

    for (juce::int64 done = 0; done < length; done += piece)
    {
        const auto count = (int) std::min<juce::int64> (piece, length - done);
        stream.setPosition (a + done);
        const auto gotFirst = stream.read (first, count);
        stream.setPosition (b + done);
        const auto gotSecond = stream.read (second, count);

        // One stretch ending sooner than the other gives unequal counts, so they differ.
        if (gotFirst != gotSecond || std::memcmp (first, second, (size_t) std::max (0, gotFirst)) != 0)
            return false;
        if (gotFirst < count)
            break;
    }
    return true;
}

juce::String damagedAt (juce::int64 position)
{
    return "it is damaged at byte " + juce::String (position) + ", where no chunk starts";
}
} // namespace vellaris::tools
