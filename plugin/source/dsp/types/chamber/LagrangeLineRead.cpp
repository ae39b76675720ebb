/*
 * Evaluates fourth-order Lagrange reads for sixteen delay lines. At run time it picks either an
 * AVX kernel of two eight-lane steps or an SSE2 kernel of four four-lane steps. The scalar version
 * runs the same template one line at a time, so every width applies the same per-lane operations.
 */
#include "dsp/types/chamber/LagrangeLineRead.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/common/LagrangeRead.h"

namespace twdsp
{
namespace
{
/** Lines k .. k + width - 1 of r, one lane each: the Chamber's form, the node into the product. */
template <typename Lanes>
[[gnu::always_inline]] inline void interpolateFrom (LagrangeLineRead<16>& r, int k) noexcept
{
    using lanes::loadAligned;
    // Aligned loads are needed here: k stays a multiple of the lane width and each row of the
    // struct is 64 bytes with 32-byte alignment, so r.node[j] + k meets the 16- or 32-byte
    // alignment each width needs.
    const lagrange::Five<Lanes> nodes { loadAligned<Lanes> (r.node[0] + k), loadAligned<Lanes> (r.node[1] + k),
                                        loadAligned<Lanes> (r.node[2] + k), loadAligned<Lanes> (r.node[3] + k),
                                        loadAligned<Lanes> (r.node[4] + k) };
    const auto factors = lagrange::factorsAround (loadAligned<Lanes> (r.x + k));
    lanes::storeAligned (r.out + k, lagrange::interpolate<lagrange::Order::descending, lagrange::Node::intoProduct> (nodes, factors));
}

__attribute__ ((target ("avx"))) void interpolateLinesAvx (LagrangeLineRead<16>& r) noexcept
{
    for (int k = 0; k < 16; k += 8)
        interpolateFrom<lanes::Float8> (r, k);
}
} // namespace

void interpolateLinesScalar (LagrangeLineRead<16>& r) noexcept
{
    for (int k = 0; k < 16; ++k)
        interpolateFrom<float> (r, k);
}

void interpolateLines (LagrangeLineRead<16>& r) noexcept
{
    // The AVX and SSE2 kernels cover the same sixteen lines; only the register width differs.
    if (cpu::hasAvx)
        interpolateLinesAvx (r);
    else
        interpolateLinesSse2 (r);
}

void interpolateLinesSse2 (LagrangeLineRead<16>& r) noexcept
{
    for (int k = 0; k < 16; k += 4)
        interpolateFrom<lanes::Float4> (r, k);
}
} // namespace twdsp
