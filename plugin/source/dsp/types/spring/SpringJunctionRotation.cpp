/*
 * Rotates a run of isolated scattering junctions for eight consecutive samples at once. It uses
 * one AVX register per rail when the caller says the processor has AVX, and otherwise two
 * four-sample SSE steps. Any junction whose eight cells would cross the ring's end falls back to
 * eight single-sample rotations, so no vector load or store runs past the buffer.
 */
#include "dsp/types/spring/SpringJunctionRotation.h"

#include <immintrin.h>

namespace twdsp
{
namespace
{
// True when either rail's eight cells from n onward cross the top of the ring. With mask 1023, an
// index of 1017 spans 1017 to 1024, so it returns true; an index of 1016 stays inside.
bool wrapsWithinEight (const SpringRotation& j, int n, int mask) noexcept
{
    return ((n + j.posA) & mask) > mask - 7 || ((n + j.posB) & mask) > mask - 7;
}

void rotateOneAtATime (const SpringRotation& j, float* rail1, float* rail2, int n, int mask) noexcept
{
    for (int t = 0; t < 8; ++t)
        rotateJunction (j, rail1, rail2, n + t, mask);
}

// This function is compiled for AVX whatever the build's target, so it may only run when the
// caller has checked the processor.
__attribute__ ((target ("avx"))) void rotateEightSamplesAvx (const SpringRotation* rotations, int count, float* rail1, float* rail2, int n,
                                                            int mask) noexcept
{
    for (const auto *j = rotations, *end = rotations + count; j != end; ++j)
    {
        if (wrapsWithinEight (*j, n, mask))
        {
            rotateOneAtATime (*j, rail1, rail2, n, mask);
            continue;
        }
        float* a = rail1 + ((n + j->posA) & mask);
        float* b = rail2 + ((n + j->posB) & mask);
        const auto s = _mm256_set1_ps (j->s), c = _mm256_set1_ps (j->c);
        const auto a0 = _mm256_loadu_ps (a), b0 = _mm256_loadu_ps (b);
        // Both stores use the a0 and b0 loaded beforehand, so writing a cannot change the input to
        // b's result.
        _mm256_storeu_ps (a, _mm256_sub_ps (_mm256_mul_ps (a0, c), _mm256_mul_ps (b0, s)));
        _mm256_storeu_ps (b, _mm256_add_ps (_mm256_mul_ps (b0, c), _mm256_mul_ps (a0, s)));
    }
}
} // namespace

void rotateEightSamples (const SpringRotation* rotations, int count, float* rail1, float* rail2, int n, int mask, bool avx) noexcept
{
    if (avx)
    {
        rotateEightSamplesAvx (rotations, count, rail1, rail2, n, mask);
        return;
    }
    for (const auto *j = rotations, *end = rotations + count; j != end; ++j)
    {
        if (wrapsWithinEight (*j, n, mask))
            rotateOneAtATime (*j, rail1, rail2, n, mask);
        else
        {
            rotateFourSamples (*j, rail1, rail2, n, mask);
            rotateFourSamples (*j, rail1, rail2, n + 4, mask);
        }
    }
}
} // namespace twdsp
