// A chain that passes silence as known silence once its tail has died must sound exactly like one
// that runs every stage in full: through the rest, when settings change during it, and when
// input returns.
#include "dsp/common/SilentBlock.h"
#include "dsp/engine/PairEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using twdsp::PairEngine;

namespace
{
constexpr double rate = 48000.0;

struct RestCase
{
    const char* name;
    int blockSize;
    double restSeconds; // of silence before the change
    void (*setUp) (PairEngine&);
    void (*duringRest) (PairEngine&);
    bool rests = true;
};

// A short decay lets the core fall asleep soon after its 5 s of a dead tail; with the reverb
// section off, the chain rests as soon as the rest of it has died away.
void shortDecay (PairEngine& e)
{
    e.expanse = 0.3f;
    e.mix = 0.7f;
    e.characterOn = false;
}

void reverbOff (PairEngine& e)
{
    shortDecay (e);
    e.reverbOn = false;
}

const RestCase restCases[] {
    { "core asleep; mix, output, size and type changed during the rest", 512, 7.5, shortDecay,
      [] (PairEngine& e) { e.mix = 0.3f; e.outputGain = 0.7f; e.dimension = 2.5f; e.reverbType = twdsp::ReverbType::hall; } },
    { "pre-delay, ducking, filters after and tilt; the reverb switched on during the rest", 300, 1.2,
      [] (PairEngine& e) { reverbOff (e); e.predelayMs = 40.0f; e.duckingAmount = 0.6f; e.filtersAfter = true;
                           e.hpfFreq = 150.0f; e.lpfFreq = 6000.0f; e.tiltEq = 4.0f; },
      [] (PairEngine& e) { e.predelayMs = 90.0f; e.reverbOn = true; } },
    { "shimmer before the reverb, switched off during the rest", 128, 1.2,
      [] (PairEngine& e) { reverbOff (e); e.shimmer = 0.6f; e.ascend = 0.7f; e.shimmerBeforeReverb = true; e.hpfFreq = 10.0f; },
      [] (PairEngine& e) { e.ascend = 0.0f; } },
    { "shifters running through the silence, shimmer raised during it", 512, 1.2,
      [] (PairEngine& e) { reverbOff (e); e.ascend = 0.7f; e.descend = 0.5f; e.shimmer = 0.0f; e.hpfFreq = 10.0f; },
      [] (PairEngine& e) { e.shimmer = 0.4f; } },
};

/** Noise, silence until the chain rests, the change, a little more silence, then noise again;
    counts the chunks that rested once the noise had passed the look-ahead. */
std::vector<float> renderAroundRest (const RestCase& c, bool restAllowed, int& restedChunks)
{
    auto engine = std::make_unique<PairEngine>();
    c.setUp (*engine);
    engine->setChainRestAllowed (restAllowed);
    engine->prepare (rate, c.blockSize);

    const int soundBlocks = (int) (0.1 * rate) / c.blockSize;
    const int restBlocks = (int) (c.restSeconds * rate) / c.blockSize;
    const int changedBlocks = (int) (0.3 * rate) / c.blockSize;
    const int afterBlocks = (int) (0.25 * rate) / c.blockSize;
    juce::Random random (17);
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    std::vector<float> out;
    restedChunks = 0;

    for (int b = 0; b < soundBlocks + restBlocks + changedBlocks + afterBlocks; ++b)
    {
        const bool sounding = b < soundBlocks || b >= soundBlocks + restBlocks + changedBlocks;
        if (b == soundBlocks + restBlocks)
            c.duringRest (*engine);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                buffer.setSample (ch, i, sounding ? 0.5f * (random.nextFloat() - 0.5f) : 0.0f);
        engine->process (buffer);
        if (b > soundBlocks + engine->getLatencySamples() / c.blockSize + 1 && engine->didChainRest())
            ++restedChunks;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                out.push_back (buffer.getSample (ch, i));
    }
    return out;
}
} // namespace

TEST (ChainRest, RestingChainSoundsExactlyAsIfEveryStageHadRun)
{
    for (const auto& c : restCases)
    {
        int rested = 0, restedWhenNotAllowed = 0;
        const auto resting = renderAroundRest (c, true, rested);
        const auto running = renderAroundRest (c, false, restedWhenNotAllowed);

        EXPECT_EQ (rested > 0, c.rests) << c.name;
        EXPECT_EQ (restedWhenNotAllowed, 0) << c.name;
        ASSERT_EQ (resting.size(), running.size());

        size_t firstDifference = resting.size();
        for (size_t i = 0; i < resting.size() && firstDifference == resting.size(); ++i)
            if (resting[i] != running[i])
                firstDifference = i;
        EXPECT_EQ (firstDifference, resting.size()) << c.name << ": the outputs part at sample "
                                                    << firstDifference / 2 / (size_t) c.blockSize << " blocks in";

        // The input that returns is heard at once.
        const size_t tail = resting.size() - (size_t) (0.2 * rate) * 2;
        bool heard = false;
        for (size_t i = tail; i < resting.size(); ++i)
            heard = heard || resting[i] != 0.0f;
        EXPECT_TRUE (heard) << c.name;
    }
}

TEST (ChainRest, SilenceCheckAgreesWithItsScalarReference)
{
    const double specials[] { 1.0, -1e-300, 1e-30, std::numeric_limits<double>::quiet_NaN(), -0.0 };

    for (const int n : { 0, 1, 7, 8, 9, 15, 16, 17, 33, 512, 515 })
        for (int at = -1; at < n; at += std::max (1, n / 5))
            for (const double special : specials)
            {
                std::vector<double> doubles ((size_t) n, 0.0);
                std::vector<float> floats ((size_t) n, 0.0f);
                if (at >= 0)
                {
                    doubles[(size_t) at] = special;
                    floats[(size_t) at] = (float) special;
                }
                EXPECT_EQ (twdsp::isSilentBlock (doubles.data(), n), twdsp::isSilentBlockScalar (doubles.data(), n))
                    << n << " samples, " << special << " at " << at;
                EXPECT_EQ (twdsp::isSilentBlock (floats.data(), n), twdsp::isSilentBlockScalar (floats.data(), n))
                    << n << " samples, " << (float) special << " at " << at;
            }
}
