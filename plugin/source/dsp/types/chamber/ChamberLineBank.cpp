#include "dsp/types/chamber/ChamberLineBank.h"
#include "dsp/common/CpuFeatures.h"

#include "dsp/types/chamber/ChamberTables.h"
#include "dsp/types/shared/ReverbTypeSupport.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
namespace
{
constexpr double lfoWeights[4] { 0.4, 0.3, 0.2, 0.1 };
} // namespace

void ChamberAllpass::resize (int newDelay)
{
    delay = std::max (1, newDelay);
    ring.assign ((size_t) ringSizeFor (delay + 1), 0.0f);
    mask = (int) ring.size() - 1;
    pos = 0;
}

void ChamberAllpass::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    pos = 0;
}

void ChamberLineBank::allocate (int ringSize)
{
    for (auto& ring : rings)
        ring.resize ((size_t) (ringSize + guard));
    mask = ringSize - 1;
    clearState();
}

void ChamberLineBank::clear() noexcept
{
    for (auto& ring : rings)
        ring.zero();
    clearState();
}

void ChamberLineBank::releaseRings() noexcept
{
    for (auto& ring : rings)
        ring.release();
    clearState();
}

void ChamberLineBank::clearState() noexcept
{
    for (auto& diffuser : diffusers)
        diffuser.clear();
    std::fill (std::begin (x1), std::end (x1), 0.0);
    std::fill (std::begin (y1), std::end (y1), 0.0);
    write = 0;
}

void ChamberLineBank::stepScalar (const Settings& s, Frame& f) noexcept
{
    // Where each line is read; lines read at a whole delay take that sample as it is.
    int wholeLines = 0;
    for (int k = 0; k < numLines; ++k)
    {
        auto d = baseDelay[k] * s.size;
        if (s.modDepth > 0.0)
        {
            double mix = 0.0;
            for (int j = 0; j < 4; ++j)
                mix += lfoWeights[j] * (f.lfoCos[j] * offsetCos[j][k] + f.lfoSin[j] * offsetSin[j][k]);
            d = std::min (d + (1.0 - mix) * s.modDepth, s.maxDelay);
        }
        const auto whole = std::floor (d);
        if (whole == d)
            wholeLines |= 1 << k;
        const auto b = whole == d ? (int) whole - 2 : std::max (1, (int) whole - 2);
        lineRead.x[k] = (float) (d - (b + 2));
        for (int j = 0; j < 5; ++j)
            lineRead.node[j][k] = rings[(size_t) k][(size_t) ((write - (b + j)) & mask)];
    }
    interpolateLinesScalar (lineRead);

    float y[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        const auto read = (wholeLines >> k) & 1 ? lineRead.node[2][k] : lineRead.out[k];
        const auto v = (double) diffusers[(size_t) k].step (read, s.diffuserCoeff);
        const auto absorbed = b0[k] * v + b1[k] * x1[k] - s.absorptionA1 * y1[k];
        x1[k] = v;
        y1[k] = absorbed;
        y[k] = (float) absorbed;
    }

    // Unscaled fast Walsh-Hadamard transform; 1/4 makes it orthonormal.
    for (int half = 1; half < numLines; half <<= 1)
        for (int start = 0; start < numLines; start += 2 * half)
            for (int k = start; k < start + half; ++k)
            {
                const auto a = y[k], b = y[k + half];
                y[k] = a + b;
                y[k + half] = a - b;
            }
    finish (y, s, f, false);
}

void ChamberLineBank::finish (float (&y)[numLines], const Settings&, Frame& f, bool vector) noexcept
{
    float v[numLines];
    if (vector)
    {
        const __m128 quarter = _mm_set1_ps (0.25f);
        for (int q = 0; q < 4; ++q)
        {
            const __m128 lateIn = _mm_set1_ps (f.lateIn[q / 2]);
            const __m128 signs = _mm_loadu_ps (chamber::inputSigns + 4 * q);
            _mm_storeu_ps (v + 4 * q, _mm_add_ps (_mm_mul_ps (quarter, _mm_loadu_ps (y + 4 * q)), _mm_mul_ps (signs, lateIn)));
        }
    }
    else
        for (int k = 0; k < numLines; ++k)
            v[k] = 0.25f * y[k] + chamber::inputSigns[k] * f.lateIn[k < 8 ? 0 : 1];

    for (int k = 0; k < numLines; ++k)
        rings[(size_t) k][(size_t) write] = v[k];
    if (write < guard)
        for (int k = 0; k < numLines; ++k)
            rings[(size_t) k][(size_t) (write + mask + 1)] = v[k];

    // Each half sums in a register of its own: a sum indexed by the line went through memory, a
    // store and a reload per line on the critical path.
    for (int c = 0; c < 2; ++c)
    {
        float late = 0.0f;
        for (int k = 8 * c; k < 8 * c + 8; ++k)
            late += chamber::outputSigns[k] * v[k];
        f.late[c] = late;
    }
    write = (write + 1) & mask;
}

namespace
{
const bool hasAvx = cpuHasAvx();
} // namespace

