#include "dsp/types/chamber/GroupShelfSum.h"
#include "dsp/types/chamber/TapRunSum.h"
#include "dsp/types/hall/HallEarlyTaps.h"
#include "dsp/types/shared/StereoSectionChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace twdsp;

namespace
{
using Bytes = std::vector<unsigned char>;

template <typename T>
void append (Bytes& bytes, const T* data, size_t count)
{
    const auto* first = reinterpret_cast<const unsigned char*> (data);
    bytes.insert (bytes.end(), first, first + count * sizeof (T));
}

template <typename T>
void append (Bytes& bytes, const std::vector<T>& v)
{
    append (bytes, v.data(), v.size());
}

/** What one form of a kernel left behind for one input, and which form it was. */
struct Outcome
{
    std::string form;
    Bytes bytes;
};

/** A vector kernel run in every form over the same random input of n samples: the scalar reference
    first, then the dispatched form (AVX where the processor has it) and the SSE2 form. */
struct VectorKernel
{
    const char* name;
    std::vector<Outcome> (*run) (int n, std::mt19937& random);
};

void PrintTo (const VectorKernel& kernel, std::ostream* os)
{
    *os << kernel.name;
}

// Taps at scattered, unaligned starts with fractions across the interval, some with zero weight,
// summed over what the output already holds; no taps, one and many.
std::vector<Outcome> hallEarlyTaps (int n, std::mt19937& random)
{
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<float> ring (4096);
    for (auto& v : ring)
        v = value (random);

    std::vector<Outcome> outcomes { { "scalar", {} }, { "dispatched", {} }, { "SSE2", {} } };
    for (const int count : { 0, 1, 32 })
    {
        std::vector<EarlyTapRun> taps ((size_t) count);
        for (auto& tap : taps)
            tap = { ring.data() + random() % 3000, random() % 4 == 0 ? 0.0 : unit (random), unit (random) - 0.5 };
        std::vector<double> scalar ((size_t) n, -7.0), vector = scalar, sse2 = scalar;
        sumEarlyTapsScalar (scalar.data(), taps.data(), count, n);
        sumEarlyTaps (vector.data(), taps.data(), count, n);
        sumEarlyTapsSse2 (sse2.data(), taps.data(), count, n);
        append (outcomes[0].bytes, scalar);
        append (outcomes[1].bytes, vector);
        append (outcomes[2].bytes, sse2);
    }
    return outcomes;
}

// Runs over one source at scattered, unaligned starts, a few with zero gain, summed into a row that
// already holds values; no runs, one, a few and many.
std::vector<Outcome> chamberTapRuns (int n, std::mt19937& random)
{
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> source (4096);
    for (auto& v : source)
        v = value (random);

    std::vector<Outcome> outcomes { { "scalar", {} }, { "dispatched", {} }, { "SSE2", {} } };
    for (const int count : { 0, 1, 7, 64 })
    {
        std::vector<TapRun> runs ((size_t) count);
        for (auto& run : runs)
            run = { source.data() + random() % 3000, random() % 5 == 0 ? 0.0f : value (random) };
        std::vector<float> scalar ((size_t) n);
        for (auto& v : scalar)
            v = value (random);
        auto vector = scalar, sse2 = scalar;
        addTapRunsScalar (scalar.data(), runs.data(), count, n);
        addTapRuns (vector.data(), runs.data(), count, n);
        addTapRunsSse2 (sse2.data(), runs.data(), count, n);
        append (outcomes[0].bytes, scalar);
        append (outcomes[1].bytes, vector);
        append (outcomes[2].bytes, sse2);
    }
    return outcomes;
}

// Two channels with their own states, over two blocks so that the state carries across; the
// states after them count as output too.
std::vector<Outcome> chamberGroupShelves (int n, std::mt19937& random)
{
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    GroupShelfSum vector;
    vector.a1 = -0.62;
    for (int j = 0; j < GroupShelfSum::numGroups; ++j)
    {
        vector.b0[j] = 0.9 - 0.05 * j;
        vector.b1[j] = -0.5 + 0.03 * j;
        vector.x1[0][j] = value (random), vector.y1[1][j] = value (random);
    }
    auto scalar = vector;

    std::vector<float> source (2 * GroupShelfSum::numGroups * (size_t) n);
    const float* rows[2][GroupShelfSum::numGroups];
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < GroupShelfSum::numGroups; ++j)
            rows[c][j] = source.data() + (size_t) (c * GroupShelfSum::numGroups + j) * (size_t) n;
    std::vector<float> vectorOut (2 * (size_t) n), scalarOut (2 * (size_t) n);
    float* const vectorTargets[2] { vectorOut.data(), vectorOut.data() + n };
    float* const scalarTargets[2] { scalarOut.data(), scalarOut.data() + n };

