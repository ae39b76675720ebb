// The audio thread never allocates: every allocation made while a thread is marked as the
// audio thread is counted, with all parameters and the host's bypass automated for several seconds.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include "support/AudioThreadProbe.h"

#include <cmath>

TEST (AudioThread, allocatesNothingWhileEveryParameterIsAutomated)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;

    {
        const vtest::AudioThreadProbe selfCheck;
        static int* volatile escaped; // an allocation the compiler cannot leave out
        escaped = new int (1);
        delete escaped;
        ASSERT_EQ (selfCheck.allocations(), 1) << "the counting allocator is not in use";
    }
    int allocations = 0;

    VellarisProcessor processor;
    processor.prepareToPlay (rate, prepared);
    auto& parameters = processor.getParameters();

    juce::Random random (11);
    juce::AudioBuffer<float> buffer (2, 2 * prepared + 7);
    juce::MidiBuffer midi;
    int processed = 0;
    bool bypassed = false;

    while (processed < static_cast<int> (5.0 * rate))
    {
        // The host's bypass too, held for a few blocks at a time, with its fades in between.
        if (random.nextInt (24) == 0)
            bypassed = ! bypassed;

        // Host blocks below, at and above the prepared size.
        const int n = 1 + random.nextInt (2 * prepared + 6);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, random.nextFloat() - 0.5f);

        const vtest::AudioThreadProbe audioThread;

        // Hosts deliver automation on the audio thread, just before the block.
        for (auto* parameter : parameters)
            if (random.nextInt (4) == 0)
                parameter->setValueNotifyingHost (random.nextFloat());

        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
        allocations += audioThread.allocations();
        processed += n;
    }

    EXPECT_EQ (allocations, 0);
}

TEST (AudioThread, runsThirtySecondsOfNineOneSixWithoutAllocatingOrNonFiniteOutput)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 512;
    constexpr int channels = 16;

    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout layouts;
    layouts.inputBuses.add (juce::AudioChannelSet::stereo());
    layouts.outputBuses.add (juce::AudioChannelSet::create9point1point6());
    ASSERT_TRUE (processor.setBusesLayout (layouts));
    processor.prepareToPlay (rate, prepared);
    ASSERT_EQ (processor.getSurroundEngine().getEngineCount(), 9);

    auto& parameters = processor.getParameters();
    juce::Random random (29);
    juce::AudioBuffer<float> buffer (channels, 2 * prepared + 7);
    juce::MidiBuffer midi;
    int processed = 0;
    long nonFinite = 0;
    int allocations = 0;

    while (processed < static_cast<int> (30.0 * rate))
    {
        const int n = 1 + random.nextInt (2 * prepared + 6);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, c < 2 ? random.nextFloat() - 0.5f : 0.0f);

        {
            const vtest::AudioThreadProbe audioThread;

            // Now and then a burst of automation, the positions included.
            if (random.nextInt (50) == 0)
                for (auto* parameter : parameters)
                    if (random.nextInt (4) == 0)
                        parameter->setValueNotifyingHost (random.nextFloat());

            processor.processBlock (block, midi);
            allocations += audioThread.allocations();
        }

        // A block whose output turned non-finite leaves the block cleared and a reset requested.
        nonFinite += processor.resetRequested.load() ? 1 : 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                nonFinite += std::isfinite (block.getSample (c, i)) ? 0 : 1;

        processed += n;
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (nonFinite, 0);
}
