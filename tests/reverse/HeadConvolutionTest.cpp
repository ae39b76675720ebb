/*
 * Checks that HeadConvolution's vector kernel writes exactly the same floats as its scalar
 * reference for two tap sets over one input, at output lengths that split differently into runs of
 * sixteen, of four and a scalar rest, such as 21 = 16 + 4 + 1.
 */
#include "dsp/reverse/HeadConvolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// Every path of the vector kernel: runs of sixteen, of four, and the scalar rest.
TEST (HeadConvolution, VectorMatchesTheScalarReferenceBitForBit)
{
    constexpr int taps = 64;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    // 63 samples of history before the output's first input sample, plus 32 for the longest
    // output.
    std::vector<float> input (taps - 1 + 32), taps0 (taps), taps1 (taps);
    for (auto* v : { &input, &taps0, &taps1 })
        for (auto& x : *v)
            x = d (rng);

    for (int n : { 1, 3, 4, 7, 16, 21, 32 })
    {
        std::vector<float> out0 ((size_t) n), out1 ((size_t) n), expected0 ((size_t) n), expected1 ((size_t) n);
        // x starts after the history, so the taps may read back to x[-63].
        const float* x = input.data() + taps - 1;
        twdsp::HeadConvolution::run (x, taps0.data(), taps1.data(), taps, out0.data(), out1.data(), n);
        twdsp::HeadConvolution::runScalar (x, taps0.data(), taps1.data(), taps, expected0.data(), expected1.data(), n);
        EXPECT_EQ (std::memcmp (out0.data(), expected0.data(), (size_t) n * sizeof (float)), 0) << n;
        EXPECT_EQ (std::memcmp (out1.data(), expected1.data(), (size_t) n * sizeof (float)), 0) << n;
    }
}
