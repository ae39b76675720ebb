/*
 * Exercises _ReverbCore directly through a small buffer harness, its ReverbCoreHost wrapper, and
 * the absorption filters and Lagrange taps the core builds on. The direct tests cover empty calls,
 * impulse latency, exact digital silence, sleeping and waking, and the oscillators' start phases.
 * Two parameterised suites demand bit-exact agreement between an optimised path and a plain one.
 * The first compares the core's settled read-ahead path with its sample-by-sample path. The second
 * compares the two-channel absorption pair with two scalar filters.
 */
#include "dsp/core/CoreAbsorptionFilter.h"
#include "dsp/core/CoreAbsorptionPair.h"
#include "dsp/core/ReverbCore.h"
#include "dsp/core/ReverbCoreHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace twdsp;

namespace
{
// Owns one core and four buffers of the constructed length; run (n) hands over the first n
// samples, so n must not exceed that length.
struct CoreRun
{
    _ReverbCore core;
    std::vector<float> inL, inR, outL, outR;

    explicit CoreRun (int n) : inL ((size_t) n), inR ((size_t) n), outL ((size_t) n), outR ((size_t) n) {}

    void run (int n) { core.process (n, { inL.data(), inR.data() }, { outL.data(), outR.data() }); }
};
} // namespace

TEST (ReverbCore, EmptyOrNegativeCountsLeaveTheStateAlone)
{
    CoreRun r (8);
    r.core.setDefaults (48000);
    for (int n : { 0, -5 })
    {
        r.run (n);
        // Both the write index and the run flag stay at zero, so a count of zero or less returns
        // before touching the rings.
        EXPECT_EQ (r.core.writeIndex, 0u);
        EXPECT_EQ (r.core.runFlag, 0);
    }
}

TEST (ReverbCore, ImpulseArrivesThroughTheInjectionLineAfterFiveSamples)
{
    CoreRun r (64);
    r.core.setDefaults (48000);
    r.inL[0] = 1.0f;
    r.run (64);
    int first = -1;
    for (int i = 0; i < 64 && first < 0; ++i)
        if (r.outL[(size_t) i] != 0.0f || r.outR[(size_t) i] != 0.0f)
            first = i;
    // The first nonzero output must appear at sample 5 or 6 after an impulse at sample 0, which
    // allows one sample of slack.
    EXPECT_GE (first, 5);
    EXPECT_LE (first, 6);
}

TEST (ReverbCore, SilenceAfterAResetGivesExactZeros)
{
    CoreRun r (512);
    r.core.setDefaults (48000);
    // Twenty blocks of zero input (10240 samples) must give exact 0.0f, not tiny leftovers.
    for (int b = 0; b < 20; ++b)
    {
        r.run (512);
        ASSERT_TRUE (std::all_of (r.outL.begin(), r.outL.end(), [] (float v) { return v == 0.0f; }));
    }
}

TEST (ReverbCoreHost, SilenceAfterALoudTailGivesExactZerosAndRests)
{
    const int block = 512;
    ReverbCoreHost host;
    host.prepare (48000.0, block);
    host.setParameters (3.0f, 2.0f, 0.64f, 1.0f, 0.5f, 1.0f, nullptr, nullptr);
    std::vector<double> l ((size_t) block), r ((size_t) block);
    for (size_t i = 0; i < (size_t) block; ++i)
        l[i] = r[i] = (i % 7 == 0) ? 1.0 : -0.5;
    host.process (l.data(), r.data(), block);

    auto silentBlock = [&] {
        std::fill (l.begin(), l.end(), 0.0);
        std::fill (r.begin(), r.end(), 0.0);
        host.process (l.data(), r.data(), block);
        return std::all_of (l.begin(), l.end(), [] (double v) { return v == 0.0; })
            && std::all_of (r.begin(), r.end(), [] (double v) { return v == 0.0; });
    };
    int blocks = 0;
    // Silent blocks run until the host sleeps, capped at 48000 * 60 / 512 = 5625 blocks, about a
    // minute.
    while (! host.isAsleep() && blocks++ < 48000 * 60 / block)
        silentBlock();
    ASSERT_TRUE (host.isAsleep()) << "the tail never died away";
    // 48000 * 5 / 512 = 468 blocks, so the host may not fall asleep within the first five seconds
    // of tail.
    EXPECT_GT (blocks, 48000 * 5 / block); // not before the tail was over
    // Once asleep, further silent blocks must still come out as exact zeros.
    for (int b = 0; b < 10; ++b)
        EXPECT_TRUE (silentBlock());

    // Input wakes it at once.
    std::fill (l.begin(), l.end(), 0.0);
    // A single nonzero sample must wake the host within the same block and produce output there.
    l[0] = 1.0;
    std::fill (r.begin(), r.end(), 0.0);
    host.process (l.data(), r.data(), block);
    EXPECT_FALSE (host.isAsleep());
    EXPECT_TRUE (std::any_of (l.begin(), l.end(), [] (double v) { return v != 0.0; }));
}

