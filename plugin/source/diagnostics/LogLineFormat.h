#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The eight lower-case hexadecimal digits that tell this process's lines in the shared log file
    apart from those of other processes; made once per process. */
const juce::String& sessionId();

/** "14:03:07.045  text": local time of nowMs, as kept in an instance's ring. */
juce::String formatRingLine (juce::int64 nowMs, const juce::String& text);

/** "2026-03-14 14:03:07.045  s=0a3f91c2 #2  text\n": local time of nowMs, as written to the file. */
juce::String formatFileLine (juce::int64 nowMs, const juce::String& session, int instanceSerial,
                             const juce::String& text);

/** Whole seconds as "hh:mm:ss"; the hours do not wrap. */
juce::String formatDuration (juce::int64 milliseconds);
}
