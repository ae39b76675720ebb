/*
 * Computes the spectrum of a real block of N samples by packing its even and odd samples into a
 * complex block of N/2, running a radix-2 complex transform on it, then separating the two halves
 * with the twiddles; inverse runs the same steps backwards. Index and twiddle tables are built
 * once per order under a lock and shared, and each instance binds references into them and owns
 * its own work arrays. Both directions pass through workRe and workIm, so each call overwrites the
 * previous one's work. The SSE2 path handles four bins per step and a scalar loop takes the rest.
 */
#include "dsp/reverse/RealFft.h"

#include "dsp/reverse/FftButterflies.h"

#include <cmath>
#include <map>
#include <mutex>
#include <emmintrin.h>

namespace twdsp
{

RealFft::Tables::Tables (int order)
{
    // The bit reversal runs over the N/2 complex indices, so it uses order - 1 bits; for order 4,
    // half 8 and bits 3, i = 1 (001) maps to 4 (100) and i = 3 (011) maps to 6 (110).
    const int length = 1 << order, halfLength = length / 2, bits = order - 1;

    bitReversed.resize ((size_t) halfLength);
    for (int i = 0; i < halfLength; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversed[(size_t) i] = r;
    }

    const double pi = 3.14159265358979323846;

    // Spans 1, 2, 4 ... halfLength / 2 one after the other; span h holds h values from h - 1 on.
    stageCos.reserve ((size_t) halfLength);
    stageSin.reserve ((size_t) halfLength);
    inverseSin.reserve ((size_t) halfLength);
    // For halfLength 8 the spans are h = 1, 2, 4 at offsets 0, 1, 3, seven values in all, so the
    // reserved halfLength always covers the halfLength - 1 entries.
    for (int h = 1; h < halfLength; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            stageCos.push_back ((float) std::cos (pi * j / h));
            stageSin.push_back ((float) -std::sin (pi * j / h));
            inverseSin.push_back (-stageSin.back());
        }

    twiddleRe.resize ((size_t) halfLength);
    twiddleIm.resize ((size_t) halfLength);
    for (int k = 0; k < halfLength; ++k)
    {
        // Only k below N/2 is needed, since the split loops touch bins 1 to half - 1.
        const double phase = -2.0 * pi * k / length;
        twiddleRe[(size_t) k] = (float) std::cos (phase);
        twiddleIm[(size_t) k] = (float) std::sin (phase);
    }
}

// Made on first use and kept for the life of the process: every instance's transforms of a size
// read the same tables.
std::shared_ptr<const RealFft::Tables> RealFft::tablesOf (int order)
{
    // The map is shared by every instance, so the lock keeps constructors on different threads
    // from inserting at once; constructing a RealFft can therefore block and allocate.
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const Tables>> made;

    const std::lock_guard<std::mutex> hold (lock);
    // operator[] inserts an empty pointer the first time an order is asked for, which the check
    // below then fills.
    auto& tables = made[order];
    if (tables == nullptr)
        tables = std::make_shared<const Tables> (order);
    return tables;
}

// tables is declared before the reference members, so it is set first and keeps the vectors they
// bind to alive for this object's lifetime.
RealFft::RealFft (int order, bool scalarReference)
    : scalarOnly (scalarReference),
      size (1 << order),
      half (1 << (order - 1)),
      tables (tablesOf (order)),
      bitReversed (tables->bitReversed),
      stageCos (tables->stageCos),
      stageSin (tables->stageSin),
      inverseSin (tables->inverseSin),
      twiddleRe (tables->twiddleRe),
      twiddleIm (tables->twiddleIm),
      workRe ((size_t) half),
      workIm ((size_t) half)
{
}

void RealFft::transform (bool inverse) noexcept
{
    // The inverse runs the conjugate twiddles.
    const float* sines = inverse ? inverseSin.data() : stageSin.data();
    if (scalarOnly)
        FftButterflies::runScalar (workRe.data(), workIm.data(), half, stageCos.data(), sines);
    else
        FftButterflies::run (workRe.data(), workIm.data(), half, stageCos.data(), sines);
}

namespace
{
    inline __m128 reversed (__m128 v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); }
} // namespace

