#include "dsp/reverse/ComplexMultiplyAdd.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

// The vector kernel against its reference over the block sizes the convolver uses, several
// products accumulated in turn so that rounding of the sums shows too, bin 0's two real products
// included.
TEST (ComplexMultiplyAdd, VectorMatchesTheScalarReferenceBitForBit)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);

    for (int bins : { 8, 32, 128, 8192 })
    {
        const auto random = [&]
        {
            std::vector<float> v ((size_t) bins);
            for (auto& x : v)
                x = d (rng);
            return v;
        };

        std::array<std::vector<float>, 4> acc { random(), random(), random(), random() }, expected = acc;

        for (int product = 0; product < 5; ++product)
        {
            const auto xr = random(), xi = random(), hr0 = random(), hi0 = random(), hr1 = random(), hi1 = random();
            twdsp::ComplexMultiplyAdd::run (xr.data(), xi.data(), hr0.data(), hi0.data(), hr1.data(), hi1.data(),
                                             acc[0].data(), acc[1].data(), acc[2].data(), acc[3].data(), bins);
            twdsp::ComplexMultiplyAdd::runScalar (xr.data(), xi.data(), hr0.data(), hi0.data(), hr1.data(), hi1.data(),
                                                   expected[0].data(), expected[1].data(), expected[2].data(),
                                                   expected[3].data(), bins);
        }

        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ (std::memcmp (acc[k].data(), expected[k].data(), (size_t) bins * sizeof (float)), 0)
                << bins << " bins, accumulator " << k;
    }
}
