/*
 * Computes two direct-form FIR outputs from one input signal. A vector path produces sixteen, then
 * four, outputs per step, and a scalar loop handles the rest. Each output sums its taps in
 * ascending k with a separate multiply and add, so the vector and scalar paths round identically.
 */
#include "dsp/reverse/HeadConvolution.h"

#include <emmintrin.h>

namespace twdsp
{
namespace
{
    // Computes outputs from..to one at a time. Each output reads back to x[j - count + 1], which
    // is why count - 1 samples of history must precede x.
    void scalarOutputs (const float* x, const float* taps0, const float* taps1, int count,
                        float* out0, float* out1, int from, int to) noexcept
    {
        for (int j = from; j < to; ++j)
        {
            float sum0 = 0.0f, sum1 = 0.0f;
            for (int k = 0; k < count; ++k)
            {
                sum0 += x[j - k] * taps0[k];
                sum1 += x[j - k] * taps1[k];
            }
            out0[j] = sum0;
            out1[j] = sum1;
        }
    }
} // namespace

void HeadConvolution::runScalar (const float* x, const float* taps0, const float* taps1, int count,
                                 float* out0, float* out1, int n) noexcept
{
    scalarOutputs (x, taps0, taps1, count, out0, out1, 0, n);
}

void HeadConvolution::run (const float* x, const float* taps0, const float* taps1, int count,
                           float* out0, float* out1, int n) noexcept
{
    int j = 0;
    for (; j + 16 <= n; j += 16)
    {
        // Sixteen outputs per pass, held in four registers per channel. Each lane accumulates one
        // output on its own, so the order of summation over k matches scalarOutputs.
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        __m128 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (int k = 0; k < count; ++k)
        {
            // s[i] is x[j + i - k], the sample that tap k meets for output j + i.
            const float* s = x + j - k;
            const __m128 t0 = _mm_set1_ps (taps0[k]), t1 = _mm_set1_ps (taps1[k]);
            const __m128 x0 = _mm_loadu_ps (s), x1 = _mm_loadu_ps (s + 4);
            const __m128 x2 = _mm_loadu_ps (s + 8), x3 = _mm_loadu_ps (s + 12);
            a0 = _mm_add_ps (a0, _mm_mul_ps (x0, t0));
            a1 = _mm_add_ps (a1, _mm_mul_ps (x1, t0));
            a2 = _mm_add_ps (a2, _mm_mul_ps (x2, t0));
            a3 = _mm_add_ps (a3, _mm_mul_ps (x3, t0));
            b0 = _mm_add_ps (b0, _mm_mul_ps (x0, t1));
            b1 = _mm_add_ps (b1, _mm_mul_ps (x1, t1));
            b2 = _mm_add_ps (b2, _mm_mul_ps (x2, t1));
            b3 = _mm_add_ps (b3, _mm_mul_ps (x3, t1));
        }
        _mm_storeu_ps (out0 + j, a0);
        _mm_storeu_ps (out0 + j + 4, a1);
        _mm_storeu_ps (out0 + j + 8, a2);
        _mm_storeu_ps (out0 + j + 12, a3);
        _mm_storeu_ps (out1 + j, b0);
        _mm_storeu_ps (out1 + j + 4, b1);
        _mm_storeu_ps (out1 + j + 8, b2);
        _mm_storeu_ps (out1 + j + 12, b3);
    }
    // Four outputs at a time for what remains below sixteen, then the scalar loop for the last
    // zero to three. For n = 23 that is one 16-output pass, one 4-output pass and three scalar
    // outputs.
    for (; j + 4 <= n; j += 4)
    {
        __m128 a = _mm_setzero_ps(), b = a;
        for (int k = 0; k < count; ++k)
        {
            const __m128 s = _mm_loadu_ps (x + j - k);
            a = _mm_add_ps (a, _mm_mul_ps (s, _mm_set1_ps (taps0[k])));
            b = _mm_add_ps (b, _mm_mul_ps (s, _mm_set1_ps (taps1[k])));
        }
        _mm_storeu_ps (out0 + j, a);
        _mm_storeu_ps (out1 + j, b);
    }
    scalarOutputs (x, taps0, taps1, count, out0, out1, j, n);
}
} // namespace twdsp
