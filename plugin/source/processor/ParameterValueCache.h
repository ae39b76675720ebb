#pragma once

#include "ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace vellaris
{
using ValuePointer = std::atomic<float>*;

/** The global values the audio thread reads, in this order. */
enum class GlobalValue
{
    mix, dimension, expanse, timbre, ascend, descend, drive, nubria, shimmer, inputGain, outputGain,
    diffusion, damping, modDepth, modRate, hpfFreq, lpfFreq, duckingAmount, tiltEq, hiss, saturation, gate,
    wowRate, wowRnd, filterPath, nubriaPath, shimmerPath, charPos, derez, charOrder, wetPanX, wetPanY,
    sourcePanX, sourcePanY, count
};

/** Positions in a pair's 22 values, in the order of the per-pair ID list. */
enum class PairFloat
{
    mix, dimension, expanse, ascend, descend, drive, nubria, shimmer, modDepth, modRate, diffusion, damping,
    hpfFreq, lpfFreq, duckingAmount, tiltEq, hiss, wowRnd, derez, filterPath, inputGain, outputGain
};

enum class PairTiming { predelay, reverse, driveMode };
enum class PairSwitch { reverbOn, shimmerOn, characterOn };
enum class PairChoice { reverbType, driveBand, driveFreq, driveSlope };

template <typename Index, size_t size>
struct ValueGroup
{
    std::array<ValuePointer, size> pointers {};

    /** The raw value; 0 for an ID that names no parameter. */
    float operator[] (Index index) const noexcept
    {
        const auto* p = pointers[static_cast<size_t> (index)];
        return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
    }
};

using GlobalValues = ValueGroup<GlobalValue, static_cast<size_t> (GlobalValue::count)>;
using PairFloatValues = ValueGroup<PairFloat, params::numPairFloatIds>;
using PairTimingValues = ValueGroup<PairTiming, 3>;
using PairSwitchValues = ValueGroup<PairSwitch, 3>;
using PairChoiceValues = ValueGroup<PairChoice, 4>;

/** Pointers to the parameter values, looked up once so the audio thread never searches by ID. */
struct ParameterValueCache
{
    GlobalValues globals;
    std::array<PairFloatValues, params::numPairs> pairFloats;
    std::array<PairTimingValues, params::numPairs> pairTiming;
    std::array<PairSwitchValues, params::numPairs> pairSwitches;
    std::array<PairChoiceValues, params::numPairs> pairChoices;

    void build (juce::AudioProcessorValueTreeState& tree);
};
} // namespace vellaris
