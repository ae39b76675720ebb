#pragma once

#include "common/OutputFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
/** Why a preset did not load, worded for the user; empty when it loaded. */
struct PresetProblem
{
    juce::String message;
    bool fileUnreadable = false;  ///< the preset's file is missing, unreadable or damaged; else no preset has that name

    bool exists() const noexcept { return message.isNotEmpty(); }
};

/** Loads a preset as the page does: a factory preset by its name (in any case) or index 0..30
    (its parameters, hiss flag and preset index), else a user preset by its name in the user's
    preset folder, or a preset file (a path that ends in ".vlpreset"). A problem when there is no
    such preset or its file cannot be read. A user preset's settings that do not load as written
    (an unknown ID, a text that is no number, a value out of range) go to `warnings`, one each,
    naming the file, the ID and the value used. */
PresetProblem applyPreset (juce::AudioProcessor& processor, const juce::String& preset, juce::StringArray& warnings);

/** Restores a state block saved by the plug-in (or by --save-state). An error text when the file
    cannot be read or holds no state the plug-in loads. */
juce::String restoreStateFile (juce::AudioProcessor& processor, const juce::File& file);

/** Writes the processor's state block into `target`, which the caller completes once the render
    is done; an error text when it cannot be written. */
juce::String writeState (juce::AudioProcessor& processor, tools::OutputTarget& target);

/** The factory presets' names, one per line with their index, for --help. */
juce::String factoryPresetList();
} // namespace vellaris::render