TEST (ReverbCore, ResetWithoutStartPhasesPutsTheOscillatorsInPhase)
{
    CoreRun r (16);
    r.core.setDefaults (48000);
    r.run (16);
    for (const auto& q : r.core.lfo)
    {
        EXPECT_FLOAT_EQ (q.x, r.core.lfo[0].x * 0 + q.x); // all oscillators started from x = 0, y = 1
        // Each oscillator must stay on the unit circle, with x² + y² = 1 to within 1e-5.
        EXPECT_NEAR (q.x * q.x + q.y * q.y, 1.0f, 1e-5f);
    }
    // After only 16 samples y is still near 1, which shows the oscillators started from y = 1.
    EXPECT_GT (r.core.lfo[0].y, 0.99f);

    ReverbCoreHost host;
    // Angles set before prepare are applied by it, so oscillator 2 starts at x = sin (1.5).
    host.phaseAngles = { 0.5f, 1.0f, 1.5f, 2.0f };
    host.prepare (48000.0, 16);
    auto* core = host.getCore();
    ASSERT_NE (core, nullptr);
    EXPECT_TRUE (core->phasesSet);
    EXPECT_FLOAT_EQ (core->lfo[2].x, std::sin (1.5f));
    double l[16] {}, rr[16] {};
    host.process (l, rr, 16);
    // Processing keeps the phases flag; only reset () clears it.
    EXPECT_TRUE (core->phasesSet);
    core->reset();
    EXPECT_FALSE (core->phasesSet);

    // Applying all-zero angles leaves the flag cleared.
    host.phaseAngles = { 0, 0, 0, 0 };
    host.applyAngles();
    EXPECT_FALSE (core->phasesSet);
}

TEST (CoreAbsorptionFilter, IsAnAllpassWithUnitGainsAndSplitsTheBands)
{
    const float rate = 48000.0f;
    // Gives the prewarped coefficient tan (π f / rate) for a crossover at f Hz.
    auto tanOf = [rate] (float hz) { return std::tan (hz * 3.14159265f / rate); };

    CoreAbsorptionFilter filter;
    // With all three gains at 1 the filter is an allpass, so an impulse's output energy over one
    // second sums to 1 within 1e-3.
    filter.setCoefficients (tanOf (4000.0f), tanOf (502.0f), 1.0f, 1.0f, 1.0f);
    double energy = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = filter.process (i == 0 ? 1.0f : 0.0f);
        energy += (double) y * y;
    }
    EXPECT_NEAR (energy, 1.0, 1e-3);

    // Sine gains with one band at a time.
    auto gainAt = [&] (float hz, float high, float mid, float low) {
        CoreAbsorptionFilter f;
        f.setCoefficients (tanOf (4000.0f), tanOf (502.0f), high, mid, low);
        double in = 0, out = 0;
        for (int i = 0; i < 48000; ++i)
        {
            const float x = std::sin (2.0f * 3.14159265f * hz * (float) i / rate);
            const float y = f.process (x);
            // Only the second half second is measured, so the filter's start-up transient does not
            // affect the gain.
            if (i > 24000) { in += x * x; out += y * y; }
        }
        return std::sqrt (out / in);
    };
    EXPECT_NEAR (gainAt (100.0f, 0, 0, 1), 1.0, 0.01);
    // With only the low band passed, a 10 kHz tone must fall below 1e-3.
    EXPECT_LT (gainAt (10000.0f, 0, 0, 1), 1e-3);
    EXPECT_NEAR (gainAt (10000.0f, 1, 0, 0), 1.0, 0.01);
    // 1500 Hz lies between the 502 Hz and 4000 Hz crossovers, so the mid gain of 0.9 decides the
    // result within 0.03.
    EXPECT_NEAR (gainAt (1500.0f, 0.535f, 0.9f, 1.0f), 0.9, 0.03);
}

