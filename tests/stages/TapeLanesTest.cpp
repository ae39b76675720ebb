/*
 * Checks that the two-channel lane kernels of TapeDegrader and TapeChannel give the same bits as
 * running each channel's scalar process on its own. Each test builds a scalar set and a lane set,
 * seeded and prepared alike. It runs them in 32-sample runs, changing the controls at every run,
 * then compares whole vectors for equality. The scalar objects write in place into the input
 * vectors and the lane kernels write into copies, so at the end both hold outputs. The degrader
 * test plays half of the sound, idles for a case-given number of runs, then plays the rest, once
 * with the SSE2 kernel and once with the AVX one where the processor has it.
 */
#include "StageTestSupport.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/stages/character/TapeChannel.h"
#include "dsp/stages/character/TapeDegrader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace twdsp;

namespace
{
constexpr double rate = 48000.0;
// Every process, idle and pair call here handles exactly this many samples.
constexpr int runLength = 32;

// The stereo kernels run both channels in the lanes of one register; each channel must come out
// bit for bit as its scalar reference gives it, through sound, rests and moving controls.
struct DegraderCase
{
    const char* name;
    double satDrive, wanderDepth, toneLoss, wear;
    double amplitude;
    int idleRuns;
};

// The idle runs cover no rest, a short rest of 200 runs, and rests of 9000 runs (288000 samples,
// six seconds), which the case names describe as long enough for the envelope to die.
constexpr DegraderCase degraderCases[] {
    { "default amount", 0.087, 0.109, 0.109, 0.109, 0.3, 0 },
    { "everything up, loud enough to wear and pass the knee", 0.25, 1.0, 0.45, 0.35, 2.5, 0 },
    { "wear only", 0.0, 0.0, 0.0, 0.35, 1.5, 0 },
    { "loss only", 0.0, 0.0, 0.3, 0.0, 0.5, 0 },
    { "wander without drive, resting in between", 0.0, 0.6, 0.0, 0.2, 0.8, 200 },
    { "rest long enough for the envelope to die", 0.2, 0.8, 0.35, 0.3, 1.2, 9000 },
    { "quiet, then resting with the envelope and the wear level settled", 0.1, 0.3, 0.1, 0.1, 0.05, 9000 },
};

struct DegraderPair
{
    TapeDegrader left, right;

    // Each channel gets its own seed, and the seed is set before prepare, the same way on both the
    // scalar and the lane pair.
    DegraderPair()
    {
        left.seed (701);
        right.seed (811);
        left.prepare (rate);
        right.prepare (rate);
    }

    // One scale multiplies all four controls of both channels.
    void setControls (const DegraderCase& c, double scale)
    {
        for (auto* d : { &left, &right })
        {
            d->satDrive = c.satDrive * scale;
            d->wanderDepth = c.wanderDepth * scale;
            d->toneLoss = c.toneLoss * scale;
            d->wear = c.wear * scale;
        }
    }
};

class TapeDegraderLanes : public ::testing::TestWithParam<DegraderCase>
{
};

TEST_P (TapeDegraderLanes, MatchTheScalarDegraderBitForBit)
{
    const auto c = GetParam();
    // The SSE2 kernel, and the AVX one where the processor has it.
    for (const bool avx : { false, true })
    {
        if (avx && ! twdsp::cpu::hasAvx)
            continue;

        // A fresh pair for each kernel pass, so no state carries over from the SSE2 pass into the
        // AVX one.
        DegraderPair scalar, lanes;
        constexpr int soundRuns = 300;
        auto inLeft = stage_tests::whiteNoise (soundRuns * runLength, c.amplitude, 5);
        auto inRight = stage_tests::whiteNoise (soundRuns * runLength, c.amplitude, 6);
        // The scalar objects overwrite inLeft and inRight in place, while the lane kernel writes
        // into these copies.
        auto outLeft = inLeft, outRight = inRight;

        auto play = [&] (int firstRun, int lastRun) {
            for (int run = firstRun; run < lastRun; ++run)
            {
                // The controls glide, as the stage's amount knob moves them run by run.
                const auto scale = 0.6 + 0.4 * run / soundRuns;
                // For example the scale is 0.6 at run 0 and 0.8 at run 150, and it nearly reaches
                // 1 at run 299.
                scalar.setControls (c, scale);
                lanes.setControls (c, scale);
                const auto at = (size_t) run * runLength;
                scalar.left.process (inLeft.data() + at, runLength);
                scalar.right.process (inRight.data() + at, runLength);
                TapeDegrader::processPairOn (avx, lanes.left, lanes.right, outLeft.data() + at, outRight.data() + at, runLength);
            }
        };

        // The first 150 runs have sound, then the rest, then the remaining 150 runs.
        play (0, soundRuns / 2);
        for (int run = 0; run < c.idleRuns; ++run)
        {
            scalar.left.idle (runLength);
            scalar.right.idle (runLength);
            TapeDegrader::idlePair (lanes.left, lanes.right, runLength);
        }
        play (soundRuns / 2, soundRuns);

        // inLeft now holds the scalar output, so this compares the scalar and lane results bit for
        // bit.
        EXPECT_EQ (outLeft, inLeft) << c.name << (avx ? ", AVX" : ", SSE2");
        EXPECT_EQ (outRight, inRight) << c.name << (avx ? ", AVX" : ", SSE2");
    }
}

INSTANTIATE_TEST_SUITE_P (Controls, TapeDegraderLanes, ::testing::ValuesIn (degraderCases));

struct ChannelCase
{
    const char* name;
    double drive, emphasis, hissAmount, hissLevel;
    double amplitude;
};

constexpr ChannelCase channelCases[] {
    { "default amount", 1.5, 0.1, 0.0, 0.0, 0.3 },
    { "driven hard with emphasis and hiss", 3.25, 0.375, 0.03, 1.0, 1.5 },
    { "hiss on a quiet input", 1.0, 0.0, 0.015, 0.5, 0.01 },
};

class TapeChannelLanes : public ::testing::TestWithParam<ChannelCase>
{
};

TEST_P (TapeChannelLanes, MatchTheScalarChannelBitForBit)
{
    const auto c = GetParam();
    TapeChannel scalar[2], lanes[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto* t : { &scalar[ch], &lanes[ch] })
        {
            t->prepare (rate);
            // Each channel gets a distinct noise state, the same for its scalar and lane objects.
            t->setNoiseState (ch == 0 ? 1234u : 98765u);
            t->emphasis = c.emphasis;
            t->hissAmount = c.hissAmount;
            t->hissLevel = c.hissLevel;
        }
    }

    constexpr int runs = 200;
    auto inLeft = stage_tests::whiteNoise (runs * runLength, c.amplitude, 7);
    auto inRight = stage_tests::whiteNoise (runs * runLength, c.amplitude, 8);
    auto outLeft = inLeft, outRight = inRight;

    for (int run = 0; run < runs; ++run)
    {
        for (auto* t : { &scalar[0], &scalar[1], &lanes[0], &lanes[1] })
            t->drive = c.drive * (0.5 + 0.5 * run / runs);
        const auto at = (size_t) run * runLength;
        scalar[0].process (inLeft.data() + at, runLength);
        scalar[1].process (inRight.data() + at, runLength);
        TapeChannel::processPair (lanes[0], lanes[1], outLeft.data() + at, outRight.data() + at, runLength);
    }

    EXPECT_EQ (outLeft, inLeft) << c.name;
    EXPECT_EQ (outRight, inRight) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Controls, TapeChannelLanes, ::testing::ValuesIn (channelCases));
} // namespace
