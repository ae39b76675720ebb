// What the chunk road does after prepare and reset, and the short-decay modulated delay.
#include "dsp/engine/PairEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using twdsp::PairEngine;

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = 240;

juce::AudioBuffer<float> impulseBlock (int samples, int at)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    buffer.setSample (0, at, 1.0f);
    buffer.setSample (1, at, 1.0f);
    return buffer;
}

} // namespace

TEST (ChunkRoad, firstChunkAfterPrepareSnapsWhileResetKeepsRamping)
{
    const double unity = PairEngine::knobGain (0.909);

    auto engine = std::make_unique<PairEngine>();
    engine->mix = 0.0f;
    engine->prepare (rate, 512);

    // Written after prepare, before the first chunk: taken at once.
    engine->inputGain = 0.5f;
    auto buffer = impulseBlock (512, 0);
    engine->process (buffer);
    EXPECT_NEAR (buffer.getSample (0, latency), PairEngine::knobGain (0.5) * unity, 1e-6);

    // After a reset the ramp goes on: an impulse 1 ms into the next block sits mid-ramp.
    engine->inputGain = 0.909f;
    engine->reset();
    buffer = impulseBlock (512, 48);
    engine->process (buffer);
    const double reached = buffer.getSample (0, 48 + latency) / unity;
    EXPECT_GT (reached, PairEngine::knobGain (0.5) * 1.5);
    EXPECT_LT (reached, unity * 0.95);
}

TEST (ChunkRoad, afterResetOrderFadesButPositionSwitchesAtOnce)
{
    struct Case
    {
        const char* name;
        void (*change) (PairEngine&);
        bool fades;
    };

    const Case cases[] {
        { "order", [] (PairEngine& e) { e.characterOrder = 3; }, true },
        { "position", [] (PairEngine& e) { e.characterPosition = 0; }, false },
        { "shimmer path", [] (PairEngine& e) { e.shimmerBeforeReverb = true; }, false },
    };

    for (const auto& c : cases)
    {
        auto engine = std::make_unique<PairEngine>();
        engine->mix = 1.0f;
        engine->characterOn = false; // the drive's DC blocker and the high-pass would take
        engine->hpfFreq = 0.0f;      // the steady input away
        engine->reverbOn = false;    // and the reverb's build-up after the reset would hide the routing
        engine->prepare (rate, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        const auto fill = [&buffer] (float value)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, 256);
        };

        for (int block = 0; block < 4; ++block)
        {
            fill (0.5f);
            engine->process (buffer);
        }
        const float steady = buffer.getSample (0, 255);

        c.change (*engine);
        engine->reset();

        // The first block after the reset refills the emptied delay and fades in from the
        // chorus, whose weight the reset clears; it leaves the delay during the second block.
        // From then on the wet either dips or stays.
        float lowest = 1.0f;
        for (int block = 0; block < 10; ++block)
        {
            fill (0.5f);
            engine->process (buffer);
            for (int i = 0; block > 1 && i < 256; ++i)
                lowest = std::min (lowest, std::abs (buffer.getSample (0, i)));
        }

        if (c.fades)
            EXPECT_LT (lowest, 0.01f * steady) << c.name;
        else
            EXPECT_NEAR (lowest, steady, 1e-4f * steady) << c.name;
    }
}

TEST (ChunkRoad, veryShortExpanseBlendsHalfAModulatedCopyOfTheReverbInput)
{
    const double unity = PairEngine::knobGain (0.909);

    // The core rings alike at 0.05 s and 0.1 s (its decay stops at 0.1 s), so the output at
    // 0.05 s less half of the output at 0.1 s leaves half of the modulated copy.
    auto run = [] (float expanse)
    {
        auto engine = std::make_unique<PairEngine>();
        engine->mix = 1.0f;
        engine->expanse = expanse;
        engine->modDepth = 1.0f;
        engine->characterOn = false; // keeps the drive's makeup gain and the high-pass out of the figures
        engine->hpfFreq = 0.0f;
        engine->prepare (rate, 512);

        // The first chunk moves the weight from 0 to its value; the impulse comes in the second one.
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        engine->process (buffer);
        buffer = impulseBlock (512, 100);
        for (int block = 0; block < 4; ++block)
        {
            engine->process (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
            buffer.clear();
        }
        return out;
    };
    const auto blended = run (0.05f);
    const auto reverbOnly = run (0.1f);
    auto chorusHalf = [&] (size_t i) { return (double) blended[i] - 0.5 * (double) reverbOnly[i]; };

    // The chorus keeps 0.45 of its input at once and spreads the rest over its echoes.
    EXPECT_NEAR (chorusHalf (100 + latency), 0.5 * 0.45 * unity * unity, 1e-6);
    double echoes = 0.0;
    for (size_t i = 100 + latency + 1; i < blended.size(); ++i)
        echoes += chorusHalf (i);
    EXPECT_NEAR (echoes, 0.5 * 0.55 * unity * unity, 0.01);
}