// The even samples form the real part and the odd samples the imaginary part of a half-size
// complex block; its transform Z gives E[k] = (Z[k] + conj Z[h-k]) / 2 (even samples) and
// O[k] = (Z[k] - conj Z[h-k]) / 2i (odd samples), and X[k] = E[k] + W^k O[k].
void RealFft::forward (const float* input, float* re, float* im) noexcept
{
    for (int k = 0; k < half; ++k)
    {
        // Scattering into bit-reversed slots here is what lets transform take bit-reversed input
        // and give natural order.
        const auto to = (size_t) bitReversed[(size_t) k];
        workRe[to] = input[2 * k];
        workIm[to] = input[2 * k + 1];
    }

    transform (false);

    // Bin 0 has no partner: E[0] is the real and O[0] the imaginary part of Z[0], so DC is E + O
    // and Nyquist is E - O, packed into im[0].
    re[0] = workRe[0] + workIm[0];
    im[0] = workRe[0] - workIm[0];

    int k = 1;
    if (! scalarOnly)
    {
        const __m128 half1 = _mm_set1_ps (0.5f), minusHalf = _mm_set1_ps (-0.5f);
        for (; k + 4 <= half; k += 4)
        {
            const __m128 zkr = _mm_loadu_ps (workRe.data() + k), zki = _mm_loadu_ps (workIm.data() + k);
            // Loads bins half-k-3 to half-k and reverses them so lane j holds Z[half-k-j] beside
            // Z[k+j]; with half 8 and k 1, lanes 1..4 face 7..4, and index 0 is never read.
            const __m128 zmr = reversed (_mm_loadu_ps (workRe.data() + half - k - 3));
            const __m128 zmi = reversed (_mm_loadu_ps (workIm.data() + half - k - 3));

            // Dividing by 2i turns a + ib into (b - ia) / 2, which is why oddRe comes from the
            // imaginary parts and oddIm carries the minus half.
            const __m128 evenRe = _mm_mul_ps (half1, _mm_add_ps (zkr, zmr));
            const __m128 evenIm = _mm_mul_ps (half1, _mm_sub_ps (zki, zmi));
            const __m128 oddRe = _mm_mul_ps (half1, _mm_add_ps (zki, zmi));
            const __m128 oddIm = _mm_mul_ps (minusHalf, _mm_sub_ps (zkr, zmr));

            const __m128 wr = _mm_loadu_ps (twiddleRe.data() + k), wi = _mm_loadu_ps (twiddleIm.data() + k);
            _mm_storeu_ps (re + k, _mm_sub_ps (_mm_add_ps (evenRe, _mm_mul_ps (wr, oddRe)), _mm_mul_ps (wi, oddIm)));
            _mm_storeu_ps (im + k, _mm_add_ps (_mm_add_ps (evenIm, _mm_mul_ps (wr, oddIm)), _mm_mul_ps (wi, oddRe)));
        }
    }

    // Finishes the bins the SIMD loop left (with half 8 it covers 1..4, this covers 5..7) and does
    // all of them in the scalar reference.
    for (; k < half; ++k)
    {
        const float zkr = workRe[(size_t) k], zki = workIm[(size_t) k];
        const float zmr = workRe[(size_t) (half - k)], zmi = workIm[(size_t) (half - k)];

        const float evenRe = 0.5f * (zkr + zmr);
        const float evenIm = 0.5f * (zki - zmi);
        const float oddRe = 0.5f * (zki + zmi);
        const float oddIm = -0.5f * (zkr - zmr);

        const float wr = twiddleRe[(size_t) k];
        const float wi = twiddleIm[(size_t) k];

        re[k] = evenRe + wr * oddRe - wi * oddIm;
        im[k] = evenIm + wr * oddIm + wi * oddRe;
    }
}

