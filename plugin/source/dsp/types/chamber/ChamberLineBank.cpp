/*
 * Runs the sixteen-line feedback network one sample at a time (step, stepSse2, stepScalar) or over
 * runs of up to maxRun samples (stepRun), and holds the Schroeder allpass the lines use as
 * diffusers. Each sample reads every line's ring at a size-scaled, optionally modulated delay
 * through a five-node Lagrange read. The read passes through the line's allpass and a first-order
 * shelf kept in double, then an unscaled Walsh-Hadamard mix, a quarter scale and the signed late
 * input, and the result is written back while two signed eight-line sums form the output. The
 * vector paths repeat the scalar arithmetic in the same order and grouping as stepScalar. The
 * write position, the diffusers' positions and the shelf states are shared by every path, so
 * allocate must come before any step; clear and releaseRings reset them all together.
 */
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
// Weights of the four oscillators in a line's modulation; they add to 1, so the mix is never
// larger in size than the largest of its four terms.
constexpr double lfoWeights[4] { 0.4, 0.3, 0.2, 0.1 };
} // namespace

void ChamberAllpass::resize (int newDelay)
{
    // The ring holds at least delay + 1 samples, so the read at pos - delay never lands on the
    // slot step is about to write; mask = size - 1 wraps indices only for the power-of-two ring
    // the struct describes.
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

// Each call of step advances pos by one, so runScalar moves pos by n; run falls back on it
// wherever four samples at once could not give the same sums.
void ChamberAllpass::runScalar (float* x, int n, float g) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = step (x[i], g);
}

void ChamberAllpass::run (float* x, int n, float g) noexcept
{
    // With a delay under four, a sample in a group of four would need what an earlier sample of
    // the same group writes, which one vector load cannot see: at delay 2, the third sample reads
    // what the first one writes.
    if (delay < 4)
    {
        runScalar (x, n, g);
        return;
    }
    // Four samples read what was written at least four samples before them.
    const __m128 gain = _mm_set1_ps (g);
    float* r = ring.data();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const int from = (pos - delay) & mask;
        // A load at from or a store at pos reaching past mask would need to wrap; such a group
        // goes through step, which masks every index and advances pos itself, hence the continue
        // without pos += 4.
        if (from > mask - 3 || pos > mask - 3)
        {
            runScalar (x + i, 4, g);
            continue;
        }
        // The load comes before the store, and both use step's sums in the same order: v = x + g *
        // h, then h - g * v.
        const __m128 h = _mm_loadu_ps (r + from);
        const __m128 v = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (gain, h));
        _mm_storeu_ps (r + pos, v);
        _mm_storeu_ps (x + i, _mm_sub_ps (h, _mm_mul_ps (gain, v)));
        pos = (pos + 4) & mask;
    }
    // The n % 4 samples left over, or none.
    runScalar (x + i, n - i, g);
}

void ChamberLineBank::allocate (int ringSize)
{
    // Each buffer holds the ring, the guard copy past its end, and a lead-in that ringOf skips;
    // numLines * stagger covers the largest lead-in, 15 * 16 = 240 floats, so all sixteen buffers
    // are the same length.
    for (auto& ring : rings)
        ring.resize ((size_t) (ringSize + guard + numLines * stagger));
    // ringSize must be a power of two for mask to wrap indices.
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
    // write returns to 0 with the rings' contents left as they are; clear and allocate have zeroed
    // them just before, and releaseRings has given them back.
    write = 0;
}

