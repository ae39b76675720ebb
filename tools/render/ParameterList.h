#pragma once

#include "ParameterUnits.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
/** One line per parameter: ID, name, default, unit and range (a choice's values), with a header
    line, for --list-parameters. */
juce::String listParameters (juce::AudioProcessor& processor);

/** A parameter's range in its own units, then in the editor's unit where that differs ("0 to 1
    (0 to 100 %)", "20 to 1000 Hz"), or a choice's values. */
juce::String rangeText (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter);

/** A range in the editor's unit, and the settings it depends on ("0 to 100 %", "0.5 to 46.9 s
    at reverb_type NUBRIA, ..."). */
juce::String rangeInUnitText (const DisplayUnit& unit, const juce::NormalisableRange<float>& range);

/** Up to `count` parameter IDs nearest to `unknownId` (fewest edits, letter case ignored, an ID
    that holds the text first); none when nothing is close. */
juce::StringArray nearestParameterIds (juce::AudioProcessor& processor, const juce::String& unknownId, int count = 3);
} // namespace vellaris::render
