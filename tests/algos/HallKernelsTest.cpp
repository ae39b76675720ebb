#include "dsp/common/QuadLfo.h"
#include "dsp/types/hall/HallEarlyTaps.h"
#include "dsp/types/hall/HallLineBank.h"
#include "dsp/types/shared/StereoSectionChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace twdsp;

// Taps at scattered, unaligned starts with fractions across the interval, block lengths around the
// kernels' widths (eight for SSE2, sixteen with AVX).
TEST (HallEarlyTaps, VectorKernelMatchesTheScalarReference)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<float> ring (4096);
    for (auto& v : ring)
        v = value (random);

    for (const int n : { 1, 7, 8, 9, 16, 25, 64, 301, 512 })
        for (const int count : { 0, 1, 32 })
        {
            std::vector<EarlyTapRun> taps ((size_t) count);
            for (auto& tap : taps)
                tap = { ring.data() + random() % 3000, random() % 4 == 0 ? 0.0 : unit (random), unit (random) - 0.5 };
            std::vector<double> vector ((size_t) n, 7.0), sse2 ((size_t) n, 5.0), scalar ((size_t) n, -7.0);
            sumEarlyTaps (vector.data(), taps.data(), count, n);
            sumEarlyTapsSse2 (sse2.data(), taps.data(), count, n);
            sumEarlyTapsScalar (scalar.data(), taps.data(), count, n);
            EXPECT_EQ (std::memcmp (vector.data(), scalar.data(), (size_t) n * sizeof (double)), 0) << "n " << n << ", count " << count;
            EXPECT_EQ (std::memcmp (sse2.data(), scalar.data(), (size_t) n * sizeof (double)), 0) << "SSE2, n " << n << ", count " << count;
        }
}

// The Hall's equaliser shapes, the two channels with different coefficients and states.
TEST (StereoSectionChain, VectorKernelMatchesTheScalarReference)
{
    std::mt19937 random (13);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    BiquadSection vector[2][8], scalar[2][8];
    for (int c = 0; c < 2; ++c)
    {
        const auto shift = 1.0 + 0.1 * c;
        vector[c][0].setLowShelf (0.012 * shift, 1.0, 6.0);
        vector[c][1].setPeak (0.005 * shift, 0.3, 1.3);
        vector[c][2].setPeak (0.04 * shift, 0.63, 4.7);
        vector[c][3].setHighShelf (0.7 * shift, 0.7, -20.0);
        for (int k = 4; k < 8; ++k)
            vector[c][k].setLowPass (1.2 * shift, 0.5 + 0.6 * (k - 4));
        for (auto& section : vector[c])
            section.s1 = value (random) * 1e-3;
        std::copy (std::begin (vector[c]), std::end (vector[c]), scalar[c]);
    }

    for (const int n : { 1, 17, 512 })
    {
        std::vector<double> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
            left[(size_t) i] = value (random), right[(size_t) i] = value (random);
        auto scalarLeft = left, scalarRight = right;
        BiquadSection* vectorChains[2][8];
        BiquadSection* scalarChains[2][8];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 8; ++k)
                vectorChains[c][k] = &vector[c][k], scalarChains[c][k] = &scalar[c][k];
        runSectionChains (vectorChains[0], vectorChains[1], 8, left.data(), right.data(), n, 0.447);
        runSectionChainsScalar (scalarChains[0], scalarChains[1], 8, scalarLeft.data(), scalarRight.data(), n, 0.447);
        EXPECT_EQ (std::memcmp (left.data(), scalarLeft.data(), (size_t) n * sizeof (double)), 0) << "n " << n;
        EXPECT_EQ (std::memcmp (right.data(), scalarRight.data(), (size_t) n * sizeof (double)), 0) << "n " << n;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 8; ++k)
                EXPECT_TRUE (vector[c][k].s1 == scalar[c][k].s1 && vector[c][k].s2 == scalar[c][k].s2) << "section " << k;
    }
}

