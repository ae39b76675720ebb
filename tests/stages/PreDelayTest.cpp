/*
 * Tests a stereo predelay that delays samples in place. reset sets the starting delay in
 * milliseconds, and a later change in the requested delay crossfades from the old tap to the new
 * one over 30 ms. The delay cases check how milliseconds become a whole number of samples, with
 * zero and negative requests giving no delay. The crossfade test rebuilds the expected output from
 * float-rounded input samples and a smoothstep weight. The last test checks that a request made
 * during a fade waits for that fade to end.
 */
#include "StageTestSupport.h"

#include "dsp/common/Smoothstep.h"
#include "dsp/stages/PreDelay.h"

#include <gtest/gtest.h>

using namespace twdsp;

namespace
{
// One delay to check: the sample rate, the requested milliseconds, and the whole-sample delay
// expected.
struct DelayCase
{
    double rate;
    float ms;
    int expectedSamples;
};

class PredelayDelay : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P (PredelayDelay, ImpulseComesOutAfterExactlyTheDelay)
{
    const auto c = GetParam();
    PreDelay predelay;
    predelay.prepare (c.rate);
    // Resetting to the same milliseconds that process receives means no crossfade occurs.
    predelay.reset (c.ms);

    // 1000 samples beyond the expected position, so a copy coming out late would also show.
    const int total = c.expectedSamples + 1000;
    std::vector<double> left ((size_t) total, 0.0), right ((size_t) total, 0.0);
    left[0] = 0.5;
    right[0] = -0.25;

    stage_tests::runInBlocks (left, right, 512, [&] (double* l, double* r, int n) { predelay.process (l, r, n, c.ms); });

    for (int i = 0; i < total; ++i)
    {
        // Every sample other than the delayed impulse must be exactly 0; for example 500 ms at
        // 44100 Hz puts the impulse at sample 22050.
        const bool at = i == c.expectedSamples;
        ASSERT_EQ (left[(size_t) i], at ? 0.5 : 0.0) << "sample " << i;
        ASSERT_EQ (right[(size_t) i], at ? -0.25 : 0.0) << "sample " << i;
    }
}

// 0.1 ms at 96 kHz is 9.6 samples, expected at 10; -3 ms is expected to act as 0.
INSTANTIATE_TEST_SUITE_P (Delays, PredelayDelay,
                          ::testing::Values (DelayCase { 48000.0, 500.0f, 24000 }, DelayCase { 44100.0, 500.0f, 22050 },
                                             DelayCase { 48000.0, 100.0f, 4800 }, DelayCase { 96000.0, 0.1f, 10 },
                                             DelayCase { 48000.0, 0.0f, 0 }, DelayCase { 48000.0, -3.0f, 0 }));

TEST (PreDelay, ZeroDelayPassesTheSignalUnchanged)
{
    PreDelay predelay;
    predelay.prepare (48000.0);
    // Different seeds, so the two channels differ.
    auto left = stage_tests::whiteNoise (4000, 1.0, 3);
    auto right = stage_tests::whiteNoise (4000, 1.0, 4);
    const auto inLeft = left, inRight = right;

    stage_tests::runInBlocks (left, right, 256, [&] (double* l, double* r, int n) { predelay.process (l, r, n, 0.0f); });

    // Must be bit-exact, whereas the crossfade test models a delayed tap as the input rounded to
    // float.
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
}

// A change blends the old and the new tap with a smoothstep over 30 ms; every output sample is a
// mix of exactly those two fixed taps, so there is no pitch glide.
TEST (PreDelay, ChangeCrossfadesBetweenTwoFixedTapsOver30ms)
{
    constexpr double rate = 48000.0;
    // 100 ms, 200 ms and 30 ms at 48 kHz: 4800, 9600 and 1440 samples.
    constexpr int oldDelay = 4800, newDelay = 9600, fadeLength = 1440;
    constexpr int changeAt = 12000, total = 20000;

    PreDelay predelay;
    predelay.prepare (rate);
    predelay.reset (100.0f);

    const auto input = stage_tests::whiteNoise (total, 0.5, 7);
    auto left = input, right = input;

    // 12000 is exactly 25 blocks of 480, so the new request arrives at the start of a block.
    for (int start = 0; start < total; start += 480)
        predelay.process (left.data() + start, right.data() + start, std::min (480, total - start),
                          start < changeAt ? 100.0f : 200.0f);

    // A tap reads the input rounded through float, and gives 0 until the signal has reached it.
    auto delayed = [&] (int i, int d) { return i >= d ? (double) (float) input[(size_t) (i - d)] : 0.0; };

    float fade = 1.0f;
    // One step of the fade per sample: 1/1440 in float.
    const auto step = (float) (1.0 / (0.03 * rate));
    for (int i = changeAt - 100; i < total; ++i)
    {
        double expected;
        if (i < changeAt)
            expected = delayed (i, oldDelay);
        else if (fade > 0.0f)
        {
            // The weight of the new tap follows smoothstep of how far the fade has gone.
            const auto e = smoothstep (1.0 - fade);
            expected = e * delayed (i, newDelay) + (1.0 - e) * delayed (i, oldDelay);
            fade -= step;
        }
        else
            expected = delayed (i, newDelay);

        ASSERT_NEAR (left[(size_t) i], expected, 1e-12) << "sample " << i;
    }

    // The fade took 30 ms.
    int fadeSamples = 0;
    // Counts the float decrements until the fade reaches 0; they must come to exactly 1440.
    for (float f = 1.0f; f > 0.0f; f -= step)
        ++fadeSamples;
    EXPECT_EQ (fadeSamples, fadeLength);
}

TEST (PreDelay, RequestDuringACrossfadeWaitsForItsEnd)
{
    PreDelay predelay;
    predelay.prepare (48000.0);
    // 10 ms is 480 samples, and the 20 ms request is 960.
    predelay.reset (10.0f);
    std::vector<double> left (480, 0.0), right (480, 0.0);

    predelay.process (left.data(), right.data(), 480, 20.0f); // starts a 1440-sample fade
    EXPECT_TRUE (predelay.isCrossfading());
    for (int i = 0; i < 3; ++i)
        predelay.process (left.data(), right.data(), 480, 30.0f);
    // After 1920 samples the first 1440-sample fade has ended at 960, and the 30 ms request has
    // started the next fade.
    EXPECT_EQ (predelay.getCurrentDelay(), 960); // the first change has landed, the second runs now
    EXPECT_TRUE (predelay.isCrossfading());

    for (int i = 0; i < 3; ++i)
        predelay.process (left.data(), right.data(), 480, 30.0f);
    // Three more blocks (1440 samples) finish that fade at 1440 samples, which is 30 ms.
    EXPECT_EQ (predelay.getCurrentDelay(), 1440);
}
} // namespace
