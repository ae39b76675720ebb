#pragma once

#include "FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The factory presets and how a preset's values reach the parameters (message thread only). */
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterTree);

    static const std::array<FactoryPreset, numFactoryPresets>& getFactoryPresetTable();
    static int getNumFactoryPresets() noexcept { return numFactoryPresets; }

    /** Empty outside 0..30. */
    static juce::String getFactoryPresetName (int index);
    static juce::String getPresetFolder (int index);
    juce::String getCurrentFactoryPresetName() const;

    /** The 37 (ID, value) pairs a row sets, in order; empty outside 0..30. */
    static PresetValues getFactoryPresetValues (int index);

    /** The IDs a preset may set: those of preset 0's value list, in order. */
    static const juce::StringArray& getFactoryPresetParameterIds();

    /** Applies, in order, the pairs whose ID a preset may set; each in its own gesture. */
    void applyPresetValues (const PresetValues& values);

    /** Applies row `index` and returns it; nothing outside 0..30. */
    const FactoryPreset* loadFactoryPreset (int index);

    /** An old state's preset index in today's table: by name while the table version is 1. */
    static int remapLegacyPresetIndex (int index, int tableVersion);

    int getCurrentPreset() const noexcept { return currentPreset; }

private:
    void applyValue (const juce::String& id, float value);

    juce::AudioProcessorValueTreeState* parameterTree;
    int currentPreset = 0;
};
