/*
 * Adds gain-weighted runs of source samples into one row, or into two rows from a single load of
 * each source. Each job has a scalar reference, an SSE2 kernel and an AVX kernel. With AVX
 * present, the public entry points run the AVX kernel first and take the index where it stopped.
 * The SSE2 kernel finishes from there and ends in a scalar tail; without AVX it covers the whole
 * range from zero. Every kernel adds the runs to each sample in run order with a separate multiply
 * and add.
 */
#include "dsp/types/chamber/TapRunSum.h"
#include "dsp/common/CpuFeatures.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
void addTapRunsScalar (float* row, const TapRun* runs, int count, int n) noexcept
{
    // Runs in the outer loop and samples in the inner one still give each row[i] its products in
    // run order, the order the vector kernels follow with the row held in registers.
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < n; ++i)
            row[i] += runs[r].source[i] * runs[r].gain;
}

void addTapRunPairsScalar (float* rowA, float* rowB, const TapRunPair* runs, int count, int n) noexcept
{
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < n; ++i)
        {
            // Bit 1 selects rowA and bit 2 rowB. A skipped row gets no addition at all, because
            // adding 0 * source could still turn -0 into +0 or pass on a NaN or infinity from the
            // source.
            if ((runs[r].rows & 1) != 0)
                rowA[i] += runs[r].source[i] * runs[r].gain[0];
            if ((runs[r].rows & 2) != 0)
                rowB[i] += runs[r].source[i] * runs[r].gain[1];
        }
}

