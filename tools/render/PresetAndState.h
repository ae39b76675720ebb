#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
/** Loads a factory preset, named (in any case) or by its index 0..30, as the page does: its
    parameters, its hiss flag and the preset index. An error text when there is no such preset. */
juce::String applyFactoryPreset (juce::AudioProcessor& processor, const juce::String& nameOrIndex);

/** Restores a state block saved by the plug-in (or by --save-state). An error text when the file
    cannot be read or holds no state the plug-in loads. */
juce::String restoreStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** Writes the processor's state block to a file; an error text when it cannot be written. */
juce::String saveStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** The factory presets' names, one per line with their index, for --help. */
juce::String factoryPresetList();
} // namespace vellaris::render
