/*
 * Drives SurroundPositioner on a 5.1 buffer the way a block loop does. beginWetBlock and
 * beginSourceBlock advance the wet and source position glides and report whether positioning is
 * needed. The test then fills the per-speaker wet and dry scratch, and mix writes the result into
 * the buffer's positioned channels through a per-channel limiter. SpeakerPairMap ties each
 * positioned speaker to a buffer channel, and the fixture's helpers go through it.
 */
#include "dsp/surround/SurroundPositioner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace twdsp;
using AC = juce::AudioChannelSet;

namespace
{
// Each test starts with a positioner prepared for 48 kHz and 480-sample blocks, its targets as
// constructed, and a cleared six-channel buffer matching 5.1.
struct SurroundPositionerTest : ::testing::Test
{
    static constexpr int block = 480;
    static constexpr double rate = 48000.0;

    void SetUp() override
    {
        map.assign (vellaris::buildSpeakerLayout (AC::create5point1()));
        positioner.prepare (rate, block, true);
        buffer.setSize (6, block);
        buffer.clear();
    }

    // The tests fill the scratch after beginWetBlock and before mix, one block at a time.
    void fillWet (double value)
    {
        for (int p = 0; p < map.positionedCount; ++p)
            std::fill (positioner.wetScratch (p), positioner.wetScratch (p) + block, value);
    }

    // Looks each positioned speaker's channel up through the map, so the untouched LFE is left out
    // of the peak.
    float peakOfPositioned() const
    {
        float peak = 0.0f;
        for (int p = 0; p < map.positionedCount; ++p)
            peak = std::max (peak, buffer.getMagnitude (map.positionedChannel[(size_t) p], 0, block));
        return peak;
    }

    SpeakerPairMap map;
    SurroundPositioner positioner;
    juce::AudioBuffer<float> buffer;
};
} // namespace

TEST_F (SurroundPositionerTest, CentredPositionsDoNothing)
{
    EXPECT_FALSE (positioner.beginWetBlock (block, map));
    EXPECT_FALSE (positioner.beginSourceBlock (block, map));

    positioner.wet.targetX = 0.5f;
    EXPECT_TRUE (positioner.beginWetBlock (block, map));
    positioner.wet.targetX = 0.0f;
    // Once the target is back at the centre, the positioner still returns true while its glide is
    // away from 0.
    EXPECT_TRUE (positioner.beginWetBlock (block, map)) << "still gliding back";

    int blocks = 0;
    // The cap of 100 keeps a glide that never lands from hanging; within 30 blocks of 10 ms it
    // must land exactly on 0 and report false.
    while (positioner.beginWetBlock (block, map) && blocks < 100)
        ++blocks;
    EXPECT_LT (blocks, 30) << "the glide back lands on the centre and stops";
    EXPECT_EQ (positioner.wet.glide.getX(), 0.0);

    SpeakerPairMap single;
    single.assign (vellaris::buildSpeakerLayout (AC::channelSetWithChannels ({ AC::centre, AC::LFE, AC::topMiddle })));
    positioner.source.targetY = 1.0f;
    // With one positioned speaker there is nowhere to move, so even an off-centre target does
    // nothing.
    EXPECT_FALSE (positioner.beginSourceBlock (block, single)) << "one positioned speaker";
}

TEST_F (SurroundPositionerTest, LoudSumsStayWithinFullScale)
{
    positioner.wet.targetX = 1.0f;
    positioner.wet.targetY = -1.0f;
    positioner.source.targetX = -1.0f;

    // Wet of 3 or -7, dry of 2 and 0.9 already in the buffer sum far past full scale in both
    // signs, over 20 blocks while the glides move.
    for (int round = 0; round < 20; ++round)
    {
        const bool wet = positioner.beginWetBlock (block, map);
        const bool dry = positioner.beginSourceBlock (block, map);
        ASSERT_TRUE (wet && dry);

        fillWet (round % 2 == 0 ? 3.0 : -7.0);
        for (int p = 0; p < map.positionedCount; ++p)
            std::fill (positioner.dryScratch (p), positioner.dryScratch (p) + block, 2.0);
        for (int c = 0; c < 6; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.9f, block);

        positioner.mix (buffer, 6, block, map, wet, dry);
        EXPECT_LE (peakOfPositioned(), 1.0f) << "round " << round;
    }

    EXPECT_EQ (buffer.getSample (3, 0), 0.9f) << "the LFE is not positioned";
}

TEST_F (SurroundPositionerTest, LimiterRecoversOverFiftyMilliseconds)
{
    positioner.wet.targetX = 0.3f;
    ASSERT_TRUE (positioner.beginWetBlock (block, map));
    fillWet (4.0);
    positioner.mix (buffer, 6, block, map, true, false);
    // Channel 0's limiter gain after one block of 4.0 in the wet.
    const double held = positioner.limiterGain (0);
    ASSERT_LT (held, 0.5);

    // 50 ms of quiet signal: the distance to unity shrinks by e.
    const int steps = (int) (0.05 * rate) / block;
    // 0.05 × 48000 / 480 gives 5 blocks.
    for (int i = 0; i < steps; ++i)
    {
        ASSERT_TRUE (positioner.beginWetBlock (block, map));
        fillWet (0.0);
        buffer.clear();
        positioner.mix (buffer, 6, block, map, true, false);
    }
    EXPECT_NEAR (1.0 - positioner.limiterGain (0), (1.0 - held) * std::exp (-1.0), 1e-3);
}

TEST_F (SurroundPositionerTest, ChannelsBeyondTheBufferAreSkipped)
{
    positioner.wet.targetX = 1.0f;
    ASSERT_TRUE (positioner.beginWetBlock (block, map));
    fillWet (0.5);
    // Two channels against the 5.1 map: mix must skip the channels past the buffer and still write
    // channel 1.
    juce::AudioBuffer<float> narrow (2, block);
    narrow.clear();
    positioner.mix (narrow, 2, block, map, true, false);
    EXPECT_GT (narrow.getMagnitude (1, 0, block), 0.0f);
}
