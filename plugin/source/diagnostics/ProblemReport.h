#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw
{
class Diagnostics;

/** What the editor adds to a problem report: the page's own description of itself (an object,
    or nothing), the editor's summary of the plug-in's state, and the editor (may be absent). */
struct ProblemReportInput
{
    juce::var page;
    juce::StringArray stateSummary;
    const juce::Component* editor = nullptr;
};

/** The plain-text problem report a user can paste into a message: build, host, computer, audio
    set-up and statistics, window and page, this instance's log, other sessions' log lines, the
    changed settings and the exact saved state. Names neither the user nor the computer; sends
    nothing. Message thread; blocks for 81 to about 500 ms while the processor clock is measured. */
juce::String buildProblemReport (const Diagnostics& diagnostics, juce::AudioProcessor& processor,
                                 const ProblemReportInput& input);

/** "0A3F-1213": a random number of four hexadecimal digits, then the local month and day. */
juce::String makeReportTag (juce::uint32 randomValue, const juce::Time& now);

/** "+05:30", "-00:30", or "Z" for no offset. */
juce::String formatUtcOffset (int offsetSeconds);

/** "Made 2026-12-14 18:03:07 (UTC+01:00). ...", with "(UTCZ)" where local time is UTC. */
juce::String describeMadeAt (const juce::Time& now);
}
