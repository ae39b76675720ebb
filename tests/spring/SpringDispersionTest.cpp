// The spring's dispersion law, the maps cut from it and the allpass chains designed from them:
// the chains' group delay is measured on their processed impulse responses.
#include "dsp/common/CpuFeatures.h"
#include "dsp/types/spring/SpringDispersion.h"
#include "SpringTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numbers>
#include <random>
#include <vector>

using twdsp::AllpassChain;
using twdsp::DispersionMap;

namespace
{
// Chains are designed at the spring's internal rate of 24 kHz. For example, omegaFor (6469.5) = 2
// pi * 6469.5 / 24000, about 1.694 radians per sample.
constexpr double internalRate = 24000.0;

double omegaFor (double transitionHz) { return 2.0 * std::numbers::pi * transitionHz / internalRate; }

// Holds room for up to 128 sections of a1 and a2 coefficients, the section count designChain
// returned and the delay at DC it reported. dcDelay starts at -1, so a design that never writes it
// fails both the == 0 and the > 0 checks.
struct Design
{
    std::array<float, 128> a1 {}, a2 {};
    int count = 0;
    double dcDelay = -1.0;
};

Design design (double cutoff, double lengthUnit, double amount, double transitionHz, double offset)
{
    DispersionMap map;
    map.build (cutoff);
    Design d;
    d.count = map.designChain (lengthUnit, amount, omegaFor (transitionHz), d.a1.data(), d.a2.data(), &d.dcDelay, offset);
    return d;
}

// Only lane 0 gets the unit impulse and only lane 0 is read; the other three lanes stay at zero.
std::vector<float> impulseResponse (AllpassChain& chain, int length)
{
    std::vector<float> h ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        AllpassChain::Lanes x { i == 0 ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f };
        chain.process (x);
        h[(size_t) i] = x[0];
    }
    return h;
}

double tableDelayAt (double normalisedFrequency)
{
    const auto& t = twdsp::dispersionTable();
    const auto p = normalisedFrequency / 0.95 * 4096.0;
    const auto k = std::min ((int) p, 4095);
    return t.delay[(size_t) k] + (p - k) * (t.delay[(size_t) k + 1] - t.delay[(size_t) k]);
}
} // namespace

TEST (SpringDispersionTable, ExcessDelayRisesFromZeroToTheKnownValuesOfTheLaw)
{
    const auto& t = twdsp::dispersionTable();
    EXPECT_EQ (t.delay[0], 0.0);
    EXPECT_NEAR (t.delay[2048], 0.13886, 1e-5);
    EXPECT_NEAR (t.delay[4096], 2.21038, 1e-5);
    EXPECT_NEAR (t.phase[4096], 0.3065, 5e-4);
    // The excess delay must rise strictly over the table's whole length.
    for (size_t i = 1; i <= 4096; ++i)
        ASSERT_GT (t.delay[i], t.delay[i - 1]) << "at " << i;
    // Every call must return the same table object.
    EXPECT_EQ (&t, &twdsp::dispersionTable());
}

TEST (SpringDispersionMap, ClampsTheCutOffAndFadesTheDelayOutOverItsLastFifth)
{
    struct Case
    {
        double requested, expected;
    };
    // The cut-off is clamped to the range 0.05 to 0.95: 0.01 rises to 0.05 and 2.0 falls to 0.95.
    for (const auto c : { Case { 0.01, 0.05 }, Case { 0.5, 0.5 }, Case { 0.86, 0.86 }, Case { 2.0, 0.95 } })
    {
        DispersionMap map;
        map.build (c.requested);
        const auto wc = map.cutoff();
        EXPECT_EQ (wc, c.expected);
        // Up to 0.8 of the cut-off, the map follows the law as it stands in the table.
        EXPECT_NEAR (map.delayAt (0.5 * wc), tableDelayAt (0.5 * wc), 1e-5 * tableDelayAt (0.5 * wc));
        EXPECT_NEAR (map.delayAt (0.8 * wc), tableDelayAt (0.8 * wc), 1e-5 * tableDelayAt (0.8 * wc));
        // At 0.9 of the cut-off, halfway through the fade over the last fifth, the map gives half
        // the law's delay.
        EXPECT_NEAR (map.delayAt (0.9 * wc), 0.5 * tableDelayAt (0.9 * wc), 1e-3 * tableDelayAt (0.9 * wc));
        EXPECT_EQ (map.delayAt (wc), 0.0);
        EXPECT_GT (map.totalPhase(), 0.0);
    }

    DispersionMap narrow, wide;
    narrow.build (0.5);
    wide.build (0.86);
    // A lower cut-off keeps less of the law, so its total phase is smaller.
    EXPECT_LT (narrow.totalPhase(), wide.totalPhase());
}

