#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
/** The normalised value `text` stands for: the whole text a plain decimal number in the
    parameter's own units (a whole number for a choice or switch), a number with the unit the
    editor shows the parameter in, read as the editor reads it typed (with the processor's current
    values where the unit depends on them), or a text the parameter shows for a value. Sets
    `error`, naming the parameter and the text, and returns nothing for anything else. */
std::optional<float> parseParameterValue (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter,
                                          const juce::String& text, juce::String& error);

/** Applies every setting in order; a number in a unit that depends on other parameters
    (expanse's seconds) after all the others, so that it reads their final values. Returns the
    first error (unknown ID or unreadable value). */
juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);
} // namespace vellaris::render
