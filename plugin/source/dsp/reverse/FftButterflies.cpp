/*
 * Runs the butterfly stages of a split-array radix-2 transform, either one stage at a time in
 * scalar code or, for sizes of eight and more, as a vector pipeline. The vector pipeline first
 * does stages 1 and 2 in one rearranging pass over runs of eight. It then fuses stage pairs h and
 * 2h into one pass for h = 4, 16, 64 ..., and runs a single stage when one is left over. Every
 * vector path keeps the scalar butterfly's multiply-then-add order with no fused multiply-add, so
 * run and runScalar agree bit for bit. Stage h reads its twiddles from cosines and sines at offset
 * h - 1, one for each j in 0 .. h - 1.
 */
#include "dsp/reverse/FftButterflies.h"

#include "dsp/common/CpuFeatures.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
namespace
{
    void stageScalar (float* re, float* im, int size, int h, const float* cosines, const float* sines) noexcept
    {
        // Each group of 2h elements pairs its lower half with its upper half. The cosines and
        // sines passed in are already offset to this stage's h - 1 start.
        for (int base = 0; base < size; base += 2 * h)
            for (int j = 0; j < h; ++j)
            {
                const float wr = cosines[j], wi = sines[j];
                const int a = base + j, b = a + h;
                // t = b w as a complex product, written as two products and a sum or difference,
                // in the same order the vector butterflies use.
                const float tr = re[b] * wr - im[b] * wi;
                const float ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }

    // Four consecutive complex elements, held as parallel registers of real and imaginary parts.
    struct Lanes
    {
        __m128 re, im;
    };

    // The stageScalar butterfly applied lane by lane, with the same operation order.
    inline void butterfly (Lanes& a, Lanes& b, __m128 wr, __m128 wi) noexcept
    {
        const __m128 tr = _mm_sub_ps (_mm_mul_ps (b.re, wr), _mm_mul_ps (b.im, wi));
        const __m128 ti = _mm_add_ps (_mm_mul_ps (b.re, wi), _mm_mul_ps (b.im, wr));
        b.re = _mm_sub_ps (a.re, tr);
        b.im = _mm_sub_ps (a.im, ti);
        a.re = _mm_add_ps (a.re, tr);
        a.im = _mm_add_ps (a.im, ti);
    }

    inline Lanes load (const float* re, const float* im, int at) noexcept
    {
        return { _mm_loadu_ps (re + at), _mm_loadu_ps (im + at) };
    }

    inline void store (float* re, float* im, int at, const Lanes& x) noexcept
    {
        _mm_storeu_ps (re + at, x.re);
        _mm_storeu_ps (im + at, x.im);
    }

    // Takes lanes i0 and i1 from x and lanes i2 and i3 from y, for real and imaginary parts alike.
    // _MM_SHUFFLE lists its selectors from the highest lane down, hence the reversed argument
    // order.
    template <int i0, int i1, int i2, int i3>
    inline Lanes shuffle (const Lanes& x, const Lanes& y) noexcept
    {
        return { _mm_shuffle_ps (x.re, y.re, _MM_SHUFFLE (i3, i2, i1, i0)),
                 _mm_shuffle_ps (x.im, y.im, _MM_SHUFFLE (i3, i2, i1, i0)) };
    }

    // Stages 1 and 2 on each run of eight elements, rearranged between registers: stage 1 pairs
    // the even with the odd elements, stage 2 pairs elements 0, 4, 1, 5 with 2, 6, 3, 7.
    void firstTwoStagesSse2 (float* re, float* im, int size, const float* cosines, const float* sines) noexcept
    {
        // Every stage-1 pair uses twiddle index 0.
        const __m128 wr1 = _mm_set1_ps (cosines[0]), wi1 = _mm_set1_ps (sines[0]);
        // In stage 2, the lanes of c and d pair elements (0, 2) and (4, 6) at j = 0 and (1, 3) and
        // (5, 7) at j = 1, so the twiddles at indices 1 and 2 are laid out as 1, 1, 2, 2.
        const __m128 wr2 = _mm_setr_ps (cosines[1], cosines[1], cosines[2], cosines[2]);
        const __m128 wi2 = _mm_setr_ps (sines[1], sines[1], sines[2], sines[2]);

        for (int at = 0; at < size; at += 8)
        {
            const Lanes low = load (re, im, at), high = load (re, im, at + 4);
            // a holds elements 0, 2, 4, 6 and b holds 1, 3, 5, 7, so each lane pair is one stage-1
            // butterfly.
            Lanes a = shuffle<0, 2, 0, 2> (low, high), b = shuffle<1, 3, 1, 3> (low, high);
            butterfly (a, b, wr1, wi1);

            // c takes lanes 0 and 2 of a and of b, which are elements 0, 4, 1, 5; d takes elements
            // 2, 6, 3, 7.
            Lanes c = shuffle<0, 2, 0, 2> (a, b), d = shuffle<1, 3, 1, 3> (a, b);
            butterfly (c, d, wr2, wi2);

            // Interleaving c and d again puts elements 0 to 3 into the first store and 4 to 7 into
            // the second, back in natural order.
            store (re, im, at, shuffle<0, 2, 0, 2> (c, d));
            store (re, im, at + 4, shuffle<1, 3, 1, 3> (c, d));
        }
    }

    // Stages h and 2h (h at least 4) in one pass: each group of 4h elements, four lanes at a time.
    void twoStagesSse2 (float* re, float* im, int size, int h, const float* cosines, const float* sines) noexcept
    {
        // cos1 is stage h's twiddle row and cos2 is stage 2h's. h is a multiple of four, so each
        // inner step reads four consecutive twiddles from each row.
        const float* cos1 = cosines + h - 1;
        const float* sin1 = sines + h - 1;
        const float* cos2 = cosines + 2 * h - 1;
        const float* sin2 = sines + 2 * h - 1;

        for (int base = 0; base < size; base += 4 * h)
            for (int j = 0; j < h; j += 4)
            {
                const int at = base + j;
                // a, b, c and d are the four quarters of one group of 4h, each four lanes wide at
                // offset j.
                Lanes a = load (re, im, at), b = load (re, im, at + h);
                Lanes c = load (re, im, at + 2 * h), d = load (re, im, at + 3 * h);

                const __m128 wr1 = _mm_loadu_ps (cos1 + j), wi1 = _mm_loadu_ps (sin1 + j);
                butterfly (a, b, wr1, wi1);
                butterfly (c, d, wr1, wi1);

                // Stage 2h joins a with c at twiddle j and b with d at twiddle j + h, because b
                // sits h elements after a within the same 2h half.
                butterfly (a, c, _mm_loadu_ps (cos2 + j), _mm_loadu_ps (sin2 + j));
                butterfly (b, d, _mm_loadu_ps (cos2 + j + h), _mm_loadu_ps (sin2 + j + h));

                store (re, im, at, a);
                store (re, im, at + h, b);
                store (re, im, at + 2 * h, c);
                store (re, im, at + 3 * h, d);
            }
    }

    // The last stage when the count of stages after the first two is odd.
    void oneStageSse2 (float* re, float* im, int size, int h, const float* cosines, const float* sines) noexcept
    {
        const float* cos1 = cosines + h - 1;
        const float* sin1 = sines + h - 1;

        for (int base = 0; base < size; base += 2 * h)
            for (int j = 0; j < h; j += 4)
            {
                const int at = base + j;
                Lanes a = load (re, im, at), b = load (re, im, at + h);
                butterfly (a, b, _mm_loadu_ps (cos1 + j), _mm_loadu_ps (sin1 + j));
                store (re, im, at, a);
                store (re, im, at + h, b);
            }
    }

    // The same two passes eight lanes wide, for spans of at least eight.
    struct WideLanes
    {
        __m256 re, im;
    };

    // The target attribute allows AVX code in this function only; run reaches it only when
    // cpu::hasAvx is set.
    __attribute__ ((target ("avx"))) inline void butterflyWide (WideLanes& a, WideLanes& b, __m256 wr, __m256 wi) noexcept
    {
        const __m256 tr = _mm256_sub_ps (_mm256_mul_ps (b.re, wr), _mm256_mul_ps (b.im, wi));
        const __m256 ti = _mm256_add_ps (_mm256_mul_ps (b.re, wi), _mm256_mul_ps (b.im, wr));
        b.re = _mm256_sub_ps (a.re, tr);
        b.im = _mm256_sub_ps (a.im, ti);
        a.re = _mm256_add_ps (a.re, tr);
        a.im = _mm256_add_ps (a.im, ti);
    }

    __attribute__ ((target ("avx"))) inline WideLanes loadWide (const float* re, const float* im, int at) noexcept
    {
        return { _mm256_loadu_ps (re + at), _mm256_loadu_ps (im + at) };
    }

    __attribute__ ((target ("avx"))) inline void storeWide (float* re, float* im, int at, const WideLanes& x) noexcept
    {
        _mm256_storeu_ps (re + at, x.re);
        _mm256_storeu_ps (im + at, x.im);
    }

    // The same work as twoStagesSse2, eight lanes wide. run calls it only with h >= 8, so each
    // eight-lane step stays inside one quarter.
    __attribute__ ((target ("avx"))) void twoStagesAvx (float* re, float* im, int size, int h, const float* cosines, const float* sines) noexcept
    {
        const float* cos1 = cosines + h - 1;
        const float* sin1 = sines + h - 1;
        const float* cos2 = cosines + 2 * h - 1;
        const float* sin2 = sines + 2 * h - 1;

        for (int base = 0; base < size; base += 4 * h)
            for (int j = 0; j < h; j += 8)
            {
                const int at = base + j;
                WideLanes a = loadWide (re, im, at), b = loadWide (re, im, at + h);
                WideLanes c = loadWide (re, im, at + 2 * h), d = loadWide (re, im, at + 3 * h);

                const __m256 wr1 = _mm256_loadu_ps (cos1 + j), wi1 = _mm256_loadu_ps (sin1 + j);
                butterflyWide (a, b, wr1, wi1);
                butterflyWide (c, d, wr1, wi1);

                butterflyWide (a, c, _mm256_loadu_ps (cos2 + j), _mm256_loadu_ps (sin2 + j));
                butterflyWide (b, d, _mm256_loadu_ps (cos2 + j + h), _mm256_loadu_ps (sin2 + j + h));

                storeWide (re, im, at, a);
                storeWide (re, im, at + h, b);
                storeWide (re, im, at + 2 * h, c);
                storeWide (re, im, at + 3 * h, d);
            }
    }

    __attribute__ ((target ("avx"))) void oneStageAvx (float* re, float* im, int size, int h, const float* cosines, const float* sines) noexcept
    {
        const float* cos1 = cosines + h - 1;
        const float* sin1 = sines + h - 1;

        for (int base = 0; base < size; base += 2 * h)
            for (int j = 0; j < h; j += 8)
            {
                const int at = base + j;
                WideLanes a = loadWide (re, im, at), b = loadWide (re, im, at + h);
                butterflyWide (a, b, _mm256_loadu_ps (cos1 + j), _mm256_loadu_ps (sin1 + j));
                storeWide (re, im, at, a);
                storeWide (re, im, at + h, b);
            }
    }
} // namespace

void FftButterflies::runScalar (float* re, float* im, int size, const float* cosines, const float* sines) noexcept
{
    // Runs stages h = 1, 2, 4 ... size / 2. A size of 1 runs no stage.
    for (int h = 1; h < size; h *= 2)
        stageScalar (re, im, size, h, cosines + h - 1, sines + h - 1);
}

void FftButterflies::run (float* re, float* im, int size, const float* cosines, const float* sines) noexcept
{
    // The fused first pass works on runs of eight, so smaller sizes go to the scalar path.
    if (size < 8)
    {
        runScalar (re, im, size, cosines, sines);
        return;
    }

    firstTwoStagesSse2 (re, im, size, cosines, sines);

    // h steps through 4, 16, 64 ..., and each pass covers stages h and 2h. For size 32 the pass
    // runs for (4, 8), then h = 16 leaves the loop because 2h = 32 is not below 32. For size 16
    // the loop ends after (4, 8) with nothing left over.
    int h = 4;
    for (; 2 * h < size; h *= 4)
    {
        // The AVX passes need h >= 8 so that eight lanes fit inside a quarter. Here h is either 4
        // or at least 16.
        if (cpu::hasAvx && h >= 8)
            twoStagesAvx (re, im, size, h, cosines, sines);
        else
            twoStagesSse2 (re, im, size, h, cosines, sines);
    }

    // An odd number of stages after the first two leaves stage h = size / 2 to run alone. Size 8
    // takes this path with h = 4 on SSE2.
    if (h < size)
    {
        if (cpu::hasAvx && h >= 8)
            oneStageAvx (re, im, size, h, cosines, sines);
        else
            oneStageSse2 (re, im, size, h, cosines, sines);
    }
}
} // namespace twdsp
