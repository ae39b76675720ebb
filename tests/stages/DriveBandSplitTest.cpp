/*
 * Tests DriveBandSplit, which reduces a stereo block in place to the band the drive should see,
 * and then adds the rest back. The calls run in order: prepare, then per block split followed by
 * addRest. split returns whether a split is active and is false for off. The tests check the
 * filter level at the split frequency and bit-exact pass-through when off. They check that band
 * plus rest rebuild the input and that the rest is delayed by the tube share. They also cover the
 * fade on a band change, the rounding of restDelayFor, and lanes matching splitReference bit for
 * bit.
 */
#include "StageTestSupport.h"

#include "dsp/stages/character/DriveBandSplit.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace twdsp;
using testing_support::rms;
using testing_support::sine;

namespace
{
constexpr double rate = 48000.0;
// 480 samples is 10 ms at 48 kHz.
constexpr int blockSize = 480;

struct BandCase
{
    int band;
    int slope;
    // The expected level at the split frequency relative to the input, in dB.
    double gainDbAtSplit;
};

class DriveBandShape : public ::testing::TestWithParam<BandCase>
{
};

// A second of a 1 kHz tone at the split frequency is measured over its last half. Low-pass and
// high-pass are half power there, -3.01 dB; band-pass is 0 dB at its centre. Both slopes are
// checked, and split must report an active split on every block.
TEST_P (DriveBandShape, DriveSeesTheBandAtTheSplitFrequency)
{
    const auto c = GetParam();
    constexpr float split = 1000.0f;
    DriveBandSplit bands;
    bands.prepare (rate, blockSize);

    const auto input = sine (split, 0.5, rate, 48000);
    auto left = input, right = input;
    stage_tests::runInBlocks (left, right, blockSize, [&] (double* l, double* r, int n) {
        EXPECT_TRUE (bands.split (l, r, n, c.band, c.slope, split));
    });

    const auto db = 20.0 * std::log10 (rms (left, 24000, 48000) / rms (input, 24000, 48000));
    EXPECT_NEAR (db, c.gainDbAtSplit, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Bands, DriveBandShape,
                          ::testing::Values (BandCase { DriveBandSplit::lowPass, 1, -3.0103 },
                                             BandCase { DriveBandSplit::lowPass, 0, -3.0103 },
                                             BandCase { DriveBandSplit::highPass, 1, -3.0103 },
                                             BandCase { DriveBandSplit::highPass, 0, -3.0103 },
                                             BandCase { DriveBandSplit::bandPass, 1, 0.0 },
                                             BandCase { DriveBandSplit::bandPass, 0, 0.0 }));

TEST (DriveBandSplit, WithNoBandTheDriveTakesEverythingAndNothingIsKept)
{
    DriveBandSplit bands;
    bands.prepare (rate, blockSize);
    auto left = stage_tests::whiteNoise (blockSize, 1.0, 1);
    auto right = left;
    const auto input = left;
    // With the band off, split returns false and leaves the block bit-identical.
    EXPECT_FALSE (bands.split (left.data(), right.data(), blockSize, DriveBandSplit::off, 1, 400.0f));
    EXPECT_EQ (left, input);
}

TEST (DriveBandSplit, BandAndRestAddUpToTheInputWhenTheDriveDoesNothing)
{
    DriveBandSplit bands;
    bands.prepare (rate, blockSize);
    // Independent noise on each channel, 4800 samples, ten blocks.
    auto left = stage_tests::whiteNoise (4800, 1.0, 2);
    auto right = stage_tests::whiteNoise (4800, 1.0, 3);
    const auto inLeft = left, inRight = right;

    stage_tests::runInBlocks (left, right, blockSize, [&] (double* l, double* r, int n) {
        bands.split (l, r, n, DriveBandSplit::bandPass, 1, 700.0f);
        // With both shares at 0, the rest comes back undelayed even though a delay of 7 is passed,
        // so the output equals the input.
        bands.addRest (l, r, n, 0.0, 0.0, 7);
    });

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (left[i], inLeft[i], 1e-12);
        ASSERT_NEAR (right[i], inRight[i], 1e-12);
    }
}

// Behind the Tube drive the rest waits for the drive's band, so both stay aligned.
TEST (DriveBandSplit, RestIsDelayedByTheTubeShare)
{
    // With shares of 1.0 the full delay of 6 samples applies to the rest.
    constexpr int delay = 6;
    DriveBandSplit bands, reference;
    bands.prepare (rate, blockSize);
    reference.prepare (rate, blockSize);

    const auto input = stage_tests::whiteNoise (2400, 0.5, 4);
    auto left = input, right = input;
    auto bandLeft = input, bandRight = input;

    stage_tests::runInBlocks (left, right, blockSize, [&] (double* l, double* r, int n) {
        bands.split (l, r, n, DriveBandSplit::lowPass, 1, 300.0f);
        bands.addRest (l, r, n, 1.0, 1.0, delay);
    });
    stage_tests::runInBlocks (bandLeft, bandRight, blockSize, [&] (double* l, double* r, int n) {
        // The reference runs split only, so bandLeft holds the band alone and input minus band is
        // the rest.
        reference.split (l, r, n, DriveBandSplit::lowPass, 1, 300.0f);
    });

    // Comparison starts at the delay, because earlier outputs would draw on rest samples from
    // before the input began.
    for (size_t i = delay; i < left.size(); ++i)
    {
        const auto rest = [&] (size_t k) { return input[k] - bandLeft[k]; };
        // Each output sample is the current band plus the rest from six samples earlier.
        ASSERT_NEAR (left[i], bandLeft[i] + rest (i - delay), 1e-12) << i;
    }
}

TEST (DriveBandSplit, ChangingTheBandPassesThroughTheUnsplitSignal)
{
    DriveBandSplit bands;
    bands.prepare (rate, blockSize);
    const auto input = sine (5000.0, 0.5, rate, 9600);
    auto left = input, right = input;
    // Splits the range [from, to) in blocks of up to 480 at 200 Hz with slope 1.
    auto splitRange = [&] (int from, int to, int band) {
        for (int start = from; start < to; start += blockSize)
            bands.split (left.data() + start, right.data() + start, std::min (blockSize, to - start), band, 1, 200.0f);
    };

    // Low-pass at 200 Hz takes most of a 5 kHz tone away from the drive...
    splitRange (0, 4800, DriveBandSplit::lowPass);
    // Measured over the second 50 ms, after the filter has settled: the tone must fall below 10
    // percent of its input level.
    EXPECT_LT (rms (left, 2400, 4800), 0.1 * rms (input, 2400, 4800));

    // ... then a change to the high-pass fades the split out over 20 ms and back in over 20 ms.
    splitRange (4800, 5760, DriveBandSplit::highPass);
    // Sample 5759, the last of those 20 ms, is the unsplit input exactly. At that point the split
    // has faded out completely.
    EXPECT_EQ (left[4800 + 959], input[4800 + 959]);
    splitRange (5760, 9600, DriveBandSplit::highPass);
    // From 7680 on, 40 ms after the change, the 200 Hz high-pass passes the 5 kHz tone to within 1
    // percent.
    EXPECT_NEAR (rms (left, 7680, 9600) / rms (input, 7680, 9600), 1.0, 0.01);
}

TEST (DriveBandSplit, RestDelayRoundsAndStaysInTheRing)
{
    // restDelayFor rounds half up, so 3.49 gives 3 and 3.5 gives 4. Negative values give 0, and
    // anything above 15 is capped at 15, for example 40 gives 15.
    EXPECT_EQ (DriveBandSplit::restDelayFor (0.0), 0);
    EXPECT_EQ (DriveBandSplit::restDelayFor (3.49), 3);
    EXPECT_EQ (DriveBandSplit::restDelayFor (3.5), 4);
    EXPECT_EQ (DriveBandSplit::restDelayFor (40.0), 15);
    EXPECT_EQ (DriveBandSplit::restDelayFor (-2.0), 0);
}

// The split runs both channels in the lanes of one register; each must come out bit for bit as
// the scalar reference gives it, in every band and slope and across a change with its fades,
// while the split frequency glides.
struct LanesCase
{
    // The first band and slope apply to the first third of the run and the later ones after it, so
    // a band change with its fades falls inside the run.
    int band, slope, laterBand, laterSlope;
};

class DriveBandSplitLanes : public ::testing::TestWithParam<LanesCase>
{
};

TEST_P (DriveBandSplitLanes, MatchTheScalarReferenceBitForBit)
{
    const auto c = GetParam();
    DriveBandSplit lanes, reference;
    lanes.prepare (rate, blockSize);
    reference.prepare (rate, blockSize);

    // 24 blocks make 11520 samples. The band changes at sample 3840 and the split frequency jumps
    // from 300 Hz to 3000 Hz at sample 5760.
    constexpr int total = 24 * blockSize;
    auto left = stage_tests::whiteNoise (total, 0.5, 14), right = stage_tests::whiteNoise (total, 0.5, 15);
    auto refLeft = left, refRight = right;
    for (int start = 0; start < total; start += blockSize)
    {
        const bool later = start >= total / 3;
        const auto band = later ? c.laterBand : c.band, slope = later ? c.laterSlope : c.slope;
        const auto frequency = start < total / 2 ? 300.0f : 3000.0f;
        // The returned active flags must agree too, not only the samples.
        EXPECT_EQ (lanes.split (left.data() + start, right.data() + start, blockSize, band, slope, frequency),
                   reference.splitReference (refLeft.data() + start, refRight.data() + start, blockSize, band, slope, frequency));
        // Both paths also add the rest with shares of 0.5 and a delay of 3, so the rest path is
        // compared as well.
        lanes.addRest (left.data() + start, right.data() + start, blockSize, 0.5, 0.5, 3);
        reference.addRest (refLeft.data() + start, refRight.data() + start, blockSize, 0.5, 0.5, 3);
    }
    EXPECT_EQ (left, refLeft);
    EXPECT_EQ (right, refRight);
}

INSTANTIATE_TEST_SUITE_P (Bands, DriveBandSplitLanes,
                          ::testing::Values (LanesCase { DriveBandSplit::highPass, 0, DriveBandSplit::highPass, 0 },
                                             LanesCase { DriveBandSplit::lowPass, 1, DriveBandSplit::bandPass, 0 },
                                             LanesCase { DriveBandSplit::bandPass, 1, DriveBandSplit::highPass, 1 },
                                             LanesCase { DriveBandSplit::lowPass, 0, DriveBandSplit::off, 0 }));
} // namespace
