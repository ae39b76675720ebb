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
