/*
 * Checks that each chamber kernel (tap-run sums, Lagrange line reads, the line bank's step and
 * run, the allpass run) matches its scalar reference bit for bit, and where an SSE2 form exists
 * that one too. Each test copies one prepared state to every variant, feeds all copies the same
 * seeded random input and compares outputs, and for the line bank also ring contents, with memcmp
 * or exact ==, so a single rounding difference fails. Fixed seeds make any failure reproducible.
 */
#include "dsp/common/QuadLfo.h"
#include "dsp/types/chamber/ChamberAllpass.h"
#include "dsp/types/chamber/ChamberLineBank.h"
#include "dsp/types/chamber/LagrangeLineRead.h"
#include "dsp/types/chamber/TapRunSum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace twdsp;

// Paired runs that feed one row, the other or both, over sources that hold an infinity where a
// run skips the row it would reach: each row must come out as the single-row sum of its own runs,
// and a skipped row untouched (a zero gain in its place would turn the infinity into a NaN).
TEST (TapRunSum, PairedKernelsMatchTheSingleRowSums)
{
    // A fixed seed gives every run the same sources, gains and rows.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> source (4096), poisoned (4096);
    for (auto& v : source)
        v = value (random);
    // The poisoned copy holds an infinity every 37 samples; only pairs that feed a single row read
    // it, so a kernel that scales the skipped row by zero produces a NaN there.
    poisoned = source;
    for (size_t i = 0; i < poisoned.size(); i += 37)
        poisoned[i] = INFINITY;

    // Lengths on either side of 8 and 32 plus longer ones, against pair counts from none up to 64.
    for (const int n : { 1, 7, 8, 9, 31, 32, 33, 300, 512 })
        for (const int count : { 0, 1, 5, 64 })
        {
            std::vector<TapRunPair> pairs ((size_t) count);
            std::vector<TapRun> runsA, runsB;
            for (auto& pair : pairs)
            {
                // rows is 1, 2 or 3: bit 0 sends the pair to the first row, bit 1 to the second, 3
                // to both.
                pair.rows = 1 + (int) (random() % 3);
                // Offsets stay below 3000, so a read of up to 512 samples ends inside the
                // 4096-sample source.
                pair.source = (pair.rows == 3 ? source : poisoned).data() + random() % 3000;
                // About one first-row gain in five is exactly zero, so zero gains on a row that is
                // used are covered too.
                pair.gain[0] = random() % 5 == 0 ? 0.0f : value (random);
                pair.gain[1] = value (random);
                // The pairs are split into the single-row run lists the reference sums, each
                // keeping the pairs' order.
                if ((pair.rows & 1) != 0)
                    runsA.push_back ({ pair.source, pair.gain[0] });
                if ((pair.rows & 2) != 0)
                    runsB.push_back ({ pair.source, pair.gain[1] });
            }
            // The rows start with random values because the kernels add into them.
            std::vector<float> rowA ((size_t) n), rowB ((size_t) n);
            for (auto& v : rowA)
                v = value (random);
            for (auto& v : rowB)
                v = value (random);
            auto expectedA = rowA, expectedB = rowB;
            addTapRunsScalar (expectedA.data(), runsA.data(), (int) runsA.size(), n);
            addTapRunsScalar (expectedB.data(), runsB.data(), (int) runsB.size(), n);

            // The copies are taken before addTapRunPairs overwrites rowA and rowB in place.
            auto scalarA = rowA, scalarB = rowB, sse2A = rowA, sse2B = rowB;
            addTapRunPairs (rowA.data(), rowB.data(), pairs.data(), count, n);
            addTapRunPairsSse2 (sse2A.data(), sse2B.data(), pairs.data(), count, n);
            addTapRunPairsScalar (scalarA.data(), scalarB.data(), pairs.data(), count, n);
            // Bytes are compared rather than values, since == never holds for NaN and the
            // infinities and NaNs must land where the reference puts them.
            const auto bytes = (size_t) n * sizeof (float);
            for (const auto* rows : { &rowA, &sse2A, &scalarA })
                EXPECT_EQ (std::memcmp (rows->data(), expectedA.data(), bytes), 0) << "first row, n " << n << ", count " << count;
            for (const auto* rows : { &rowB, &sse2B, &scalarB })
                EXPECT_EQ (std::memcmp (rows->data(), expectedB.data(), bytes), 0) << "second row, n " << n << ", count " << count;
        }
}

