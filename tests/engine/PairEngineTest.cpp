/*
 * Checks PairEngine end to end: its latency at three rates, a dry impulse passing through at mix
 * zero, the knob gain law, the equivalence of one long process call with processChunk over
 * max-size pieces, and the untouched output for chunks the engine cannot take or for an engine
 * that was never prepared. Each engine comes from makeEngine, which sets the mix and then prepares
 * it. The noise helper gives the same buffer for the same seed, so two engines can be fed
 * identical input and compared bit for bit.
 */
#include "dsp/engine/PairEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using twdsp::PairEngine;

namespace
{
// Stereo at 0.0 mix unless a test passes another value.
std::unique_ptr<PairEngine> makeEngine (double rate, int blockSize, float mix = 0.0f)
{
    auto engine = std::make_unique<PairEngine>();
    engine->mix = mix;
    engine->prepare (rate, blockSize);
    return engine;
}

juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    // The same seed gives the same buffer, with samples spread over [-1, 1).
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}
} // namespace

TEST (PairEngine, latencyIsTheDuckerLookAheadAtEachRate)
{
    // 5 ms of look-ahead: 44100 × 0.005 = 220.5, which comes out as 221; 48000 × 0.005 = 240.
    for (auto [rate, expected] : { std::pair { 44100.0, 221 }, { 48000.0, 240 }, { 96000.0, 480 } })
        EXPECT_EQ (makeEngine (rate, 512)->getLatencySamples(), expected) << rate;
}

TEST (PairEngine, dryImpulseLeavesAtTheLatencyWithTheGainLaw)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto engine = makeEngine (rate, 512);
        const int latency = engine->getLatencySamples();
        juce::AudioBuffer<float> buffer (2, 1024);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        engine->process (buffer);

        // knobGain(0.909) is within 1e-3 of unity, and the expected peak is its square, so the
        // impulse meets the law twice on the way through.
        const double unity = PairEngine::knobGain (0.909);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (buffer.getSample (c, latency), unity * unity, 1e-6) << rate;
            // Every sample before the latency and after it must be exactly zero, so nothing leaks
            // early or rings afterwards.
            EXPECT_EQ (buffer.getMagnitude (c, 0, latency), 0.0f) << rate;
            EXPECT_EQ (buffer.getMagnitude (c, latency + 1, 1024 - latency - 1), 0.0f) << rate;
        }
    }
}

TEST (PairEngine, gainLawSpansMinusSixtyToPlusSixDecibels)
{
    // The bottom of the range gives exact silence rather than a small gain.
    EXPECT_EQ (PairEngine::knobGain (0.001), 0.0);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (PairEngine::knobGain (1.0)), 6.0, 1e-9);
    // The law is linear in decibels: -60 + 66 × 0.5 = -27 dB, and at 0.909 it gives -60 + 66 ×
    // 0.909 ≈ -0.006 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (PairEngine::knobGain (0.5)), -27.0, 1e-9);
    EXPECT_NEAR (PairEngine::knobGain (0.909), 1.0, 1e-3);
}

TEST (PairEngine, longBlockEqualsItsChunksPassedOneByOne)
{
    constexpr int maxBlock = 256;
    // 3 × 256 + 1 = 769 samples, so the last chunk is a single sample.
    const auto input = noise (2, 3 * maxBlock + 1, 7);

    auto whole = makeEngine (48000.0, maxBlock, 0.5f);
    auto chunked = makeEngine (48000.0, maxBlock, 0.5f);

    auto wholeBuffer = input;
    whole->process (wholeBuffer);

    auto chunkedBuffer = input;
    for (int offset = 0; offset < input.getNumSamples(); offset += maxBlock)
    {
        // This buffer refers to chunkedBuffer's memory from offset on without copying it, so
        // processChunk writes the result in place.
        juce::AudioBuffer<float> chunk (chunkedBuffer.getArrayOfWritePointers(), 2, offset,
                                        std::min (maxBlock, input.getNumSamples() - offset));
        chunked->processChunk (chunk);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (wholeBuffer.getSample (c, i), chunkedBuffer.getSample (c, i)) << c << " " << i;
}

TEST (PairEngine, chunksItCannotTakeLeaveTheBufferUntouched)
{
    auto engine = makeEngine (48000.0, 64);
    struct Case
    {
        int channels, samples;
    };

    // A single channel, one sample more than the prepared block size of 64, and an empty chunk.
    for (auto [channels, samples] : { Case { 1, 32 }, Case { 2, 65 }, Case { 2, 0 } })
    {
        const auto input = noise (channels, samples, 3);
        auto buffer = input;
        engine->processChunk (buffer);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i));
    }

    // Never prepared, so process must leave the input as it was.
    PairEngine unprepared;
    const auto input = noise (2, 32, 4);
    auto buffer = input;
    unprepared.process (buffer);
    EXPECT_EQ (buffer.getSample (0, 5), input.getSample (0, 5));
}
