#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::presets
{
/** The settings a snapshot lists beside the parameters. */
struct SnapshotExtras
{
    juce::String factoryPresetName; // of the preset manager's current factory index
    bool autoGainEnabled = false;
    bool ascendDescendLinked = false;
    bool hissEnabled = false;
};

/** A float as a C++ literal for the factory table: 2.0f, 0.423f, -65.6f (at most 4 decimals). */
juce::String formatFloatLiteral (double value);

/** The factory table's order constant for a shimmer path and a character position (0..2). */
juce::String getSignalOrderName (bool shimmerBeforeReverb, int charPos);

/** The current settings as a factory-table row to paste, then every parameter's raw value and
    the non-parameter settings. Lines end with CRLF. Reads only; message thread. */
juce::String makeParameterSnapshot (const juce::AudioProcessorValueTreeState& parameters,
                                    const SnapshotExtras& extras,
                                    juce::Time now = juce::Time::getCurrentTime());
} // namespace vellaris::presets
