// The Bloom type as its slot drives it rings for the reverberation time asked of it.
#include "BloomTestSupport.h"

#include <gtest/gtest.h>

using namespace bloom_test;

namespace
{
// The slot's record for the request; Bloom has no diffusion of its own.
Channels renderBloomImpulse (const algos_test::DecayCase& c, double seconds)
{
    auto bloom = selectedBloom (c.rate);
    return run (*bloom, algos_test::impulse (seconds, c.rate, 0.5, 0.5), slotParams (c.rt60, c.size));
}
} // namespace

TEST (BloomReverb, RingsForTheRequestedReverberationTime)
{
    // Short requests below the size's shortest decay take the slot's shortcut of a smaller size.
    algos_test::expectRequestedRt60 ({ { 0.5, 1.0, 0, 48000 }, { 0.4, 0.5, 0, 48000 }, { 0.8, 2.5, 0, 48000 }, { 2.0, 1.0, 0, 48000 },
                                       { 3.0, 1.0, 0, 44100 }, { 3.0, 0.5, 0, 48000 }, { 5.0, 2.5, 0, 48000 }, { 8.0, 1.0, 0, 96000 },
                                       { 12.0, 1.0, 0, 48000 } },
                                     renderBloomImpulse, 0.15);
}

// The longer check over the slot's sizes (dimension 1, 2 and 5):
// build/tests/bloom/vellaris_bloom_tests --gtest_also_run_disabled_tests --gtest_filter='*DecaySweep*'
// At size 1, where the type's decay curve was taken, every request is within 14 % and from 2 s on
// within 2 %. Smaller sizes ring shorter: the loop passes its fixed low-pass more often per second
// (16 s reads 14.2 s at size 0.5 and 12.1 s at size 0.25), and requests between a size's shortest
// decay and the curve's floor of 1.3 s stay near that shortest decay (1 s reads 0.58 s at size
// 0.5). At size 2.5 long requests read up to 12 % long.
TEST (BloomReverb, DISABLED_DecaySweep)
{
    algos_test::expectRequestedRt60 (algos_test::decaySweep ({ 0.5, 1.0, 2.5 }, { 0.0 }), renderBloomImpulse, 0.45, true);
}

TEST (BloomReverb, LevelCompensationKeepsNoiseAtOneLevelAcrossShortDecaysAndSizes)
{
    // Steady noise reaches its level within a few decays; the compensation holds it within a decibel.
    const auto levelDb = [] (float decay, float size, bool compensated)
    {
        auto bloom = selectedBloom();
        twdsp::BloomParams p;
        p.decay = decay;
        p.size = size;
        p.levelCompensation = compensated;
        const auto out = run (*bloom, algos_test::noise (3.5, 48000.0, 0.3), p);
        double energy = 0.0;
        for (const auto& channel : out)
            for (size_t i = 120000; i < channel.size(); ++i)
                energy += channel[i] * channel[i];
        return 10.0 * std::log10 (energy);
    };
    struct Case { float decay, size; };
    const Case cases[] { { 0.1f, 0.3f }, { 0.1f, 2.0f }, { 0.5f, 1.0f }, { 2.0f, 0.3f }, { 2.0f, 1.0f }, { 2.0f, 2.0f } };
    const auto reference = levelDb (0.1f, 1.0f, true);
    for (const auto& c : cases)
        EXPECT_NEAR (levelDb (c.decay, c.size, true), reference, 1.0) << c.decay << " s, size " << c.size;
    // Uncompensated, the same machine is about 6.5 dB quieter.
    EXPECT_NEAR (levelDb (0.1f, 1.0f, false) - reference, -6.5, 1.0);
}
