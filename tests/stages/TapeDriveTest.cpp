#include "StageTestSupport.h"

#include "dsp/stages/character/PortableExp.h"
#include "dsp/stages/character/TapeDrive.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>

using namespace twdsp;
using testing_support::rms;
using testing_support::sine;
using testing_support::Spectrum;

namespace
{
constexpr double rate = 48000.0;

std::vector<double> driven (const std::vector<double>& input, float drive)
{
    TapeDrive tape;
    tape.prepare (rate);
    auto left = input, right = input;
    stage_tests::runInBlocks (left, right, 512, [&] (double* l, double* r, int n) {
        tape.setDrive (drive, drive);
        tape.process (l, r, n);
    });
    return left;
}

// Linear response of the tone low-pass and the DC blocker at a frequency.
double filterGain (double frequency, float drive)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * std::numbers::pi * frequency / rate);
    const auto m = std::exp (-(std::pow (0.3, (double) drive) * 20000.0 * 2.0 * std::numbers::pi) / rate);
    const auto r = std::exp (-2.0 * std::numbers::pi * 30.0 / rate);
    return std::abs ((1.0 - m) / (1.0 - m * z1)) * std::abs ((1.0 - z1) / (1.0 - r * z1));
}

struct SmallSignalCase
{
    float drive;
    double tableMakeup;
};

class TapeSmallSignal : public ::testing::TestWithParam<SmallSignalCase>
{
};

TEST_P (TapeSmallSignal, GainIsTheTableMakeupThroughTheFilters)
{
    const auto c = GetParam();
    constexpr double frequency = 1000.0;
    const auto input = sine (frequency, 1e-4, rate, 24000);
    const auto out = driven (input, c.drive);

    const auto gain = rms (out, 12000, 24000) / rms (input, 12000, 24000);
    EXPECT_NEAR (gain / (c.tableMakeup * filterGain (frequency, c.drive)), 1.0, 2e-4);
}

INSTANTIATE_TEST_SUITE_P (Drives, TapeSmallSignal,
                          ::testing::Values (SmallSignalCase { 0.0f, 1.0257 }, SmallSignalCase { 0.5f, 1.2417 },
                                             SmallSignalCase { 1.0f, 2.5734 }, SmallSignalCase { 0.525f, 1.27620 }));

// The bias term adds second harmonic as the drive rises. On loud signals the asymmetric
// saturation adds its own, of opposite sign, so the sum is measured on a quiet one.
TEST (TapeDrive, SecondHarmonicGrowsWithDrive)
{
    constexpr double f = 1000.0;
    const auto input = sine (f, 0.01, rate, 48000);
    double previous = -200.0;

    for (const auto drive : { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f })
    {
        const Spectrum spectrum (driven (input, drive), 15, rate);
        const auto secondRelative = spectrum.levelAt (2 * f) - spectrum.levelAt (f);
        EXPECT_GT (secondRelative, previous + 3.0) << "drive " << drive;
        previous = secondRelative;
    }
}

TEST (TapeDrive, NothingHappensForEmptyOrMissingBuffers)
{
    TapeDrive tape;
    tape.prepare (rate);
    tape.setDrive (1.0f, 1.0f);
    double x[4] = { 0.5, 0.5, 0.5, 0.5 };
    tape.process (x, nullptr, 4);
    tape.process (x, x, 0);
    EXPECT_EQ (x[0], 0.5);
}

// While the drive moves, the coefficients step every 32 samples, so a ramp has no jumps bigger
// than the signal's own.
TEST (TapeDrive, DriveRampIsSmooth)
{
    TapeDrive tape;
    tape.prepare (rate);
    auto left = sine (100.0, 0.5, rate, 4800);
    auto right = left;
    double biggestJump = 0.0;
    for (int start = 0; start < 4800; start += 480)
    {
        const auto from = (float) start / 4800.0f, to = (float) (start + 480) / 4800.0f;
        tape.setDrive (from, to);
        tape.process (left.data() + start, right.data() + start, 480);
    }
    for (size_t i = 1200; i < left.size(); ++i)
        biggestJump = std::max (biggestJump, std::abs (left[i] - left[i - 1]));
    EXPECT_LT (biggestJump, 0.03);
}

// The stereo kernel runs both channels in the lanes of one register; each must come out bit for
// bit as the scalar reference gives it, steady or ramping, quiet or far into saturation.
struct LanesCase
{
    float driveFrom, driveTo;
    double amplitude;
};

class TapeDriveLanes : public ::testing::TestWithParam<LanesCase>
{
};

TEST_P (TapeDriveLanes, MatchTheScalarReferenceBitForBit)
{
    const auto c = GetParam();
    TapeDrive lanes, reference;
    lanes.prepare (rate);
    reference.prepare (rate);

    auto left = stage_tests::whiteNoise (4800, c.amplitude, 12);
    auto right = stage_tests::whiteNoise (4800, c.amplitude, 13);
    auto refLeft = left, refRight = right;
    for (int start = 0; start < 4800; start += 300)
    {
        const auto from = c.driveFrom + (c.driveTo - c.driveFrom) * (float) start / 4800.0f;
        const auto to = c.driveFrom + (c.driveTo - c.driveFrom) * (float) (start + 300) / 4800.0f;
        lanes.setDrive (from, to);
        reference.setDrive (from, to);
        lanes.process (left.data() + start, right.data() + start, 300);
        reference.processScalar (refLeft.data() + start, refRight.data() + start, 300);
    }
    EXPECT_EQ (left, refLeft);
    EXPECT_EQ (right, refRight);
}

// The shaper's bell runs on its own exp so that no machine's library changes the sound: it must stay
// within a unit in the last place of the library's from zero down to where 1 - exp rounds to 1,
// and give the same bits lane by lane.
TEST (TapeDrive, PortableExpFollowsTheLibraryAndItsLanesMatch)
{
    double worstUlps = 0.0;
    for (int i = 0; i <= 200000; ++i)
    {
        const auto x = -45.0 * (double) i / 200000.0 - (i % 7 == 0 ? 1e-300 * i : 0.0);
        const auto ours = expOfNonPositive (x);
        const auto library = std::exp (std::max (x, portableExp::floor));
        worstUlps = std::max (worstUlps, std::abs (ours - library) / (std::nextafter (library, 2.0) - library));

        const auto laned = lanes::expOfNonPositive (lanes::Double2 { x, -x * x / 2.0 });
        EXPECT_EQ (std::bit_cast<std::uint64_t> (laned[0]), std::bit_cast<std::uint64_t> (ours)) << x;
        EXPECT_EQ (std::bit_cast<std::uint64_t> (laned[1]), std::bit_cast<std::uint64_t> (expOfNonPositive (-x * x / 2.0))) << x;
    }
    EXPECT_LE (worstUlps, 1.0);
    EXPECT_EQ (expOfNonPositive (0.0), 1.0);
    EXPECT_EQ (expOfNonPositive (-0.0), 1.0);
    EXPECT_EQ (expOfNonPositive (-1000.0) - 1.0, -1.0);
}

INSTANTIATE_TEST_SUITE_P (Drives, TapeDriveLanes,
                          ::testing::Values (LanesCase { 0.2f, 0.2f, 0.3 }, LanesCase { 0.0f, 1.0f, 1.0 },
                                             LanesCase { 1.0f, 1.0f, 2.0 }));
} // namespace
