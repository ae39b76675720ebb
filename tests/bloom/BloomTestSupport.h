#pragma once

// A Bloom reverb set up and driven as its slot does it.
#include "algos/ReverbTypeRendering.h"
#include "dsp/core/DecayCalibration.h"
#include "dsp/types/bloom/BloomReverb.h"

#include <memory>

namespace bloom_test
{
using algos_test::Channels;

constexpr auto bloomType = twdsp::ReverbType::bloom;

/** Prepared, then selected as the slot selects the type: 12-bit words, calibration 4, "BLOOM". */
inline std::unique_ptr<twdsp::BloomReverb> selectedBloom (double rate = 48000.0)
{
    auto bloom = std::make_unique<twdsp::BloomReverb>();
    bloom->prepare (rate);
    bloom->setWordLength (12);
    bloom->setCalibrationIndex (4);
    bloom->selectProgram (twdsp::BloomPrograms::bloomIndex);
    bloom->reset();
    return bloom;
}

/** The slot's record for a requested RT60 at the given size (the slot's dimension / 2). */
inline twdsp::BloomParams slotParams (double rt60, double size = 1.0)
{
    twdsp::BloomParams p;
    p.decay = (float) twdsp::DecayCalibration::internalDecayFor (bloomType, rt60);
    p.size = (float) size;
    if (rt60 < twdsp::DecayCalibration::bloomMinimumRt60 (size))
    {
        p.decay = 0.1f;
        p.size = (float) twdsp::DecayCalibration::bloomSizeFor (rt60, 0.05, size);
    }
    return p;
}

inline Channels run (twdsp::BloomReverb& bloom, const Channels& input, const twdsp::BloomParams& p, int block = algos_test::renderBlock)
{
    return algos_test::render (input, [&] (const double* inL, const double* inR, double* outL, double* outR, int n)
                               { bloom.process (inL, inR, outL, outR, n, p); }, block);
}
} // namespace bloom_test