TEST (SpringDispersionMap, NumberOfSectionsFollowsLengthAndCutOff)
{
    struct Case
    {
        double cutoff, lengthUnit, amount, transitionHz, offset;
        int fewest, most;
    };
    // The four offsets move where the sections fall, which changes the count by at most one. Zero
    // or negative amounts and a zero length unit give an empty chain.
    const Case cases[] = {
        { 0.8452, 450.0, 1.0, 6602.0, 0.125, 13, 14 },
        { 0.8452, 450.0, 1.0, 6602.0, 0.375, 13, 14 },
        { 0.8452, 450.0, 1.0, 6602.0, 0.625, 13, 14 },
        { 0.8452, 450.0, 1.0, 6602.0, 0.875, 13, 14 },
        { 0.86, 727.2, 1.0, 6469.5, 0.5, 23, 23 },
        { 0.86, 924.0, 1.0, 6469.5, 0.5, 29, 29 },
        { 0.86, 924.0, 0.0, 6469.5, 0.5, 0, 0 },
        { 0.86, 924.0, -1.0, 6469.5, 0.5, 0, 0 },
        { 0.86, 0.0, 1.0, 6469.5, 0.5, 0, 0 },
        { 0.86, 1.0e5, 1.0, 6469.5, 0.5, 128, 128 }, // cut at the chain's capacity
    };
    for (const auto& c : cases)
    {
        const auto d = design (c.cutoff, c.lengthUnit, c.amount, c.transitionHz, c.offset);
        EXPECT_GE (d.count, c.fewest) << c.lengthUnit << " x " << c.amount << " offset " << c.offset;
        EXPECT_LE (d.count, c.most) << c.lengthUnit << " x " << c.amount << " offset " << c.offset;
        // An empty chain adds no delay, so it must report a DC delay of exactly 0.
        if (d.count == 0)
            EXPECT_EQ (d.dcDelay, 0.0);
        else
            EXPECT_GT (d.dcDelay, 0.0);
    }
}