void ChamberLineBank::step (const Settings& s, Frame& f) noexcept
{
    stepWith (s, f, hasAvx);
}

void ChamberLineBank::stepSse2 (const Settings& s, Frame& f) noexcept
{
    stepWith (s, f, false);
}

void ChamberLineBank::placeReadsSse2 (const Settings& s, const Frame& f, ReadPlacement& p) noexcept
{
    alignas (16) double delay[numLines];
    const __m128d size = _mm_set1_pd (s.size);
    if (s.modDepth > 0.0)
    {
        const __m128d one = _mm_set1_pd (1.0), depth = _mm_set1_pd (s.modDepth), maxDelay = _mm_set1_pd (s.maxDelay);
        __m128d lfo[4][2];
        for (int j = 0; j < 4; ++j)
        {
            lfo[j][0] = _mm_set1_pd (f.lfoCos[j]);
            lfo[j][1] = _mm_set1_pd (f.lfoSin[j]);
        }
        for (int k = 0; k < numLines; k += 2)
        {
            __m128d mix = _mm_setzero_pd();
            for (int j = 0; j < 4; ++j)
                mix = _mm_add_pd (mix, _mm_mul_pd (_mm_set1_pd (lfoWeights[j]),
                                                   _mm_add_pd (_mm_mul_pd (lfo[j][0], _mm_load_pd (offsetCos[j] + k)),
                                                               _mm_mul_pd (lfo[j][1], _mm_load_pd (offsetSin[j] + k)))));
            const __m128d d = _mm_add_pd (_mm_mul_pd (_mm_load_pd (baseDelay + k), size), _mm_mul_pd (_mm_sub_pd (one, mix), depth));
            _mm_store_pd (delay + k, _mm_min_pd (maxDelay, d));
        }
    }
    else
        for (int k = 0; k < numLines; k += 2)
            _mm_store_pd (delay + k, _mm_mul_pd (_mm_load_pd (baseDelay + k), size));

    // Delays are positive, so truncation is the floor.
    for (int k = 0; k < numLines; ++k)
    {
        const auto d = delay[k];
        const auto w = (int) d;
        const auto exact = (double) w == d;
        p.whole[k] = exact ? -1 : 0;
        const auto b = exact ? w - 2 : std::max (1, w - 2);
        lineRead.x[k] = (float) (d - (b + 2));
        p.offset[k] = (write - b - 4) & mask;
    }
}

void ChamberLineBank::placeReadsAvx (const Settings& s, const Frame& f, ReadPlacement& p) noexcept
{
    // The same arithmetic as placeReadsSse2, four lines to a register.
    const __m256d size = _mm256_set1_pd (s.size);
    const bool modulated = s.modDepth > 0.0;
    const __m256d one = _mm256_set1_pd (1.0), depth = _mm256_set1_pd (s.modDepth), maxDelay = _mm256_set1_pd (s.maxDelay);
    __m256d lfo[4][2];
    for (int j = 0; j < 4; ++j)
    {
        lfo[j][0] = _mm256_set1_pd (f.lfoCos[j]);
        lfo[j][1] = _mm256_set1_pd (f.lfoSin[j]);
    }
    const __m128i two = _mm_set1_epi32 (2), minimum = _mm_set1_epi32 (1);
    const __m128i newest = _mm_set1_epi32 (write - 4), ringMask = _mm_set1_epi32 (mask);
    for (int k = 0; k < numLines; k += 4)
    {
        __m256d d = _mm256_mul_pd (_mm256_loadu_pd (baseDelay + k), size);
        if (modulated)
        {
            __m256d mix = _mm256_setzero_pd();
            for (int j = 0; j < 4; ++j)
                mix = _mm256_add_pd (mix, _mm256_mul_pd (_mm256_set1_pd (lfoWeights[j]),
                                                         _mm256_add_pd (_mm256_mul_pd (lfo[j][0], _mm256_loadu_pd (offsetCos[j] + k)),
                                                                        _mm256_mul_pd (lfo[j][1], _mm256_loadu_pd (offsetSin[j] + k)))));
            d = _mm256_min_pd (maxDelay, _mm256_add_pd (d, _mm256_mul_pd (_mm256_sub_pd (one, mix), depth)));
        }
        const __m128i w = _mm256_cvttpd_epi32 (d);
        const __m256d exact64 = _mm256_cmp_pd (_mm256_cvtepi32_pd (w), d, _CMP_EQ_OQ);
        // The low halves of the four 64-bit masks are the 32-bit masks.
        const __m128i exact = _mm_castps_si128 (_mm_shuffle_ps (_mm_castpd_ps (_mm256_castpd256_pd128 (exact64)),
                                                                _mm_castpd_ps (_mm256_extractf128_pd (exact64, 1)), _MM_SHUFFLE (2, 0, 2, 0)));
        const __m128i below = _mm_sub_epi32 (w, two);
        const __m128i above = _mm_cmpgt_epi32 (below, minimum);
        const __m128i clamped = _mm_or_si128 (_mm_and_si128 (above, below), _mm_andnot_si128 (above, minimum));
        const __m128i b = _mm_or_si128 (_mm_and_si128 (exact, below), _mm_andnot_si128 (exact, clamped));
        _mm_store_si128 ((__m128i*) (p.whole + k), exact);
        _mm_storeu_ps (lineRead.x + k, _mm256_cvtpd_ps (_mm256_sub_pd (d, _mm256_cvtepi32_pd (_mm_add_epi32 (b, two)))));
        _mm_store_si128 ((__m128i*) (p.offset + k), _mm_and_si128 (_mm_sub_epi32 (newest, b), ringMask));
    }
}

