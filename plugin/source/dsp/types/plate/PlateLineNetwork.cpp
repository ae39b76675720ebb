/*
 * Runs a sixteen-line feedback delay network. Each line is read at its delay, or at a modulated
 * delay with five-node interpolation, then passed through its own allpass, one-pole damped and
 * scaled by its feedback. The lines feed left and right late outputs through outputGains and go
 * back through a sixteen-point Hadamard mix, each written with its own input. All lines share one
 * write index, lineWrite, and the allpasses are indexed by it too. prepare must run first; process
 * takes whole blocks through runBlock when vectorFits, and single samples through runSample
 * otherwise.
 */
#include "dsp/types/plate/PlateLineNetwork.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/common/LagrangeRead.h"

#include "dsp/types/shared/ReverbTypeSupport.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace twdsp
{
namespace
{
constexpr double lineDelayMs[PlateLineNetwork::numLines] { 17.3, 19.9, 22.7, 25.1, 27.9, 30.7, 33.9, 36.7,
                                                           40.3, 43.9, 47.3, 51.1, 55.3, 59.9, 64.7, 70.9 };
constexpr double lineAllpassMs[PlateLineNetwork::numLines] { 3.49, 6.49, 1.51, 4.79, 2.71, 7.33, 1.13, 5.63,
                                                             3.91, 2.29, 6.91, 1.87, 5.21, 3.07, 6.07, 4.33 };
// The four oscillators' shares of a line's modulation; they sum to 1.
constexpr double lfoWeights[4] { 0.4, 0.3, 0.2, 0.1 };

/** Writes one sample and keeps the copy of the ring's first samples behind its end. */
inline void writeMirrored (float* ring, int mask, int index, float value, int guard) noexcept
{
    // A write to the ring's first guard samples is repeated past its end, so a read of several
    // consecutive samples can run over the end without wrapping.
    const auto p = index & mask;
    ring[p] = value;
    if (p < guard)
        ring[mask + 1 + p] = value;
}

/** Writes four consecutive samples from `index` on, wrapping, and keeps the mirrored copy. */
inline void writeFour (float* ring, int mask, int index, __m128 v, int guard) noexcept
{
    // A run of four that crosses the end is written sample by sample; any write that touches the
    // first four samples refreshes the whole guard copy.
    const auto p = index & mask;
    if (p + 3 <= mask)
    {
        _mm_storeu_ps (ring + p, v);
    }
    else
    {
        alignas (16) float t[4];
        _mm_store_ps (t, v);
        for (int j = 0; j < 4; ++j)
            ring[(p + j) & mask] = t[j];
    }
    if (p < guard || p + 3 > mask)
        _mm_storeu_ps (ring + mask + 1, _mm_loadu_ps (ring));
}

/** The Plate's form of the interpolation: the node into the product, factors from x + 1. Nodes
    newest first; f is the read point's fraction beyond the middle node's delay. */
template <typename Lanes>
[[gnu::always_inline]] inline Lanes interpolate (const lagrange::Five<Lanes>& nodes, const Lanes& f) noexcept
{
    return lagrange::interpolate<lagrange::Order::fromXPlusOne, lagrange::Node::intoProduct> (nodes, lagrange::factorsAround (f));
}

/** interpolate's value through y, for the AVX2 kernel: clang refuses a call from AVX code to a
    function built without AVX that returns eight floats, as the two pass them apart (which is also
    why that kernel loads its fractions with the AVX instruction itself). */
template <typename Lanes>
[[gnu::always_inline]] inline void interpolateInto (Lanes& y, const lagrange::Five<Lanes>& nodes, const Lanes& f) noexcept
{
    y = interpolate (nodes, f);
}

constexpr int blockLength = PlateLineNetwork::blockLength;

/** What a line's modulated reads need: its ring, the block's oscillator values and the line's
    phase offsets; the kernels below turn them into whole and fractional delays, then into samples. */
struct ModulatedReads
{
    const float* ring;
    int mask, write, length;
    double depth;
    const double (*cosines)[blockLength];
    const double (*sines)[blockLength];
    const double* cosOffset;
    const double* sinOffset;
};

/** Delays of n reads (n a multiple of two): depth (1 - weighted oscillator mix) + length, held
    short of the ring's end. */
void findDelays (const ModulatedReads& r, int n, int* whole, float* fraction) noexcept
{
    // Two reads per pass: each oscillator's term is weighted, summed into mix and turned into a
    // delay of depth (1 - mix) + length.
    const auto depthV = _mm_set1_pd (r.depth), oneV = _mm_set1_pd (1.0);
    const auto lengthV = _mm_set1_pd ((double) r.length), capV = _mm_set1_pd ((double) (r.mask - 3));
    __m128d cosV[4], sinV[4], weightV[4];
    for (int j = 0; j < 4; ++j)
    {
        cosV[j] = _mm_set1_pd (r.cosOffset[j]);
        sinV[j] = _mm_set1_pd (r.sinOffset[j]);
        weightV[j] = _mm_set1_pd (lfoWeights[j]);
    }
    for (int i = 0; i < n; i += 2)
    {
        auto mix = _mm_setzero_pd();
        for (int j = 0; j < 4; ++j)
        {
            const auto term = _mm_add_pd (_mm_mul_pd (_mm_load_pd (&r.cosines[j][i]), cosV[j]), _mm_mul_pd (_mm_load_pd (&r.sines[j][i]), sinV[j]));
            mix = _mm_add_pd (mix, _mm_mul_pd (weightV[j], term));
        }
        // The cap of mask - 3 keeps the oldest node, two samples beyond the whole delay, within
        // the ring.
        const auto delay = _mm_min_pd (capV, _mm_add_pd (_mm_mul_pd (depthV, _mm_sub_pd (oneV, mix)), lengthV));
        // Truncation; for a delay of 830.37 this gives whole 830 and fraction 0.37.
        const auto w = _mm_cvttpd_epi32 (delay);
        _mm_storel_epi64 ((__m128i*) (whole + i), w);
        // The two fractions, narrowed to float, go out together as one 64-bit store.
        _mm_store_sd ((double*) (fraction + i), _mm_castps_pd (_mm_cvtpd_ps (_mm_sub_pd (delay, _mm_cvtepi32_pd (w)))));
    }
}

/** The same over four lanes (n a multiple of four). */
__attribute__ ((target ("avx2"))) void findDelaysAvx2 (const ModulatedReads& r, int n, int* whole, float* fraction) noexcept
{
    const auto depthV = _mm256_set1_pd (r.depth), oneV = _mm256_set1_pd (1.0);
    const auto lengthV = _mm256_set1_pd ((double) r.length), capV = _mm256_set1_pd ((double) (r.mask - 3));
    __m256d cosV[4], sinV[4], weightV[4];
    for (int j = 0; j < 4; ++j)
    {
        cosV[j] = _mm256_set1_pd (r.cosOffset[j]);
        sinV[j] = _mm256_set1_pd (r.sinOffset[j]);
        weightV[j] = _mm256_set1_pd (lfoWeights[j]);
    }
    for (int i = 0; i < n; i += 4)
    {
        auto mix = _mm256_setzero_pd();
        for (int j = 0; j < 4; ++j)
        {
            const auto term = _mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (&r.cosines[j][i]), cosV[j]),
                                             _mm256_mul_pd (_mm256_loadu_pd (&r.sines[j][i]), sinV[j]));
            mix = _mm256_add_pd (mix, _mm256_mul_pd (weightV[j], term));
        }
        const auto delay = _mm256_min_pd (capV, _mm256_add_pd (_mm256_mul_pd (depthV, _mm256_sub_pd (oneV, mix)), lengthV));
        const auto w = _mm256_cvttpd_epi32 (delay);
        // Four whole delays and four fractions per pass, so n must be a multiple of four.
        _mm_storeu_si128 ((__m128i*) (whole + i), w);
        _mm_storeu_ps (fraction + i, _mm256_cvtpd_ps (_mm256_sub_pd (delay, _mm256_cvtepi32_pd (w))));
    }
}