TEST (SpringDispersionMap, ChainDelayFollowsTheLawAndItsOwnAnalysis)
{
    // A long chain: the 2 pi steps are fine enough for the delay to follow the law between them.
    struct Case
    {
        double lengthUnit, amount, offset;
    };
    for (const auto c : { Case { 450.0, 1.0, 0.5 }, Case { 450.0, 3.0, 0.25 }, Case { 924.0, 2.0, 0.5 } })
    {
        const double transitionHz = 6469.5, cutoff = 0.86;
        const auto d = design (cutoff, c.lengthUnit, c.amount, transitionHz, c.offset);
        // More than ten sections are needed so that the 2 pi steps between sections are fine
        // enough for averaging over a band.
        ASSERT_GT (d.count, 10);

        AllpassChain chain;
        chain.load (d.count, d.a1.data(), d.a2.data());
        // 32768 samples give a long enough impulse response for the group delay to be measured
        // from it.
        const auto h = impulseResponse (chain, 1 << 15);

        DispersionMap map;
        map.build (cutoff);
        const auto omega = omegaFor (transitionHz);
        const auto length = c.lengthUnit * c.amount;
        // The group delay just above DC is the baseline. The excess delay is everything above it,
        // and it must match the design's reported DC delay to within 1% plus 0.05 samples.
        const auto dc = spring_test::measuredGroupDelay (h, 1e-4);
        EXPECT_NEAR (dc, d.dcDelay, 0.01 * d.dcDelay + 0.05);

        // Averaged over a band, so the ripple between sections evens out; the design trails the law
        // by a few samples where its sections are sparse.
        double peakTarget = 0.0;
        for (const auto centre : { 0.5, 0.6, 0.7 })
        {
            double measured = 0.0, analysed = 0.0, target = 0.0;
            constexpr int steps = 64;
            for (int i = 0; i < steps; ++i)
            {
                // The 64 points sit at the centres of equal steps across centre ± 0.05 of the
                // transition frequency, so the 0.5 band spans 0.45 to 0.55.
                const auto theta = centre + 0.1 * ((i + 0.5) / steps - 0.5);
                const auto w = theta * omega;
                measured += spring_test::measuredGroupDelay (h, w) - dc;
                analysed += twdsp::chainGroupDelay (d.a1.data(), d.a2.data(), d.count, w) - d.dcDelay;
                // The law's delay scales with the spring length, lengthUnit * amount; for example,
                // 450 * 3 = 1350 in the second case.
                target += length * map.delayAt (theta);
            }
            measured /= steps;
            analysed /= steps;
            target /= steps;
            // The largest band mean sets the scale for the check of what is left above the
            // cut-off.
            peakTarget = std::max (peakTarget, target);
            EXPECT_NEAR (measured, analysed, 0.01 * analysed + 0.5) << "around " << centre;
            EXPECT_NEAR (measured, target, 0.15 * target + 6.0) << "around " << centre << " length " << length;
        }

        // High frequencies are slower; above the cut-off nothing is left of the excess delay.
        const auto excessAt = [&] (double theta) { return spring_test::measuredGroupDelay (h, theta * omega) - dc; };
        EXPECT_LT (excessAt (0.3), excessAt (0.5));
        EXPECT_LT (excessAt (0.5), excessAt (0.7));
        // A theta of 1.0 lies above the 0.86 cut-off, so less than 2% of the peak excess delay may
        // remain there.
        EXPECT_LT (std::abs (excessAt (1.0)), 0.02 * peakTarget);

        for (const auto theta : { 0.1, 0.5, 0.8 })
            EXPECT_NEAR (spring_test::magnitudeAt (h, theta * omega), 1.0, 1e-3);
    }
}

TEST (SpringAllpassChain, LoadKeepsRunningSectionsAndStartsNewOnesSilent)
{
    const auto d = design (0.86, 727.2, 1.0, 6469.5, 0.5);
    const int first = 10;
    ASSERT_GT (d.count, first);

    AllpassChain grown, head, tail;
    grown.load (first, d.a1.data(), d.a2.data());
    head.load (first, d.a1.data(), d.a2.data());
    // tail holds the sections after the first ten. It processes nothing until the second loop, so
    // its state is still at rest when it starts.
    tail.load (d.count - first, d.a1.data() + first, d.a2.data() + first);

    std::minstd_rand random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < 500; ++i)
    {
        AllpassChain::Lanes x { noise (random), 0.0f, 0.0f, 0.0f }, y = x;
        grown.process (x);
        head.process (y);
        ASSERT_EQ (x[0], y[0]);
    }

    // Reloading with more sections must keep the first ten running as they were and start the new
    // ones from rest. That makes grown equal to head followed by tail, bit for bit.
    grown.load (d.count, d.a1.data(), d.a2.data());
    for (int i = 0; i < 500; ++i)
    {
        AllpassChain::Lanes x { noise (random), 0.0f, 0.0f, 0.0f }, y = x;
        grown.process (x);
        head.process (y);
        tail.process (y);
        ASSERT_EQ (x[0], y[0]) << "sample " << i;
    }
}

