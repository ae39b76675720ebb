// The core's ring runs in SSE2 and AVX must read and write exactly what the scalar reference does.
#include "dsp/common/CpuFeatures.h"
#include "dsp/core/CoreRingRuns.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <vector>

using namespace twdsp::coreRingRuns;

namespace
{
// One vector kernel pair under test, with a flag so the AVX pair runs only where the CPU has AVX.
struct Kernels
{
    const char* name;
    void (*read) (Run&, Outputs&) noexcept;
    void (*write) (const Run&, const Writes&) noexcept;
    bool needsAvx;
};

const Kernels kernels[] {
    { "SSE2", readSse2, writeSse2, false },
    { "AVX", readAvx, writeAvx, true },
};

/** Reads over separate stretches of memory, with etas and carried values across the allpass's range. */
struct RunFixture
{
    // Each ring gets length + 3 floats, so the ring's offset of up to 2 still leaves a full run of
    // length readable.
    std::vector<float> memory = std::vector<float> ((size_t) (rings * (length + 3)));
    std::array<std::array<float, length>, rings> targets {};
    Run run {};

    explicit RunFixture (int seed)
    {
        juce::Random random (seed);
        for (auto& v : memory)
            v = random.nextFloat() * 2.0f - 1.0f;
        for (int r = 0; r < rings; ++r)
        {
            // The offsets r % 3 (0, 1 or 2) start each ring at a different alignment.
            run.reads[r] = memory.data() + r * (length + 3) + r % 3; // not aligned alike
            run.writes[r] = targets[(size_t) r].data();
            // eta lies in [-0.95, 0.95).
            run.eta[r] = random.nextFloat() * 1.9f - 0.95f;
            run.readBefore[r] = random.nextFloat() - 0.5f;
            run.outBefore[r] = random.nextFloat() - 0.5f;
        }
    }
};
} // namespace

TEST (CoreRingRuns, VectorKernelsMatchTheScalarReferenceBitForBit)
{
    for (const auto& k : kernels)
    {
        if (k.needsAvx && ! twdsp::cpu::hasAvx)
            continue;

        for (const int seed : { 1, 2, 3 })
        {
            // Both fixtures come from the same seed, so the scalar and vector runs start from
            // identical memory and state.
            RunFixture reference (seed), vector (seed);
            Outputs expected {}, actual {};
            readScalar (reference.run, expected);
            k.read (vector.run, actual);

            // Outputs are compared from index 1 to length, and each failure reports its sample as
            // n - 1.
            for (int n = 1; n <= length; ++n)
                for (int r = 0; r < rings; ++r)
                    ASSERT_EQ (actual[n][r], expected[n][r]) << k.name << ", seed " << seed << ", sample " << n - 1 << ", ring " << r;
            for (int r = 0; r < rings; ++r)
            {
                // The carried values left in the run must also match, so that the next run would
                // continue identically.
                EXPECT_EQ (vector.run.readBefore[r], reference.run.readBefore[r]) << k.name << ", ring " << r;
                EXPECT_EQ (vector.run.outBefore[r], reference.run.outBefore[r]) << k.name << ", ring " << r;
            }

            // Random writes from a different seed go into each fixture's targets, and the whole
            // target arrays are then compared.
            Writes writes {};
            juce::Random random (seed + 10);
            for (auto& row : writes)
                for (auto& v : row)
                    v = random.nextFloat();
            writeScalar (reference.run, writes);
            k.write (vector.run, writes);
            EXPECT_EQ (vector.targets, reference.targets) << k.name << ", seed " << seed;
        }
    }
}
