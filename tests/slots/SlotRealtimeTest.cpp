/*
 * Puts the slots under real-time stress and checks two things: no allocation on the audio thread,
 * and no non-finite sample in the output. The first test drives a whole PairEngine with random
 * block lengths, random type changes and moving size controls. The second drives a BankDriver for
 * each type with out-of-range controls and loud input, followed by silence.
 */
#include "dsp/engine/PairEngine.h"
#include "SlotBankDriver.h"
#include "support/AudioThreadProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace slots_test;

namespace
{
// Scans both channels of everything the driver put out, and the first NaN or infinity gives false.
bool allFinite (const BankDriver& d)
{
    for (int i = 0; i < d.samples(); ++i)
        if (! std::isfinite (d.left[(size_t) i]) || ! std::isfinite (d.right[(size_t) i]))
            return false;
    return true;
}
} // namespace

TEST (SlotRealtime, SwitchingTypesInTheEngineAllocatesNothing)
{
    constexpr int prepared = 256;
    twdsp::PairEngine engine;
    engine.mix = 1.0f;
    engine.prepare (48000.0, prepared);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, prepared);
    int allocations = 0;
    long nonFinite = 0;

    // Every type after every other, at random moments, three types in a few milliseconds now and then.
    for (int chunk = 0; chunk < 1500; ++chunk)
    {
        // Each block is 1 to 256 samples, never longer than the prepared block.
        const int n = 1 + random.nextInt (prepared);
        // Wraps the first n samples of the preallocated buffer without allocating.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, random.nextFloat() - 0.5f);

        if (random.nextInt (6) == 0)
            engine.reverbType = twdsp::reverbTypeOfIndex (random.nextInt (twdsp::numReverbTypes));
        engine.dimension = 0.5f + 4.5f * random.nextFloat();
        engine.expanse = 0.05f + 10.0f * random.nextFloat();

        {
            // The probe counts only while process runs, so filling and checking the block are not
            // counted.
            const vtest::AudioThreadProbe audioThread;
            engine.process (block);
            allocations += audioThread.allocations();
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                nonFinite += std::isfinite (block.getSample (c, i)) ? 0 : 1;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (nonFinite, 0);
}

TEST (SlotRealtime, ExtremeControlsAndLoudInputStayFinite)
{
    const float huge = std::numeric_limits<float>::max();

    // The four control sets are all zeros, far above range, all negative, and float's maximum,
    // where any factor above 1 overflows.
    for (const auto& c : { controls (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), controls (1000.0f, 100.0f, 10.0f, 10.0f, 10.0f, 100.0f),
                           controls (-5.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f), controls (huge, huge, huge, huge, huge, huge) })
    {
        for (const auto type : twdsp::AlgorithmTypes::list)
        {
            SCOPED_TRACE (testing::Message() << "type " << twdsp::indexOfReverbType (type) << ", expanse " << c.expanse);
            BankDriver d;
            d.engineControls = c;
            // Input peaks at 8, about 18 dB over full scale, for half a second. Then half a second
            // of silence lets the tail decay.
            d.inputLevel = 8.0;
            d.chunk (type, 256, true);
            d.run (type, 0.5);
            d.inputLevel = 0.0;
            d.run (type, 0.5);
            EXPECT_TRUE (allFinite (d));
        }
    }
}
