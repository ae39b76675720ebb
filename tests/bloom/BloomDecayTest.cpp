// The Bloom type as its slot drives it rings for the reverberation time asked of it.
#include "BloomTestSupport.h"

#include <gtest/gtest.h>

using namespace bloom_test;

TEST (BloomReverb, RingsForTheRequestedReverberationTime)
{
    // Short requests below the size's shortest decay take the slot's shortcut of a smaller size.
    struct Case { double rt60, size, rate; };
    const Case cases[] { { 0.5, 1.0, 48000 }, { 0.4, 0.5, 48000 }, { 0.8, 2.5, 48000 }, { 2.0, 1.0, 48000 }, { 3.0, 1.0, 44100 },
                         { 3.0, 0.5, 48000 }, { 5.0, 2.5, 48000 }, { 8.0, 1.0, 96000 }, { 12.0, 1.0, 48000 } };
    for (const auto& c : cases)
    {
        auto bloom = selectedBloom (c.rate);
        const auto out = run (*bloom, algos_test::impulse (1.2 * c.rt60 + 0.5, c.rate, 0.5, 0.5), slotParams (c.rt60, c.size));
        EXPECT_NEAR (vellaris::measure::midFrequencyRt60 (out, c.rate), c.rt60, 0.15 * c.rt60)
            << c.rt60 << " s, size " << c.size << ", " << c.rate << " Hz";
    }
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
