/*
 * Filters a left and a right signal in place, each through its own chain of biquad sections and
 * then a gain, one sample through the whole chain at a time. The SSE2 path packs the two channels
 * into one double vector and keeps every section's coefficients and state in local arrays for the
 * block. At the end it writes back only the state.
 */
#include "dsp/types/shared/StereoSectionChain.h"

#include <emmintrin.h>

namespace twdsp
{
void runSectionChainsScalar (BiquadSection* const* leftChain, BiquadSection* const* rightChain, int count, double* left,
                             double* right, int n, double gain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        auto l = left[i], r = right[i];
        for (int k = 0; k < count; ++k)
        {
            l = leftChain[k]->process (l);
            r = rightChain[k]->process (r);
        }
        left[i] = l * gain;
        right[i] = r * gain;
    }
}

void runSectionChains (BiquadSection* const* leftChain, BiquadSection* const* rightChain, int count, double* left, double* right,
                       int n, double gain) noexcept
{
    constexpr int maxSections = 16;
    // The local arrays hold 16 sections, so longer chains take the scalar path.
    if (count > maxSections)
    {
        runSectionChainsScalar (leftChain, rightChain, count, left, right, n, gain);
        return;
    }
    __m128d b0[maxSections], b1[maxSections], b2[maxSections], a1[maxSections], a2[maxSections], s1[maxSections], s2[maxSections];
    for (int k = 0; k < count; ++k)
    {
        const auto& l = *leftChain[k];
        const auto& r = *rightChain[k];
        // _mm_set_pd takes the high lane first, so left sits in the low lane and right in the
        // high, matching _mm_storel_pd and _mm_storeh_pd below.
        b0[k] = _mm_set_pd (r.b0, l.b0);
        b1[k] = _mm_set_pd (r.b1, l.b1);
        b2[k] = _mm_set_pd (r.b2, l.b2);
        a1[k] = _mm_set_pd (r.a1, l.a1);
        a2[k] = _mm_set_pd (r.a2, l.a2);
        s1[k] = _mm_set_pd (r.s1, l.s1);
        s2[k] = _mm_set_pd (r.s2, l.s2);
    }
    const __m128d g = _mm_set1_pd (gain);
    for (int i = 0; i < n; ++i)
    {
        __m128d x = _mm_set_pd (right[i], left[i]);
        for (int k = 0; k < count; ++k)
        {
            // Transposed direct form II: s1 must be updated before s2, since it reads the previous
            // sample's s2.
            const __m128d y = _mm_add_pd (_mm_mul_pd (b0[k], x), s1[k]);
            s1[k] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1[k], x), _mm_mul_pd (a1[k], y)), s2[k]);
            s2[k] = _mm_sub_pd (_mm_mul_pd (b2[k], x), _mm_mul_pd (a2[k], y));
            x = y;
        }
        x = _mm_mul_pd (x, g);
        _mm_storel_pd (left + i, x);
        _mm_storeh_pd (right + i, x);
    }
    // The coefficients are only read, so only s1 and s2 go back to the sections.
    for (int k = 0; k < count; ++k)
    {
        _mm_storel_pd (&leftChain[k]->s1, s1[k]);
        _mm_storeh_pd (&rightChain[k]->s1, s1[k]);
        _mm_storel_pd (&leftChain[k]->s2, s2[k]);
        _mm_storeh_pd (&rightChain[k]->s2, s2[k]);
    }
}
} // namespace twdsp
