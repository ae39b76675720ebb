#pragma once

#include "ParameterClasses.h"

#include "common/ParameterIds.h"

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

inline const juce::StringArray reverbTypeChoices { "Nubria", "Hall", "Plate", "Chamber", "Spring", "Reverse", "Bloom" };
inline const juce::StringArray charOrderChoices { "Drive Nubria Derez", "Drive Derez Nubria", "Nubria Drive Derez",
                                                  "Nubria Derez Drive", "Derez Drive Nubria", "Derez Nubria Drive" };
inline const juce::StringArray charPosChoices { "First", "Middle", "Last" };
inline const juce::StringArray driveModeChoices { "Tape", "Tube" };
inline const juce::StringArray driveBandChoices { "Off", "LPF", "BPF", "HPF" };
inline const juce::StringArray driveSlopeChoices { "6 dB/oct", "12 dB/oct" };
} // namespace vellaris::params