void ChamberLineBank::stepScalar (const Settings& s, Frame& f) noexcept
{
    // Where each line is read; lines read at a whole delay take that sample as it is.
    int wholeLines = 0;
    for (int k = 0; k < numLines; ++k)
    {
        // The delay in samples at this size; modulation only adds (1 - mix) * modDepth, up to 2 *
        // modDepth when mix stays within [-1, 1], and the result is capped at maxDelay.
        auto d = baseDelay[k] * s.size;
        if (s.modDepth > 0.0)
        {
            double mix = 0.0;
            for (int j = 0; j < 4; ++j)
                mix += lfoWeights[j] * (f.lfoCos[j] * offsetCos[j][k] + f.lfoSin[j] * offsetSin[j][k]);
            d = std::min (d + (1.0 - mix) * s.modDepth, s.maxDelay);
        }
        // The five nodes lie at delays b .. b + 4, with node 2 at floor(d) and x the point's
        // offset from node 2: d = 10.3 gives b = 8, x = 0.3 and nodes 8 to 12 samples back.
        const auto whole = std::floor (d);
        if (whole == d)
            wholeLines |= 1 << k;
        // For a fractional delay, b is held at 1 or more so the newest node is never the slot at
        // write: d = 2.5 gives b = 1, x = -0.5 and node 2 three samples back. An exact d = 2 gives
        // b = 0, but then only node 2 is used.
        const auto b = whole == d ? (int) whole - 2 : std::max (1, (int) whole - 2);
        lineRead.x[k] = (float) (d - (b + 2));
        // node[j] is j samples older than node[0].
        for (int j = 0; j < 5; ++j)
            lineRead.node[j][k] = ringOf (k)[(size_t) ((write - (b + j)) & mask)];
    }
    interpolateLinesScalar (lineRead);

    float y[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        // An exact delay skips the interpolation and takes node 2, the sample floor(d) back.
        const auto read = (wholeLines >> k) & 1 ? lineRead.node[2][k] : lineRead.out[k];
        const auto v = (double) diffusers[(size_t) k].step (read, s.diffuserCoeff);
        // A first-order shelf per line in double: b0, b1 and absorptionA1 are set outside the
        // bank, while x1 and y1 carry the previous input and output from sample to sample.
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
    // finish applies the quarter and adds the late input.
    finish (y, s, f, false);
}

// stepScalar passes vector false; both branches compute 0.25 * y + sign * late input per line, in
// the same order.
void ChamberLineBank::finish (float (&y)[numLines], const Settings&, Frame& f, bool vector) noexcept
{
    float v[numLines];
    if (vector)
        mixInput (y, f, v);
    else
        for (int k = 0; k < numLines; ++k)
            v[k] = 0.25f * y[k] + chamber::inputSigns[k] * f.lateIn[k < 8 ? 0 : 1];
    writeBack (v, f);
}

void ChamberLineBank::mixInput (const float (&y)[numLines], const Frame& f, float (&v)[numLines]) noexcept
{
    const __m128 quarter = _mm_set1_ps (0.25f);
    for (int q = 0; q < 4; ++q)
    {
        const __m128 lateIn = _mm_set1_ps (f.lateIn[q / 2]);
        const __m128 signs = _mm_loadu_ps (chamber::inputSigns + 4 * q);
        _mm_storeu_ps (v + 4 * q, _mm_add_ps (_mm_mul_ps (quarter, _mm_loadu_ps (y + 4 * q)), _mm_mul_ps (signs, lateIn)));
    }
}

void ChamberLineBank::writeBack (const float (&v)[numLines], Frame& f) noexcept
{
    for (int k = 0; k < numLines; ++k)
        ringOf (k)[(size_t) write] = v[k];
    // The first guard positions are repeated just past mask, so readLines can start a load as late
    // as mask and read up to four floats beyond it without wrapping.
    if (write < guard)
        for (int k = 0; k < numLines; ++k)
            ringOf (k)[(size_t) (write + mask + 1)] = v[k];

    // Each half sums in a register of its own: a sum indexed by the line went through memory, a
    // store and a reload per line on the critical path.
    for (int c = 0; c < 2; ++c)
    {
        float late = 0.0f;
        for (int k = 8 * c; k < 8 * c + 8; ++k)
            late += chamber::outputSigns[k] * v[k];
        f.late[c] = late;
    }
    // write moves only after the sums, so the next sample's reads treat this one as one sample
    // old.
    write = (write + 1) & mask;
}

void ChamberLineBank::writeRun (const float (*rows)[numLines], int length, float* lateLeft, float* lateRight) noexcept
{
    // Four samples of four lines at a time, turned so that a register holds one line along the
    // run: it stores into the ring in one piece, and the two output sums run four samples wide,
    // adding the lines in the order writeBack adds them.
    const int fours = length & ~3;
    float* const late[2] { lateLeft, lateRight };
    for (int i = 0; i < fours; i += 4)
    {
        // The four samples of this group go to at .. at + 3; a single store fits only if that span
        // does not cross the ring's end, otherwise each sample is masked on its own.
        const int at = (write + i) & mask;
        const bool inOnePiece = at <= mask - 3;
        __m128 sums[2] { _mm_setzero_ps(), _mm_setzero_ps() };
        for (int q = 0; q < numLines; q += 4)
        {
            __m128 v0 = _mm_loadu_ps (rows[i] + q), v1 = _mm_loadu_ps (rows[i + 1] + q);
            __m128 v2 = _mm_loadu_ps (rows[i + 2] + q), v3 = _mm_loadu_ps (rows[i + 3] + q);
            _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
            const __m128 line[4] { v0, v1, v2, v3 };
            for (int j = 0; j < 4; ++j)
            {
                const auto k = q + j;
                float* ring = ringOf (k);
                if (inOnePiece)
                    _mm_storeu_ps (ring + at, line[j]);
                else
                    for (int t = 0; t < 4; ++t)
                        ring[(at + t) & mask] = rows[i + t][k];
                auto& sum = sums[k / 8];
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (chamber::outputSigns[k]), line[j]));
            }
        }
        _mm_storeu_ps (late[0] + i, sums[0]);
        _mm_storeu_ps (late[1] + i, sums[1]);
    }
    // The last length % 4 samples, one sample and one line at a time.
    for (int i = fours; i < length; ++i)
    {
        const int at = (write + i) & mask;
        for (int k = 0; k < numLines; ++k)
            ringOf (k)[(size_t) at] = rows[i][k];
        for (int c = 0; c < 2; ++c)
        {
            float sum = 0.0f;
            for (int k = 8 * c; k < 8 * c + 8; ++k)
                sum += chamber::outputSigns[k] * rows[i][k];
            late[c][i] = sum;
        }
    }
    // The ring's first samples repeat past its end.
    if (((write + length - 1) & mask) < write || write < guard)
        for (int i = 0; i < length; ++i)
        {
            const int at = (write + i) & mask;
            if (at < guard)
                for (int k = 0; k < numLines; ++k)
                    ringOf (k)[(size_t) (at + mask + 1)] = rows[i][k];
        }
    // write advances by the whole run, as length calls of writeBack would leave it.
    write = (write + length) & mask;
}

