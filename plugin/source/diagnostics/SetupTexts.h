#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw
{
/** "VELLARIS v1.5 1.5.0 VST3": product, version and the wrapper this copy was loaded as. */
juce::String versionText();

/** The detected host application, as JUCE names it. */
juce::String hostDescription();

/** "Stereo (2 ch)": the main bus of one direction, or "none" when there is no bus. */
juce::String describeMainBus (const juce::AudioProcessor& processor, bool isInput);

/** "prepared 48000 Hz, block 512, in Stereo (2 ch), out Stereo (2 ch), latency 0 samples". */
juce::String describePrepare (const juce::AudioProcessor& processor, double sampleRate, int blockSize,
                              int latencySamples);

/** "prepare refused: sample rate 4000000000 Hz is outside 8000-768000 Hz". */
juce::String describePrepareRefusal (double sampleRate);
}