/** The five nodes of reads i .. i + 3, newest first. */
inline lagrange::Five<lanes::Float4> gatherNodes (const ModulatedReads& r, const int* whole, int i) noexcept
{
    int base[4];
    for (int s = 0; s < 4; ++s)
        base[s] = (r.write + i + s - whole[i + s] - 2) & r.mask;
    return lagrange::nodesOfFour (r.ring, base[0], base[1], base[2], base[3]);
}

/** Reads from .. n - 1 (a multiple of four apart). */
void interpolate (const ModulatedReads& r, const int* whole, const float* fraction, int from, int n, float* out) noexcept
{
    for (int i = from; i < n; i += 4)
        lanes::storeAligned (out + i, interpolate (gatherNodes (r, whole, i), lanes::loadAligned<lanes::Float4> (fraction + i)));
}

/** The same over eight lanes. */
__attribute__ ((target ("avx2"))) void interpolateAvx2 (const ModulatedReads& r, const int* whole, const float* fraction, int n, float* out) noexcept
{
    int i = 0;
    // Eight reads per pass; a remaining run of four goes through the SSE version from i on.
    for (; i + 8 <= n; i += 8)
    {
        const auto lo = gatherNodes (r, whole, i), hi = gatherNodes (r, whole, i + 4);
        lagrange::Five<lanes::Float8> nodes;
        for (size_t j = 0; j < 5; ++j)
            nodes[j] = lanes::join (lo[j], hi[j]);
        lanes::Float8 y;
        interpolateInto (y, nodes, (lanes::Float8) _mm256_loadu_ps (fraction + i));
        lanes::store (out + i, y);
    }
    interpolate (r, whole, fraction, i, n, out);
}