// Read points across the whole interval between nodes, the middle node itself and its neighbours.
TEST (LagrangeLineRead, VectorKernelMatchesTheScalarReference)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f), point (-0.5f, 0.5f);
    for (int round = 0; round < 200; ++round)
    {
        // Sixteen lanes, each with its own set of nodes and its own read point.
        LagrangeLineRead<16> vector;
        for (int k = 0; k < 16; ++k)
        {
            for (auto& node : vector.node)
                node[k] = value (random);
            // Rounds 0, 1 and 2 put every lane at -1, 0 and 1 (the middle node and its
            // neighbours); later rounds draw points within half an interval of it.
            vector.x[k] = round < 3 ? (float) (round - 1) : point (random);
        }
        // Each kernel writes out of its own copy, so all three copies start from the same nodes.
        auto scalar = vector, sse2 = vector;
        interpolateLines (vector);
        interpolateLinesSse2 (sse2);
        interpolateLinesScalar (scalar);
        ASSERT_EQ (std::memcmp (vector.out, scalar.out, sizeof (vector.out)), 0) << "round " << round;
        ASSERT_EQ (std::memcmp (sse2.out, scalar.out, sizeof (sse2.out)), 0) << "SSE2, round " << round;
    }
}

// A small-ringed bank past several wraps of its ring: lines at whole delays (read without
// interpolation), at fractional ones, modulated, and clamped at the ring's end.
TEST (ChamberLineBank, VectorStepMatchesTheScalarReference)
{
    struct Case
    {
        const char* name;
        double size, modDepth;
    };
    const Case cases[] {
        { "whole delays", 1.0, 0.0 },
        { "fractional delays", 1.37, 0.0 },
        { "modulated", 1.1, 9.0 },
        { "clamped at the ring's end", 2.0, 400.0 },
    };
    for (const auto& tc : cases)
    {
        // The generator is seeded again for each case, so every case gets the same input.
        std::mt19937 random (19);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        ChamberLineBank vector;
        // A ring of 1024 samples; 4000 steps wrap it almost four times, and the checks below
        // compare all 1024 samples of each line.
        vector.allocate (1024);
        for (int k = 0; k < ChamberLineBank::numLines; ++k)
        {
            vector.diffusers[(size_t) k].resize (7 + 3 * k);
            vector.baseDelay[k] = 100.0 + 23.0 * k;
            vector.b0[k] = 0.7 + 0.01 * k;
            vector.b1[k] = -0.1;
            for (int j = 0; j < 4; ++j)
            {
                vector.offsetCos[j][k] = std::cos (0.3 * k + 1.1 * j);
                vector.offsetSin[j][k] = std::sin (0.3 * k + 1.1 * j);
            }
        }
        // The copies are made after every line is set up, so the three banks start identical.
        auto scalar = vector, sse2 = vector;

        ChamberLineBank::Settings s;
        s.size = tc.size;
        s.modDepth = tc.modDepth;
        // The delay limit sits just under the ring mask; the last case's depth of 400 at size 2
        // drives reads into that limit.
        s.maxDelay = (double) (vector.ringMask() - 5);
        s.absorptionA1 = -0.3;
        s.diffuserCoeff = 0.45f;

        QuadLfo lfo;
        lfo.setRate (4.0, 48000.0);
        for (int i = 0; i < 4000; ++i)
        {
            ChamberLineBank::Frame a, b, c;
            a.lfoCos = b.lfoCos = c.lfoCos = lfo.c;
            a.lfoSin = b.lfoSin = c.lfoSin = lfo.s;
            // Noise for 2500 samples, then 1500 of silence in which only the bank's recirculation
            // sounds.
            a.lateIn[0] = b.lateIn[0] = c.lateIn[0] = i < 2500 ? value (random) : 0.0f;
            a.lateIn[1] = b.lateIn[1] = c.lateIn[1] = i < 2500 ? value (random) : 0.0f;
            vector.step (s, a);
            sse2.stepSse2 (s, c);
            scalar.stepScalar (s, b);
            // The oscillator moves on only after all three banks have stepped, so they read the
            // same phases each sample.
            lfo.step();
            ASSERT_TRUE (std::isfinite (a.late[0]) && std::memcmp (a.late, b.late, sizeof (a.late)) == 0) << tc.name << ", sample " << i;
            ASSERT_EQ (std::memcmp (c.late, b.late, sizeof (c.late)), 0) << "SSE2, " << tc.name << ", sample " << i;
        }
        // The rings are compared too, so state that has not reached the output yet must match as
        // well.
        for (int k = 0; k < ChamberLineBank::numLines; ++k)
        {
            EXPECT_EQ (std::memcmp (vector.ringOf (k), scalar.ringOf (k), 1024 * sizeof (float)), 0)
                << tc.name << ", line " << k;
            EXPECT_EQ (std::memcmp (sse2.ringOf (k), scalar.ringOf (k), 1024 * sizeof (float)), 0)
                << "SSE2, " << tc.name << ", line " << k;
        }
    }
}

