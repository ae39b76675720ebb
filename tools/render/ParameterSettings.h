#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
/** The normalised value `text` stands for: a plain number in the parameter's own units, or one
    of its value texts. Sets `error` and returns nothing when the text is neither. */
std::optional<float> parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text,
                                          juce::String& error);

/** Applies every setting in order. Returns the first error (unknown ID or unreadable value). */
juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);
} // namespace vellaris::render
