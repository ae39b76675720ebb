#pragma once

#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

class VellarisProcessor;

namespace vellaris
{
class ChannelMonitor;
}

namespace vellaris::editor
{
/** One named value the page reads once when it loads. */
struct InitialValue
{
    juce::String key;
    juce::var value;
};

/** Everything the page starts from, in the order it is handed over. A snapshot of the moment the
    editor opens: later changes travel as events. Message thread only. */
std::vector<InitialValue> makeInitialisationData (VellarisProcessor& processor, int presetIndex, const juce::var& userPresets);

/** The page's copy of the decay calibration: its four axes and the measured RT60 grid nested
    as rt60[mod][diffusion][size][setting]. */
juce::var makeExpanseCalibration();

/** The abbreviations of the channel types whose bits are set, lowest bit first. */
juce::var maskToAbbreviations (std::uint64_t mask);

/** {mute, solo} as lists of channel abbreviations. */
juce::var makeChannelMonitorObject (const vellaris::ChannelMonitor& monitor);

/** ID -> normalised value for the pairs whose ID is a parameter of the tree and whose value is
    finite, in the pairs' order; values are snapped to the parameter's range first, so each lies
    in 0..1. */
juce::var makeNormalisedValuesObject (juce::AudioProcessorValueTreeState& tree, const PresetValues& values);

/** One normalised-values object per factory preset, preset 0 first. */
juce::var makeFactoryPresetValues (juce::AudioProcessorValueTreeState& tree);

/** ID -> the parameter's index among the processor's parameters, in ID-list order; IDs without a
    parameter are left out. */
juce::var makeParameterIndices (juce::AudioProcessorValueTreeState& tree);

/** The properties a parameter's relay sends the page, worded as juce::WebSliderParameterAttachment
    words them: start, end, skew, name, label, numSteps, interval and parameterIndex. */
juce::var makeRelayProperties (const juce::RangedAudioParameter& parameter);

/** ID -> the relay's properties with the parameter's real value added as "value", in ID-list
    order; IDs without a parameter are left out. The page starts its controls from these, so its
    first frame shows the real values without waiting for the relays to answer. */
juce::var makeParameterStates (juce::AudioProcessorValueTreeState& tree);

/** The scale of the first display marked as the main one; 1 when none is. */
double mainDisplayScale (const juce::Array<juce::Displays::Display>& displays);
} // namespace vellaris::editor