// The same relations run backwards: E[k] = (X[k] + conj X[h-k]) / 2 and
// O[k] = (X[k] - conj X[h-k]) / 2 * W^-k, packed as Z = E + i O and transformed back.
void RealFft::inverse (const float* re, const float* im, float* output) noexcept
{
    // transform leaves the inverse unscaled, and the half-size complex block holds half terms, so
    // 1/half restores the samples.
    const float scale = 1.0f / (float) half;

    // Bin 0 stays at 0 in bit-reversed order.
    workRe[0] = 0.5f * (re[0] + im[0]);
    // Undoes the packing of bin 0: E[0] = (DC + Nyquist) / 2 and O[0] = (DC - Nyquist) / 2.
    workIm[0] = 0.5f * (re[0] - im[0]);

    int k = 1;
    if (! scalarOnly)
    {
        const __m128 half1 = _mm_set1_ps (0.5f), sign = _mm_set1_ps (-0.0f);
        alignas (16) float joinedRe[4], joinedIm[4];
        for (; k + 4 <= half; k += 4)
        {
            const __m128 xr = _mm_loadu_ps (re + k), xi = _mm_loadu_ps (im + k);
            const __m128 mr = reversed (_mm_loadu_ps (re + half - k - 3));
            // XOR with -0.0 flips only the sign bit, giving the conjugate of X[half-k] lane by
            // lane.
            const __m128 mi = _mm_xor_ps (sign, reversed (_mm_loadu_ps (im + half - k - 3)));

            const __m128 evenRe = _mm_mul_ps (half1, _mm_add_ps (xr, mr));
            const __m128 evenIm = _mm_mul_ps (half1, _mm_add_ps (xi, mi));
            const __m128 dr = _mm_mul_ps (half1, _mm_sub_ps (xr, mr));
            const __m128 di = _mm_mul_ps (half1, _mm_sub_ps (xi, mi));

            const __m128 wr = _mm_loadu_ps (twiddleRe.data() + k);
            // The flipped sine makes the conjugate twiddle W^-k.
            const __m128 wi = _mm_xor_ps (sign, _mm_loadu_ps (twiddleIm.data() + k));
            const __m128 oddRe = _mm_sub_ps (_mm_mul_ps (dr, wr), _mm_mul_ps (di, wi));
            const __m128 oddIm = _mm_add_ps (_mm_mul_ps (dr, wi), _mm_mul_ps (di, wr));

            // Z = E + iO has real part E.re - O.im and imaginary part E.im + O.re; the four
            // results go to scattered bit-reversed slots, so they pass through aligned arrays and
            // are written one by one.
            _mm_store_ps (joinedRe, _mm_sub_ps (evenRe, oddIm));
            _mm_store_ps (joinedIm, _mm_add_ps (evenIm, oddRe));
            for (int j = 0; j < 4; ++j)
            {
                const auto to = (size_t) bitReversed[(size_t) (k + j)];
                workRe[to] = joinedRe[j];
                workIm[to] = joinedIm[j];
            }
        }
    }

    for (; k < half; ++k)
    {
        const float xr = re[k], xi = im[k];
        const float mr = re[half - k], mi = -im[half - k];

        const float evenRe = 0.5f * (xr + mr);
        const float evenIm = 0.5f * (xi + mi);
        const float dr = 0.5f * (xr - mr);
        const float di = 0.5f * (xi - mi);

        // multiply by conj (W^k)
        const float wr = twiddleRe[(size_t) k];
        const float wi = -twiddleIm[(size_t) k];
        const float oddRe = dr * wr - di * wi;
        const float oddIm = dr * wi + di * wr;

        const auto to = (size_t) bitReversed[(size_t) k];
        workRe[to] = evenRe - oddIm;
        workIm[to] = evenIm + oddRe;
    }

    transform (true);

    k = 0;
    if (! scalarOnly)
    {
        const __m128 s = _mm_set1_ps (scale);
        for (; k + 4 <= half; k += 4)
        {
            const __m128 a = _mm_mul_ps (_mm_loadu_ps (workRe.data() + k), s);
            const __m128 b = _mm_mul_ps (_mm_loadu_ps (workIm.data() + k), s);
            // The real parts are the even samples and the imaginary parts the odd ones, so
            // interleaving a and b with unpacklo and unpackhi writes samples 2k to 2k+7 in order.
            _mm_storeu_ps (output + 2 * k, _mm_unpacklo_ps (a, b));
            _mm_storeu_ps (output + 2 * k + 4, _mm_unpackhi_ps (a, b));
        }
    }

    for (; k < half; ++k)
    {
        output[2 * k] = workRe[(size_t) k] * scale;
        output[2 * k + 1] = workIm[(size_t) k] * scale;
    }
}

} // namespace twdsp
