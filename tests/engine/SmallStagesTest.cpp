// Tilt equaliser, ducker and modulated delay against their stated figures.
#include "dsp/common/ModDelay.h"
#include "dsp/stages/Ducker.h"
#include "dsp/stages/TiltEq.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <algorithm>
#include <vector>

namespace
{
// A gain of zero gives minus infinity.
double decibels (double gain) { return 20.0 * std::log10 (gain); }

/** Steady-state gain of the tilt for a constant (DC) or alternating (Nyquist) input. */
double tiltGain (float tiltDb, bool nyquist, double rate = 48000.0)
{
    twdsp::TiltEq tilt;
    tilt.prepare (rate);
    tilt.setTilt (tiltDb);
    std::vector<double> left (4096), right (4096);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = nyquist && (i % 2 == 1) ? -1.0 : 1.0;
    tilt.process (left.data(), right.data(), static_cast<int> (left.size()));
    return std::abs (left.back());
}
} // namespace

TEST (TiltEq, dcAndNyquistGains)
{
    const double rate = 48000.0;
    // One-pole coefficient for a 1 kHz corner: exp(-2π·1000/48000) ≈ 0.877, so the low part still
    // passes (1 - 0.877)/(1 + 0.877) ≈ 0.065 at Nyquist.
    const double c = std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / rate);
    const double lowShareAtNyquist = (1.0 - c) / (1.0 + c);

    struct Case
    {
        float tilt;
        double dcDb;
    };

    // DC falls by half the tilt, and the tilt is clamped to ±12 dB: 12 gives -6 dB, 20 is clamped
    // to 12 and also gives -6, and 6 gives -3.
    for (auto [tiltDb, dcDb] : { Case { 0.0f, 0.0 }, Case { 12.0f, -6.0 }, Case { -12.0f, 6.0 }, Case { 20.0f, -6.0 },
                                 Case { 6.0f, -3.0 } })
    {
        const double clamped = std::clamp (static_cast<double> (tiltDb), -12.0, 12.0);
        const double high = std::pow (10.0, clamped / 40.0);
        // For a tilt of 12: high = 10^0.3 ≈ 1.995, so the Nyquist gain is 0.935 × 1.995 + 0.065 /
        // 1.995 ≈ 1.90, about 5.6 dB.
        const double nyquistGain = (1.0 - lowShareAtNyquist) * high + lowShareAtNyquist / high;

        EXPECT_NEAR (decibels (tiltGain (tiltDb, false)), dcDb, 1e-9) << tiltDb;
        EXPECT_NEAR (tiltGain (tiltDb, true), nyquistGain, 1e-9) << tiltDb;
    }

    // At Nyquist +12 dB lifts by most of its 6 dB; the rest is the one-pole's leak.
    EXPECT_NEAR (decibels (tiltGain (12.0f, true)), 6.0, 0.5);
}

TEST (TiltEq, zeroTiltLeavesTheSignalUnchanged)
{
    twdsp::TiltEq tilt;
    // setTilt is never called, so this relies on a prepared TiltEq starting with no tilt.
    tilt.prepare (44100.0);
    juce::Random random (1);
    std::vector<double> left (512), right (512);
    for (auto& x : left)
        x = random.nextDouble() - 0.5;
    right = left;
    const auto original = left;
    tilt.process (left.data(), right.data(), 512);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_NEAR (left[i], original[i], 1e-12);
}

TEST (Ducker, delaysTheWetByFiveMillisecondsAtDepthZero)
{
    // At 100 Hz, 0.5 samples of look-ahead becomes 1, so the delay never falls to zero.
    for (auto [rate, delay] : { std::pair { 44100.0, 221 }, { 48000.0, 240 }, { 96000.0, 480 }, { 100.0, 1 } })
    {
        twdsp::Ducker ducker;
        ducker.prepare (rate);
        ASSERT_EQ (ducker.getDelaySamples(), delay);

        const int n = delay + 16;
        // The depth is never set, so even a full-scale key must leave the wet as a plain delayed
        // copy.
        std::vector<double> key (static_cast<size_t> (n), 1.0), left (static_cast<size_t> (n), 0.0), right (static_cast<size_t> (n), 0.0);
        left[3] = 0.5;
        right[3] = -0.25;
        ducker.process (key.data(), key.data(), left.data(), right.data(), n);

        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (left[static_cast<size_t> (i)], i == delay + 3 ? 0.5 : 0.0) << rate << " " << i;
            EXPECT_EQ (right[static_cast<size_t> (i)], i == delay + 3 ? -0.25 : 0.0) << rate << " " << i;
        }
    }
}