namespace
{
// Eight-wide runs of 64 samples where the processor has AVX: eight sums in flight hide the
// latency of the additions. The sums are the same as with SSE2.
__attribute__ ((target ("avx"))) int addTapRunsAvx (float* row, const TapRun* runs, int count, int n) noexcept
{
    int i = 0;
    // Each pass loads 64 row samples into eight registers, adds every run to them and stores once.
    // For the vector result to match the reference, no source may overlap the part of the row
    // being summed, because the row is read only before the runs.
    for (; i + 64 <= n; i += 64)
    {
        float* o = row + i;
        __m256 a0 = _mm256_loadu_ps (o), a1 = _mm256_loadu_ps (o + 8), a2 = _mm256_loadu_ps (o + 16), a3 = _mm256_loadu_ps (o + 24);
        __m256 a4 = _mm256_loadu_ps (o + 32), a5 = _mm256_loadu_ps (o + 40), a6 = _mm256_loadu_ps (o + 48), a7 = _mm256_loadu_ps (o + 56);
        for (int r = 0; r < count; ++r)
        {
            const float* s = runs[r].source + i;
            const __m256 g = _mm256_set1_ps (runs[r].gain);
            a0 = _mm256_add_ps (a0, _mm256_mul_ps (g, _mm256_loadu_ps (s)));
            a1 = _mm256_add_ps (a1, _mm256_mul_ps (g, _mm256_loadu_ps (s + 8)));
            a2 = _mm256_add_ps (a2, _mm256_mul_ps (g, _mm256_loadu_ps (s + 16)));
            a3 = _mm256_add_ps (a3, _mm256_mul_ps (g, _mm256_loadu_ps (s + 24)));
            a4 = _mm256_add_ps (a4, _mm256_mul_ps (g, _mm256_loadu_ps (s + 32)));
            a5 = _mm256_add_ps (a5, _mm256_mul_ps (g, _mm256_loadu_ps (s + 40)));
            a6 = _mm256_add_ps (a6, _mm256_mul_ps (g, _mm256_loadu_ps (s + 48)));
            a7 = _mm256_add_ps (a7, _mm256_mul_ps (g, _mm256_loadu_ps (s + 56)));
        }
        _mm256_storeu_ps (o, a0);
        _mm256_storeu_ps (o + 8, a1);
        _mm256_storeu_ps (o + 16, a2);
        _mm256_storeu_ps (o + 24, a3);
        _mm256_storeu_ps (o + 32, a4);
        _mm256_storeu_ps (o + 40, a5);
        _mm256_storeu_ps (o + 48, a6);
        _mm256_storeu_ps (o + 56, a7);
    }
    // Blocks of eight take what the 64-wide loop leaves, and the return value is the first sample
    // not done, a multiple of 8. For n = 100, the 64-block covers 0..63, the 8-blocks cover
    // 64..95, and 96 is returned.
    for (; i + 8 <= n; i += 8)
    {
        __m256 a = _mm256_loadu_ps (row + i);
        for (int r = 0; r < count; ++r)
            a = _mm256_add_ps (a, _mm256_mul_ps (_mm256_set1_ps (runs[r].gain), _mm256_loadu_ps (runs[r].source + i)));
        _mm256_storeu_ps (row + i, a);
    }
    return i;
}

// Two rows of 32 samples in eight registers: each source load serves both rows.
__attribute__ ((target ("avx"))) int addTapRunPairsAvx (float* rowA, float* rowB, const TapRunPair* runs, int count, int n) noexcept
{
    int i = 0;
    // Only whole 32-sample blocks are done here; the eight-wide and scalar tails are left to the
    // SSE2 kernel, so n = 50 returns 32.
    for (; i + 32 <= n; i += 32)
    {
        float* oa = rowA + i;
        float* ob = rowB + i;
        __m256 a0 = _mm256_loadu_ps (oa), a1 = _mm256_loadu_ps (oa + 8), a2 = _mm256_loadu_ps (oa + 16), a3 = _mm256_loadu_ps (oa + 24);
        __m256 b0 = _mm256_loadu_ps (ob), b1 = _mm256_loadu_ps (ob + 8), b2 = _mm256_loadu_ps (ob + 16), b3 = _mm256_loadu_ps (ob + 24);
        for (int r = 0; r < count; ++r)
        {
            const float* s = runs[r].source + i;
            // Four source loads serve both rows; a run whose rows field is 0 loads them and adds
            // nothing.
            const __m256 s0 = _mm256_loadu_ps (s), s1 = _mm256_loadu_ps (s + 8), s2 = _mm256_loadu_ps (s + 16), s3 = _mm256_loadu_ps (s + 24);
            if ((runs[r].rows & 1) != 0)
            {
                const __m256 g = _mm256_set1_ps (runs[r].gain[0]);
                a0 = _mm256_add_ps (a0, _mm256_mul_ps (g, s0));
                a1 = _mm256_add_ps (a1, _mm256_mul_ps (g, s1));
                a2 = _mm256_add_ps (a2, _mm256_mul_ps (g, s2));
                a3 = _mm256_add_ps (a3, _mm256_mul_ps (g, s3));
            }
            if ((runs[r].rows & 2) != 0)
            {
                const __m256 g = _mm256_set1_ps (runs[r].gain[1]);
                b0 = _mm256_add_ps (b0, _mm256_mul_ps (g, s0));
                b1 = _mm256_add_ps (b1, _mm256_mul_ps (g, s1));
                b2 = _mm256_add_ps (b2, _mm256_mul_ps (g, s2));
                b3 = _mm256_add_ps (b3, _mm256_mul_ps (g, s3));
            }
        }
        _mm256_storeu_ps (oa, a0);
        _mm256_storeu_ps (oa + 8, a1);
        _mm256_storeu_ps (oa + 16, a2);
        _mm256_storeu_ps (oa + 24, a3);
        _mm256_storeu_ps (ob, b0);
        _mm256_storeu_ps (ob + 8, b1);
        _mm256_storeu_ps (ob + 16, b2);
        _mm256_storeu_ps (ob + 24, b3);
    }
    return i;
}
} // namespace

void addTapRuns (float* row, const TapRun* runs, int count, int n) noexcept
{
    // The AVX kernel's return value becomes the SSE2 kernel's start. Continuing n = 100, SSE2
    // finds 96 + 16 > 100 and its scalar loop handles 96..99. Without AVX, `from` is 0 and SSE2
    // covers 0..95 in blocks of sixteen.
    addTapRunsSse2 (row, runs, count, n, cpu::hasAvx ? addTapRunsAvx (row, runs, count, n) : 0);
}

