/*
 * Tests HighLowPassFilters, which is configured through setFrequencies with a rate and both corner
 * frequencies and then filters stereo blocks in place, together with TiltEq. The checks cover
 * -3.01 dB at each corner and the narrow settings where the filters pass input bit-exactly. They
 * cover finite, bounded output at low rates and the low-pass design being held below Nyquist.
 * Finally, the lane-based process of both filters must match their processScalar bit for bit,
 * including through silence.
 */
#include "StageTestSupport.h"

#include "dsp/stages/HighLowPassFilters.h"
#include "dsp/stages/TiltEq.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace twdsp;
using testing_support::rms;
using testing_support::sine;

namespace
{
// Runs a fresh filter over one second of a 0.5 sine and returns the output level relative to the
// input in dB. Only the last half is measured, so the filter's start-up is excluded. The input is
// regenerated because left was filtered in place.
double gainDbAt (double frequency, double rate, float highPassHz, float lowPassHz)
{
    HighLowPassFilters filters;
    filters.setFrequencies (rate, highPassHz, lowPassHz);
    const int total = (int) rate; // one second; the last half is measured
    auto left = sine (frequency, 0.5, rate, total);
    auto right = left;
    filters.process (left.data(), right.data(), total);
    const auto in = sine (frequency, 0.5, rate, total);
    return 20.0 * std::log10 (rms (left, (size_t) total / 2, (size_t) total) / rms (in, (size_t) total / 2, (size_t) total));
}

struct CornerCase
{
    double rate;
    float highPassHz, lowPassHz;
    double measuredAt;
};

class ChainFilterCorner : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P (ChainFilterCorner, IsThreeDbDownAtItsFrequency)
{
    const auto c = GetParam();
    // -3.0103 dB is the half-power point, 20·log10(1/√2).
    EXPECT_NEAR (gainDbAt (c.measuredAt, c.rate, c.highPassHz, c.lowPassHz), -3.0103, 0.02);
}

// The first two cases measure the high-pass corner with the low-pass at 20000 Hz; the others
// measure the low-pass corner. The last case puts the low-pass at 19999 Hz, just below the open
// end.
INSTANTIATE_TEST_SUITE_P (Corners, ChainFilterCorner,
                          ::testing::Values (CornerCase { 48000.0, 40.0f, 20000.0f, 40.0 },
                                             CornerCase { 48000.0, 1000.0f, 20000.0f, 1000.0 },
                                             CornerCase { 44100.0, 20.0f, 8000.0f, 8000.0 },
                                             CornerCase { 96000.0, 10.0f, 500.0f, 500.0 },
                                             CornerCase { 48000.0, 10.0f, 19999.0f, 19999.0 }));

struct OpenEndCase
{
    float highPassHz, lowPassHz;
    bool passesUnchanged;
};

class ChainFilterOpenEnd : public ::testing::TestWithParam<OpenEndCase>
{
};

TEST_P (ChainFilterOpenEnd, PassesBitExactOnlyBeyondItsEnds)
{
    const auto c = GetParam();
    HighLowPassFilters filters;
    filters.setFrequencies (48000.0, c.highPassHz, c.lowPassHz);

    auto left = stage_tests::whiteNoise (4800, 1.0, 5);
    auto right = stage_tests::whiteNoise (4800, 1.0, 6);
    const auto inLeft = left, inRight = right;
    // The filters run in 100-sample blocks.
    stage_tests::runInBlocks (left, right, 100, [&] (double* l, double* r, int n) { filters.process (l, r, n); });

    EXPECT_EQ (left == inLeft && right == inRight, c.passesUnchanged);
}

INSTANTIATE_TEST_SUITE_P (Ends, ChainFilterOpenEnd,
                          ::testing::Values (OpenEndCase { 14.9f, 19999.5f, true }, OpenEndCase { 15.0f, 19999.5f, false },
                                             OpenEndCase { 14.9f, 19999.0f, false }, OpenEndCase { 0.0f, 20000.0f, true }));

// At low rates the top of the low-pass range lies above Nyquist: its design is held below it.
TEST (HighLowPassFilters, StayFiniteAndBoundedAtLowRatesWithEveryFilterAtItsTop)
{
    for (const auto rate : { 22050.0, 32000.0 })
    {
        for (const auto lowPassHz : { 19999.0f, 15000.0f, 11025.0f })
        {
            HighLowPassFilters filters;
            filters.setFrequencies (rate, 1000.0f, lowPassHz);
            auto left = stage_tests::whiteNoise ((int) rate * 2, 1.0, 9);
            auto right = left;
            stage_tests::runInBlocks (left, right, 256, [&] (double* l, double* r, int n) { filters.process (l, r, n); });

            for (const auto v : left)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 4.0) << rate << " Hz, low-pass at " << lowPassHz;
        }
    }
}

