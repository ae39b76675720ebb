#pragma once

#include "AudioStatistics.h"
#include "StatisticsTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw
{
/** "L R": the main bus's channels in buffer order, or "-" when there is no bus that way. */
juce::String describeBufferOrder (const juce::AudioProcessor& processor, bool isInput);

/** The ten lines of the AUDIO section: set-up, buses, statistics since prepare and of the last
    ten seconds. nowMs is the millisecond counter the last block's time is measured against. */
juce::StringArray describeAudio (const juce::AudioProcessor& processor, const AudioStatistics& statistics,
                                 const LevelHistory& history, juce::uint32 nowMs);

/** A property of the page's object; void when the page sent no object or the object lacks it. */
juce::var getPageProperty (const juce::var& page, const juce::Identifier& name);

/** The editor's size and scale, then what the page says of itself: its browser, size, age,
    open panel and the script errors it caught. */
juce::StringArray describeWindow (const juce::Component* editor, const juce::var& page);
}
