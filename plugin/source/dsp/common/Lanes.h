#pragma once

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace twdsp::lanes
{
/** The vector kernels' one dialect: GCC vector types whose operators are the scalar IEEE operations
    lane by lane, so a kernel written with them gives every lane the bits its scalar reference gives,
    as long as it keeps the reference's order of operations; and named functions for what operators
    don't say (unaligned loads and stores, transposes, the choice of std::min and std::max).

    Double2, Float4 and Int4 fill one SSE2 register. Double4 and Float8 fill an AVX register: only
    code compiled for AVX (a target ("avx") function they are inlined into) may use them. */
using Double2 = double __attribute__ ((vector_size (16)));
using Mask2 = std::int64_t __attribute__ ((vector_size (16)));
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));

/** The scalar type of one lane: T itself for a scalar, so that one template serves both. */
template <typename T>
struct LaneOf
{
    using Type = std::remove_cvref_t<decltype (T {}[0])>;
};
template <typename T>
    requires std::is_arithmetic_v<T>
struct LaneOf<T>
{
    using Type = T;
};
template <typename T>
using Lane = typename LaneOf<T>::Type;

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

/** T's lanes from p on (for a scalar T, *p); p needs no alignment. */
template <typename T>
[[gnu::always_inline]] inline T load (const Lane<T>* p) noexcept
{
    T v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

/** As load, from p aligned to the size of T. */
template <typename T>
[[gnu::always_inline]] inline T loadAligned (const Lane<T>* p) noexcept
{
    return load<T> ((const Lane<T>*) __builtin_assume_aligned (p, sizeof (T)));
}

/** v's lanes to p on (for a scalar T, *p = v); p needs no alignment. */
template <typename T>
[[gnu::always_inline]] inline void store (Lane<T>* p, const T& v) noexcept
{
    __builtin_memcpy (p, &v, sizeof v);
}

/** As store, to p aligned to the size of T. */
template <typename T>
[[gnu::always_inline]] inline void storeAligned (Lane<T>* p, const T& v) noexcept
{
    store<T> ((Lane<T>*) __builtin_assume_aligned (p, sizeof (T)), v);
}

/** Turns four rows of four into four columns: a holds the first lanes of a, b, c and d, and so on. */
[[gnu::always_inline]] inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    __m128 r0 = a, r1 = b, r2 = c, r3 = d;
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    a = r0;
    b = r1;
    c = r2;
    d = r3;
}

/** v's lanes truncated toward zero. */
[[gnu::always_inline]] inline Int4 truncate (Float4 v) noexcept
{
    return __builtin_convertvector (v, Int4);
}

[[gnu::always_inline]] inline Float4 toFloat (Int4 v) noexcept
{
    return __builtin_convertvector (v, Float4);
}

/** Lanes 0 and 1 of v, widened. */
[[gnu::always_inline]] inline Double2 widenLow (Float4 v) noexcept
{
    return _mm_cvtps_pd (v);
}

/** Lanes 2 and 3 of v, widened. */
[[gnu::always_inline]] inline Double2 widenHigh (Float4 v) noexcept
{
    return _mm_cvtps_pd (_mm_movehl_ps (v, v));
}

using Double4 = double __attribute__ ((vector_size (32)));
using Mask4 = std::int64_t __attribute__ ((vector_size (32)));
using Float8 = float __attribute__ ((vector_size (32)));

[[gnu::always_inline]] inline Double4 select (Mask4 m, Double4 whenTrue, Double4 whenFalse) noexcept
{
    return (Double4) (((Mask4) whenTrue & m) | ((Mask4) whenFalse & ~m));
}

/** v's four lanes widened. */
[[gnu::always_inline, gnu::target ("avx")]] inline Double4 widen (Float4 v) noexcept
{
    return _mm256_cvtps_pd (v);
}

/** The two pairs side by side: { a[0], a[1], b[0], b[1] }. */
[[gnu::always_inline]] inline Double4 join (Double2 a, Double2 b) noexcept
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3);
}

/** The two quartets side by side: a in lanes 0..3, b in lanes 4..7. */
[[gnu::always_inline, gnu::target ("avx")]] inline Float8 join (Float4 a, Float4 b) noexcept
{
    // A shuffle of the two would first clear the upper half that the insertion overwrites.
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (a), b, 1);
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
} // namespace twdsp::lanes