namespace
{
} // namespace

void ChamberLineBank::step (const Settings& s, Frame& f) noexcept
{
    stepWith (s, f, cpu::hasAvx);
}

void ChamberLineBank::stepSse2 (const Settings& s, Frame& f) noexcept
{
    stepWith (s, f, false);
}

void ChamberLineBank::placeReadsSse2 (const Settings& s, const Frame& f, int at, ReadPlacement& p) noexcept
{
    // The same delays as stepScalar, two lines to a register, with the oscillator terms summed in
    // the same order.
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
        // -1 sets every bit, so readLines can use whole directly as a select mask.
        p.whole[k] = exact ? -1 : 0;
        const auto b = exact ? w - 2 : std::max (1, w - 2);
        lineRead.x[k] = (float) (d - (b + 2));
        // offset is the oldest of the five nodes, b + 4 behind at; the four floats loaded there
        // are delays b + 4 down to b + 1, and the fifth, at offset + 4, is delay b.
        p.offset[k] = (at - b - 4) & mask;
    }
}

void ChamberLineBank::placeReadsAvx (const Settings& s, const Frame& f, int at, ReadPlacement& p) noexcept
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
    // clamped below is max(1, w - 2), and b keeps w - 2 where the delay is exact, chosen lane by
    // lane with and/andnot, as placeReadsSse2 chooses with the ternary.
    const __m128i two = _mm_set1_epi32 (2), minimum = _mm_set1_epi32 (1);
    const __m128i newest = _mm_set1_epi32 (at - 4), ringMask = _mm_set1_epi32 (mask);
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
        // at - 4 - b, masked: the same offset as placeReadsSse2.
        _mm_store_si128 ((__m128i*) (p.offset + k), _mm_and_si128 (_mm_sub_epi32 (newest, b), ringMask));
    }
}

