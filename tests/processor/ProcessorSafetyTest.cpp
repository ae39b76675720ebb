// Non-finite samples never leave the processor, and host blocks of any length are handled.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
void setParameter (VellarisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A new, empty MidiBuffer is made for every call.
void process (VellarisProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// Returns false at the first NaN or infinity on any channel. A buffer with no samples counts as
// finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Stereo sine at 0.05 radians per sample, 0.3 on channel 0 and 0.15 on channel 1. The offset keeps
// the phase running across blocks; block 2 of 256 uses offset 512.
juce::AudioBuffer<float> sine (int samples, int offset = 0)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = 0.3f * std::sin (0.05f * static_cast<float> (offset + i));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, 0.5f * x);
    }
    return buffer;
}
} // namespace

// One processor runs all four cases in turn, so each case starts from the state the previous one
// left. Only the first of four blocks gets the bad sample. Every block must come out finite and
// not silent, so muting the output cannot pass the test.
TEST (ProcessorSafety, nonFiniteInputNeverReachesTheOutput)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    VellarisProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    struct Case
    {
        float value;
        int channel, sample;
    };

    for (auto [value, channel, sample] : { Case { nan, 0, 0 }, Case { inf, 1, 100 }, Case { -inf, 0, 255 },
                                           Case { nan, 1, 17 } })
    {
        for (int block = 0; block < 4; ++block)
        {
            auto buffer = sine (256, block * 256);
            if (block == 0)
                buffer.setSample (channel, sample, value);
            process (processor, buffer);
            ASSERT_TRUE (allFinite (buffer)) << value << " block " << block;
            EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
        }
    }
}

TEST (ProcessorSafety, nonFiniteOutputBlockIsSilencedAndTheEngineReset)
{
    constexpr int blockSize = 128;
    VellarisProcessor processor;
    // Gain at its maximum and mix at 0. The silent block at 186 runs the processor once before the
    // engine is fed directly.
    setParameter (processor, "input_gain", vellaris::params::gainMaximum);
    setParameter (processor, "mix", 0.0f);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    process (processor, buffer);

    // The processor drops such input, so it goes to the engine directly: two finite samples near
    // the float limit, lifted by 12 dB, overflow the float output 240 samples later, the first in
    // the next block (at sample 112), the second in the block after it.
    for (int sample : { 0, 120 })
    {
        buffer.setSample (0, sample, 3.0e38f);
        buffer.setSample (1, sample, 3.0e38f);
    }
    // Feeding the engine directly skips the processor's input check. The buffer is then cleared,
    // so the overflow can only reach later blocks through the engine itself.
    processor.getSurroundEngine().getEngine (0).process (buffer);

    buffer.clear();
    process (processor, buffer);
    // The block holding the overflow must come out all zero, and the processor must have asked for
    // a reset and counted exactly one non-finite block.
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_TRUE (processor.resetRequested.load());
    EXPECT_EQ (processor.getDiagnostics().getStatistics().nonFiniteBlocks.load(), 1);

    // The reset dropped the second overflow: the next blocks play normally, the sine arriving
    // after the latency of 240 samples, at sample 112 of the second block.
    setParameter (processor, "input_gain", vellaris::params::gainUnity);
    // Two sine blocks follow the reset. The second must stay silent up to sample 112 (128 + 112 =
    // 240, the latency) and sound after it.
    for (int block = 0; block < 2; ++block)
    {
        buffer = sine (blockSize, block * blockSize);
        process (processor, buffer);
        EXPECT_FALSE (processor.resetRequested.load());
        EXPECT_TRUE (allFinite (buffer));
    }
    EXPECT_EQ (buffer.getMagnitude (0, 112), 0.0f);
    EXPECT_GT (buffer.getMagnitude (112, 16), 0.1f);
    // The count stays at 1, so the second overflow, at sample 120, never surfaced.
    EXPECT_EQ (processor.getDiagnostics().getStatistics().nonFiniteBlocks.load(), 1);
}

