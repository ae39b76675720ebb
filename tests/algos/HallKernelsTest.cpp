/*
 * Checks that HallLineBank's vector paths give results bit-identical to the scalar step over five
 * delay and modulation cases: group outputs, ring contents and LFO state. The two vector paths are
 * the dispatched run over arrays and the per-sample SSE2 step. The scalar bank is a copy of the
 * vector one taken after setup, so both start from the same rings, gains, phase offsets and wander
 * seed.
 */
#include "dsp/common/QuadLfo.h"
#include "dsp/types/hall/HallLineBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace twdsp;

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
    // Each case runs twice, once through run and once through stepSse2, each time against a
    // freshly built scalar reference.
    for (const bool dispatched : { true, false })
    {
        for (const auto& tc : cases)
        {
            const auto* kernelName = dispatched ? "dispatched" : "SSE2";
            // A fixed seed makes the noise input, and so any failing sample, repeatable.
            std::mt19937 random (17);
            std::uniform_real_distribution<double> value (-1.0, 1.0);
            HallLineBank vector;
            vector.allocate (2048);
            vector.seedWanders (0x1234u);
            for (int j = 0; j < HallLineBank::numLines; ++j)
            {
                // Gains and phase angles vary with the line index, so that no two lines run alike.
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
                // w rises by glide each sample and falls back every 2000 samples: "size gliding"
                // runs from 6.0 up to 13.996, then restarts.
                w[(size_t) i] = tc.w + tc.glide * (i % 2000);
                for (auto& input : late)
                    input[(size_t) i] = i < 3000 ? value (random) : 0.0;
            }

            QuadLfo vectorLfo, scalarLfo;
            vectorLfo.setRate (3.0, 48000.0);
            scalarLfo.setRate (3.0, 48000.0);
            // The whole scalar reference is computed first, with its own LFO stepped once per
            // sample.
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
            // Run lengths follow length*7 % 601 + 1, giving 1, 8, 57, 400, 397 and so on, so runs
            // of uneven size start at uneven offsets.
            for (int first = 0, length = 1; first < numSamples; first += length, length = length * 7 % 601 + 1)
            {
                // The final run is cut to what is left of the 5000 samples.
                length = std::min (length, numSamples - first);
                if (dispatched)
                {
                    HallLineBank::Run run;
                    run.n = length;
                    run.w = w.data() + first;
                    // The run steps this LFO itself, while the SSE2 branch steps it once per
                    // sample.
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
            // Equal LFO cosines show that both paths stepped the LFO the same number of times.
            EXPECT_EQ (std::memcmp (vectorLfo.c, scalarLfo.c, sizeof (vectorLfo.c)), 0) << kernelName << ", " << tc.name;
        }
    }
}
