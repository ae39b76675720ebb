/*
 * Applies the rails' broadband loss in place. At run time it picks between an eight-lane AVX loop
 * and a four-lane SSE2 loop, both built from one template. Each lane is either scaled by the
 * factor or zeroed.
 */
#include "dsp/types/spring/SpringRailLoss.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/Lanes.h"

#include <cstring>

namespace twdsp
{
namespace
{
template <typename Vector>
__attribute__ ((always_inline)) inline void scaleAboveFloor (float* ring, std::size_t size, float factor, float floor) noexcept
{
    // Steps by the lane count with no tail loop, so size must be a whole number of vectors; a
    // multiple of eight suits both widths.
    for (std::size_t i = 0; i < size; i += sizeof (Vector) / sizeof (float))
    {
        Vector v;
        // memcpy loads and stores the vector without requiring the ring to be aligned to its
        // width.
        std::memcpy (&v, ring + i, sizeof (v));
        // The comparisons give per-lane masks: with floor 1e-30, a lane holding 5e-31 becomes 0
        // while 2e-30 is scaled.
        v = (v >= floor || v <= -floor) ? v * factor : Vector {};
        std::memcpy (ring + i, &v, sizeof (v));
    }
}
} // namespace

void SpringRailLoss::apply (float* ring, std::size_t size, float factor, float floor) noexcept
{
    if (cpu::hasAvx)
        applyAvx (ring, size, factor, floor);
    else
        applySse2 (ring, size, factor, floor);
}

void SpringRailLoss::applySse2 (float* ring, std::size_t size, float factor, float floor) noexcept
{
    scaleAboveFloor<lanes::Float4> (ring, size, factor, floor);
}

// Compiles just this function with AVX, so it may run only when cpu::hasAvx.
__attribute__ ((target ("avx")))
void SpringRailLoss::applyAvx (float* ring, std::size_t size, float factor, float floor) noexcept
{
    scaleAboveFloor<lanes::Float8> (ring, size, factor, floor);
}
} // namespace twdsp
