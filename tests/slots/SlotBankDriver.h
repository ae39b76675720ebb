#pragma once

#include "dsp/types/AlgorithmSlotBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace slots_test
{
using twdsp::AlgorithmSlot;
using twdsp::AlgorithmSlotBank;
using twdsp::EngineControls;
using Type = twdsp::ReverbType;

inline EngineControls controls (float expanse = 2.0f, float dimension = 1.0f, float damping = 0.64f, float diffusion = 1.0f,
                                float modDepth = 0.5f, float modRate = 0.5f)
{
    return { expanse, dimension, damping, diffusion, modDepth, modRate, 80.0f };
}

/** Drives a bank the way the engine does in each chunk, with noise, a sine or silence as the input, and
    keeps everything the bank puts out. */
struct BankDriver
{
    AlgorithmSlotBank bank;
    double rate;
    int block;
    EngineControls engineControls = controls();
    double inputLevel = 0.25;
    double sineHz = 0.0; // the input is noise unless a sine's frequency is given
    double sinePhase = 0.0;
    std::vector<double> inLeft, inRight, outLeft, outRight;
    std::vector<double> left, right; // everything put out so far
    std::mt19937 noise { 7 };

    explicit BankDriver (double sampleRate = 48000.0, int blockSize = 256)
        : rate (sampleRate), block (blockSize), inLeft ((size_t) blockSize), inRight ((size_t) blockSize),
          outLeft ((size_t) blockSize), outRight ((size_t) blockSize)
    {
        bank.prepare (rate, block);
    }

    /** One chunk with the given type; snap as the engine's first chunk after prepare or reset.
        Returns whether the slots ran. */
    bool chunk (Type type, int n, bool snap = false)
    {
        juce::ScopedNoDenormals noDenormals;
        std::uniform_real_distribution<double> uniform (-inputLevel, inputLevel);
        for (int i = 0; i < n; ++i)
        {
            if (sineHz > 0.0)
            {
                inLeft[(size_t) i] = inRight[(size_t) i] = inputLevel * std::sin (sinePhase);
                sinePhase = std::fmod (sinePhase + 2.0 * juce::MathConstants<double>::pi * sineHz / rate,
                                       2.0 * juce::MathConstants<double>::pi);
            }
            else
            {
                inLeft[(size_t) i] = inputLevel > 0.0 ? uniform (noise) : 0.0;
                inRight[(size_t) i] = inputLevel > 0.0 ? uniform (noise) : 0.0;
            }
        }

        bank.selectType (type, snap);
        const bool run = bank.hasPendingType() || bank.isSlotInUse (0) || bank.isSlotInUse (1);
        std::fill_n (outLeft.begin(), n, 0.0);
        std::fill_n (outRight.begin(), n, 0.0);

        if (run)
        {
            for (int slot = 0; slot < AlgorithmSlotBank::numSlots; ++slot)
                if (bank.isSlotInUse (slot))
                    bank.processSlot (slot, engineControls, inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), n);

            if (bank.hasPendingType())
                bank.selectType (bank.getPendingType(), false);
        }

        left.insert (left.end(), outLeft.begin(), outLeft.begin() + n);
        right.insert (right.end(), outRight.begin(), outRight.begin() + n);
        return run;
    }

    /** Whole chunks of the given type for about the given time. */
    void run (Type type, double seconds)
    {
        for (int done = 0; done < (int) (seconds * rate); done += block)
            chunk (type, block);
    }

    int samples() const { return (int) left.size(); }

    /** The slot that holds a type in the given state, or -1. */
    int slotWith (Type type, AlgorithmSlot::State state) const
    {
        for (int s = 0; s < AlgorithmSlotBank::numSlots; ++s)
            if (bank.getSlot (s).getType() == type && bank.getSlot (s).getState() == state)
                return s;
        return -1;
    }
};

/** The largest change from one sample to the next over [from, to) of either channel. */
inline double largestStep (const BankDriver& d, int from, int to)
{
    double step = 0.0;
    for (int i = std::max (from, 1); i < std::min (to, d.samples()); ++i)
        step = std::max ({ step, std::abs (d.left[(size_t) i] - d.left[(size_t) i - 1]),
                           std::abs (d.right[(size_t) i] - d.right[(size_t) i - 1]) });
    return step;
}

inline double peakOf (const BankDriver& d, int from, int to)
{
    double peak = 0.0;
    for (int i = std::max (from, 0); i < std::min (to, d.samples()); ++i)
        peak = std::max ({ peak, std::abs (d.left[(size_t) i]), std::abs (d.right[(size_t) i]) });
    return peak;
}
} // namespace slots_test