void ChamberLineBank::readLines (const Settings& s, const Frame& f, int at, bool avx, float (&read)[numLines]) noexcept
{
    ReadPlacement placement;
    if (avx)
        placeReadsAvx (s, f, at, placement);
    else
        placeReadsSse2 (s, f, at, placement);
    const auto& whole = placement.whole;

    // The four older nodes of a line load at once and transpose into node rows; the newest comes
    // alone.
    const float* start[numLines];
    for (int k = 0; k < numLines; ++k)
        start[k] = ringOf (k) + placement.offset[k];
    // start[q] points at line q's oldest node, so after the transpose the first register holds
    // node 4 of the four lines and the last holds node 1.
    for (int q = 0; q < numLines; q += 4)
    {
        __m128 n4 = _mm_loadu_ps (start[q]), n3 = _mm_loadu_ps (start[q + 1]);
        __m128 n2 = _mm_loadu_ps (start[q + 2]), n1 = _mm_loadu_ps (start[q + 3]);
        _MM_TRANSPOSE4_PS (n4, n3, n2, n1);
        _mm_store_ps (lineRead.node[4] + q, n4);
        _mm_store_ps (lineRead.node[3] + q, n3);
        _mm_store_ps (lineRead.node[2] + q, n2);
        _mm_store_ps (lineRead.node[1] + q, n1);
        // _mm_set_ps takes its lanes highest first, so line q lands in lane 0.
        _mm_store_ps (lineRead.node[0] + q, _mm_set_ps (start[q + 3][4], start[q + 2][4], start[q + 1][4], start[q][4]));
    }
    interpolateLines (lineRead);

    for (int q = 0; q < numLines; q += 4)
    {
        // whole is all ones where the delay is exact, picking node 2 over the interpolated value,
        // as stepScalar does with wholeLines.
        const __m128 exact = _mm_castsi128_ps (_mm_load_si128 ((const __m128i*) (whole + q)));
        _mm_storeu_ps (read + q, _mm_or_ps (_mm_and_ps (exact, _mm_load_ps (lineRead.node[2] + q)),
                                            _mm_andnot_ps (exact, _mm_load_ps (lineRead.out + q))));
    }
}

void ChamberLineBank::stepWith (const Settings& s, Frame& f, bool avx) noexcept
{
    alignas (16) float read[numLines];
    readLines (s, f, write, avx, read);
    alignas (16) float diffused[numLines];
    for (int k = 0; k < numLines; ++k)
        diffused[k] = diffusers[(size_t) k].step (read[k], s.diffuserCoeff);
    float v[numLines];
    absorbAndMix (diffused, s, f, v);
    writeBack (v, f);
}

