/*
 * Sums interpolated early reflections into a block of doubles. For each sample, each tap blends
 * two adjacent ring samples by its fraction and weights the result by its gain. The taps are added
 * in order, starting from zero, and the output is not accumulated into. A scalar reference, an
 * SSE2 kernel of eight samples per pass and an AVX kernel of sixteen share that arithmetic in
 * double. sumEarlyTaps lets AVX take whole blocks of sixteen and hands the rest to SSE2, whose
 * scalar tail ends the block.
 */
#include "dsp/types/hall/HallEarlyTaps.h"
#include "dsp/common/CpuFeatures.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
namespace
{
double sumAt (const EarlyTapRun* taps, int count, int i) noexcept
{
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const auto a = (double) taps[k].older[i + 1], b = (double) taps[k].older[i];
        // For frac 0.25, a = 1 and b = 3, this adds gain * 1.5; frac 0 yields older[i + 1] and
        // frac 1 yields older[i]. Because sample i reads older[i + 1], each run needs n + 1
        // readable floats.
        sum += taps[k].gain * (a + taps[k].frac * (b - a));
    }
    return sum;
}

// Sixteen samples at a time, four to a register, where the processor has AVX.
__attribute__ ((target ("avx"))) int sumEarlyTapsAvx (double* out, const EarlyTapRun* taps, int count, int n) noexcept
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        // Four double accumulators start at zero for each block of sixteen, one per group of four
        // samples.
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k)
        {
            const float* p = taps[k].older + i;
            const __m256d frac = _mm256_set1_pd (taps[k].frac), gain = _mm256_set1_pd (taps[k].gain);
            const auto add = [frac, gain] (__m256d sum, const float* older) __attribute__ ((target ("avx"))) {
                // older + 1 supplies the four a values and older the four b values; the floats are
                // widened to double before any arithmetic, as in sumAt.
                const __m256d a = _mm256_cvtps_pd (_mm_loadu_ps (older + 1)), b = _mm256_cvtps_pd (_mm_loadu_ps (older));
                return _mm256_add_pd (sum, _mm256_mul_pd (gain, _mm256_add_pd (a, _mm256_mul_pd (frac, _mm256_sub_pd (b, a)))));
            };
            s0 = add (s0, p);
            s1 = add (s1, p + 4);
            s2 = add (s2, p + 8);
            s3 = add (s3, p + 12);
        }
        _mm256_storeu_pd (out + i, s0);
        _mm256_storeu_pd (out + i + 4, s1);
        _mm256_storeu_pd (out + i + 8, s2);
        _mm256_storeu_pd (out + i + 12, s3);
    }
    // The return value is a multiple of 16. For n = 45, AVX covers 0..31, SSE2 covers 32..39 and
    // sumAt covers 40..44.
    return i;
}
} // namespace

void sumEarlyTapsScalar (double* out, const EarlyTapRun* taps, int count, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = sumAt (taps, count, i);
}

void sumEarlyTaps (double* out, const EarlyTapRun* taps, int count, int n) noexcept
{
    sumEarlyTapsSse2 (out, taps, count, n, cpu::hasAvx ? sumEarlyTapsAvx (out, taps, count, n) : 0);
}

void sumEarlyTapsSse2 (double* out, const EarlyTapRun* taps, int count, int n, int from) noexcept
{
    int i = from;
    for (; i + 8 <= n; i += 8)
    {
        __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k)
        {
            const float* p = taps[k].older + i;
            const __m128d frac = _mm_set1_pd (taps[k].frac), gain = _mm_set1_pd (taps[k].gain);
            // Two loads of four floats give the eight b values, and two more offset by one give
            // the eight a values. _mm_cvtps_pd converts only the low two floats, so _mm_movehl_ps
            // brings the upper two down for s1 and s3.
            const __m128 olderLow = _mm_loadu_ps (p), olderHigh = _mm_loadu_ps (p + 4);
            const __m128 newerLow = _mm_loadu_ps (p + 1), newerHigh = _mm_loadu_ps (p + 5);
            const auto add = [&] (__m128d sum, __m128 newer, __m128 older) {
                const __m128d a = _mm_cvtps_pd (newer), b = _mm_cvtps_pd (older);
                return _mm_add_pd (sum, _mm_mul_pd (gain, _mm_add_pd (a, _mm_mul_pd (frac, _mm_sub_pd (b, a)))));
            };
            s0 = add (s0, newerLow, olderLow);
            s1 = add (s1, _mm_movehl_ps (newerLow, newerLow), _mm_movehl_ps (olderLow, olderLow));
            s2 = add (s2, newerHigh, olderHigh);
            s3 = add (s3, _mm_movehl_ps (newerHigh, newerHigh), _mm_movehl_ps (olderHigh, olderHigh));
        }
        _mm_storeu_pd (out + i, s0);
        _mm_storeu_pd (out + i + 2, s1);
        _mm_storeu_pd (out + i + 4, s2);
        _mm_storeu_pd (out + i + 6, s3);
    }
    // The leftover samples go through sumAt, the same per-sample function as the reference.
    for (; i < n; ++i)
        out[i] = sumAt (taps, count, i);
}
} // namespace twdsp