TEST (HighLowPassFilters, LowPassDesignIsHeldBelowNyquistOnlyWhenItWouldReachIt)
{
    const auto at44 = HighLowPassFilters::lowPass (19999.0, 44100.0);
    const auto at22 = HighLowPassFilters::lowPass (19999.0, 22050.0);
    // 0.49 × 22050 is 10804.5 Hz. At 22050 Hz a 19999 Hz design must give the same coefficients as
    // this one.
    const auto held = HighLowPassFilters::lowPass (0.49 * 22050.0, 22050.0);

    EXPECT_EQ (at22.b0, held.b0);
    EXPECT_EQ (at22.a1, held.a1);
    EXPECT_LT (std::abs (at22.a2), 1.0); // poles inside the unit circle
    // At 44100 Hz, 19999 Hz lies below 0.49 × 44100 = 21609 Hz, so the design is not held and
    // differs from the held one.
    EXPECT_NE (at44.b0, HighLowPassFilters::lowPass (0.49 * 44100.0, 44100.0).b0);
}
} // namespace

namespace
{
// The filters and the tilt run both channels in the lanes of one register; each channel must come
// out bit for bit as the scalar reference gives it, through silence that follows a signal too.
struct FilterLanesCase
{
    float highPassHz, lowPassHz, tiltDb;
    // The amplitude scales the noise. The 1e-30 case keeps every value tiny.
    double amplitude;
};

class FilterStageLanes : public ::testing::TestWithParam<FilterLanesCase>
{
};

TEST_P (FilterStageLanes, MatchTheScalarReferenceBitForBit)
{
    const auto c = GetParam();
    HighLowPassFilters filters, filtersReference;
    TiltEq tilt, tiltReference;
    for (auto* f : { &filters, &filtersReference })
        f->setFrequencies (48000.0, c.highPassHz, c.lowPassHz);
    for (auto* t : { &tilt, &tiltReference })
    {
        t->prepare (48000.0);
        t->setTilt (c.tiltDb);
    }

    auto left = stage_tests::whiteNoise (6000, c.amplitude, 21);
    auto right = stage_tests::whiteNoise (6000, c.amplitude, 22);
    // Left falls silent from sample 4000 and right from 5000, so the two lanes decay through
    // silence at different times.
    std::fill (left.begin() + 4000, left.end(), 0.0);
    std::fill (right.begin() + 5000, right.end(), 0.0);
    auto refLeft = left, refRight = right;

    // 373-sample blocks do not divide 6000: sixteen full blocks cover 5968 samples and a last
    // block of 32 follows.
    for (int start = 0; start < 6000; start += 373)
    {
        const int n = std::min (373, 6000 - start);
        filters.process (left.data() + start, right.data() + start, n);
        tilt.process (left.data() + start, right.data() + start, n);
        // The references run the same blocks in the same order, filters before tilt, through
        // processScalar.
        filtersReference.processScalar (refLeft.data() + start, refRight.data() + start, n);
        tiltReference.processScalar (refLeft.data() + start, refRight.data() + start, n);
    }
    EXPECT_EQ (left, refLeft);
    EXPECT_EQ (right, refRight);
}

INSTANTIATE_TEST_SUITE_P (Settings, FilterStageLanes,
                          ::testing::Values (FilterLanesCase { 40.0f, 8000.0f, 0.0f, 0.5 },
                                             FilterLanesCase { 10.0f, 20000.0f, 12.0f, 1.0 },
                                             FilterLanesCase { 900.0f, 600.0f, -7.5f, 1e-30 }));
} // namespace