// A bank run a run at a time against the scalar reference sample by sample, over runs of every
// length up to the longest: long diffusers and lines (runs of 32, the diffusers' rings wrapping
// inside a run), short diffusers or short lines that cut the runs, a size gliding under the runs.
TEST (ChamberLineBank, RunsMatchTheScalarReference)
{
    struct Case
    {
        const char* name;
        double firstSize, lastSize, modDepth, lineBase;
        int diffuserBase;
    };
    const Case cases[] {
        { "long lines and diffusers", 1.0, 1.0, 0.0, 100.0, 40 },
        { "modulated, gliding", 1.7, 0.6, 9.0, 100.0, 37 },
        { "short diffusers", 1.3, 1.3, 3.0, 100.0, 2 },
        { "short lines", 0.5, 0.5, 2.0, 24.0, 40 },
    };
    for (const auto& tc : cases)
    {
        std::mt19937 random (29);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        ChamberLineBank runs;
        runs.allocate (1024);
        for (int k = 0; k < ChamberLineBank::numLines; ++k)
        {
            runs.diffusers[(size_t) k].resize (40 + 3 * k);
            runs.diffusers[(size_t) k].delay = tc.diffuserBase + 3 * k; // shorter than its ring, as the type sets it
            runs.baseDelay[k] = tc.lineBase + 23.0 * k;
            runs.b0[k] = 0.7 + 0.01 * k;
            runs.b1[k] = -0.1;
            for (int j = 0; j < 4; ++j)
            {
                runs.offsetCos[j][k] = std::cos (0.3 * k + 1.1 * j);
                runs.offsetSin[j][k] = std::sin (0.3 * k + 1.1 * j);
            }
        }
        auto scalar = runs;

        ChamberLineBank::Settings s;
        s.modDepth = tc.modDepth;
        s.maxDelay = (double) (runs.ringMask() - 5);
        s.absorptionA1 = -0.3;
        s.diffuserCoeff = 0.45f;

        constexpr int total = 5000;
        // The oscillator values, four per sample, and the size are stored for each sample so the
        // run path later reads exactly what the scalar path used.
        std::vector<double> lfoCos ((size_t) total * 4), lfoSin ((size_t) total * 4), size ((size_t) total);
        std::vector<float> inL (total), inR (total), runL (total), runR (total), scalarL (total), scalarR (total);
        QuadLfo lfo;
        lfo.setRate (4.0, 48000.0);
        for (int i = 0; i < total; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                lfoCos[(size_t) (4 * i + j)] = lfo.c[j];
                lfoSin[(size_t) (4 * i + j)] = lfo.s[j];
            }
            lfo.step();
            // The size moves linearly from firstSize to lastSize over 3000 samples and then holds;
            // for the gliding case sample 1500 gets 1.7 + (0.6 - 1.7) × 0.5 = 1.15.
            size[(size_t) i] = tc.firstSize + (tc.lastSize - tc.firstSize) * std::min (1.0, i / 3000.0);
            inL[(size_t) i] = i < 3500 ? value (random) : 0.0f;
            inR[(size_t) i] = i < 3500 ? value (random) : 0.0f;

            ChamberLineBank::Frame f;
            f.lfoCos = lfoCos.data() + 4 * i;
            f.lfoSin = lfoSin.data() + 4 * i;
            f.lateIn[0] = inL[(size_t) i];
            f.lateIn[1] = inR[(size_t) i];
            s.size = size[(size_t) i];
            // The sample-by-sample reference is rendered in the same loop that records its inputs.
            scalar.stepScalar (s, f);
            scalarL[(size_t) i] = f.late[0];
            scalarR[(size_t) i] = f.late[1];
        }

        // With M = maxRun + 3, run lengths go 1, 2, …, M and then back to 1, so calls longer than
        // one run are covered as well as runs that end at every offset.
        for (int from = 0, length = 1; from < total; from += length, length = length % (ChamberLineBank::maxRun + 3) + 1)
        {
            // Only the last call is cut down to the samples left.
            length = std::min (length, total - from);
            ChamberLineBank::Run r;
            // The flat arrays, four values per sample, are read as one row of four per sample.
            r.lfoCos = (const double (*)[4]) (lfoCos.data() + 4 * from);
            r.lfoSin = (const double (*)[4]) (lfoSin.data() + 4 * from);
            r.size = size.data() + from;
            r.lateIn[0] = inL.data() + from;
            r.lateIn[1] = inR.data() + from;
            r.late[0] = runL.data() + from;
            r.late[1] = runR.data() + from;
            runs.stepRun (s, r, length);
        }
        // Finiteness is checked first, which makes == a bitwise-exact comparison of the two
        // outputs.
        for (int i = 0; i < total; ++i)
            ASSERT_TRUE (std::isfinite (runL[(size_t) i]) && runL[(size_t) i] == scalarL[(size_t) i] && runR[(size_t) i] == scalarR[(size_t) i])
                << tc.name << ", sample " << i;
        for (int k = 0; k < ChamberLineBank::numLines; ++k)
            EXPECT_EQ (std::memcmp (runs.ringOf (k), scalar.ringOf (k), 1024 * sizeof (float)), 0)
                << tc.name << ", line " << k;
    }
}

