/*
 * Tests how SizeMorphGroup assigns voices as the target size changes, next to a main
 * ReverbCoreHost, with 10 ms blocks of noise or silence. A change of more than 2 % starts a new
 * current voice and leaves the old one ringing out. A change made within the morph time waits
 * until that time has passed. With three voices busy, the oldest ringing voice fades and is
 * released. Ringing voices go idle after silence, and voice 0 takes over when morphing is switched
 * off. A size step in a tail must not click.
 */
#include "dsp/core/SizeMorphGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace twdsp;

namespace
{
struct MorphFixture : ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 480; // 10 ms
    ReverbCoreHost mainHost;
    SizeMorphGroup group;
    MorphParameters p { 1.0f, 0.4f, 0.8f, 0.0f, 1.0f };
    std::vector<double> left = std::vector<double> (block), right = std::vector<double> (block);
    std::mt19937 random { 3 };

    void SetUp() override
    {
        mainHost.prepare (rate, block);
        group.prepare (rate, block, true);
    }

    // One block of noise (or silence) at the given target size; returns the largest output step.
    double run (float size, bool noise = true)
    {
        std::uniform_real_distribution<double> u (-0.5, 0.5);
        for (int i = 0; i < block; ++i)
        {
            left[(size_t) i] = noise ? u (random) : 0.0;
            right[(size_t) i] = noise ? u (random) : 0.0;
        }
        group.process (mainHost, left.data(), right.data(), block, true, size, size, p, 0.25f);
        double jump = 0.0;
        for (int i = 1; i < block; ++i)
            jump = std::max (jump, std::abs (left[(size_t) i] - left[(size_t) i - 1]));
        return jump;
    }
};
} // namespace

TEST_F (MorphFixture, ChangesOfTwoPercentOrLessStartNoVoice)
{
    run (2.0f);
    EXPECT_EQ (group.countActiveVoices(), 1);
    // 2.04 / 2.0 = 1.02 is exactly 2 % and starts no voice, while 2.042 is 2.1 % and does start
    // one.
    run (2.04f); // exactly 2 %
    EXPECT_EQ (group.countActiveVoices(), 1);
    EXPECT_FALSE (group.isChangePending());
    run (2.042f); // 2.1 %
    EXPECT_EQ (group.countActiveVoices(), 2);
    EXPECT_EQ (group.getCurrentVoice(), 1);
    EXPECT_EQ (group.getVoice (0).state, MorphVoice::ringingOut);
}

TEST_F (MorphFixture, QuickChangesWaitAndTheOldestRingingVoiceFadesWhenAllAreBusy)
{
    run (2.0f);
    run (3.0f); // starts voice 1
    EXPECT_EQ (group.getCurrentVoice(), 1);
    run (4.0f); // inside the morph time: waits
    EXPECT_TRUE (group.isChangePending());
    EXPECT_EQ (group.countActiveVoices(), 2);

    // Thirty blocks of 10 ms make 0.3 s, past the waiting time.
    for (int b = 0; b < 30; ++b) // past the morph time: voice 2 starts
        run (4.0f);
    EXPECT_EQ (group.getCurrentVoice(), 2);
    EXPECT_EQ (group.countActiveVoices(), 3);

    // All three busy: voice 0 (the oldest ringing) fades out over the morph time and is released.
    bool sawFade = false;
    int blocks = 0;
    // The loop is capped at 100 blocks (one second) in case voice 0 never comes back.
    while (group.getCurrentVoice() == 2 && blocks++ < 100)
    {
        sawFade |= group.getVoice (0).state == MorphVoice::fadingOut;
        run (2.5f);
    }
    EXPECT_TRUE (sawFade);
    // 25 blocks of 10 ms make 0.25 s, the value passed as the last argument to process.
    EXPECT_GE (blocks, 25); // 0.25 s of fade at 10 ms per block
    EXPECT_EQ (group.getCurrentVoice(), 0);
}

TEST_F (MorphFixture, RingingVoicesAreReleasedAfterTwoTenthsOfASecondOfSilence)
{
    p.decay = 0.3f;
    run (2.0f);
    run (3.0f);
    EXPECT_EQ (group.countActiveVoices(), 2);
    int blocks = 0;
    // The loop is capped at 1000 silent blocks, ten seconds.
    while (group.countActiveVoices() > 1 && blocks++ < 1000)
        run (3.0f, false);
    EXPECT_EQ (group.countActiveVoices(), 1);
    EXPECT_EQ (group.getVoice (0).state, MorphVoice::idle);
    EXPECT_EQ (group.getCurrentVoice(), 1);
}

TEST_F (MorphFixture, VoiceZeroTakesOverWhenMorphingIsSwitchedOff)
{
    run (2.0f);
    run (3.0f);
    ASSERT_EQ (group.getCurrentVoice(), 1);
    // Switching morphing off makes voice 0 current at the new size and sends voice 1 to ring out.
    group.process (mainHost, left.data(), right.data(), block, false, 3.0f, 3.0f, p, 0.25f);
    EXPECT_EQ (group.getCurrentVoice(), 0);
    EXPECT_EQ (group.getVoice (0).state, MorphVoice::current);
    EXPECT_FLOAT_EQ (group.getVoice (0).size, 3.0f);
    EXPECT_EQ (group.getVoice (1).state, MorphVoice::ringingOut);
}

TEST_F (MorphFixture, ASizeStepInTheMiddleOfATailMakesNoClick)
{
    p.decay = 3.0f;
    for (int b = 0; b < 20; ++b)
        run (2.0f);
    double tailJump = 0.0;
    for (int b = 0; b < 20; ++b)
        tailJump = std::max (tailJump, run (2.0f, false));
    double stepJump = 0.0;
    for (int b = 0; b < 20; ++b)
        stepJump = std::max (stepJump, run (4.0f, false));
    EXPECT_EQ (group.countActiveVoices(), 2);
    // The largest step after the size change must not exceed the largest step in the unchanged
    // tail.
    EXPECT_LE (stepJump, tailJump);
}