// At depth zero with the followers at rest a block goes through the look-ahead as a whole; it must
// give what the sample-by-sample road gives when a key below the knee asks for no reduction (the
// same delay, the same key envelope once the depth comes up), whatever the blocks' lengths.
TEST (Ducker, aBlockWithoutDepthMatchesTheSampleRoadThatReducesNothing)
{
    for (const int blockSize : { 1, 7, 240, 244, 245, 512, 700 })
    {
        twdsp::Ducker blockRoad, sampleRoad;
        blockRoad.prepare (48000.0);
        sampleRoad.prepare (48000.0);
        // Only sampleRoad gets depth, so it takes the sample-by-sample road. Its key at 2e-4
        // (about -74 dB) lies under the -72 dB point where reduction starts.
        sampleRoad.setDepth (36.0);

        juce::Random random (blockSize);
        const auto noise = [&random] (double level) {
            std::vector<double> v (4000);
            for (auto& x : v)
                x = level * (2.0 * random.nextDouble() - 1.0);
            return v;
        };
        const auto key = noise (2e-4), left = noise (0.5), right = noise (0.5);
        auto leftA = left, rightA = right, leftB = left, rightB = right;

        for (int from = 0; from < 3000; from += blockSize)
        {
            // The last block is cut short whenever 3000 is not a multiple of the block size.
            const int n = std::min (blockSize, 3000 - from);
            const auto at = static_cast<size_t> (from);
            blockRoad.process (key.data() + at, key.data() + at, leftA.data() + at, rightA.data() + at, n);
            sampleRoad.process (key.data() + at, key.data() + at, leftB.data() + at, rightB.data() + at, n);
        }
        // Exactly zero proves the sample road reduced nothing while the roads are compared.
        ASSERT_EQ (sampleRoad.getReductionDb(), 0.0);

        // A loud key now: equal envelopes give equal reductions.
        blockRoad.setDepth (36.0);
        std::vector<double> loudKey (1000, 0.3);
        blockRoad.process (loudKey.data(), loudKey.data(), leftA.data() + 3000, rightA.data() + 3000, 1000);
        sampleRoad.process (loudKey.data(), loudKey.data(), leftB.data() + 3000, rightB.data() + 3000, 1000);

        // The whole vectors are compared, so the first 3000 samples must already be identical
        // delayed copies.
        EXPECT_EQ (leftA, leftB) << blockSize;
        EXPECT_EQ (rightA, rightB) << blockSize;
    }
}

TEST (Ducker, kneeAndDepthSetTheTargetReduction)
{
    struct Case
    {
        double keyDb, depth, expected;
    };

    // Depth 36 dB: a key at -72 dB gives nothing, -48 dB gives 11.4, -36 dB gives 22.8, and 0 dB
    // gives the full 36. A depth of 10 caps the -36 dB case at 10, and a depth of 0 gives no
    // reduction.
    for (auto [keyDb, depth, expected] : { Case { -60.0, 36.0, 2.85 }, Case { -36.0, 36.0, 22.8 },
                                           Case { -36.0, 10.0, 10.0 }, Case { -72.0, 36.0, 0.0 },
                                           Case { -48.0, 36.0, 0.95 * 12.0 }, Case { 0.0, 36.0, 36.0 },
                                           Case { -36.0, 0.0, 0.0 } })
        EXPECT_NEAR (twdsp::Ducker::targetReductionDb (std::pow (10.0, keyDb / 20.0), depth), expected, 1e-9)
            << keyDb << " " << depth;
}

TEST (Ducker, steadyKeySettlesOnItsReductionAndReleasesAlongTheSlowFollower)
{
    const double rate = 48000.0;
    twdsp::Ducker ducker;
    ducker.prepare (rate);
    ducker.setDepth (36.0);

    const int n = 480;
    // About 0.0158, the -36 dB key of the 22.8 dB case above.
    const double keyLevel = std::pow (10.0, -36.0 / 20.0);
    std::vector<double> key (n, keyLevel), silence (n, 0.0), left (n), right (n);

    // 600 × 480 = 288000 samples, 6 s at 48 kHz.
    for (int block = 0; block < 600; ++block) // 6 s
    {
        std::fill (left.begin(), left.end(), 1.0);
        std::fill (right.begin(), right.end(), 1.0);
        ducker.process (key.data(), key.data(), left.data(), right.data(), n);
    }

    EXPECT_NEAR (ducker.getReductionDb(), 22.8, 0.01);
    // A unit input leaves at the reduction, so the gain is applied to the wet output.
    EXPECT_NEAR (decibels (left.back()), -22.8, 0.01);

    // With a silent key the fast follower is gone within a second; the slow one decays with 660 ms
    // (plus the few milliseconds the key envelope needs to fall below the knee).
    for (int block = 0; block < 100; ++block) // 1 s
    {
        std::fill (left.begin(), left.end(), 1.0);
        ducker.process (silence.data(), silence.data(), left.data(), right.data(), n);
    }

    // 22.8 × exp(-1/0.66) ≈ 22.8 × 0.22 ≈ 5.0 dB. The 0.2 dB tolerance takes in the delay before
    // the key falls below the knee.
    EXPECT_NEAR (ducker.getReductionDb(), 22.8 * std::exp (-1.0 / 0.66), 0.2);
}

