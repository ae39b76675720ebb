// Once its input has gone silent and its tail has sunk below the noise floor, every reverb type
// rests: it only moves its oscillators, noise and smoothing on; so does a switched-on character
// section once what it makes of silence stays under its residue floor. When input returns the chain
// must sound as if it had run all along: each case plays noise, a long silence (with a change of
// settings in it), and noise again, and nulls below -100 dBFS against a run that never rests.
#include "dsp/engine/PairEngine.h"
#include "dsp/reverse/ImpulseRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using twdsp::PairEngine;

namespace
{
struct RestCase
{
    const char* name;
    int reverbType;
    double rate;
    int blockSize;
    void (*setUp) (PairEngine&);
    void (*duringRest) (PairEngine&);
    double silenceSeconds = 12.0;
    bool characterKeepsRunning = false;
};

// The tape stage's wander breathes out of silence, here under the section's residue floor (so the
// section rests, as it does with its stages at their defaults)...
void characterWarm (PairEngine& e)
{
    e.nubria = 0.15f;
    e.drive = 0.4f;
    e.hiss = 0.0f;
    e.wowRnd = 2.0f;
}

// ...and here above it: the section keeps running, and so does the chain after it.
void characterHot (PairEngine& e)
{
    characterWarm (e);
    e.nubria = 0.6f;
}

// The shifters' phases follow even a tail under the noise floor, so a reverb they hear rests only
// once its tail has ended in exact zeros: a short decay and a longer silence.
void shimmering (PairEngine& e)
{
    e.ascend = 0.6f;
    e.descend = 0.4f;
    e.shimmer = 0.5f;
    e.expanse = 0.3f;
}

void nothing (PairEngine&) {}

const RestCase restCases[] {
    { "NUBRIA", 0, 48000.0, 512, nothing, [] (PairEngine& e) { e.modRate = 2.0f; } },
    { "NUBRIA at 96 kHz, character on", 0, 96000.0, 480, characterWarm, nothing },
    { "NUBRIA, shimmer", 0, 48000.0, 512, shimmering, nothing, 24.0 },
    { "Hall", 1, 48000.0, 512, nothing, [] (PairEngine& e) { e.dimension = 2.0f; e.modRate = 1.5f; } },
    { "Hall, character hot, shimmer", 1, 44100.0, 256, [] (PairEngine& e) { characterHot (e); shimmering (e); }, nothing, 24.0, true },
    { "Plate", 2, 48000.0, 512, nothing, [] (PairEngine& e) { e.expanse = 1.0f; } },
    { "Plate, shimmer before the reverb", 2, 48000.0, 300, [] (PairEngine& e) { shimmering (e); e.shimmerBeforeReverb = true; },
      nothing, 24.0 },
    { "Chamber", 3, 48000.0, 512, nothing, [] (PairEngine& e) { e.dimension = 1.6f; e.damping = 0.2f; } },
    { "Chamber, character on, tube drive first", 3, 44100.0, 512,
      [] (PairEngine& e) { characterWarm (e); e.driveIsTube = true; e.characterPosition = 0; }, nothing },
    { "Spring", 4, 48000.0, 512, nothing, [] (PairEngine& e) { e.dimension = 2.5f; e.modRate = 3.0f; } },
    { "Spring at 96 kHz, character hot", 4, 96000.0, 512, characterHot, nothing, 12.0, true },
    { "Bloom", 6, 48000.0, 512, nothing, [] (PairEngine& e) { e.expanse = 1.2f; e.dimension = 1.5f; } },
    { "Bloom, character on, order 4", 6, 44100.0, 200, [] (PairEngine& e) { characterWarm (e); e.characterOrder = 4; },
      [] (PairEngine& e) { e.nubria = 0.12f; } },
    { "Reverse", 5, 48000.0, 512, nothing, nothing },
    // Fed back, the reversed swell would take minutes to sink below the floats.
    { "Reverse, character on, shifters without feedback", 5, 48000.0, 512,
      [] (PairEngine& e) { characterWarm (e); shimmering (e); e.shimmer = 0.0f; }, nothing, 24.0 },
};

struct Render
{
    std::vector<float> out;
    int restedChunks = 0, characterRestedChunks = 0, chainRestedChunks = 0;
};

/** Noise, a silence with the change 2 s before its end, noise, and a little silence. */
Render renderAroundRest (const RestCase& c, bool restAllowed)
{
    auto engine = std::make_unique<PairEngine>();
    engine->mix = 0.7f;
    engine->expanse = 0.6f;
    engine->reverbType = twdsp::reverbTypeOfIndex (c.reverbType);
    engine->reverseOn = engine->reverbType == twdsp::ReverbType::reverse;
    engine->reverseExpanse = 0.8f;
    c.setUp (*engine);
    engine->setTypeRestAllowed (restAllowed);
    engine->setCharacterRestAllowed (restAllowed);
    engine->prepare (c.rate, c.blockSize);
    twdsp::ImpulseRenderer renderer;
    renderer.prepare (c.rate);

    const auto blocksOf = [&] (double seconds) { return (int) (seconds * c.rate) / c.blockSize; };
    const int soundBlocks = blocksOf (0.3), silentBlocks = blocksOf (c.silenceSeconds);
    const int changeAt = soundBlocks + blocksOf (c.silenceSeconds - 2.0);
    const int total = soundBlocks + silentBlocks + blocksOf (0.4) + blocksOf (0.3);
    juce::Random random (23);
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    Render render;

    for (int b = 0; b < total; ++b)
    {
        const bool sounding = b < soundBlocks || (b >= soundBlocks + silentBlocks && b < total - blocksOf (0.3));
        if (b == changeAt)
            c.duringRest (*engine);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                buffer.setSample (ch, i, sounding ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);

        engine->updateReverseRequest();
        engine->getReverseStage().workerStep (renderer, true);
        engine->process (buffer);
        render.restedChunks += engine->didTypeRest() ? 1 : 0;
        render.characterRestedChunks += engine->didCharacterRest() ? 1 : 0;
        render.chainRestedChunks += engine->didChainRest() ? 1 : 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                render.out.push_back (buffer.getSample (ch, i));
    }
    return render;
}
} // namespace

TEST (TypeRest, EveryTypeRestsAfterItsTailAndWakesAsIfItHadRun)
{
    for (const auto& c : restCases)
    {
        const auto resting = renderAroundRest (c, true);
        const auto running = renderAroundRest (c, false);

        EXPECT_GT (resting.restedChunks, 0) << c.name;
        EXPECT_EQ (resting.chainRestedChunks == 0, c.characterKeepsRunning) << c.name;
        EXPECT_EQ (running.restedChunks + running.characterRestedChunks, 0) << c.name;
        ASSERT_EQ (resting.out.size(), running.out.size());

        double worst = 0.0;
        size_t worstAt = 0;
        for (size_t i = 0; i < resting.out.size(); ++i)
            if (const auto d = std::abs ((double) resting.out[i] - (double) running.out[i]); d > worst)
            {
                worst = d;
                worstAt = i;
            }
        EXPECT_LT (worst, 1e-5) << c.name << ": the runs part by " << 20.0 * std::log10 (worst) << " dBFS, "
                                << (double) worstAt / 2.0 / c.rate << " s in"; // -100 dBFS

        // The returning input is heard.
        const auto tail = resting.out.end() - (std::ptrdiff_t) (0.5 * c.rate) * 2;
        EXPECT_TRUE (std::any_of (tail, resting.out.end(), [] (float v) { return std::abs (v) > 1e-3f; })) << c.name;
    }
}
