/*
 * Runs the allpass recursion of all 32 rings over one eight-sample run and stores the run's writes
 * back into the rings, each in a scalar, an SSE2 and an AVX form. The read forms turn each ring's
 * contiguous eight reads into one vector per sample across rings, step the recursion one sample at
 * a time, fill Outputs rows 1 to 8 and leave the last raw read and output in readBefore and
 * outBefore for the next run. The write forms turn the sample-major Writes rows back into each
 * ring's contiguous span. Row 0 of Outputs is never written here.
 */
#include "dsp/core/CoreRingRuns.h"

#include <immintrin.h>

namespace twdsp::coreRingRuns
{
// The reference form: the SIMD forms do the same subtract, multiply and add in the same order, so
// their results match this one.
void readScalar (Run& run, Outputs& outputs) noexcept
{
    for (int r = 0; r < rings; ++r)
    {
        // before and out start as the carried raw(-1) and y(-1).
        float before = run.readBefore[r], out = run.outBefore[r];
        for (int n = 0; n < length; ++n)
        {
            const float raw = run.reads[r][n];
            // Example with eta 0.5 and zero carry: raw 1 gives out 0.5; a second raw 1 gives 1 +
            // 0.5 (1 - 0.5) = 1.25.
            out = before + run.eta[r] * (raw - out);
            outputs[n + 1][r] = out;
            before = raw;
        }
        // These carried values are what the next run of the same ring starts from.
        run.readBefore[r] = before;
        run.outBefore[r] = out;
    }
}

// Turns sample-major rows into each ring's run: ring r's n-th write comes from row n, column r.
void writeScalar (const Run& run, const Writes& writes) noexcept
{
    for (int r = 0; r < rings; ++r)
        for (int n = 0; n < length; ++n)
            run.writes[r][n] = writes[n][r];
}

// One ring per lane, four rings to a register, the eight groups interleaved so that their
// recursions overlap.
void readSse2 (Run& run, Outputs& outputs) noexcept
{
    // With 32 rings this gives eight groups of four lanes.
    constexpr int groups = rings / 4;
    __m128 raw[groups][length + 1]; // raw[g][n + 1]: the four rings' reads at sample n; raw[g][0] the reads before
    __m128 out[groups];
    for (int g = 0; g < groups; ++g)
    {
        const float* const* reads = run.reads + 4 * g;
        // half takes the values 0 and 4. Each pass moves a 4x4 block of four rings by four
        // samples.
        for (int half = 0; half < length; half += 4)
        {
            __m128 r0 = _mm_loadu_ps (reads[0] + half), r1 = _mm_loadu_ps (reads[1] + half);
            __m128 r2 = _mm_loadu_ps (reads[2] + half), r3 = _mm_loadu_ps (reads[3] + half);
            // After the transpose, r0 holds sample half of the four rings, r1 sample half + 1, and
            // so on.
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            raw[g][half + 1] = r0;
            raw[g][half + 2] = r1;
            raw[g][half + 3] = r2;
            raw[g][half + 4] = r3;
        }
        // Aligned loads are valid because these arrays are 32-byte aligned and 4 * g floats is a
        // multiple of 16 bytes.
        raw[g][0] = _mm_load_ps (run.readBefore + 4 * g);
        out[g] = _mm_load_ps (run.outBefore + 4 * g);
    }

    // The sample loop is outside the group loop, so each group's step depends only on its own
    // previous step.
    for (int n = 0; n < length; ++n)
        for (int g = 0; g < groups; ++g)
        {
            // raw[g][n] is the previous sample's read raw(n - 1) and raw[g][n + 1] the current
            // one.
            out[g] = _mm_add_ps (raw[g][n], _mm_mul_ps (_mm_load_ps (run.eta + 4 * g), _mm_sub_ps (raw[g][n + 1], out[g])));
            _mm_storeu_ps (&outputs[n + 1][4 * g], out[g]);
        }

    for (int g = 0; g < groups; ++g)
    {
        // raw[g][length] is the last sample's read, which becomes raw(-1) of the next run.
        _mm_store_ps (run.readBefore + 4 * g, raw[g][length]);
        _mm_store_ps (run.outBefore + 4 * g, out[g]);
    }
}

void writeSse2 (const Run& run, const Writes& writes) noexcept
{
    // g here is a ring index stepping by four, not a group count.
    for (int g = 0; g < rings; g += 4)
        for (int half = 0; half < length; half += 4)
        {
            // Loads four consecutive samples for rings g to g + 3. After the transpose, r0 is ring
            // g's four writes from half onward.
            __m128 r0 = _mm_loadu_ps (&writes[half][g]), r1 = _mm_loadu_ps (&writes[half + 1][g]);
            __m128 r2 = _mm_loadu_ps (&writes[half + 2][g]), r3 = _mm_loadu_ps (&writes[half + 3][g]);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_storeu_ps (run.writes[g] + half, r0);
            _mm_storeu_ps (run.writes[g + 1] + half, r1);
            _mm_storeu_ps (run.writes[g + 2] + half, r2);
            _mm_storeu_ps (run.writes[g + 3] + half, r3);
        }
}

namespace
{
    /** Rows r[k] become columns: afterwards r[k] holds the k-th float of every former row. */
    __attribute__ ((target ("avx"), always_inline)) inline void transpose8 (__m256 (&r)[8]) noexcept
    {
        // Unpack and shuffle work inside each 128-bit half, so this first step interleaves row
        // pairs within each half.
        const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
        const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
        // Selector 0x20 joins the low halves of the two vectors, giving the first four columns.
        r[0] = _mm256_permute2f128_ps (s0, s4, 0x20);
        r[1] = _mm256_permute2f128_ps (s1, s5, 0x20);
        r[2] = _mm256_permute2f128_ps (s2, s6, 0x20);
        r[3] = _mm256_permute2f128_ps (s3, s7, 0x20);
        // Selector 0x31 joins the high halves, giving columns four to seven.
        r[4] = _mm256_permute2f128_ps (s0, s4, 0x31);
        r[5] = _mm256_permute2f128_ps (s1, s5, 0x31);
        r[6] = _mm256_permute2f128_ps (s2, s6, 0x31);
        r[7] = _mm256_permute2f128_ps (s3, s7, 0x31);
    }
} // namespace

// Eight rings to a register: a ring's run is one load, eight of them one transpose.
__attribute__ ((target ("avx"))) void readAvx (Run& run, Outputs& outputs) noexcept
{
    // With 32 rings this gives four groups of eight lanes.
    constexpr int groups = rings / 8;
    __m256 raw[groups][length + 1];
    __m256 out[groups];
    for (int g = 0; g < groups; ++g)
    {
        __m256 rows[8];
        for (int k = 0; k < 8; ++k)
            rows[k] = _mm256_loadu_ps (run.reads[8 * g + k]);
        transpose8 (rows);
        for (int n = 0; n < length; ++n)
            raw[g][n + 1] = rows[n];
        raw[g][0] = _mm256_load_ps (run.readBefore + 8 * g);
        out[g] = _mm256_load_ps (run.outBefore + 8 * g);
    }

    for (int n = 0; n < length; ++n)
        for (int g = 0; g < groups; ++g)
        {
            // Same operation order as readScalar and readSse2.
            out[g] = _mm256_add_ps (raw[g][n], _mm256_mul_ps (_mm256_load_ps (run.eta + 8 * g), _mm256_sub_ps (raw[g][n + 1], out[g])));
            _mm256_storeu_ps (&outputs[n + 1][8 * g], out[g]);
        }

    for (int g = 0; g < groups; ++g)
    {
        _mm256_store_ps (run.readBefore + 8 * g, raw[g][length]);
        _mm256_store_ps (run.outBefore + 8 * g, out[g]);
    }
}

__attribute__ ((target ("avx"))) void writeAvx (const Run& run, const Writes& writes) noexcept
{
    // g is the first ring of each block of eight.
    for (int g = 0; g < rings; g += 8)
    {
        __m256 rows[8];
        for (int n = 0; n < length; ++n)
            rows[n] = _mm256_loadu_ps (&writes[n][g]);
        transpose8 (rows);
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_ps (run.writes[g + k], rows[k]);
    }
}
} // namespace twdsp::coreRingRuns
