/*
 * Tests SurroundEngine, which prepares one PairEngine per speaker pair of the output layout and
 * runs a multichannel buffer through them. Input with fewer channels than the output is upmixed,
 * and only the front pair then keeps a dry signal. The tests compare the engine's output exactly
 * against another engine, a split run or standalone PairEngines. They cover a dry-only front,
 * identical linear paths, unity through a matching layout, a centred position, clipping at full
 * scale, split blocks and shared working buffers.
 */
#include "dsp/surround/SurroundEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

using namespace twdsp;
using AC = juce::AudioChannelSet;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// Each pair's settings are default except shimmerBeforeReverb. inputChannels says how many
// channels carry input, so 2 into 5.1 upmixes while 6 into 5.1 does not.
std::unique_ptr<SurroundEngine> preparedEngine (const AC& output, int inputChannels)
{
    auto engine = std::make_unique<SurroundEngine>();
    SurroundEngine::SettingsOfPairs settings;
    for (auto& pair : settings)
        pair.shimmerBeforeReverb = true;
    engine->prepare (vellaris::buildSpeakerLayout (output), rate, block, inputChannels, settings);
    return engine;
}

// Writes mix and reverbOn straight into each pair engine, bypassing the settings path.
void setEveryEngine (SurroundEngine& engine, float mix, bool reverbOn = true)
{
    for (int i = 0; i < engine.getEngineCount(); ++i)
    {
        engine.getEngine (i).mix = mix;
        engine.getEngine (i).reverbOn = reverbOn;
    }
}

// The whole buffer is cleared first, so channels past channels stay zero. Samples are uniform in
// [-amplitude, amplitude].
void fillNoise (juce::AudioBuffer<float>& buffer, int channels, juce::Random& random, float amplitude)
{
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}
} // namespace