/** Unscaled fast Walsh-Hadamard transform of sixteen values (or vectors). */
template <typename T, typename Add, typename Sub>
inline void hadamard16 (T (&o)[16], Add add, Sub sub) noexcept
{
    // Four butterfly stages, with spans of 1, 2, 4 and 8, each adding and subtracting value pairs
    // in place.
    for (int half = 1; half < 16; half <<= 1)
        for (int start = 0; start < 16; start += 2 * half)
            for (int k = start; k < start + half; ++k)
            {
                const auto a = o[k], b = o[k + half];
                o[k] = add (a, b);
                o[k + half] = sub (a, b);
            }
}
} // namespace

// Sizes each line and its allpass for the sample rate, finds whether the block path can run, and
// stores each line's phase offsets as cosines and sines. Rings are resized, not cleared here.
void PlateLineNetwork::prepare (double sampleRate)
{
    // Room for the modulation beyond each line's length.
    const auto headroom = (int) std::ceil (sampleRate * 600.0 / 48000.0);
    // The shared write index wraps at the largest mask; each line masks it again with its own.
    lineWrapMask = 0;
    auto shortest = 1 << 30, shortestAllpass = 1 << 30;
    for (int k = 0; k < numLines; ++k)
    {
        auto& line = lines[(size_t) k];
        // For example 17.3 ms at 48 kHz rounds to 830 samples; no line is shorter than 8.
        line.length = std::max (8, (int) std::lround (sampleRate * lineDelayMs[k] / 1000.0));
        const auto size = ringSizeFor (headroom + line.length + 8);
        line.ring.resize ((size_t) (size + guard));
        line.mask = size - 1;
        lineWrapMask = std::max (lineWrapMask, line.mask);

        line.allpass.prepare ((int) std::lround (sampleRate * lineAllpassMs[k] / 1000.0));

        shortest = std::min (shortest, line.length);
        shortestAllpass = std::min (shortestAllpass, line.allpass.length);

        // The offsets let all lines share the four oscillators and still move apart: each line
        // weighs the cosine and sine values by its own offsets.
        const auto phases = linePhaseOffsets (k);
        for (int j = 0; j < 4; ++j)
        {
            line.cosOffset[j] = std::cos (phases[j]);
            line.sinOffset[j] = std::sin (phases[j]);
        }
    }
    // A block reads four samples around each line's delay, which the modulation can shorten by one.
    vectorFits = shortest >= blockLength + 4 && shortestAllpass >= 4;
    resetState();
}

void PlateLineNetwork::reset() noexcept
{
    for (auto& line : lines)
        line.ring.zero();
    resetState();
}

void PlateLineNetwork::releaseRings() noexcept
{
    for (auto& line : lines)
        line.ring.release();
    resetState();
}

// Clears everything but the rings: allpasses, damping memories, the write index and the oscillator
// phases.
void PlateLineNetwork::resetState() noexcept
{
    for (auto& line : lines)
    {
        line.allpass.clear();
        line.memory = 0.0f;
    }
    lineWrite = 0;
    lfo.resetPhases();
}

int PlateLineNetwork::getLoopLength (int line) const noexcept
{
    // Line delay plus allpass delay, leaving out the modulation.
    return lines[(size_t) line].length + lines[(size_t) line].allpass.length;
}

// damping is the one-pole coefficient: 0 passes the read sample straight through, values near 1
// hold the previous memory. feedback then scales the result.
void PlateLineNetwork::setLoss (int line, double feedback, double damping) noexcept
{
    lines[(size_t) line].feedback = feedback;
    lines[(size_t) line].damping = damping;
}

void PlateLineNetwork::flushTinyStates() noexcept
{
    // A decaying memory under 1e-30 is set to exactly zero.
    for (auto& line : lines)
        if (std::abs (line.memory) < 1e-30f)
            line.memory = 0.0f;
}

void PlateLineNetwork::processScalar (const float* const* lineInputs, float* lateL, float* lateR, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        runSample (lineInputs, i, lateL, lateR);
}

