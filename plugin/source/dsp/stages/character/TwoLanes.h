#pragma once

#include <cstdint>
#include <emmintrin.h>

namespace twdsp::lanes
{
/** Two doubles side by side in one SSE2 register, one lane per stereo channel. The operators are
    the scalar IEEE operations lane by lane, so a kernel written with them gives each channel the
    bits its scalar reference gives, as long as it keeps the reference's order of operations. */
using Double2 = double __attribute__ ((vector_size (16)));
using Mask2 = std::int64_t __attribute__ ((vector_size (16)));

[[gnu::always_inline]] inline Double2 splat (double v) noexcept
{
    return Double2 { v, v };
}

[[gnu::always_inline]] inline Double2 select (Mask2 m, Double2 whenTrue, Double2 whenFalse) noexcept
{
    return (Double2) (((Mask2) whenTrue & m) | ((Mask2) whenFalse & ~m));
}

[[gnu::always_inline]] inline Double2 abs (Double2 v) noexcept
{
    return (Double2) ((Mask2) v & ~(Mask2) splat (-0.0));
}

/** std::min's choice, lane by lane: b where b < a, else a (minpd keeps its second operand
    unless the first is less). */
[[gnu::always_inline]] inline Double2 min (Double2 a, Double2 b) noexcept
{
    return _mm_min_pd (b, a);
}

/** std::max's choice, lane by lane: b where a < b, else a (maxpd keeps its second operand unless
    the first is greater). */
[[gnu::always_inline]] inline Double2 max (Double2 a, Double2 b) noexcept
{
    return _mm_max_pd (b, a);
}

/** fastTanh lane by lane. */
[[gnu::always_inline]] inline Double2 fastTanh (Double2 x) noexcept
{
    const auto a = x * x;
    const auto p = ((((1.3613403376799837e-8 * a + 2.0798869755798456e-5) * a + 0.0035072564685465703) * a
                     + 0.1339089681322983) * a + 0.9999999858673968);
    const auto q = ((((7.883357168135541e-7 * a + 0.0003304621363884513) * a + 0.025921516086398935) * a
                     + 0.4672421697855748) * a + 1.0);
    const auto t = x * p / q;
    return select (x >= 9.0, splat (1.0), select (x <= -9.0, splat (-1.0), t));
}
} // namespace twdsp::lanes