// 3 * 128 + 1 = 385 samples: one call for the whole block against pieces of 128, 128, 128 and 1.
// The outputs must match exactly, sample by sample.
TEST (ProcessorSafety, oversizeHostBlockMatchesThePreparedSizeBlocks)
{
    constexpr int prepared = 128;
    constexpr int total = 3 * prepared + 1;

    for (const auto& output : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1() })
    {
        // Only channels 0 and 1 carry the sine. Any further input channels stay zero.
        const int channels = output.size();
        const auto input = [&]
        {
            juce::AudioBuffer<float> buffer (channels, total);
            buffer.clear();
            const auto stereo = sine (total);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, stereo, c, 0, total);
            return buffer;
        };

        VellarisProcessor whole, pieces;
        // Both processors get the same layout, parameters and preparation, so only the block split
        // differs between them.
        for (auto* processor : { &whole, &pieces })
        {
            juce::AudioProcessor::BusesLayout layouts;
            layouts.inputBuses.add (juce::AudioChannelSet::stereo());
            layouts.outputBuses.add (output);
            ASSERT_TRUE (processor->setBusesLayout (layouts));
            setParameter (*processor, "mix", 0.6f);
            setParameter (*processor, "tilt_eq", 4.0f);
            processor->prepareToPlay (48000.0, prepared);
        }

        auto wholeBuffer = input();
        process (whole, wholeBuffer);

        auto pieceBuffer = input();
        for (int offset = 0; offset < total; offset += prepared)
        {
            // This JUCE constructor refers to pieceBuffer's memory at the given offset without
            // copying it. Processing each piece therefore writes its output straight into
            // pieceBuffer.
            juce::AudioBuffer<float> piece (pieceBuffer.getArrayOfWritePointers(), channels, offset,
                                            std::min (prepared, total - offset));
            process (pieces, piece);
        }

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (wholeBuffer.getSample (c, i), pieceBuffer.getSample (c, i))
                    << output.getDescription() << ", channel " << c << ", sample " << i;
        EXPECT_GT (wholeBuffer.getMagnitude (0, total), 0.0f) << output.getDescription();
        // Only the processor given the 385-sample block must count one oversize block.
        EXPECT_EQ (whole.getDiagnostics().getStatistics().oversizeBlocks.load(), 1) << output.getDescription();
    }
}

// Mono input with an impulse on channel 0 only. At sample 240 both output channels must be equal
// and above 0.99.
TEST (ProcessorSafety, monoInputIsCopiedToBothChannels)
{
    VellarisProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    setParameter (processor, "mix", 0.0f);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    process (processor, buffer);

    EXPECT_GT (buffer.getSample (1, 240), 0.99f);
    EXPECT_EQ (buffer.getSample (0, 240), buffer.getSample (1, 240));
}

// Releases before any prepare, then prepares and releases; the log must show the release.
// Destroying the processor must take under a second.
TEST (ProcessorSafety, releaseBeforePrepareAndDestructionWhileIdleAreSafe)
{
    auto processor = std::make_unique<VellarisProcessor>();
    processor->releaseResources();
    processor->prepareToPlay (44100.0, 64);
    processor->releaseResources();
    EXPECT_TRUE (processor->getDiagnostics().copyLogRing().joinIntoString ("\n").contains ("released"));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}

// 480-sample blocks at 48 kHz are 10 ms each, so block 100 is the burst and blocks 200 to 299 lie
// a second or more after it. Every block after the burst must sound.
TEST (ProcessorSafety, aBurstOfAbsurdlyLargeInputIsDroppedLikeNonFiniteInput)
{
    // 10 ms of +-1e30 in a sine: the output plays on through the burst and is back to the
    // level of an undisturbed run a second later.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    VellarisProcessor disturbed, undisturbed;
    for (auto* processor : { &disturbed, &undisturbed })
        processor->prepareToPlay (rate, blockSize);

    float worstAfterBurst = 0.0f;
    for (int block = 0; block < 300; ++block)
    {
        auto a = sine (blockSize, block * blockSize);
        // b is copied before the burst is written into a, so the two processors get identical
        // input except in block 100.
        auto b = a;

        if (block == 100)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    a.setSample (c, i, (i % 2 == 0 ? 1.0e30f : -1.0e30f));

        process (disturbed, a);
        process (undisturbed, b);
        ASSERT_TRUE (allFinite (a)) << block;

        if (block > 100)
            EXPECT_GT (a.getMagnitude (0, blockSize), 0.05f) << "silent " << block;

        if (block >= 200)
        {
            // Channel 0 RMS of the disturbed output over the undisturbed one. The worst deviation
            // in dB, either way, is kept.
            const auto ratio = a.getRMSLevel (0, 0, blockSize) / b.getRMSLevel (0, 0, blockSize);
            worstAfterBurst = std::max (worstAfterBurst, std::abs (juce::Decibels::gainToDecibels (ratio)));
        }
    }

    EXPECT_LT (worstAfterBurst, 0.5f) << "dB off the undisturbed level a second after the burst";
    // The non-finite block count stays 0, so the burst never produced a non-finite output block.
    EXPECT_EQ (disturbed.getDiagnostics().getStatistics().nonFiniteBlocks.load(), 0);
}
