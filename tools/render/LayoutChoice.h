#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vellaris::render
{
/** One of the plug-in's output layouts by its name ("5.1", "7.1.4", "Stereo"; any case) or by
    its speakers ("L R C Lfe Ls Rs", spaces or commas, in any order). Where two layouts share a
    name the first of the list has it; the other is reached through its speakers. */
std::optional<juce::AudioChannelSet> outputLayoutNamed (const juce::String& name);

/** "mono", "stereo", "same" (the output layout) or an output layout as above. */
std::optional<juce::AudioChannelSet> inputLayoutNamed (const juce::String& name, const juce::AudioChannelSet& output);

/** "5.1 (L R C Lfe Ls Rs)": the name and the speakers in the order of the file's channels. */
juce::String describeLayout (const juce::AudioChannelSet& layout);

/** Every accepted output layout, one a line, for the help text. */
juce::String outputLayoutList();
} // namespace vellaris::render
