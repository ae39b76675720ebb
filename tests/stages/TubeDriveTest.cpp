/*
 * Tests the tube curve tables and the TubeDrive stage. The curve tests walk point indices in which
 * knot k sits at k * pointsBetweenKnots. They check that the curves pass exactly through every
 * knot, run one way only between neighbouring knots, and have no sharp bend at an interior one.
 * The stage tests use driven, which calls setDrive before each block, and cover aliasing from a 15
 * kHz sine, exact silence after a reset, blocks the stage leaves alone, reported latency, and the
 * makeup table lookup.
 */
#include "StageTestSupport.h"

#include "dsp/stages/character/TubeCurves.h"
#include "dsp/stages/character/TubeDrive.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace twdsp;
using testing_support::rms;
using testing_support::sine;
using testing_support::Spectrum;

namespace
{
constexpr double rate = 48000.0;
// The drive at which the aliasing limit must hold.
constexpr float defaultDrive = 0.2f;

std::vector<double> driven (TubeDrive& tube, const std::vector<double>& input, float drive, int blockSize = 512)
{
    auto left = input, right = input;
    stage_tests::runInBlocks (left, right, blockSize, [&] (double* l, double* r, int n) {
        tube.setDrive (drive);
        tube.process (l, r, n);
    });
    return left;
}

TEST (TubeCurves, PassThroughEveryTellingPointExactly)
{
    // Each knot must be reproduced exactly, not just nearly.
    for (int c = 0; c < TubeCurves::numCurves; ++c)
        for (int k = 0; k < TubeCurves::numKnots; ++k)
            EXPECT_EQ (TubeCurves::point (c, k * TubeCurves::pointsBetweenKnots), TubeCurves::knots[c][k])
                << "curve " << c << " knot " << k;
}

// Between two telling points each curve runs one way only and stays within their values.
TEST (TubeCurves, AreMonotoneBetweenTellingPoints)
{
    for (int c = 0; c < TubeCurves::numCurves; ++c)
    {
        for (int k = 0; k + 1 < TubeCurves::numKnots; ++k)
        {
            const auto from = k * TubeCurves::pointsBetweenKnots;
            // Signs of the rise between knots; a non-negative product allows flat stretches but no
            // reversals.
            const auto direction = TubeCurves::knots[c][k + 1] - TubeCurves::knots[c][k];
            for (int i = from; i < from + TubeCurves::pointsBetweenKnots; ++i)
            {
                const auto d = TubeCurves::point (c, i + 1) - TubeCurves::point (c, i);
                ASSERT_GE (d * direction, 0.0f) << "curve " << c << " point " << i;
            }
        }
    }
}

TEST (TubeCurves, AreSmoothAtTheTellingPoints)
{
    // The slope changes little across an interior telling point (no corner as with straight lines).
    for (int c = 0; c < 3; ++c)
    {
        // The slope on either side of a knot may differ by 10 % of the slope before it, plus 1e-5
        // so that flat stretches still pass.
        for (int k = 1; k + 1 < TubeCurves::numKnots; ++k)
        {
            const auto i = k * TubeCurves::pointsBetweenKnots;
            const auto before = TubeCurves::point (c, i) - TubeCurves::point (c, i - 1);
            const auto after = TubeCurves::point (c, i + 1) - TubeCurves::point (c, i);
            EXPECT_NEAR (after, before, 0.1f * std::abs (before) + 1e-5f) << "curve " << c << " knot " << k;
        }
    }
}

class TubeAliasing : public ::testing::TestWithParam<double>
{
};

TEST_P (TubeAliasing, StaysFiftyDbBelowTheFundamentalAtTheDefaultDrive)
{
    // Its harmonics at 30 and 45 kHz lie above the 24 kHz Nyquist limit.
    constexpr double f = 15000.0;
    TubeDrive tube;
    // The 512-sample maximum matches the default block size of driven.
    tube.prepare (rate, 512);
    const auto out = driven (tube, sine (f, GetParam(), rate, 48000), defaultDrive);

    const Spectrum spectrum (out, 15, rate);
    // Anything in the band must be at least 50 dB below this.
    const auto fundamental = spectrum.levelAt (f);
    // Every harmonic lies above Nyquist, so anything else in the band is aliasing.
    EXPECT_LE (spectrum.strongestOutside ({ f }, 8, 20.0), fundamental - 50.0);
}

INSTANTIATE_TEST_SUITE_P (Levels, TubeAliasing, ::testing::Values (0.1, 0.5, 0.9));

class TubeSilence : public ::testing::TestWithParam<float>
{
};

TEST_P (TubeSilence, SilentInputRightAfterResetGivesExactSilence)
{
    TubeDrive tube;
    tube.prepare (rate, 256);
    // Leaves a different target from the one tested before the first reset.
    tube.setDrive (1.0f - GetParam()); // leave an old target behind
    tube.reset();
    tube.setDrive (GetParam());
    tube.reset();

    // Blocks of 256 match the size given to prepare, so every block is processed.
    const auto out = driven (tube, std::vector<double> (4096, 0.0), GetParam(), 256);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0) << i;
}

INSTANTIATE_TEST_SUITE_P (Drives, TubeSilence, ::testing::Values (0.0f, 0.2f, 0.5f, 0.9f, 1.0f));

TEST (TubeDrive, LeavesBlocksItCannotTakeUntouched)
{
    TubeDrive unprepared;
    std::vector<double> x (64, 0.3);
    auto y = x;
    // Only x is checked afterwards.
    unprepared.process (x.data(), y.data(), 64);
    EXPECT_EQ (x, std::vector<double> (64, 0.3));

    TubeDrive tube;
    tube.prepare (rate, 64);
    // One sample more than the 64 given to prepare.
    std::vector<double> big (65, 0.3), big2 = big;
    tube.process (big.data(), big2.data(), 65);
    EXPECT_EQ (big, std::vector<double> (65, 0.3));
}

TEST (TubeDrive, ReportsItsLatencyOnceItHasAnOversampler)
{
    TubeDrive tube;
    EXPECT_FALSE (tube.hasOversampler());
    // Zero before prepare; after it the latency must lie strictly between 0.5 and 15 samples.
    EXPECT_EQ (tube.getLatencySamples(), 0.0);
    tube.prepare (rate, 512);
    EXPECT_TRUE (tube.hasOversampler());
    EXPECT_GT (tube.getLatencySamples(), 0.5);
    EXPECT_LT (tube.getLatencySamples(), 15.0);
}

// The makeup table is read between its rows for 3 dB and 6 dB of input gain.
TEST (TubeDrive, MakeupLookUpBlendsTheTwoRowsAroundTheInputGain)
{
    // A weight of 0.26667 between rows 3 dB apart corresponds to 0.8 dB past the 3 dB row.
    EXPECT_NEAR (TubeDrive::makeupTableLevel (TubeDrive::inputGainDb, 0.0), -2.811 + (-2.821 + 2.811) * 0.26667, 1e-4);
    EXPECT_NEAR (TubeDrive::makeupTableLevel (TubeDrive::inputGainDb, 0.75), -11.919 + (-14.721 + 11.919) * 0.26667, 1e-4);
    // Far outside the rows, and for a drive of -1, the result equals one table entry exactly, with
    // no blending.
    EXPECT_DOUBLE_EQ (TubeDrive::makeupTableLevel (24.0, 1.0), -32.905);
    EXPECT_DOUBLE_EQ (TubeDrive::makeupTableLevel (-40.0, -1.0), -2.807);
}
} // namespace