// Allpasses shorter than a vector and longer, on rings that just hold the delay and on longer
// ones, over blocks of every length up to 13 carried across many wraps of the ring.
TEST (ChamberAllpass, RunMatchesTheScalarReference)
{
    // Delays below, at and above 4 and 8, plus one longer than any of those.
    for (const int delay : { 1, 3, 4, 5, 7, 8, 23 })
        for (const int ringDelay : { delay, delay + 40 })
        {
            std::mt19937 random (31);
            std::uniform_real_distribution<float> value (-1.0f, 1.0f);
            ChamberAllpass vector;
            vector.resize (ringDelay);
            vector.delay = delay;
            // The copy is taken after the delay is set, so both allpasses start identical.
            auto scalar = vector;
            std::vector<float> a (13), b (13);
            for (int block = 0; block < 400; ++block)
            {
                // Block lengths cycle through 0 to 13, empty blocks included; the 400 blocks come
                // to 2576 samples, many wraps of rings no longer than 63.
                const int n = block % 14;
                for (int i = 0; i < n; ++i)
                    a[(size_t) i] = b[(size_t) i] = value (random);
                vector.run (a.data(), n, 0.6f);
                scalar.runScalar (b.data(), n, 0.6f);
                ASSERT_EQ (std::memcmp (a.data(), b.data(), (size_t) n * sizeof (float)), 0) << "delay " << delay << ", ring for " << ringDelay << ", block " << block;
            }
        }
}
