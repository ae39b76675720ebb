#include "dsp/types/chamber/LagrangeLineRead.h"
#include "dsp/common/CpuFeatures.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
void interpolateLinesScalar (LagrangeLineRead<16>& r) noexcept
{
    for (int k = 0; k < 16; ++k)
    {
        const float x = r.x[k];
        const float xp2 = x + 2.0f, xp1 = x + 1.0f, xm1 = x - 1.0f, xm2 = x - 2.0f;
        r.out[k] = r.node[0][k] * xp1 * x * xm1 * xm2 / 24.0f - r.node[1][k] * xp2 * x * xm1 * xm2 / 6.0f
                 + r.node[2][k] * xp2 * xp1 * xm1 * xm2 / 4.0f - r.node[3][k] * xp2 * xp1 * x * xm2 / 6.0f
                 + r.node[4][k] * xp2 * xp1 * x * xm1 / 24.0f;
    }
}

namespace
{
// Eight lines to a register where the processor has AVX.
__attribute__ ((target ("avx"))) void interpolateLinesAvx (LagrangeLineRead<16>& r) noexcept
{
    const __m256 two = _mm256_set1_ps (2.0f), one = _mm256_set1_ps (1.0f);
    const __m256 six = _mm256_set1_ps (6.0f), twentyFour = _mm256_set1_ps (24.0f), quarter = _mm256_set1_ps (0.25f);
    for (int k = 0; k < 16; k += 8)
    {
        const __m256 x = _mm256_load_ps (r.x + k);
        const __m256 xp2 = _mm256_add_ps (x, two), xp1 = _mm256_add_ps (x, one);
        const __m256 xm1 = _mm256_sub_ps (x, one), xm2 = _mm256_sub_ps (x, two);
        const __m256 t0 = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (r.node[0] + k), xp1), x), xm1), xm2), twentyFour);
        const __m256 t1 = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (r.node[1] + k), xp2), x), xm1), xm2), six);
        const __m256 t2 = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (r.node[2] + k), xp2), xp1), xm1), xm2), quarter);
        const __m256 t3 = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (r.node[3] + k), xp2), xp1), x), xm2), six);
        const __m256 t4 = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_load_ps (r.node[4] + k), xp2), xp1), x), xm1), twentyFour);
        _mm256_store_ps (r.out + k, _mm256_add_ps (_mm256_sub_ps (_mm256_add_ps (_mm256_sub_ps (t0, t1), t2), t3), t4));
    }
}

const bool hasAvx = cpuHasAvx();
} // namespace

void interpolateLines (LagrangeLineRead<16>& r) noexcept
{
    if (hasAvx)
        interpolateLinesAvx (r);
    else
        interpolateLinesSse2 (r);
}

void interpolateLinesSse2 (LagrangeLineRead<16>& r) noexcept
{
    const __m128 two = _mm_set1_ps (2.0f), one = _mm_set1_ps (1.0f);
    const __m128 six = _mm_set1_ps (6.0f), twentyFour = _mm_set1_ps (24.0f), quarter = _mm_set1_ps (0.25f);
    const auto mul = [] (__m128 a, __m128 b) { return _mm_mul_ps (a, b); };
    for (int k = 0; k < 16; k += 4)
    {
        const __m128 x = _mm_load_ps (r.x + k);
        const __m128 xp2 = _mm_add_ps (x, two), xp1 = _mm_add_ps (x, one);
        const __m128 xm1 = _mm_sub_ps (x, one), xm2 = _mm_sub_ps (x, two);
        const __m128 t0 = _mm_div_ps (mul (mul (mul (mul (_mm_load_ps (r.node[0] + k), xp1), x), xm1), xm2), twentyFour);
        const __m128 t1 = _mm_div_ps (mul (mul (mul (mul (_mm_load_ps (r.node[1] + k), xp2), x), xm1), xm2), six);
        const __m128 t2 = mul (mul (mul (mul (mul (_mm_load_ps (r.node[2] + k), xp2), xp1), xm1), xm2), quarter); // exact: a power of two
        const __m128 t3 = _mm_div_ps (mul (mul (mul (mul (_mm_load_ps (r.node[3] + k), xp2), xp1), x), xm2), six);
        const __m128 t4 = _mm_div_ps (mul (mul (mul (mul (_mm_load_ps (r.node[4] + k), xp2), xp1), x), xm1), twentyFour);
        _mm_store_ps (r.out + k, _mm_add_ps (_mm_sub_ps (_mm_add_ps (_mm_sub_ps (t0, t1), t2), t3), t4));
    }
}
} // namespace twdsp