// Reads, filters and damps every line for sample i, then writes all of them, so each read sees
// only earlier samples.
void PlateLineNetwork::runSample (const float* const* lineInputs, int i, float* lateL, float* lateR) noexcept
{
    const auto m = lineWrite;
    const auto modulated = depth > 0.0;
    float o[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        auto& line = lines[(size_t) k];
        float x;
        if (modulated)
        {
            double mix = 0.0;
            for (int j = 0; j < 4; ++j)
                mix += lfoWeights[j] * (lfo.c[j] * line.cosOffset[j] + lfo.s[j] * line.sinOffset[j]);
            const auto delay = std::min (depth * (1.0 - mix) + line.length, (double) (line.mask - 3));
            const auto whole = (int) delay;
            // r is the newest of the five nodes, two samples newer than the whole delay.
            const auto r = m - whole + 2;
            const auto* ring = line.ring.data();
            x = interpolate<float> ({ ring[r & line.mask], ring[(r - 1) & line.mask], ring[(r - 2) & line.mask],
                                      ring[(r - 3) & line.mask], ring[(r - 4) & line.mask] },
                                    (float) (delay - whole));
        }
        else
        {
            // Without modulation the read sits exactly length samples back and needs no
            // interpolation.
            x = line.ring[(size_t) ((m - line.length) & line.mask)];
        }

        x = line.allpass.process (x, allpassGain, m);

        const auto damping = (float) line.damping;
        line.memory = (1.0f - damping) * x + damping * line.memory;
        o[k] = line.memory * (float) line.feedback;
    }
    // The oscillators advance once per sample, and only while modulated, matching readLines and
    // idle.
    if (modulated)
        lfo.step();

    // The late outputs take the damped, scaled lines before the Hadamard mix.
    float late[2] {};
    for (int k = 0; k < numLines; ++k)
    {
        late[0] += o[k] * outputGains[0][k];
        late[1] += o[k] * outputGains[1][k];
    }
    lateL[i] = late[0];
    lateR[i] = late[1];

    // 0.25 makes the transform orthonormal.
    hadamard16 (o, [] (float a, float b) { return a + b; }, [] (float a, float b) { return a - b; });
    for (int k = 0; k < numLines; ++k)
    {
        auto& line = lines[(size_t) k];
        // The mixed feedback plus this line's input goes in at the shared index m.
        writeMirrored (line.ring.data(), line.mask, m, 0.25f * o[k] + lineInputs[k][i], guard);
    }
    lineWrite = (m + 1) & lineWrapMask;
}

void PlateLineNetwork::process (const float* const* lineInputs, float* lateL, float* lateR, int n) noexcept
{
    int done = 0;
    if (vectorFits)
        for (; done + 4 <= n;)
        {
            // A block is a multiple of four of at most blockLength samples: for n = 70 and a
            // blockLength of at least 68, 68 samples run as a block and the last two go one at a
            // time.
            const auto count = std::min (blockLength, (n - done) & ~3);
            runBlock (lineInputs, done, lateL, lateR, count);
            done += count;
        }
    for (; done < n; ++done)
        runSample (lineInputs, done, lateL, lateR);
}

void PlateLineNetwork::idle (int n) noexcept
{
    // Unmodulated lines leave the oscillators where they are.
    if (depth > 0.0)
        for (int i = 0; i < n; ++i)
            lfo.step();
}

void PlateLineNetwork::runBlock (const float* const* lineInputs, int start, float* lateL, float* lateR, int n) noexcept
{
    // Every read of the block lies before the block's first write, so the lines are read for the
    // whole block first, then mixed and written.
    readLines (n);
    mixAndWrite (lineInputs, start, lateL, lateR, n);
    lineWrite = (lineWrite + n) & lineWrapMask;
}

// Gathers the oscillator values of every sample in the block into lfoCos and lfoSin, stepping the
// oscillators n times, then reads each line for the whole block into lineOut and runs its allpass
// there.
void PlateLineNetwork::readLines (int n) noexcept
{
    const auto m = lineWrite;
    const auto modulated = depth > 0.0;
    if (modulated)
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < 4; ++j)
            {
                lfoCos[j][i] = lfo.c[j];
                lfoSin[j][i] = lfo.s[j];
            }
            lfo.step();
        }

    for (int k = 0; k < numLines; ++k)
    {
        auto& line = lines[(size_t) k];
        const auto* ring = line.ring.data();
        auto* out = lineOut[k];

        if (modulated)
        {
            const ModulatedReads reads { ring, line.mask, m, line.length, depth, lfoCos, lfoSin, line.cosOffset, line.sinOffset };
            alignas (16) int whole[blockLength];
            alignas (16) float fraction[blockLength];
            // n is a multiple of four from process, as the AVX2 delays need; the SSE2 delays need
            // only two.
            if (cpu::hasAvx2)
            {
                findDelaysAvx2 (reads, n, whole, fraction);
                interpolateAvx2 (reads, whole, fraction, n, out);
            }
            else
            {
                findDelays (reads, n, whole, fraction);
                interpolate (reads, whole, fraction, 0, n, out);
            }
        }
        else
        {
            for (int i = 0; i < n; i += 4)
                _mm_store_ps (out + i, _mm_loadu_ps (ring + ((m + i - line.length) & line.mask)));
        }

        // Allpass reads stay behind its own block writes since vectorFits requires allpasses of
        // four samples or more.
        line.allpass.processBlock (out, n, allpassGain, m);
    }
}