TEST (ModDelay, ringSizeAndZeroDepthPassThrough)
{
    twdsp::ModDelay chorus;
    chorus.prepare (44100.0);
    // 18 ms at 44.1 kHz is about 794 samples, which fits in 1024.
    EXPECT_EQ (chorus.getRingSize(), 1024);

    juce::Random random (5);
    std::vector<double> left (2048), right (2048);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextDouble() - 0.5;
        right[i] = random.nextDouble() - 0.5;
    }
    const auto originalLeft = left;
    const auto originalRight = right;

    // A fifth argument of zero must pass the input through bit for bit, not merely close to it.
    chorus.process (left.data(), right.data(), 2048, 1.0f, 0.0f);
    EXPECT_EQ (left, originalLeft);
    EXPECT_EQ (right, originalRight);

    twdsp::ModDelay unprepared;
    // Even at full depth, an unprepared delay must leave the buffer unchanged.
    unprepared.process (left.data(), right.data(), 2048, 1.0f, 1.0f);
    EXPECT_EQ (left, originalLeft);
}

TEST (ModDelay, fullDepthDelaysBetweenElevenAndEighteenMilliseconds)
{
    const double rate = 48000.0;
    twdsp::ModDelay chorus;
    chorus.prepare (rate);

    // An impulse comes back only inside the voices' delay window, scaled by the 0.55 mix.
    const int n = 2048;
    std::vector<double> left (n, 0.0), right (n, 0.0);
    left[0] = right[0] = 1.0;
    chorus.process (left.data(), right.data(), n, 0.5f, 1.0f);

    // The dry share, 1 - 0.55, reaches the output at once.
    EXPECT_NEAR (left[0], 0.45, 1e-12);
    double echoEnergy = 0.0;
    for (int i = 1; i < n; ++i)
    {
        const double ms = 1000.0 * i / rate;
        // 11 to 18 ms with 0.1 ms of margin on each side, about samples 523 to 868 at 48 kHz.
        // Every sample outside that window must be exactly zero.
        if (ms < 10.9 || ms > 18.1)
            EXPECT_EQ (left[static_cast<size_t> (i)], 0.0) << i;
        // This sums signed samples rather than squares, so it measures the total weight of the
        // taps, which should match the wet share.
        echoEnergy += left[static_cast<size_t> (i)];
    }
    EXPECT_NEAR (echoEnergy, 0.55, 0.01); // the moving taps read the impulse with slightly uneven weights
}

TEST (ModDelay, writingSilenceLeavesWhatWritingZerosLeaves)
{
    // Silence shorter than the ring must still clear what the ring held; longer, only the phases
    // and the write index move, and a chunk may exceed the ring.
    struct Case
    {
        double rate;
        int silentSamples, chunk;
        float rateHz;
    };
    // 700 samples is shorter than the 1024-sample ring at 44.1 kHz. The other rows are longer and
    // end on short pieces: 5000 = 9 × 512 + 392, 20000 = 4 × 4096 + 3616, and 9001 = 243 × 37 +
    // 10.
    const Case cases[] { { 44100.0, 700, 64, 1.0f }, { 48000.0, 5000, 512, 3.7f }, { 192000.0, 20000, 4096, 0.1f }, { 96000.0, 9001, 37, 5.0f } };

    for (const auto& c : cases)
    {
        twdsp::ModDelay written, silenced;
        written.prepare (c.rate);
        silenced.prepare (c.rate);
        // Both delays get the same offset and reset in the same order, so they start from the same
        // state.
        written.setPhaseOffset (0.3);
        silenced.setPhaseOffset (0.3);
        written.reset();
        silenced.reset();

        juce::Random random (9);
        std::vector<double> left (3000), right (3000);
        const auto fill = [&] {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = random.nextDouble() - 0.5;
                right[i] = random.nextDouble() - 0.5;
            }
        };
        // Both delays receive the same noise. The second fill continues the same random sequence
        // for both because left2 and right2 are copied from it.
        fill();
        auto left2 = left, right2 = right;
        written.process (left.data(), right.data(), 3000, c.rateHz, 1.0f);
        silenced.process (left2.data(), right2.data(), 3000, c.rateHz, 1.0f);

        const std::vector<double> zeros ((size_t) c.chunk, 0.0);
        for (int done = 0; done < c.silentSamples; done += c.chunk)
        {
            const int n = std::min (c.chunk, c.silentSamples - done);
            // One delay writes real zeros and the other only writeSilence; both are given the same
            // rate so their phases move alike.
            written.write (zeros.data(), zeros.data(), n, c.rateHz);
            silenced.writeSilence (n, c.rateHz);
        }

        fill();
        left2 = left;
        right2 = right;
        written.process (left.data(), right.data(), 3000, c.rateHz, 1.0f);
        silenced.process (left2.data(), right2.data(), 3000, c.rateHz, 1.0f);
        // Exact equality after fresh input: ring contents, write position and phases must all
        // agree.
        EXPECT_EQ (left, left2) << c.rate << " " << c.silentSamples;
        EXPECT_EQ (right, right2) << c.rate << " " << c.silentSamples;
    }
}