    std::vector<Outcome> outcomes { { "scalar", {} }, { "dispatched", {} } };
    for (int block = 0; block < 2; ++block)
    {
        for (auto& v : source)
            v = value (random);
        scalar.runScalar (rows, scalarTargets, n);
        vector.run (rows, vectorTargets, n);
        append (outcomes[0].bytes, scalarOut);
        append (outcomes[1].bytes, vectorOut);
    }
    for (const auto& [outcome, shelves] : { std::tie (outcomes[0], scalar), std::tie (outcomes[1], vector) })
        for (const auto* state : { &shelves.x1, &shelves.y1 })
            append (outcome.bytes, &(*state)[0][0], (size_t) (2 * GroupShelfSum::numGroups));
    return outcomes;
}

// The Hall's equaliser shapes, the two channels with different coefficients and states; the
// sections' states after the block count as output too.
std::vector<Outcome> stereoSectionChain (int n, std::mt19937& random)
{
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

    std::vector<double> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = value (random), right[(size_t) i] = value (random);
    auto scalarLeft = left, scalarRight = right;
    BiquadSection* vectorChains[2][8];
    BiquadSection* scalarChains[2][8];
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 8; ++k)
            vectorChains[c][k] = &vector[c][k], scalarChains[c][k] = &scalar[c][k];
    runSectionChainsScalar (scalarChains[0], scalarChains[1], 8, scalarLeft.data(), scalarRight.data(), n, 0.447);
    runSectionChains (vectorChains[0], vectorChains[1], 8, left.data(), right.data(), n, 0.447);

    std::vector<Outcome> outcomes { { "scalar", {} }, { "dispatched", {} } };
    for (const auto& [outcome, l, r, sections] :
         { std::tie (outcomes[0], scalarLeft, scalarRight, scalar), std::tie (outcomes[1], left, right, vector) })
    {
        append (outcome.bytes, l);
        append (outcome.bytes, r);
        for (const auto& channel : sections)
            for (const auto& section : channel)
                append (outcome.bytes, std::vector<double> { section.s1, section.s2 });
    }
    return outcomes;
}

const VectorKernel kernels[] {
    { "HallEarlyTaps", hallEarlyTaps },
    { "ChamberTapRuns", chamberTapRuns },
    { "ChamberGroupShelves", chamberGroupShelves },
    { "StereoSectionChain", stereoSectionChain },
};

class VectorKernels : public ::testing::TestWithParam<std::tuple<VectorKernel, int>>
{
};
} // namespace

// Lengths around the kernels' widths: under one vector, one, one and a bit, two SSE2 or one AVX
// stride, strides with every kind of remainder, and a full block.
TEST_P (VectorKernels, EveryFormEqualsItsScalarReferenceBitForBit)
{
    const auto& [kernel, n] = GetParam();
    std::mt19937 random ((unsigned) n);
    const auto outcomes = kernel.run (n, random);
    for (size_t k = 1; k < outcomes.size(); ++k)
        EXPECT_TRUE (outcomes[k].bytes == outcomes[0].bytes) << kernel.name << ", " << outcomes[k].form << ", n " << n;
}

INSTANTIATE_TEST_SUITE_P (EveryKernelAndLength, VectorKernels,
                          ::testing::Combine (::testing::ValuesIn (kernels), ::testing::Values (1, 7, 8, 9, 16, 25, 512)),
                          [] (const auto& info)
                          { return std::string (std::get<0> (info.param).name) + "_" + std::to_string (std::get<1> (info.param)); });
