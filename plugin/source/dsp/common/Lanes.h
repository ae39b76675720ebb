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

/** Four doubles in one AVX register, for kernels that run two of a pair's independent steps side
    by side. Only code compiled for AVX (a target ("avx") function it is inlined into) may use them. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Double4 = double __attribute__ ((vector_size (32)));
using Mask4 = std::int64_t __attribute__ ((vector_size (32)));

[[gnu::always_inline]] inline Double4 select (Mask4 m, Double4 whenTrue, Double4 whenFalse) noexcept
{
    return (Double4) (((Mask4) whenTrue & m) | ((Mask4) whenFalse & ~m));
}

/** The two pairs side by side: { a[0], a[1], b[0], b[1] }. */
[[gnu::always_inline]] inline Double4 join (Double2 a, Double2 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline Double2 lowPair (Double4 v) noexcept
{
    return __builtin_shufflevector (v, v, 0, 1);
}

[[gnu::always_inline]] inline Double2 highPair (Double4 v) noexcept
{
    return __builtin_shufflevector (v, v, 2, 3);
}

/** fastTanh lane by lane, for Double2 or Double4. */
template <typename Lanes>
[[gnu::always_inline]] inline Lanes fastTanh (Lanes x) noexcept
{
    const Lanes one = Lanes {} + 1.0;
    const auto a = x * x;
    const auto p = ((((1.3613403376799837e-8 * a + 2.0798869755798456e-5) * a + 0.0035072564685465703) * a
                     + 0.1339089681322983) * a + 0.9999999858673968);
    const auto q = ((((7.883357168135541e-7 * a + 0.0003304621363884513) * a + 0.025921516086398935) * a
                     + 0.4672421697855748) * a + 1.0);
    const auto t = x * p / q;
    return select (x >= 9.0, one, select (x <= -9.0, -one, t));
}
#pragma GCC diagnostic pop
} // namespace twdsp::lanes
