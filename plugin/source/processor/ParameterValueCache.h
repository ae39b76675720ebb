#pragma once

#include "common/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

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

/** One cached parameter value. A host (or a broken automation lane) may send any number, so the
    value is made finite here, where the processor reads it: NaN gives the last value read (at
    first the default), anything else is held inside the parameter's range, so an infinity gives
    the end it points to. */
class CachedValue
{
public:
    CachedValue() = default;
    CachedValue (const CachedValue&) = delete;

    /** Points at a parameter's value, which is read once here: bound while the parameters are
        created, that is their default. Null (an ID that names no parameter) reads as 0. */
    void bind (ValuePointer value, float rangeStart, float rangeEnd) noexcept;

    float read() const noexcept
    {
        if (source == nullptr)
            return 0.0f;

        const float v = source->load (std::memory_order_relaxed);

        if (std::isnan (v))
            return lastFinite.load (std::memory_order_relaxed);

        const float limited = std::clamp (v, start, end);
        lastFinite.store (limited, std::memory_order_relaxed);
        return limited;
    }

private:
    ValuePointer source = nullptr;
    float start = 0.0f, end = 0.0f;
    mutable std::atomic<float> lastFinite { 0.0f }; // read by the audio and the message thread
};

template <typename Index, size_t size>
struct ValueGroup
{
    std::array<CachedValue, size> values;

    /** The value, finite and inside its parameter's range; 0 for an ID that names no parameter. */
    float operator[] (Index index) const noexcept { return values[static_cast<size_t> (index)].read(); }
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