void ChamberLineBank::absorbAndMix (const float (&diffused)[numLines], const Settings& s, const Frame& f, float (&v)[numLines]) noexcept
{
    const __m128d a1 = _mm_set1_pd (s.absorptionA1);
    __m128 y[4];
    for (int q = 0; q < numLines; q += 4)
    {
        __m128 narrow[2];
        for (int h = 0; h < 2; ++h)
        {
            const auto k = q + 2 * h;
            // Two floats widened to double; the sum is grouped as (b0 * in + b1 * x1) - a1 * y1,
            // the grouping of stepScalar.
            const __m128d in = _mm_cvtps_pd (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (diffused + k)));
            const __m128d absorbed = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_load_pd (b0 + k), in), _mm_mul_pd (_mm_load_pd (b1 + k), _mm_load_pd (x1 + k))),
                                                 _mm_mul_pd (a1, _mm_load_pd (y1 + k)));
            _mm_store_pd (x1 + k, in);
            _mm_store_pd (y1 + k, absorbed);
            narrow[h] = _mm_cvtpd_ps (absorbed);
        }
        // y[q / 4] holds lines q .. q + 3.
        y[q / 4] = _mm_movelh_ps (narrow[0], narrow[1]);
    }

    // The Walsh-Hadamard transform: a - b as a + (-b), which is exact; then the butterflies
    // between registers, half 1 before half 2.
    const __m128 negateOdd = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, 0, (int) 0x80000000, 0));
    const __m128 negateHigh = _mm_castsi128_ps (_mm_set_epi32 ((int) 0x80000000, (int) 0x80000000, 0, 0));
    for (auto& r : y)
    {
        // Stage half = 1 gives [r0 + r1, r0 - r1, r2 + r3, r2 - r3]; the next line pairs lanes 0
        // and 1 with lanes 2 and 3 in the same way, for stage half = 2.
        r = _mm_add_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (2, 2, 0, 0)), _mm_xor_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (3, 3, 1, 1)), negateOdd));
        r = _mm_add_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (1, 0, 1, 0)), _mm_xor_ps (_mm_shuffle_ps (r, r, _MM_SHUFFLE (3, 2, 3, 2)), negateHigh));
    }
    const __m128 a0 = _mm_add_ps (y[0], y[1]), a1v = _mm_sub_ps (y[0], y[1]);
    const __m128 a2 = _mm_add_ps (y[2], y[3]), a3 = _mm_sub_ps (y[2], y[3]);
    alignas (16) float out[numLines];
    _mm_store_ps (out, _mm_add_ps (a0, a2));
    _mm_store_ps (out + 4, _mm_add_ps (a1v, a3));
    _mm_store_ps (out + 8, _mm_sub_ps (a0, a2));
    _mm_store_ps (out + 12, _mm_sub_ps (a1v, a3));
    // Every read of diffused is done by now, which is why v may be the same array.
    mixInput (out, f, v);
}

int ChamberLineBank::runLength (const Settings& s, const Run& r, int from, int count) const noexcept
{
    // A line reads its newest node at least floor(delay) - 2 samples back, and its delay is never
    // below its base delay at the run's smallest size, nor below the ring's limit; one sample more
    // keeps clear of the rounding in the modulation's mix.
    const auto length = std::min (count - from, maxRun);
    // The smallest size in the run gives the shortest base delays.
    double smallestSize = r.size[from];
    for (int i = from + 1; i < from + length; ++i)
        smallestSize = std::min (smallestSize, r.size[i]);
    auto shortest = s.maxDelay;
    int shortestDiffuser = diffusers[0].delay;
    for (int k = 0; k < numLines; ++k)
    {
        shortest = std::min (shortest, baseDelay[k] * smallestSize);
        shortestDiffuser = std::min (shortestDiffuser, diffusers[(size_t) k].delay);
    }
    // floor(shortest) - 3 keeps each read older than the run: sample i ≤ length - 1 ≤
    // floor(shortest) - 4, while b ≥ floor(d) - 2 > i, so the newest node, at - b, lies before
    // write. For example, shortest = 40.7 allows 37 samples.
    const auto clearReads = shortest > 0.0 ? (int) std::min (std::floor (shortest) - 3.0, (double) maxRun) : 0;
    // The shortest diffuser also caps the run, so diffuseRun's reads precede the run too; the
    // result is at least 1, so stepRun always advances.
    return std::max (1, std::min ({ length, clearReads, shortestDiffuser }));
}

