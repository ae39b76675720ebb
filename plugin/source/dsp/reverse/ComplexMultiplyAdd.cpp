/*
 * Accumulates the product of one spectrum with two filter spectra into two sums, bin by bin:
 * ar0/ai0 gains x times h0 and ar1/ai1 gains x times h1 as complex numbers, with real and
 * imaginary parts kept in separate arrays. run picks an AVX or SSE2 loop at runtime, and runScalar
 * is the plain loop. All three treat bin 0 apart: its real and imaginary slots are multiplied as
 * two separate real values, and these are written back after the loop.
 */
#include "dsp/reverse/ComplexMultiplyAdd.h"

#include "dsp/common/CpuFeatures.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
namespace
{
    // Bin 0's two slots hold two real values, so each sum gets two real products there instead of
    // one complex one.
    struct PackedEnds
    {
        float dc0, nyquist0, dc1, nyquist1;
    };

    // Bin 0 as two real products, worked out before the vector loop overwrites it.
    inline PackedEnds packedEnds (const float* xr, const float* xi, const float* hr0, const float* hi0,
                                  const float* hr1, const float* hi1, const float* ar0, const float* ai0,
                                  const float* ar1, const float* ai1) noexcept
    {
        // Read from the sums before any loop adds to them, because the loops also write bin 0 with
        // a complex product that storeEnds then overwrites.
        return { ar0[0] + xr[0] * hr0[0], ai0[0] + xi[0] * hi0[0], ar1[0] + xr[0] * hr1[0], ai1[0] + xi[0] * hi1[0] };
    }

    inline void storeEnds (const PackedEnds& e, float* ar0, float* ai0, float* ar1, float* ai1) noexcept
    {
        ar0[0] = e.dc0;
        ai0[0] = e.nyquist0;
        ar1[0] = e.dc1;
        ai1[0] = e.nyquist1;
    }

    // Compiled for AVX in this one function only, so it may run only where cpu::hasAvx holds; it
    // takes eight bins per pass with unaligned loads and stores.
    __attribute__ ((target ("avx"))) void runAvx (const float* xr, const float* xi, const float* hr0, const float* hi0,
                                                  const float* hr1, const float* hi1, float* ar0, float* ai0,
                                                  float* ar1, float* ai1, int bins) noexcept
    {
        for (int j = 0; j < bins; j += 8)
        {
            const __m256 a = _mm256_loadu_ps (xr + j), b = _mm256_loadu_ps (xi + j);

            const __m256 r0 = _mm256_loadu_ps (hr0 + j), i0 = _mm256_loadu_ps (hi0 + j);
            // Real part a·r − b·i, imaginary part a·i + b·r: x = 1+2i with h = 3+4i adds −5 to ar0
            // and 10 to ai0.
            _mm256_storeu_ps (ar0 + j, _mm256_add_ps (_mm256_loadu_ps (ar0 + j), _mm256_sub_ps (_mm256_mul_ps (a, r0), _mm256_mul_ps (b, i0))));
            _mm256_storeu_ps (ai0 + j, _mm256_add_ps (_mm256_loadu_ps (ai0 + j), _mm256_add_ps (_mm256_mul_ps (a, i0), _mm256_mul_ps (b, r0))));

            const __m256 r1 = _mm256_loadu_ps (hr1 + j), i1 = _mm256_loadu_ps (hi1 + j);
            _mm256_storeu_ps (ar1 + j, _mm256_add_ps (_mm256_loadu_ps (ar1 + j), _mm256_sub_ps (_mm256_mul_ps (a, r1), _mm256_mul_ps (b, i1))));
            _mm256_storeu_ps (ai1 + j, _mm256_add_ps (_mm256_loadu_ps (ai1 + j), _mm256_add_ps (_mm256_mul_ps (a, i1), _mm256_mul_ps (b, r1))));
        }
    }

    void runSse2 (const float* xr, const float* xi, const float* hr0, const float* hi0,
                  const float* hr1, const float* hi1, float* ar0, float* ai0, float* ar1, float* ai1, int bins) noexcept
    {
        // The same arithmetic four bins per pass, for processors without AVX.
        for (int j = 0; j < bins; j += 4)
        {
            const __m128 a = _mm_loadu_ps (xr + j), b = _mm_loadu_ps (xi + j);

            const __m128 r0 = _mm_loadu_ps (hr0 + j), i0 = _mm_loadu_ps (hi0 + j);
            _mm_storeu_ps (ar0 + j, _mm_add_ps (_mm_loadu_ps (ar0 + j), _mm_sub_ps (_mm_mul_ps (a, r0), _mm_mul_ps (b, i0))));
            _mm_storeu_ps (ai0 + j, _mm_add_ps (_mm_loadu_ps (ai0 + j), _mm_add_ps (_mm_mul_ps (a, i0), _mm_mul_ps (b, r0))));

            const __m128 r1 = _mm_loadu_ps (hr1 + j), i1 = _mm_loadu_ps (hi1 + j);
            _mm_storeu_ps (ar1 + j, _mm_add_ps (_mm_loadu_ps (ar1 + j), _mm_sub_ps (_mm_mul_ps (a, r1), _mm_mul_ps (b, i1))));
            _mm_storeu_ps (ai1 + j, _mm_add_ps (_mm_loadu_ps (ai1 + j), _mm_add_ps (_mm_mul_ps (a, i1), _mm_mul_ps (b, r1))));
        }
    }
} // namespace

void ComplexMultiplyAdd::runScalar (const float* xr, const float* xi, const float* hr0, const float* hi0,
                                     const float* hr1, const float* hi1, float* ar0, float* ai0, float* ar1, float* ai1,
                                     int bins) noexcept
{
    // Same order as run: bin 0's products first, then the plain loop over every bin, then bin 0
    // put back.
    const auto ends = packedEnds (xr, xi, hr0, hi0, hr1, hi1, ar0, ai0, ar1, ai1);

    for (int j = 0; j < bins; ++j)
    {
        const float a = xr[j], b = xi[j];
        ar0[j] += a * hr0[j] - b * hi0[j];
        ai0[j] += a * hi0[j] + b * hr0[j];
        ar1[j] += a * hr1[j] - b * hi1[j];
        ai1[j] += a * hi1[j] + b * hr1[j];
    }

    storeEnds (ends, ar0, ai0, ar1, ai1);
}

void ComplexMultiplyAdd::run (const float* xr, const float* xi, const float* hr0, const float* hi0,
                               const float* hr1, const float* hi1, float* ar0, float* ai0, float* ar1, float* ai1,
                               int bins) noexcept
{
    const auto ends = packedEnds (xr, xi, hr0, hi0, hr1, hi1, ar0, ai0, ar1, ai1);

    // Chosen on every call from the runtime processor flag; SSE2 needs no check, being part of
    // every x86-64 processor.
    if (cpu::hasAvx)
        runAvx (xr, xi, hr0, hi0, hr1, hi1, ar0, ai0, ar1, ai1, bins);
    else
        runSse2 (xr, xi, hr0, hi0, hr1, hi1, ar0, ai0, ar1, ai1, bins);

    storeEnds (ends, ar0, ai0, ar1, ai1);
}
} // namespace twdsp
