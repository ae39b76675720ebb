#include "dsp/types/spring/SpringRailLoss.h"

#include "dsp/common/CpuFeatures.h"

#include <cstring>

namespace twdsp
{
namespace
{
// Asked once at load, so the audio thread only reads a constant.

template <typename Vector>
__attribute__ ((always_inline)) inline void scaleAboveFloor (float* ring, std::size_t size, float factor, float floor) noexcept
{
    for (std::size_t i = 0; i < size; i += sizeof (Vector) / sizeof (float))
    {
        Vector v;
        std::memcpy (&v, ring + i, sizeof (v));
        v = (v >= floor || v <= -floor) ? v * factor : Vector {};
        std::memcpy (ring + i, &v, sizeof (v));
    }
}
} // namespace

void SpringRailLoss::apply (float* ring, std::size_t size, float factor, float floor) noexcept
{
    if (cpu::hasAvx)
        applyWide (ring, size, factor, floor);
    else
        applyLanes (ring, size, factor, floor);
}

void SpringRailLoss::applyLanes (float* ring, std::size_t size, float factor, float floor) noexcept
{
    scaleAboveFloor<float __attribute__ ((vector_size (16)))> (ring, size, factor, floor);
}

__attribute__ ((target ("avx")))
void SpringRailLoss::applyWide (float* ring, std::size_t size, float factor, float floor) noexcept
{
    scaleAboveFloor<float __attribute__ ((vector_size (32)))> (ring, size, factor, floor);
}
} // namespace twdsp
