#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** A chunk's four-character ID as quoted text for a message ("\"LIST\""), or empty when it is
    not printable text (the walk has left the chunks). The ID as it lies in the file. */
juce::String printableChunkName (const char (&id)[4]);

/** Whether two stretches of a stream hold the same bytes; a stretch cut short by the end of the
    stream compares as far as both go. */
bool sameBytes (juce::InputStream& stream, juce::int64 a, juce::int64 b, juce::int64 length);

/** "it is damaged at byte 1234, where no chunk starts": what a walk says where it finds no chunk. */
juce::String damagedAt (juce::int64 position);
} // namespace vellaris::tools