TEST (SurroundEngine, PreparesOneEnginePerSpeakerPair)
{
    struct Case
    {
        AC set;
        int inputs;
        std::vector<int> pairs;
        bool upmix;
    };

    const Case cases[] {
        { AC::stereo(), 2, { 0 }, false },
        { AC::create5point1(), 2, { 0, 1, 8, 3 }, true },
        { AC::create5point1(), 6, { 0, 1, 8, 3 }, false },
        { AC::create7point1point4(), 1, { 0, 1, 8, 2, 5, 7, 3 }, true },
        { AC::create9point1point6(), 16, { 0, 1, 8, 2, 5, 7, 3, 4, 6 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set.getDescription().toStdString() + " from " + std::to_string (c.inputs));
        auto engine = preparedEngine (c.set, c.inputs);

        // Multichannel exactly when the output has more than two channels.
        EXPECT_EQ (engine->isMultiChannel(), c.set.size() > 2);
        EXPECT_EQ (engine->isUpmixingFromStereo(), c.upmix);
        ASSERT_EQ (engine->getEngineCount(), (int) c.pairs.size());

        for (int i = 0; i < engine->getEngineCount(); ++i)
        {
            auto& pairEngine = engine->getEngine (i);
            EXPECT_EQ (engine->getPairOfEngine (i), c.pairs[(size_t) i]);
            EXPECT_EQ (pairEngine.pairIndex, c.pairs[(size_t) i]);
            EXPECT_TRUE (pairEngine.isPrepared());
            // When upmixing, every engine but the front one has dryGain 0. For 5.1 from stereo,
            // engine 0 (pair 0) keeps 1 and engines for pairs 1, 8 and 3 get 0.
            EXPECT_EQ (pairEngine.dryGain, c.upmix && c.pairs[(size_t) i] != 0 ? 0.0 : 1.0);
        }
    }
}

TEST (SurroundEngine, StereoIntoFivePointOneAtMixZeroLeavesOnlyTheFrontPair)
{
    auto engine = preparedEngine (AC::create5point1(), 2);
    setEveryEngine (*engine, 0.0f);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (6, block);
    float frontPeak = 0.0f;

    for (int round = 0; round < 40; ++round)
    {
        fillNoise (buffer, 2, random, 0.5f);
        engine->process (buffer);

        // With mix 0 and no dry path outside the front, channels 2 to 5 must be exactly zero.
        for (int c = 2; c < 6; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "channel " << c << " round " << round;

        frontPeak = std::max (frontPeak, buffer.getMagnitude (0, 0, block));
    }

    EXPECT_GT (frontPeak, 0.1f);
}

TEST (SurroundEngine, StereoInputReachesEverySpeakerEngine)
{
    // With the reverb and the character stages off and the mix fully wet every engine passes its
    // input through the same linear filters: the rear pair repeats the front pair, the centre
    // their average.
    auto engine = preparedEngine (AC::create5point1(), 2);
    setEveryEngine (*engine, 1.0f, false);
    for (int i = 0; i < engine->getEngineCount(); ++i)
        engine->getEngine (i).characterOn = false;

    juce::Random random (5);
    juce::AudioBuffer<float> buffer (6, block);

    for (int round = 0; round < 20; ++round)
    {
        fillNoise (buffer, 2, random, 0.25f);
        engine->process (buffer);

        if (round < 4)
            continue; // the 20 ms switch fade

        // The LFE channel, like the centre, is expected to carry the average of the front pair.
        for (int i = 0; i < block; ++i)
        {
            const float left = buffer.getSample (0, i), right = buffer.getSample (1, i);
            ASSERT_NEAR (buffer.getSample (4, i), left, 1e-5f);
            ASSERT_NEAR (buffer.getSample (5, i), right, 1e-5f);
            ASSERT_NEAR (buffer.getSample (2, i), 0.5f * (left + right), 1e-5f);
            ASSERT_NEAR (buffer.getSample (3, i), 0.5f * (left + right), 1e-5f);
        }
    }
}

TEST (SurroundEngine, SameLayoutInputKeepsEveryChannel)
{
    auto engine = preparedEngine (AC::create5point1(), 6);
    setEveryEngine (*engine, 0.0f);

    juce::AudioBuffer<float> buffer (6, block);
    // The impulse sits at sample 0, so latency must be under one block for its output to land in
    // this block.
    const int latency = engine->getEngine (0).getLatencySamples();
    ASSERT_LT (latency, block);

    buffer.clear();
    for (int c = 0; c < 6; ++c)
        buffer.setSample (c, 0, 0.1f * float (c + 1));
    engine->process (buffer);

    // Each channel's impulse is expected back at the latency, scaled by knobGain(0.909) squared.
    // For example, channel 2 (0.3) expects 0.3 times unity.
    const double unity = PairEngine::knobGain (0.909) * PairEngine::knobGain (0.909);
    for (int c = 0; c < 6; ++c)
        EXPECT_NEAR (buffer.getSample (c, latency), 0.1 * (c + 1) * unity, 1e-6) << "channel " << c;
}

TEST (SurroundEngine, CentredPositionIsBitIdenticalToNoPositioning)
{
    auto plain = preparedEngine (AC::create7point1point4(), 2);
    auto centred = preparedEngine (AC::create7point1point4(), 2);
    setEveryEngine (*plain, 0.4f);
    setEveryEngine (*centred, 0.4f);

    juce::Random random (9);
    juce::AudioBuffer<float> a (12, block), b (12, block);

    for (int round = 0; round < 30; ++round)
    {
        fillNoise (a, 2, random, 0.5f);
        b.makeCopyOf (a);

        // The position is set on one engine only, every round. A centred wet and source position
        // must give the same bits as never setting one.
        centred->setWetPosition (0.0f, 0.0f);
        centred->setSourcePosition (0.0f, 0.0f);
        plain->process (a);
        centred->process (b);

        for (int c = 0; c < 12; ++c)
            ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * block), 0)
                << "channel " << c << " round " << round;
    }
}

TEST (SurroundEngine, PositionedChannelsNeverExceedFullScale)
{
    for (const auto& set : { AC::create5point1(), AC::create9point1point6() })
    {
        SCOPED_TRACE (set.getDescription());
        auto engine = preparedEngine (set, 2);
        setEveryEngine (*engine, 0.7f);
        for (int i = 0; i < engine->getEngineCount(); ++i)
            engine->getEngine (i).outputGain = 1.0f; // +6 dB

        const auto& map = engine->getPairMap();
        juce::Random random (13);
        juce::AudioBuffer<float> buffer (set.size(), block);
        // Every 20 rounds the corner changes. The source position takes the wet position's axes
        // swapped, with the sign of the first flipped.
        const float corners[][2] { { 1, 1 }, { -1, -1 }, { 0.7f, -0.7f }, { -1, 0.2f } };

        for (int round = 0; round < 80; ++round)
        {
            const auto* corner = corners[(round / 20) % 4];
            engine->setWetPosition (corner[0], corner[1]);
            engine->setSourcePosition (-corner[1], corner[0]);

            // Noise at amplitude 4 is far over full scale, yet every positioned channel must stay
            // within 1.
            fillNoise (buffer, 2, random, 4.0f);
            engine->process (buffer);

            for (int p = 0; p < map.positionedCount; ++p)
                ASSERT_LE (buffer.getMagnitude (map.positionedChannel[(size_t) p], 0, block), 1.0f)
                    << "positioned " << p << " round " << round;
        }
    }
}