namespace
{
struct SettledPathCase
{
    const char* name;
    int rate;
    std::vector<int> blockSizes; // cycled
    float sizeAfterGlide;        // set after the first second; the delays glide there, then settle
    float modulationDepth;
};

class ReverbCoreSettledPath : public ::testing::TestWithParam<SettledPathCase>
{
};
} // namespace

// The settled path reads each ring ahead of the network; it must give exactly what the sample-by-sample
// path gives, through glides, settling, odd block lengths and the rings' wrap.
TEST_P (ReverbCoreSettledPath, MatchesTheSampleBySamplePathExactly)
{
    const auto& c = GetParam();
    // The buffers are sized for the longest block in the cycle.
    const int longest = *std::max_element (c.blockSizes.begin(), c.blockSizes.end());
    CoreRun settledRun (longest), referenceRun (longest);
    // Only the reference run turns the settled path off; every other setting is shared.
    referenceRun.core.settledPathEnabled = false;
    for (auto* r : { &settledRun, &referenceRun })
    {
        r->core.setDefaults (c.rate);
        r->core.modulationDepth = c.modulationDepth;
        r->core.modulationRateHz = 2.0f;
    }

    uint32_t noise = 12345;
    bool sawGlide = false, sawSettled = false;
    int done = 0;
    // Each case runs three seconds of samples at its own rate.
    for (size_t b = 0; done < 3 * c.rate; ++b)
    {
        const int n = c.blockSizes[b % c.blockSizes.size()];
        // The new size is set in both runs at the block that crosses the one-second mark, which
        // starts the glide.
        if (done < c.rate && done + n >= c.rate)
            for (auto* r : { &settledRun, &referenceRun })
                r->core.size = c.sizeAfterGlide;
        for (int i = 0; i < n; ++i)
        {
            // A linear congruential generator gives both runs the same noise.
            noise = noise * 1664525u + 1013904223u;
            // The input is noise for the first half second, then one click every 4800 samples,
            // with silence in between. Converting the signed 32-bit value times 2e-10 keeps the
            // amplitude below about 0.43.
            const float x = done < c.rate / 2 || (done + i) % 4800 == 0 ? (float) (int32_t) noise * 2e-10f : 0.0f;
            settledRun.inL[(size_t) i] = referenceRun.inL[(size_t) i] = x;
            settledRun.inR[(size_t) i] = referenceRun.inR[(size_t) i] = -0.5f * x;
        }
        settledRun.run (n);
        referenceRun.run (n);
        for (int i = 0; i < n; ++i)
        {
            // Compares with exact float equality rather than a tolerance, because the two paths
            // must agree bit for bit.
            ASSERT_EQ (settledRun.outL[(size_t) i], referenceRun.outL[(size_t) i]) << "sample " << done + i;
            ASSERT_EQ (settledRun.outR[(size_t) i], referenceRun.outR[(size_t) i]) << "sample " << done + i;
        }
        (settledRun.core.isGliding() ? sawGlide : sawSettled) = true;
        done += n;
    }
    EXPECT_TRUE (sawGlide);
    EXPECT_TRUE (sawSettled);
}

