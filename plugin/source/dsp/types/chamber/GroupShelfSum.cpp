/*
 * Runs the per-channel bank of eight first-order sections declared in the header in two forms. One
 * is a scalar loop. The other is SSE2 code that holds channel 0 in the low lane and channel 1 in
 * the high lane, so both channels share one instruction stream with the same per-channel operation
 * order. x1 and y1 carry over between calls, so blocks must arrive in time order. reset zeroes
 * that state and flushTinyStates trims it.
 */
#include "dsp/types/chamber/GroupShelfSum.h"

#include <cmath>
#include <emmintrin.h>

namespace twdsp
{
void GroupShelfSum::runScalar (const float* const (&rows)[2][numGroups], float* const (&out)[2], int n) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            double sum = 0.0;
            for (int j = 0; j < numGroups; ++j)
            {
                const double x = rows[c][j][i];
                // The grouping (b0 x + b1 x1) - a1 y1 is kept by the vector kernel as well, so
                // both round alike.
                const auto y = b0[j] * x + b1[j] * x1[c][j] - a1 * y1[c][j];
                x1[c][j] = x;
                y1[c][j] = y;
                sum += y;
            }
            out[c][i] = (float) sum;
        }
}

void GroupShelfSum::run (const float* const (&rows)[2][numGroups], float* const (&out)[2], int n) noexcept
{
    // The state is lifted into registers once per call and stored back after the loop; with n of
    // zero the stores just write back what was loaded.
    __m128d x1s[numGroups], y1s[numGroups];
    for (int j = 0; j < numGroups; ++j)
    {
        x1s[j] = _mm_set_pd (x1[1][j], x1[0][j]);
        y1s[j] = _mm_set_pd (y1[1][j], y1[0][j]);
    }
    const __m128d a = _mm_set1_pd (a1);
    for (int i = 0; i < n; ++i)
    {
        __m128d sum = _mm_setzero_pd();
        for (int j = 0; j < numGroups; ++j)
        {
            // _mm_set_pd takes the high lane first, so channel 0 lands in the low lane.
            const __m128d x = _mm_set_pd ((double) rows[1][j][i], (double) rows[0][j][i]);
            const __m128d y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_set1_pd (b0[j]), x), _mm_mul_pd (_mm_set1_pd (b1[j]), x1s[j])),
                                          _mm_mul_pd (a, y1s[j]));
            x1s[j] = x;
            y1s[j] = y;
            // Groups are added in order j = 0..7 from zero, the same order as the scalar sum.
            sum = _mm_add_pd (sum, y);
        }
        const __m128 narrow = _mm_cvtpd_ps (sum);
        out[0][i] = _mm_cvtss_f32 (narrow);
        // Shuffle index 1 moves lane 1 (channel 1) down to lane 0, where _mm_cvtss_f32 reads it.
        out[1][i] = _mm_cvtss_f32 (_mm_shuffle_ps (narrow, narrow, 1));
    }
    for (int j = 0; j < numGroups; ++j)
    {
        _mm_storel_pd (&x1[0][j], x1s[j]);
        _mm_storeh_pd (&x1[1][j], x1s[j]);
        _mm_storel_pd (&y1[0][j], y1s[j]);
        _mm_storeh_pd (&y1[1][j], y1s[j]);
    }
}

void GroupShelfSum::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < numGroups; ++j)
            x1[c][j] = y1[c][j] = 0.0;
}

void GroupShelfSum::flushTinyStates() noexcept
{
    constexpr double tiny = 1e-30;
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < numGroups; ++j)
        {
            // Once both x1 and y1 of a section are cleared, a zero input gives exactly zero output
            // instead of a value creeping toward zero.
            if (std::abs (x1[c][j]) < tiny)
                x1[c][j] = 0.0;
            if (std::abs (y1[c][j]) < tiny)
                y1[c][j] = 0.0;
        }
}
} // namespace twdsp
