#pragma once

#include <cstddef>

namespace twdsp
{
/** The broadband loss of a spring's rails: scales every sample of a ring by a factor and clears
    those smaller than a floor in magnitude. With denormals flushed, the filters' cancellations break
    down near the smallest normal float and would keep a noise of about 1e-37 alive for ever. */
struct SpringRailLoss
{
    /** size a multiple of eight. Runs applyAvx where the processor has AVX, applySse2 otherwise. */
    static void apply (float* ring, std::size_t size, float factor, float floor) noexcept;

    static void applySse2 (float* ring, std::size_t size, float factor, float floor) noexcept;

    /** As applySse2, eight samples at a time; only where cpu::hasAvx. */
    static void applyAvx (float* ring, std::size_t size, float factor, float floor) noexcept;
};
} // namespace twdsp