void addTapRunsSse2 (float* row, const TapRun* runs, int count, int n, int from) noexcept
{
    int i = from;
    // Sixteen samples per pass in four registers; the loads are unaligned, so `from` need not be a
    // multiple of anything.
    for (; i + 16 <= n; i += 16)
    {
        __m128 a0 = _mm_loadu_ps (row + i), a1 = _mm_loadu_ps (row + i + 4);
        __m128 a2 = _mm_loadu_ps (row + i + 8), a3 = _mm_loadu_ps (row + i + 12);
        for (int r = 0; r < count; ++r)
        {
            const float* s = runs[r].source + i;
            const __m128 g = _mm_set1_ps (runs[r].gain);
            a0 = _mm_add_ps (a0, _mm_mul_ps (g, _mm_loadu_ps (s)));
            a1 = _mm_add_ps (a1, _mm_mul_ps (g, _mm_loadu_ps (s + 4)));
            a2 = _mm_add_ps (a2, _mm_mul_ps (g, _mm_loadu_ps (s + 8)));
            a3 = _mm_add_ps (a3, _mm_mul_ps (g, _mm_loadu_ps (s + 12)));
        }
        _mm_storeu_ps (row + i, a0);
        _mm_storeu_ps (row + i + 4, a1);
        _mm_storeu_ps (row + i + 8, a2);
        _mm_storeu_ps (row + i + 12, a3);
    }
    // The remaining samples go one at a time, summed in a local so each row[i] is read and written
    // once, with the products added in run order as in the vector lanes.
    for (; i < n; ++i)
    {
        float sum = row[i];
        for (int r = 0; r < count; ++r)
            sum += runs[r].source[i] * runs[r].gain;
        row[i] = sum;
    }
}

void addTapRunPairs (float* rowA, float* rowB, const TapRunPair* runs, int count, int n) noexcept
{
    // The handoff is the same as in addTapRuns. For n = 50, AVX returns 32, SSE2 does 32..47 in
    // two blocks of eight, and the scalar loop does 48 and 49.
    addTapRunPairsSse2 (rowA, rowB, runs, count, n, cpu::hasAvx ? addTapRunPairsAvx (rowA, rowB, runs, count, n) : 0);
}

void addTapRunPairsSse2 (float* rowA, float* rowB, const TapRunPair* runs, int count, int n, int from) noexcept
{
    int i = from;
    // Eight samples per row per pass, two registers for each row and one pair of source loads
    // shared by both.
    for (; i + 8 <= n; i += 8)
    {
        __m128 a0 = _mm_loadu_ps (rowA + i), a1 = _mm_loadu_ps (rowA + i + 4);
        __m128 b0 = _mm_loadu_ps (rowB + i), b1 = _mm_loadu_ps (rowB + i + 4);
        for (int r = 0; r < count; ++r)
        {
            const float* s = runs[r].source + i;
            const __m128 s0 = _mm_loadu_ps (s), s1 = _mm_loadu_ps (s + 4);
            if ((runs[r].rows & 1) != 0)
            {
                const __m128 g = _mm_set1_ps (runs[r].gain[0]);
                a0 = _mm_add_ps (a0, _mm_mul_ps (g, s0));
                a1 = _mm_add_ps (a1, _mm_mul_ps (g, s1));
            }
            if ((runs[r].rows & 2) != 0)
            {
                const __m128 g = _mm_set1_ps (runs[r].gain[1]);
                b0 = _mm_add_ps (b0, _mm_mul_ps (g, s0));
                b1 = _mm_add_ps (b1, _mm_mul_ps (g, s1));
            }
        }
        _mm_storeu_ps (rowA + i, a0);
        _mm_storeu_ps (rowA + i + 4, a1);
        _mm_storeu_ps (rowB + i, b0);
        _mm_storeu_ps (rowB + i + 4, b1);
    }
    // The tail keeps the rows test per run, so a row a run skips stays untouched here too.
    for (; i < n; ++i)
    {
        float sumA = rowA[i], sumB = rowB[i];
        for (int r = 0; r < count; ++r)
        {
            if ((runs[r].rows & 1) != 0)
                sumA += runs[r].source[i] * runs[r].gain[0];
            if ((runs[r].rows & 2) != 0)
                sumB += runs[r].source[i] * runs[r].gain[1];
        }
        rowA[i] = sumA;
        rowB[i] = sumB;
    }
}
} // namespace twdsp