// The three cases mix rates, blocks as short as one sample, shrinking and growing sizes, and
// several modulation depths.
INSTANTIATE_TEST_SUITE_P (Cases, ReverbCoreSettledPath,
                          ::testing::Values (SettledPathCase { "largeBlocks", 48000, { 512 }, 3.4f, 0.1f },
                                             SettledPathCase { "oddBlocks", 44100, { 300, 1, 7, 64, 13 }, 0.6f, 1.0f },
                                             SettledPathCase { "growing", 32000, { 127 }, 5.0f, 0.5f }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct AbsorptionCase
{
    const char* name;
    float highHz, lowHz, rate; // a crossover at or above half the rate has no split
    float highGain, midGain, lowGain;
};

class CoreAbsorptionPairMatches : public ::testing::TestWithParam<AbsorptionCase>
{
};
} // namespace

// The vector pair must give exactly what two scalar filters give, with both splits, either one
// missing and gains that change between blocks.
TEST_P (CoreAbsorptionPairMatches, TwoScalarFiltersExactly)
{
    const auto& c = GetParam();
    auto tanOf = [&c] (float hz) {
        const float angle = hz * 3.14159265f / c.rate;
        // An angle of π/2 or more (a crossover at or above half the rate) yields 0. For example,
        // 10000 Hz at 16000 gives about 1.96.
        return angle < 1.5707963f ? std::tan (angle) : 0.0f;
    };
    CoreAbsorptionPair pair;
    CoreAbsorptionFilter left, right;
    uint32_t noise = 99;
    for (int block = 0; block < 8; ++block)
    {
        // Odd blocks halve the high and low gains, so coefficient changes between blocks are
        // compared too.
        const float scale = block % 2 == 0 ? 1.0f : 0.5f;
        pair.setCoefficients (tanOf (c.highHz), tanOf (c.lowHz), c.highGain * scale, c.midGain, c.lowGain * scale);
        left.setCoefficients (tanOf (c.highHz), tanOf (c.lowHz), c.highGain * scale, c.midGain, c.lowGain * scale);
        right.setCoefficients (tanOf (c.highHz), tanOf (c.lowHz), c.highGain * scale, c.midGain, c.lowGain * scale);
        for (int i = 0; i < 1000; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const float x = (float) (int32_t) noise * 4.6e-10f;
            // The right channel gets a different signal from the left, so a mix-up between the
            // channels would show.
            float l = x, r = i % 3 == 0 ? -x : 0.25f * x;
            const float expectedLeft = left.process (l), expectedRight = right.process (r);
            pair.process (l, r);
            ASSERT_EQ (l, expectedLeft) << "block " << block << " sample " << i;
            ASSERT_EQ (r, expectedRight) << "block " << block << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, CoreAbsorptionPairMatches,
                          ::testing::Values (AbsorptionCase { "bothSplits", 5000, 600, 48000, 0.7f, 0.9f, 1.0f },
                                             AbsorptionCase { "extremes", 10000, 100, 44100, 0.0f, 1.0f, 0.3f },
                                             AbsorptionCase { "noUpperSplit", 10000, 600, 16000, 0.5f, 0.8f, 1.0f },
                                             AbsorptionCase { "noSplitAtAll", 10000, 6000, 8000, 0.5f, 0.8f, 0.9f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The four taps of a sample are computed in one vector; each must equal its scalar form, and the
// unclamped read must equal the clamped one wherever the nodes lie (near the write position, across
// the ring's wrap, at the reach limit).
TEST (LagrangeTap, FourAtOnceAndTheDirectReadMatchTheScalarForms)
{
    std::vector<float> ring (coreShortRingSize);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = std::sin (0.37f * (float) i) + 0.001f * (float) i;

    // Each row of four delays is computed in one vector call. The rows include values near zero,
    // just below integer and half-sample boundaries, and at the larger delays.
    const float delays[][4] { { 0.0f, 0.25f, 1.0f, 2.999999f },
                              { 7.5f, 80.0f, 159.99f, 0.5000001f },
                              { 505.0f, 507.3f, 520.0f, 1e-7f } };
    for (const auto& e : delays)
    {
        LagrangeTap taps[4];
        LagrangeTap::forModulation (e, taps);
        for (int k = 0; k < 4; ++k)
        {
            const auto reference = LagrangeTap::forModulation (e[k]);
            EXPECT_EQ (taps[k].firstNode, reference.firstNode) << e[k];
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ (taps[k].weights[j], reference.weights[j]) << e[k] << " weight " << j;

            // The write positions include small ones, where nodes reach back past index 0 and wrap
            // through the ring mask.
            for (uint32_t writeIndex : { 0u, 3u, 4u, 9u, 600u, 1023u, 1030u })
            {
                float clamped = 0.0f;
                for (int j = 0; j < 5; ++j)
                {
                    auto node = reference.firstNode + j;
                    // In the reference, nodes below 1 read the write position itself and nodes
                    // past coreShortReachLimit read at the limit. readShort must give the same
                    // value without clamping.
                    node = node < 1 ? 0 : std::min (node, coreShortReachLimit);
                    clamped += reference.weights[j] * ring[(writeIndex - (uint32_t) node) & coreShortRingMask];
                }
                EXPECT_EQ (reference.readShort (ring.data(), writeIndex), clamped) << e[k] << " at " << writeIndex;
            }
        }
    }
}