void ChamberLineBank::stepWith (const Settings& s, Frame& f, bool avx) noexcept
{
    ReadPlacement placement;
    if (avx)
        placeReadsAvx (s, f, placement);
    else
        placeReadsSse2 (s, f, placement);
    const auto& whole = placement.whole;

    // The four older nodes of a line load at once and transpose into node rows; the newest comes
    // alone.
    const float* start[numLines];
    for (int k = 0; k < numLines; ++k)
        start[k] = rings[(size_t) k].data() + placement.offset[k];
    for (int q = 0; q < numLines; q += 4)
    {
        __m128 n4 = _mm_loadu_ps (start[q]), n3 = _mm_loadu_ps (start[q + 1]);
        __m128 n2 = _mm_loadu_ps (start[q + 2]), n1 = _mm_loadu_ps (start[q + 3]);
        _MM_TRANSPOSE4_PS (n4, n3, n2, n1);
        _mm_store_ps (lineRead.node[4] + q, n4);
        _mm_store_ps (lineRead.node[3] + q, n3);
        _mm_store_ps (lineRead.node[2] + q, n2);
        _mm_store_ps (lineRead.node[1] + q, n1);
        _mm_store_ps (lineRead.node[0] + q, _mm_set_ps (start[q + 3][4], start[q + 2][4], start[q + 1][4], start[q][4]));
    }
    interpolateLines (lineRead);

    alignas (16) float read[numLines];
    for (int q = 0; q < numLines; q += 4)
    {
        const __m128 exact = _mm_castsi128_ps (_mm_load_si128 ((const __m128i*) (whole + q)));
        _mm_store_ps (read + q, _mm_or_ps (_mm_and_ps (exact, _mm_load_ps (lineRead.node[2] + q)),
                                           _mm_andnot_ps (exact, _mm_load_ps (lineRead.out + q))));
    }
    alignas (16) float diffused[numLines];
    for (int k = 0; k < numLines; ++k)
        diffused[k] = diffusers[(size_t) k].step (read[k], s.diffuserCoeff);

    const __m128d a1 = _mm_set1_pd (s.absorptionA1);
    __m128 y[4];
    for (int q = 0; q < numLines; q += 4)
    {
        __m128 narrow[2];
        for (int h = 0; h < 2; ++h)
        {
            const auto k = q + 2 * h;
            const __m128d v = _mm_cvtps_pd (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (diffused + k)));
            const __m128d absorbed = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_load_pd (b0 + k), v), _mm_mul_pd (_mm_load_pd (b1 + k), _mm_load_pd (x1 + k))),
                                                 _mm_mul_pd (a1, _mm_load_pd (y1 + k)));
            _mm_store_pd (x1 + k, v);
            _mm_store_pd (y1 + k, absorbed);
            narrow[h] = _mm_cvtpd_ps (absorbed);
        }
        y[q / 4] = _mm_movelh_ps (narrow[0], narrow[1]);
    }

    // The Walsh-Hadamard transform: a - b as a + (-b), which is exact.
    const __m128 negateOdd = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
    const __m128 negateHigh = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, (int) 0x80000000, 0, 0));
    for (auto& r : y)
    {
        r = _mm_add_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (2, 2, 0, 0)), _mm_xor_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (3, 3, 1, 1)), negateOdd));
        r = _mm_add_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (1, 0, 1, 0)), _mm_xor_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (3, 2, 3, 2)), negateHigh));
    }
    for (int half = 1; half < 4; half <<= 1)
        for (int start4 = 0; start4 < 4; start4 += 2 * half)
            for (int k = start4; k < start4 + half; ++k)
            {
                const __m128 a = y[k], b = y[k + half];
                y[k] = _mm_add_ps (a, b);
                y[k + half] = _mm_sub_ps (a, b);
            }

    float out[numLines];
    for (int q = 0; q < 4; ++q)
        _mm_storeu_ps (out + 4 * q, y[q]);
    finish (out, s, f, true);
}

void ChamberLineBank::flushTinyStates() noexcept
{
    // Double states decay far below what a float output can show and would hold it just above
    // zero for a long while; there they are cleared.
    constexpr double tiny = 1e-30;
    for (int k = 0; k < numLines; ++k)
    {
        if (std::abs (x1[k]) < tiny)
            x1[k] = 0.0;
        if (std::abs (y1[k]) < tiny)
            y1[k] = 0.0;
    }
}
} // namespace twdsp
