#pragma once

#include <cstddef>

namespace twdsp
{
/** The broadband loss of a spring's rails: scales every sample of a ring by a factor and clears
    those smaller than a floor in magnitude. With denormals flushed, the filters' cancellations break
    down near the smallest normal float and would keep a noise of about 1e-37 alive for ever. */
struct SpringRailLoss
{
    /** size a multiple of eight. Runs applyWide where the processor has AVX, applyLanes otherwise. */
    static void apply (float* ring, std::size_t size, float factor, float floor) noexcept;

    static void applyLanes (float* ring, std::size_t size, float factor, float floor) noexcept;

    /** As applyLanes, eight samples at a time; only where cpuHasAvx(). */
    static void applyWide (float* ring, std::size_t size, float factor, float floor) noexcept;
};
} // namespace twdsp