TEST (SpringAllpassChain, LoadLimitsTheCountAndEmptyChainsPassTheSignal)
{
    const auto d = design (0.86, 1.0e5, 1.0, 6469.5, 0.5);
    struct Case
    {
        int requested, expected;
    };
    // The count is clamped to the range 0 to 128: -3 gives 0 and 500 gives 128.
    for (const auto c : { Case { -3, 0 }, Case { 0, 0 }, Case { 5, 5 }, Case { 500, 128 } })
    {
        AllpassChain chain;
        chain.load (c.requested, d.a1.data(), d.a2.data());
        EXPECT_EQ (chain.sections(), c.expected);
    }

    AllpassChain empty;
    AllpassChain::Lanes low { 1, 2, 3, 4 }, high { 5, 6, 7, 8 };
    // A chain with no sections must pass both lane groups through unchanged.
    empty.process (low, high);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (low[i], (float) (i + 1));
        EXPECT_EQ (high[i], (float) (i + 5));
    }
}

TEST (SpringAllpassChain, EightLanesRunIndependentlyAndMatchFourLanes)
{
    const auto d = design (0.86, 727.2, 1.0, 6469.5, 0.5);
    AllpassChain eight, four;
    eight.load (d.count, d.a1.data(), d.a2.data());
    four.load (d.count, d.a1.data(), d.a2.data());

    // Lane q of the eight gets an impulse at sample 3 q; lanes 0..3 of the four-lane chain the same.
    std::vector<std::array<float, 8>> out (400);
    for (int i = 0; i < (int) out.size(); ++i)
    {
        AllpassChain::Lanes low {}, high {};
        for (int q = 0; q < 4; ++q)
        {
            low[q] = i == 3 * q ? 1.0f : 0.0f;
            // low holds lanes 0 to 3 and high holds lanes 4 to 7, so lane q sees its impulse at
            // sample 3q. For example, lane 5 sees it at sample 15.
            high[q] = i == 3 * (q + 4) ? 1.0f : 0.0f;
        }
        AllpassChain::Lanes alone = low;
        eight.process (low, high);
        four.process (alone);
        for (int q = 0; q < 4; ++q)
        {
            out[(size_t) i][(size_t) q] = low[q];
            out[(size_t) i][(size_t) q + 4] = high[q];
            // The low half of the eight-lane call must equal a four-lane call on the same input.
            ASSERT_EQ (low[q], alone[q]);
        }
    }

    // The lanes are independent and alike, so lane q's output, shifted back by 3q samples, must
    // equal lane 0's output bit for bit.
    for (int q = 1; q < 8; ++q)
        for (int i = 0; i + 3 * q < (int) out.size(); ++i)
            ASSERT_EQ (out[(size_t) (i + 3 * q)][(size_t) q], out[(size_t) i][0]) << "lane " << q << " sample " << i;
}

