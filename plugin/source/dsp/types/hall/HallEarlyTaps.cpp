#include "dsp/types/hall/HallEarlyTaps.h"

#include <emmintrin.h>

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
        sum += taps[k].gain * (a + taps[k].frac * (b - a));
    }
    return sum;
}
} // namespace

void sumEarlyTapsScalar (double* out, const EarlyTapRun* taps, int count, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = sumAt (taps, count, i);
}

void sumEarlyTaps (double* out, const EarlyTapRun* taps, int count, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < count; ++k)
        {
            const float* p = taps[k].older + i;
            const __m128d frac = _mm_set1_pd (taps[k].frac), gain = _mm_set1_pd (taps[k].gain);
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
    for (; i < n; ++i)
        out[i] = sumAt (taps, count, i);
}
} // namespace twdsp
