#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw
{
/** The parameter's own text at a normalised value (at most 64 characters, trimmed), followed by
    its unit label unless the text already ends with it; only the label when the text is empty. */
juce::String displayTextWithLabel (const juce::AudioProcessorParameter& parameter, float normalisedValue);

/** Every parameter away from its default, with its value, the text the host shows and the
    default's text, then the non-parameter part of the saved state. Lines joined with "\n",
    ending in "\n". Message thread. */
juce::String listChangedSettings (juce::AudioProcessor& processor);

/** Appends the lines of one element of the saved-state XML and of its descendants; parameter
    elements ("PARAM") are left out, since the rows above already show them. */
void walkStateXml (const juce::XmlElement& element, const juce::String& path, juce::StringArray& lines);
}
