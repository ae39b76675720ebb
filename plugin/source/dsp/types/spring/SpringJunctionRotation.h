#pragma once

#include <xmmintrin.h>

namespace twdsp
{
/** A scattering junction as the audio loop reads it: where it sits on the two rails (ring offsets
    relative to the write index) and its rotation. */
struct SpringRotation
{
    int posA = 0, posB = 0;
    float s = 0.0f, c = 1.0f;
};

/** Rotates the cells of one junction at sample n. */
inline void rotateJunction (const SpringRotation& j, float* rail1, float* rail2, int n, int mask) noexcept
{
    auto& a = rail1[(n + j.posA) & mask];
    auto& b = rail2[(n + j.posB) & mask];
    const auto a0 = a, b0 = b;
    a = a0 * j.c - b0 * j.s;
    b = b0 * j.c + a0 * j.s;
}

/** One junction rotated for the four samples n .. n + 3 in one vector: exactly what four
    rotateJunction calls compute, when no other operation on the rails touches its cells within
    those four samples. n is a multiple of four. */
inline void rotateFourSamples (const SpringRotation& j, float* rail1, float* rail2, int n, int mask) noexcept
{
    const int a = (n + j.posA) & mask, b = (n + j.posB) & mask;
    if (a > mask - 3 || b > mask - 3) // the cells wrap the ring
    {
        for (int t = 0; t < 4; ++t)
            rotateJunction (j, rail1, rail2, n + t, mask);
        return;
    }

    const auto s = _mm_set1_ps (j.s), c = _mm_set1_ps (j.c);
    const auto a0 = _mm_loadu_ps (rail1 + a), b0 = _mm_loadu_ps (rail2 + b);
    _mm_storeu_ps (rail1 + a, _mm_sub_ps (_mm_mul_ps (a0, c), _mm_mul_ps (b0, s)));
    _mm_storeu_ps (rail2 + b, _mm_add_ps (_mm_mul_ps (b0, c), _mm_mul_ps (a0, s)));
}

/** One junction rotated for the eight samples n .. n + 7: exactly what eight rotateJunction calls
    compute, when no other operation on the rails touches its cells within those eight samples. n
    is a multiple of eight. Rotates a whole run of such junctions: eight lanes to a register where
    avx is set (the caller has asked the processor), else two runs of four. */
void rotateEightSamples (const SpringRotation* rotations, int count, float* rail1, float* rail2, int n, int mask, bool avx) noexcept;

/** Two junctions rotated for the two samples n and n + 1 in one vector (lanes: first junction at n,
    n + 1, second junction at n, n + 1). Exactly what four rotateJunction calls compute, when no other
    operation on the rails touches their cells between the two samples. */
struct SpringRotationPair
{
    SpringRotation first, second;
    __m128 s = _mm_setzero_ps(), c = _mm_set1_ps (1.0f);

    void set (const SpringRotation& one, const SpringRotation& other) noexcept
    {
        first = one;
        second = other;
        s = _mm_setr_ps (one.s, one.s, other.s, other.s);
        c = _mm_setr_ps (one.c, one.c, other.c, other.c);
    }

    void rotateTwoSamples (float* rail1, float* rail2, int n, int mask) const noexcept
    {
        const int a0 = (n + first.posA) & mask, a1 = (n + second.posA) & mask;
        const int b0 = (n + first.posB) & mask, b1 = (n + second.posB) & mask;
        if (a0 == mask || a1 == mask || b0 == mask || b1 == mask) // a pair of cells wraps the ring
        {
            for (int t = 0; t < 2; ++t)
            {
                rotateJunction (first, rail1, rail2, n + t, mask);
                rotateJunction (second, rail1, rail2, n + t, mask);
            }
            return;
        }

        const auto twoAt = [] (float* lo, float* hi)
        { return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) lo), (const __m64*) hi); };
        const auto a = twoAt (rail1 + a0, rail1 + a1);
        const auto b = twoAt (rail2 + b0, rail2 + b1);
        const auto ra = _mm_sub_ps (_mm_mul_ps (a, c), _mm_mul_ps (b, s));
        const auto rb = _mm_add_ps (_mm_mul_ps (b, c), _mm_mul_ps (a, s));
        _mm_storel_pi ((__m64*) (rail1 + a0), ra);
        _mm_storeh_pi ((__m64*) (rail1 + a1), ra);
        _mm_storel_pi ((__m64*) (rail2 + b0), rb);
        _mm_storeh_pi ((__m64*) (rail2 + b1), rb);
    }
};
} // namespace twdsp