TEST (SurroundEngine, LongBlocksRunInPieces)
{
    auto whole = preparedEngine (AC::create5point1(), 2);
    auto pieces = preparedEngine (AC::create5point1(), 2);
    setEveryEngine (*whole, 0.5f);
    setEveryEngine (*pieces, 0.5f);

    juce::Random random (17);
    juce::AudioBuffer<float> longBlock (6, 3 * block);
    fillNoise (longBlock, 2, random, 0.5f);
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (longBlock);

    whole->process (longBlock);
    // The two engines receive the same input and start in the same state. One runs the three
    // blocks in one call and the other as three separate block-sized calls, and their outputs must
    // match bit for bit.
    for (int offset = 0; offset < 3 * block; offset += block)
    {
        // A view into copy's memory at offset, so each piece is processed in place.
        juce::AudioBuffer<float> piece (copy.getArrayOfWritePointers(), 6, offset, block);
        pieces->process (piece);
    }

    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (std::memcmp (longBlock.getReadPointer (c), copy.getReadPointer (c), sizeof (float) * 3 * block), 0);
}

// Standalone PairEngines copy each shared engine's settings, pairIndex and dryGain, so any
// difference comes from the shared buffers.
TEST (SurroundEngine, EnginesSharingWorkingBuffersPlayAsEnginesOfTheirOwn)
{
    // Every channel plays four blocks and rests four, each at its own time, so that an engine's
    // silent chunks fall between other engines' loud ones while its tail rings.
    constexpr int channels = 12;
    auto shared = preparedEngine (AC::create7point1point4(), channels);
    setEveryEngine (*shared, 0.7f);
    const auto& map = shared->getPairMap();

    std::array<std::unique_ptr<PairEngine>, SurroundEngine::maxEngines> alone;
    for (int i = 0; i < shared->getEngineCount(); ++i)
    {
        alone[(size_t) i] = std::make_unique<PairEngine>();
        auto& own = *alone[(size_t) i];
        own.setSettings (shared->getEngine (i).getSettings());
        own.pairIndex = shared->getEngine (i).pairIndex;
        own.dryGain = shared->getEngine (i).dryGain;
        own.prepare (rate, block);
    }

    juce::Random random (23);
    juce::AudioBuffer<float> buffer (channels, block), expected (channels, block), mono (2, block);

    for (int b = 0; b < 40; ++b)
    {
        fillNoise (buffer, channels, random, 0.5f);
        for (int c = 0; c < channels; ++c)
            if ((b / 4 + c) % 2 == 1)
                buffer.clear (c, 0, block);
        expected.makeCopyOf (buffer);

        shared->process (buffer);

        for (int i = 0; i < map.pairCount; ++i)
        {
            const auto& pair = map.pairChannels[(size_t) i];
            // A view over the pair's two channels in expected, processed in place.
            float* pointers[] { expected.getWritePointer (pair.left), expected.getWritePointer (pair.right) };
            juce::AudioBuffer<float> view (pointers, 2, block);
            alone[(size_t) pair.engine]->processChunk (view);
        }
        for (int i = 0; i < map.singleCount; ++i)
        {
            const auto& single = map.singleChannels[(size_t) i];
            // A single channel is copied into both sides of a stereo buffer, processed, and its
            // left side written back.
            mono.copyFrom (0, 0, expected, single.channel, 0, block);
            mono.copyFrom (1, 0, expected, single.channel, 0, block);
            alone[(size_t) single.engine]->processChunk (mono);
            expected.copyFrom (single.channel, 0, mono, 0, 0, block);
        }

        // The shared engine must match the standalone engines bit for bit on every channel.
        for (int c = 0; c < channels; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * block), 0)
                << "channel " << c << " block " << b;
    }
}