void ChamberLineBank::diffuseRun (float (*rows)[numLines], int length, float g) noexcept
{
    // Four samples of four lines at a time, turned so that a register holds one line along the
    // run; no diffuser is shorter than the run, so its reads all come from before it.
    const __m128 gain = _mm_set1_ps (g);
    const int fours = length & ~3;
    for (int q = 0; q < numLines; q += 4)
    {
        for (int i = 0; i < fours; i += 4)
        {
            __m128 x0 = _mm_loadu_ps (rows[i] + q), x1v = _mm_loadu_ps (rows[i + 1] + q);
            __m128 x2 = _mm_loadu_ps (rows[i + 2] + q), x3 = _mm_loadu_ps (rows[i + 3] + q);
            _MM_TRANSPOSE4_PS (x0, x1v, x2, x3);
            __m128 lane[4] { x0, x1v, x2, x3 };
            for (int j = 0; j < 4; ++j)
            {
                auto& d = diffusers[(size_t) (q + j)];
                float* ring = d.ring.data();
                // Positions count from pos + i, because pos moves only after every line has run
                // the whole run.
                const int from = (d.pos + i - d.delay) & d.mask, to = (d.pos + i) & d.mask;
                // A group whose read or write would cross the ring's end goes sample by sample
                // with masked indices, in step's arithmetic.
                if (from > d.mask - 3 || to > d.mask - 3)
                {
                    alignas (16) float x[4], y[4];
                    _mm_store_ps (x, lane[j]);
                    for (int t = 0; t < 4; ++t)
                    {
                        const auto h = ring[(size_t) ((from + t) & d.mask)];
                        const auto v = x[t] + g * h;
                        ring[(size_t) ((to + t) & d.mask)] = v;
                        y[t] = h - g * v;
                    }
                    lane[j] = _mm_load_ps (y);
                    continue;
                }
                const __m128 h = _mm_loadu_ps (ring + from);
                const __m128 v = _mm_add_ps (lane[j], _mm_mul_ps (gain, h));
                _mm_storeu_ps (ring + to, v);
                lane[j] = _mm_sub_ps (h, _mm_mul_ps (gain, v));
            }
            // Turned back into rows of one sample each before storing.
            _MM_TRANSPOSE4_PS (lane[0], lane[1], lane[2], lane[3]);
            _mm_storeu_ps (rows[i] + q, lane[0]);
            _mm_storeu_ps (rows[i + 1] + q, lane[1]);
            _mm_storeu_ps (rows[i + 2] + q, lane[2]);
            _mm_storeu_ps (rows[i + 3] + q, lane[3]);
        }
        for (int i = fours; i < length; ++i)
            for (int k = q; k < q + 4; ++k)
            {
                auto& d = diffusers[(size_t) k];
                const auto h = d.ring[(size_t) ((d.pos + i - d.delay) & d.mask)];
                const auto v = rows[i][k] + g * h;
                d.ring[(size_t) ((d.pos + i) & d.mask)] = v;
                rows[i][k] = h - g * v;
            }
    }
    for (auto& d : diffusers)
        d.pos = (d.pos + length) & d.mask;
}

void ChamberLineBank::stepRun (const Settings& s, const Run& r, int count) noexcept
{
    for (int from = 0; from < count;)
    {
        const auto length = runLength (s, r, from, count);
        // Only the size and the oscillators change from sample to sample; absorbAndMix uses s,
        // whose absorptionA1 holds for the whole run.
        Settings at = s;
        Frame f;
        alignas (16) float rows[maxRun][numLines];
        for (int i = 0; i < length; ++i)
        {
            at.size = r.size[from + i];
            f.lfoCos = r.lfoCos[from + i];
            f.lfoSin = r.lfoSin[from + i];
            // All of the run's reads come first; runLength has made sure none of them needs a
            // sample written in this run.
            readLines (at, f, (write + i) & mask, cpu::hasAvx, rows[i]);
        }
        diffuseRun (rows, length, s.diffuserCoeff);
        for (int i = 0; i < length; ++i)
        {
            f.lateIn[0] = r.lateIn[0][from + i];
            f.lateIn[1] = r.lateIn[1][from + i];
            // In place, as absorbAndMix allows; the shelf states x1 and y1 advance here in sample
            // order, as they do in step.
            absorbAndMix (rows[i], s, f, rows[i]);
        }
        writeRun (rows, length, r.late[0] + from, r.late[1] + from);
        from += length;
    }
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
