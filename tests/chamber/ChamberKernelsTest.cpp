#include "dsp/types/chamber/LagrangeLineRead.h"
#include "dsp/types/chamber/TapRunSum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace twdsp;

// Runs over one source at scattered, unaligned starts, a few with zero gain, summed into a row that
// already holds values; block lengths around the kernel's width of sixteen.
TEST (TapRunSum, VectorKernelMatchesTheScalarReference)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> source (4096);
    for (auto& v : source)
        v = value (random);

    for (const int n : { 1, 15, 16, 17, 64, 300, 512 })
        for (const int count : { 0, 1, 7, 64 })
        {
            std::vector<TapRun> runs ((size_t) count);
            for (auto& run : runs)
                run = { source.data() + random() % 3000, random() % 5 == 0 ? 0.0f : value (random) };
            std::vector<float> rowVector ((size_t) n), rowScalar;
            for (auto& v : rowVector)
                v = value (random);
            rowScalar = rowVector;

            addTapRuns (rowVector.data(), runs.data(), count, n);
            addTapRunsScalar (rowScalar.data(), runs.data(), count, n);
            EXPECT_EQ (std::memcmp (rowVector.data(), rowScalar.data(), (size_t) n * sizeof (float)), 0) << "n " << n << ", count " << count;
        }
}

// Read points across the whole interval between nodes, the middle node itself and its neighbours.
TEST (LagrangeLineRead, VectorKernelMatchesTheScalarReference)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f), point (-0.5f, 0.5f);
    for (int round = 0; round < 200; ++round)
    {
        LagrangeLineRead<16> vector;
        for (int k = 0; k < 16; ++k)
        {
            for (auto& node : vector.node)
                node[k] = value (random);
            vector.x[k] = round < 3 ? (float) (round - 1) : point (random);
        }
        auto scalar = vector;
        interpolateLines (vector);
        interpolateLinesScalar (scalar);
        ASSERT_EQ (std::memcmp (vector.out, scalar.out, sizeof (vector.out)), 0) << "round " << round;
    }
}