// The pair runs two chains of different lengths in one vector; every lane must equal what its own
// chain gives alone, through loads that grow, shrink and empty either chain, also when the pair
// runs two samples at once.
TEST (SpringAllpassChainPair, EachLaneMatchesItsChainAloneThroughLoads)
{
    const auto a = design (0.86, 727.2, 1.0, 6469.5, 0.5);
    const auto b = design (0.86, 925.0, 1.0, 6469.5, 0.5);
    // Different counts make the pair run sections that only one of its chains has.
    ASSERT_NE (a.count, b.count);
    struct Load
    {
        int countA, countB;
    };
    twdsp::AllpassChainPair pair, byTwo;
    AllpassChain alone[2];
    std::minstd_rand random (9);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The loads run in turn: both full, chain 0 cut to ten sections, chain 1 emptied, then chain 0
    // asked for 500, more than a chain holds, while chain 1 gets 3.
    for (const auto load : { Load { a.count, b.count }, Load { 10, b.count }, Load { a.count, 0 }, Load { 500, 3 } })
    {
        for (auto* p : { &pair, &byTwo })
        {
            p->load (0, load.countA, a.a1.data(), a.a2.data());
            p->load (1, load.countB, b.a1.data(), b.a2.data());
        }
        alone[0].load (load.countA, a.a1.data(), a.a2.data());
        alone[1].load (load.countB, b.a1.data(), b.a2.data());
        // The pair must clamp its counts exactly as a single chain does.
        ASSERT_EQ (pair.sections (0), alone[0].sections());
        ASSERT_EQ (pair.sections (1), alone[1].sections());
        AllpassChain::Lanes waiting {}, waitingOut {};
        for (int i = 0; i < 300; ++i)
        {
            AllpassChain::Lanes both { noise (random), noise (random), noise (random), noise (random) };
            // Lanes 0 and 1 of the pair belong to chain 0 and lanes 2 and 3 to chain 1; each chain
            // running alone gets its two lanes in lanes 0 and 1.
            AllpassChain::Lanes first { both[0], both[1], 0.0f, 0.0f }, second { both[2], both[3], 0.0f, 0.0f };
            auto input = both;
            pair.process (both);
            alone[0].process (first);
            alone[1].process (second);
            ASSERT_EQ (both[0], first[0]) << "sample " << i;
            ASSERT_EQ (both[1], first[1]) << "sample " << i;
            ASSERT_EQ (both[2], second[0]) << "sample " << i;
            ASSERT_EQ (both[3], second[1]) << "sample " << i;

            // byTwo gets the same input two samples at a time, one sample late
            if (i % 2 == 0)
            {
                waiting = input;
                waitingOut = both;
                continue;
            }
            byTwo.processTwo (waiting, input);
            for (int q = 0; q < 4; ++q)
            {
                ASSERT_EQ (waiting[q], waitingOut[q]) << "two at a time, sample " << i - 1;
                ASSERT_EQ (input[q], both[q]) << "two at a time, sample " << i;
            }
        }
        // The same clearing is applied to all four chains, so the next load's comparisons still
        // start from matching states.
        pair.clearBelow (1e-3f);
        byTwo.clearBelow (1e-3f);
        alone[0].clearBelow (1e-3f);
        alone[1].clearBelow (1e-3f);
    }
}

// Four chains run together, by either kernel, must give each lane what its chain gives alone, also
// when their lengths differ (the common sections run interleaved, the rest one chain at a time)
// and when one is empty.
TEST (SpringAllpassChain, FourTogetherMatchEachChainAlone)
{
    using Kernel = void (*) (std::array<AllpassChain, 4>&, std::array<AllpassChain::Lanes, 4>&, std::array<AllpassChain::Lanes, 4>&);
    std::vector<Kernel> kernels { &AllpassChain::processFourSse2 };
    // The SSE2 kernel is always tested; the AVX kernel is tested only where the processor has it.
    if (twdsp::cpu::hasAvx)
        kernels.push_back (&AllpassChain::processFourAvx);

    const auto d = design (0.86, 727.2, 1.0, 6469.5, 0.5);
    std::minstd_rand random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (const auto kernel : kernels)
        for (const auto counts : { std::array { 9, 9, 9, 8 }, std::array { 3, 12, 0, 5 }, std::array { 6, 6, 6, 6 } })
        {
            std::array<AllpassChain, 4> together, alone;
            for (size_t k = 0; k < 4; ++k)
            {
                // each chain its own coefficients: a different stretch of the design
                together[k].load (counts[k], d.a1.data() + k, d.a2.data() + k);
                alone[k].load (counts[k], d.a1.data() + k, d.a2.data() + k);
            }
            for (int i = 0; i < 300; ++i)
            {
                std::array<AllpassChain::Lanes, 4> low, high;
                for (auto* lanes : { &low, &high })
                    for (auto& v : *lanes)
                        v = AllpassChain::Lanes { noise (random), noise (random), noise (random), noise (random) };
                auto lowAlone = low, highAlone = high;
                // One kernel call runs all four chains on both lane groups at once; each chain
                // running alone must then match its own lanes exactly.
                kernel (together, low, high);
                for (size_t k = 0; k < 4; ++k)
                {
                    alone[k].process (lowAlone[k], highAlone[k]);
                    for (int q = 0; q < 4; ++q)
                    {
                        ASSERT_EQ (low[k][q], lowAlone[k][q]) << "chain " << k << " sample " << i;
                        ASSERT_EQ (high[k][q], highAlone[k][q]) << "chain " << k << " sample " << i;
                    }
                }
            }
        }
}