void PlateLineNetwork::mixAndWrite (const float* const* lineInputs, int start, float* lateL, float* lateR, int n) noexcept
{
    const auto m = lineWrite;
    __m128 memory[4], keep[4], feedback[4], damping[4];
    for (int g = 0; g < 4; ++g)
    {
        alignas (16) float mem[4], kp[4], fb[4], dm[4];
        for (int q = 0; q < 4; ++q)
        {
            const auto& line = lines[(size_t) (4 * g + q)];
            const auto d = (float) line.damping;
            mem[q] = line.memory;
            kp[q] = 1.0f - d;
            dm[q] = d;
            fb[q] = (float) line.feedback;
        }
        memory[g] = _mm_load_ps (mem);
        keep[g] = _mm_load_ps (kp);
        damping[g] = _mm_load_ps (dm);
        feedback[g] = _mm_load_ps (fb);
    }
    __m128 gainL[numLines], gainR[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        gainL[k] = _mm_set1_ps (outputGains[0][k]);
        gainR[k] = _mm_set1_ps (outputGains[1][k]);
    }
    const auto quarter = _mm_set1_ps (0.25f);

    for (int i = 0; i < n; i += 4)
    {
        // Damping runs along the lines, sample by sample; the rest runs along time, line by line.
        __m128 o[numLines];
        for (int g = 0; g < 4; ++g)
        {
            auto s0 = _mm_load_ps (lineOut[4 * g] + i), s1 = _mm_load_ps (lineOut[4 * g + 1] + i);
            auto s2 = _mm_load_ps (lineOut[4 * g + 2] + i), s3 = _mm_load_ps (lineOut[4 * g + 3] + i);
            // After the transpose each vector holds four lines at one sample, as the one-pole
            // recursion must run in sample order.
            _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
            __m128* samples[4] { &s0, &s1, &s2, &s3 };
            for (auto* s : samples)
            {
                memory[g] = _mm_add_ps (_mm_mul_ps (keep[g], *s), _mm_mul_ps (damping[g], memory[g]));
                *s = _mm_mul_ps (memory[g], feedback[g]);
            }
            // Back to one line per vector over four samples, for the output sums, the mix and the
            // ring writes.
            _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
            o[4 * g] = s0;
            o[4 * g + 1] = s1;
            o[4 * g + 2] = s2;
            o[4 * g + 3] = s3;
        }

        auto left = _mm_setzero_ps(), right = _mm_setzero_ps();
        for (int k = 0; k < numLines; ++k)
        {
            left = _mm_add_ps (left, _mm_mul_ps (o[k], gainL[k]));
            right = _mm_add_ps (right, _mm_mul_ps (o[k], gainR[k]));
        }
        // Outputs and inputs are offset by start within the caller's buffers, while ring positions
        // count from m.
        _mm_storeu_ps (lateL + start + i, left);
        _mm_storeu_ps (lateR + start + i, right);

        hadamard16 (o, [] (__m128 a, __m128 b) { return _mm_add_ps (a, b); }, [] (__m128 a, __m128 b) { return _mm_sub_ps (a, b); });
        for (int k = 0; k < numLines; ++k)
        {
            auto& line = lines[(size_t) k];
            const auto v = _mm_add_ps (_mm_mul_ps (quarter, o[k]), _mm_loadu_ps (lineInputs[k] + start + i));
            writeFour (line.ring.data(), line.mask, m + i, v, guard);
        }
    }

    // The memories carry over to the next block or to runSample.
    for (int g = 0; g < 4; ++g)
    {
        alignas (16) float mem[4];
        _mm_store_ps (mem, memory[g]);
        for (int q = 0; q < 4; ++q)
            lines[(size_t) (4 * g + q)].memory = mem[q];
    }
}
} // namespace twdsp
