#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
/** The normalised value `text` stands for: the whole text a plain decimal number in the
    parameter's own units (with its unit or without; a whole number for a choice or switch), or a
    text the parameter shows for a value. Sets `error`, naming the parameter and the text, and
    returns nothing for anything else. */
std::optional<float> parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text,
                                          juce::String& error);

/** Applies every setting in order. Returns the first error (unknown ID or unreadable value). */
juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);
} // namespace vellaris::render
