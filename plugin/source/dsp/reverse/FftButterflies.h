#pragma once

namespace twdsp
{
/** The butterfly stages of RealFft's in-place radix-2 complex transform on split arrays, from
    input in bit-reversed order to output in natural order. Stage h (h = 1, 2, 4 ... size / 2)
    joins element a = base + j with b = a + h by the twiddle w = cosines[h - 1 + j] +
    i sines[h - 1 + j]: t = b w, b = a - t, a = a + t. */
struct FftButterflies
{
    /** SSE2, or AVX without FMA for spans of eight and more where the processor runs it; two
        stages per pass over the data; the same arithmetic in the same order as runScalar, so the
        results are equal bit for bit. size: a power of two. */
    static void run (float* re, float* im, int size, const float* cosines, const float* sines) noexcept;

    /** The reference run must match. */
    static void runScalar (float* re, float* im, int size, const float* cosines, const float* sines) noexcept;
};
} // namespace twdsp
