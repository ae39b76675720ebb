#pragma once

#include "ParameterClasses.h"

#include "common/ParameterIds.h"
#include "dsp/common/ReverbType.h"

#include <array>

namespace vellaris::params
{
/** All 302 parameters in creation order. Given a mask, the parameters of pairs 1..8 and the Y
    positions follow it for automation; given none, every parameter is a plain JUCE class. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const ActivePairMask* mask);

/** Appends the 22 pair parameters of one speaker pair (1..8) in their fixed order. */
void addPairFloatParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                             const ActivePairMask* mask, int pair);

/** Appends "predelay", "reverse" and "drive_mode" of one speaker pair (0..8). */
void addPairTimingParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                              const ActivePairMask* mask, int pair);

/** reverb_type's choices, each at the index of the twdsp::ReverbType it plays. */
inline constexpr std::array reverbTypeNames { "Nubria", "Hall", "Plate", "Chamber", "Spring", "Reverse", "Bloom" };
static_assert (reverbTypeNames.size() == twdsp::numReverbTypes, "one reverb_type choice for each reverb type");
inline const juce::StringArray reverbTypeChoices (reverbTypeNames.data(), (int) reverbTypeNames.size());
inline const juce::StringArray charOrderChoices { "Drive Nubria Derez", "Drive Derez Nubria", "Nubria Drive Derez",
                                                  "Nubria Derez Drive", "Derez Drive Nubria", "Derez Nubria Drive" };
inline const juce::StringArray charPosChoices { "First", "Middle", "Last" };
inline const juce::StringArray driveModeChoices { "Tape", "Tube" };
inline const juce::StringArray driveBandChoices { "Off", "LPF", "BPF", "HPF" };
inline const juce::StringArray driveSlopeChoices { "6 dB/oct", "12 dB/oct" };
} // namespace vellaris::params