// Runs a small-ringed bank past several wraps of its ring: reads at the shortest delays (the node
// clamp, one sample read ahead at a time), at the longest (the delay clamp), modulated or not, with
// and without wander, with a size that glides; the dispatched run (AVX where the processor has it,
// in runs of uneven lengths that cross the reads' look-ahead) and the SSE2 step.
TEST (HallLineBank, VectorKernelsMatchTheScalarReference)
{
    struct Case
    {
        const char* name;
        double w, glide, modDepth, wanderDepth;
    };
    const Case cases[] {
        { "plain", 20.0, 0.0, 0.0, 1.2 },
        { "modulated", 20.0, 0.0, 14.0, 1.2 },
        { "size gliding", 6.0, 0.004, 14.0, 1.2 },
        { "shortest delays", 0.1, 0.0, 0.0, 0.0 },
        { "clamped at the ring's end", 60.0, 0.0, 30.0, 3.0 },
    };
    constexpr int numSamples = 5000;
    for (const bool dispatched : { true, false })
    {
        for (const auto& tc : cases)
        {
            const auto* kernelName = dispatched ? "dispatched" : "SSE2";
            std::mt19937 random (17);
            std::uniform_real_distribution<double> value (-1.0, 1.0);
            HallLineBank vector;
            vector.allocate (2048);
            vector.seedWanders (0x1234u);
            for (int j = 0; j < HallLineBank::numLines; ++j)
            {
                vector.setLineGains (j, 0.8 + 0.01 * j, 0.6, 0.95);
                double cosines[4], sines[4];
                for (int k = 0; k < 4; ++k)
                {
                    const auto angle = 0.3 * j + 1.1 * k;
                    cosines[k] = std::cos (angle);
                    sines[k] = std::sin (angle);
                }
                vector.setPhaseOffsets (j, cosines, sines);
            }
            auto scalar = vector;

            HallLineBank::Settings s;
            s.modDepth = tc.modDepth;
            s.wanderDepth = tc.wanderDepth;
            s.wanderSmoothing = 0.01;
            s.wanderInterval = 37;
            s.lowCoefficient = 0.07;
            s.highCoefficient = 0.37;
            s.maxDelay = (double) (vector.ringMask() - 3);
            s.butterflyCos = std::cos (0.785398);
            s.butterflySin = std::sin (0.785398);
            s.groupCos = std::cos (0.4);
            s.groupSin = std::sin (0.4);

            std::vector<double> w (numSamples), late[2], groups[2], expected[2];
            for (int c = 0; c < 2; ++c)
            {
                late[c].resize (numSamples);
                groups[c].assign (numSamples, 0.0);
                expected[c].assign (numSamples, 0.0);
            }
            for (int i = 0; i < numSamples; ++i)
            {
                w[(size_t) i] = tc.w + tc.glide * (i % 2000);
                for (auto& input : late)
                    input[(size_t) i] = i < 3000 ? value (random) : 0.0;
            }

            QuadLfo vectorLfo, scalarLfo;
            vectorLfo.setRate (3.0, 48000.0);
            scalarLfo.setRate (3.0, 48000.0);
            for (int i = 0; i < numSamples; ++i)
            {
                HallLineBank::Frame b;
                b.w = w[(size_t) i];
                b.lateIn[0] = late[0][(size_t) i];
                b.lateIn[1] = late[1][(size_t) i];
                b.lfoCos = scalarLfo.c;
                b.lfoSin = scalarLfo.s;
                scalar.stepScalar (s, b);
                scalarLfo.step();
                expected[0][(size_t) i] = b.groups[0];
                expected[1][(size_t) i] = b.groups[1];
            }
            for (int first = 0, length = 1; first < numSamples; first += length, length = length * 7 % 601 + 1)
            {
                length = std::min (length, numSamples - first);
                if (dispatched)
                {
                    HallLineBank::Run run;
                    run.n = length;
                    run.w = w.data() + first;
                    run.lfo = &vectorLfo;
                    for (int c = 0; c < 2; ++c)
                    {
                        run.lateIn[c] = late[c].data() + first;
                        run.groups[c] = groups[c].data() + first;
                    }
                    vector.run (s, run);
                }
                else
                    for (int i = first; i < first + length; ++i)
                    {
                        HallLineBank::Frame a;
                        a.w = w[(size_t) i];
                        a.lateIn[0] = late[0][(size_t) i];
                        a.lateIn[1] = late[1][(size_t) i];
                        a.lfoCos = vectorLfo.c;
                        a.lfoSin = vectorLfo.s;
                        vector.stepSse2 (s, a);
                        vectorLfo.step();
                        groups[0][(size_t) i] = a.groups[0];
                        groups[1][(size_t) i] = a.groups[1];
                    }
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    ASSERT_TRUE (std::isfinite (groups[c][(size_t) i]) && std::memcmp (&groups[c][(size_t) i], &expected[c][(size_t) i], sizeof (double)) == 0)
                        << kernelName << ", " << tc.name << ", group " << c << ", sample " << i;
            for (int j = 0; j < HallLineBank::numLines; ++j)
                EXPECT_EQ (std::memcmp (vector.ringOf (j), scalar.ringOf (j), (2048 + HallLineBank::guard) * sizeof (float)), 0)
                    << kernelName << ", " << tc.name << ", line " << j;
            EXPECT_EQ (std::memcmp (vectorLfo.c, scalarLfo.c, sizeof (vectorLfo.c)), 0) << kernelName << ", " << tc.name;
        }
    }
}
