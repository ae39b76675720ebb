#include "dsp/types/hall/HallLineBank.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/common/LagrangeRead.h"
#include "dsp/common/QuadLfo.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>

namespace twdsp
{
namespace
{
// Each entry is XORed with the caller's seed in seedWanders to start that line's own generator;
// the table is indexed by line, not by slot.
constexpr std::uint32_t wanderSeeds[HallLineBank::numLines] { 0x1BDCB3D2, 0xB9853919, 0x5F4DA740, 0xFD362C8F,
                                                              0x92FEAAF6, 0x30A7103D, 0xD66F9E64, 0x745007A3,
                                                              0x0A188DEA, 0xABC10B51, 0x4989F098, 0xEF727EC7,
                                                              0x8D3AE40E, 0x22E36275, 0xC0ABEBBC, 0x669C51FB };

// These are the weights of the four LFO terms in each line's modulation mix; they add up to 1.
constexpr double lfoWeights[4] { 0.4, 0.3, 0.2, 0.1 };

/** The Hall's form of the interpolation: weight times node, factors from x. */
template <typename Lanes>
[[gnu::always_inline]] inline Lanes interpolate (const lagrange::Five<Lanes>& nodes, const Lanes& x) noexcept
{
    return lagrange::interpolate<lagrange::Order::fromX, lagrange::Node::timesWeight> (nodes, lagrange::factorsAround (x));
}

/** interpolate's value through y, for the AVX kernel: clang refuses a call from AVX code to a
    function built without AVX that returns four doubles, as the two pass them apart. */
template <typename Lanes>
[[gnu::always_inline]] inline void interpolateInto (Lanes& y, const lagrange::Five<Lanes>& nodes, const Lanes& x) noexcept
{
    y = interpolate (nodes, x);
}

// Signs of the input feed and of the output sums over the eight lines of a group.
constexpr double groupSigns[8] { 1, 1, -1, 1, -1, -1, 1, 1 };
constexpr double groupNorm = 0.35355339; // 1 / sqrt(8)
} // namespace

void HallLineBank::allocate (int ringSize)
{
    // Beyond its ringSize samples, each ring has room for the guard samples that writeRing mirrors
    // from its start, so a run of five nodes starting near the end reads on contiguously.
    for (auto& ring : rings)
        ring.resize ((size_t) (ringSize + guard + numLines * stagger));
    // ringSize must be a power of two for the & mask wrap to act as a modulo. For example, 8192
    // gives mask 8191, and (0 - 3) & 8191 = 8189.
    mask = ringSize - 1;
    for (int s = 0; s < numLines; ++s)
        slotMs[s] = lineMs[lineInSlot (s)];
    clearState();
}

void HallLineBank::clear() noexcept
{
    for (auto& ring : rings)
        ring.zero();
    // Ring contents and filter states are cleared, but the wander generators and smoothers keep
    // their values until seedWanders.
    clearState();
}

void HallLineBank::releaseRings() noexcept
{
    for (auto& ring : rings)
        ring.release();
    clearState();
}

void HallLineBank::clearState() noexcept
{
    // Writing restarts at index 0 with the low and high one-poles at rest.
    write = 0;
    std::fill (std::begin (low), std::end (low), 0.0);
    std::fill (std::begin (high), std::end (high), 0.0);
}

void HallLineBank::seedWanders (std::uint32_t seed) noexcept
{
    for (int s = 0; s < numLines; ++s)
    {
        // The state sits in a slot, but its seed comes from the line in that slot, so a line's
        // random sequence does not depend on the slot layout.
        wanderState[s] = seed ^ wanderSeeds[lineInSlot (s)];
        wanderTarget[s] = smooth1[s] = smooth2[s] = 0.0;
    }
    // A countdown of zero makes the very next stepWanderTargets draw fresh targets.
    wanderCountdown = 0;
}

void HallLineBank::setLineGains (int line, double lowGain, double highGain, double gain) noexcept
{
    const auto s = line < 8 ? 2 * line : 2 * (line - 8) + 1;
    // Gains are stored minus one so that a gain of exactly 1 adds zero times the filter state to
    // the line's output.
    lowGainLess1[s] = lowGain - 1.0;
    highGainLess1[s] = highGain - 1.0;
    broadband[s] = gain;
}

void HallLineBank::setPhaseOffsets (int line, const double (&cosines)[4], const double (&sines)[4]) noexcept
{
    const auto s = line < 8 ? 2 * line : 2 * (line - 8) + 1;
    for (int k = 0; k < 4; ++k)
    {
        offsetCos[k][s] = cosines[k];
        offsetSin[k][s] = sines[k];
    }
}

void HallLineBank::stepWanderTargets (const Settings& s) noexcept
{
    // Every line's countdown runs alike, so one counts for all.
    if (--wanderCountdown < 1)
    {
        wanderCountdown = s.wanderInterval;
        for (int k = 0; k < numLines; ++k)
        {
            // The top 24 bits divided by 2^23 run from 0 to just under 2; subtracting 1 gives
            // -1..1, so each target lies within ±1.732.
            wanderState[k] = wanderState[k] * 1664525u + 1013904223u;
            wanderTarget[k] = ((double) (wanderState[k] >> 8) * (1.0 / 8388608.0) - 1.0) * 1.732;
        }
    }
}

void HallLineBank::idle (const Settings& s, int numSamples, QuadLfo& lfo) noexcept
{
    // Both paths advance the smoothers and the LFO by the same numSamples steps without touching
    // the rings, the one-poles or write.
    if (cpu::hasAvx)
    {
        idleAvx (s, numSamples, lfo);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        stepWanderTargets (s);
        for (int slot = 0; slot < numLines; ++slot)
        {
            smooth1[slot] += (wanderTarget[slot] - smooth1[slot]) * s.wanderSmoothing;
            smooth2[slot] += (smooth1[slot] - smooth2[slot]) * s.wanderSmoothing;
        }
        lfo.step();
    }
}

__attribute__ ((target ("avx"))) void HallLineBank::idleAvx (const Settings& s, int numSamples, QuadLfo& lfo) noexcept
{
    // The same additions and products as the scalar loop, four lines to a register, the smoothing
    // kept in registers and the targets reloaded only when they move.
    constexpr int registers = numLines / 4;
    const __m256d smoothing = _mm256_set1_pd (s.wanderSmoothing);
    __m256d target[registers], first[registers], second[registers];
    for (int r = 0; r < registers; ++r)
    {
        target[r] = _mm256_load_pd (wanderTarget + 4 * r);
        first[r] = _mm256_load_pd (smooth1 + 4 * r);
        second[r] = _mm256_load_pd (smooth2 + 4 * r);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // This matches stepWanderTargets: at a countdown of 1 or less, the call draws and resets;
        // otherwise only the decrement happens, so the registers reload only when targets change.
        if (wanderCountdown <= 1)
        {
            stepWanderTargets (s);
            for (int r = 0; r < registers; ++r)
                target[r] = _mm256_load_pd (wanderTarget + 4 * r);
        }
        else
        {
            --wanderCountdown;
        }

        for (int r = 0; r < registers; ++r)
        {
            first[r] = _mm256_add_pd (first[r], _mm256_mul_pd (_mm256_sub_pd (target[r], first[r]), smoothing));
            second[r] = _mm256_add_pd (second[r], _mm256_mul_pd (_mm256_sub_pd (first[r], second[r]), smoothing));
        }
        lfo.step();
    }

    // The smoothed values go back to memory so later steps and the scalar paths continue from
    // them.
    for (int r = 0; r < registers; ++r)
    {
        _mm256_store_pd (smooth1 + 4 * r, first[r]);
        _mm256_store_pd (smooth2 + 4 * r, second[r]);
    }
}

void HallLineBank::writeRing (int line, float v) noexcept
{
    auto* ring = ringOf (line);
    // The first guard samples are also written one ring length on, so a read that starts below
    // mask + 1 finds the same values past the end.
    ring[write] = v;
    if (write < guard)
        ring[write + mask + 1] = v;
}

void HallLineBank::stepScalar (const Settings& s, Frame& f) noexcept
{
    stepWanderTargets (s);
    double z[numLines]; // in line order
    for (int slot = 0; slot < numLines; ++slot)
    {
        const auto j = lineInSlot (slot);
        smooth1[slot] += (wanderTarget[slot] - smooth1[slot]) * s.wanderSmoothing;
        smooth2[slot] += (smooth1[slot] - smooth2[slot]) * s.wanderSmoothing;
        double mix = 0.0;
        for (int k = 0; k < 4; ++k)
            mix += lfoWeights[k] * (f.lfoCos[k] * offsetCos[k][slot] + f.lfoSin[k] * offsetSin[k][slot]);
        // The wander term is smooth2 + 2 times wanderDepth, which stays positive while the
        // smoothed values stay within the targets' ±1.732; min caps the total at maxDelay.
        const auto delay = std::min ((1.0 - mix) * s.modDepth + f.w * slotMs[slot] + (smooth2[slot] + 2.0) * s.wanderDepth, s.maxDelay);

        // Five nodes centred on the whole part of the delay; short delays use the nodes 1..5.
        auto centre = (int) delay;
        // A centre of at least 3 keeps the newest node, centre - 2, at least one sample back,
        // since offset 0 is the slot this step is about to overwrite. For delay 1.4, the centre is
        // 3 and x = -1.6.
        if (centre <= 3)
            centre = 3;
        const auto* ring = ringOf (j);
        const auto r = [&] (int k) { return (double) ring[(write - k) & mask]; };
        const auto y = interpolate<double> ({ r (centre - 2), r (centre - 1), r (centre), r (centre + 1), r (centre + 2) }, delay - centre);

        low[slot] += (y - low[slot]) * s.lowCoefficient;
        high[slot] += (y - high[slot]) * s.highCoefficient;
        // The output is stored by line j, not slot, so the group sums and butterflies below work
        // in line order.
        z[j] = (y + lowGainLess1[slot] * low[slot] + highGainLess1[slot] * (y - high[slot])) * broadband[slot];
    }

    double groupA = 0.0, groupB = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        groupA += groupSigns[k] * z[k];
        groupB += groupSigns[k] * z[8 + k];
    }
    f.groups[0] = groupA * groupNorm;
    f.groups[1] = groupB * groupNorm;

    // Three butterfly stages, at strides 1, 2 and 4, mix all eight lines of each group. Every pair
    // uses the same angle: l becomes cos l + sin m and m becomes sin l - cos m.
    for (int stride = 1; stride < 8; stride <<= 1)
        for (int start = 0; start < 8; start += 2 * stride)
            for (int k = start; k < start + stride; ++k)
                for (int group = 0; group < numLines; group += 8)
                {
                    const auto l = z[group + k], m = z[group + k + stride];
                    z[group + k] = s.butterflyCos * l + s.butterflySin * m;
                    z[group + k + stride] = s.butterflySin * l - s.butterflyCos * m;
                }

    for (int k = 0; k < 8; ++k)
    {
        const auto a = z[k], bb = z[8 + k];
        // Each written value is the rotation between the two groups' line k plus that group's late
        // input, scaled by the line's group sign and groupNorm.
        writeRing (k, (float) (bb * s.groupSin + a * s.groupCos + groupSigns[k] * groupNorm * f.lateIn[0]));
        writeRing (8 + k, (float) (bb * s.groupCos - a * s.groupSin + groupSigns[k] * groupNorm * f.lateIn[1]));
    }
    // write advances only after all sixteen lines are written, so every read in this step uses the
    // same write index.
    write = (write + 1) & mask;
}

void HallLineBank::stepSse2 (const Settings& s, Frame& f) noexcept
{
    stepWanderTargets (s);
    const __m128d smoothing = _mm_set1_pd (s.wanderSmoothing), wanderDepth = _mm_set1_pd (s.wanderDepth);
    const __m128d modDepth = _mm_set1_pd (s.modDepth), maxDelay = _mm_set1_pd (s.maxDelay), w = _mm_set1_pd (f.w);
    const __m128d lowCoefficient = _mm_set1_pd (s.lowCoefficient), highCoefficient = _mm_set1_pd (s.highCoefficient);
    const __m128d one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0);
    const bool modulated = s.modDepth != 0.0; // unmodulated, the modulation term is exactly +0

    __m128d lfoTerms[4][2];
    for (int k = 0; k < 4; ++k)
    {
        lfoTerms[k][0] = _mm_set1_pd (f.lfoCos[k]);
        lfoTerms[k][1] = _mm_set1_pd (f.lfoSin[k]);
    }

    __m128d z[8]; // z[k] holds lines k and 8 + k
    for (int k = 0; k < 8; ++k)
    {
        const auto slot = 2 * k;
        __m128d s1 = _mm_load_pd (smooth1 + slot), s2 = _mm_load_pd (smooth2 + slot);
        s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_sub_pd (_mm_load_pd (wanderTarget + slot), s1), smoothing));
        s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_sub_pd (s1, s2), smoothing));
        _mm_store_pd (smooth1 + slot, s1);
        _mm_store_pd (smooth2 + slot, s2);

        __m128d modulation = _mm_setzero_pd();
        if (modulated)
        {
            __m128d mix = _mm_setzero_pd();
            for (int q = 0; q < 4; ++q)
                mix = _mm_add_pd (mix, _mm_mul_pd (_mm_set1_pd (lfoWeights[q]),
                                                   _mm_add_pd (_mm_mul_pd (lfoTerms[q][0], _mm_load_pd (offsetCos[q] + slot)),
                                                               _mm_mul_pd (lfoTerms[q][1], _mm_load_pd (offsetSin[q] + slot)))));
            modulation = _mm_mul_pd (_mm_sub_pd (one, mix), modDepth);
        }
        __m128d delay = _mm_add_pd (_mm_add_pd (modulation, _mm_mul_pd (w, _mm_load_pd (slotMs + slot))),
                                    _mm_mul_pd (_mm_add_pd (s2, two), wanderDepth));
        delay = _mm_min_pd (maxDelay, delay);

        // Truncation toward zero matches (int) delay in stepScalar, and each lane's centre is
        // raised to 3 on its own.
        const __m128i truncated = _mm_cvttpd_epi32 (delay);
        const auto centreA = std::max (3, _mm_cvtsi128_si32 (truncated));
        const auto centreB = std::max (3, _mm_cvtsi128_si32 (_mm_shuffle_epi32 (truncated, 1)));
        const __m128d x = _mm_sub_pd (delay, _mm_set_pd ((double) centreB, (double) centreA));

        // Nodes from the oldest (centre + 2) to the newest (centre - 2) lie in order in the ring.
        const __m128d y = interpolate (lagrange::nodesOfTwo (ringOf (k) + ((write - centreA - 2) & mask), ringOf (8 + k) + ((write - centreB - 2) & mask)),
                                       (lanes::Double2) x);

        const auto mul = [] (__m128d p, __m128d q) { return _mm_mul_pd (p, q); };

        __m128d lo = _mm_load_pd (low + slot), hi = _mm_load_pd (high + slot);
        lo = _mm_add_pd (lo, mul (_mm_sub_pd (y, lo), lowCoefficient));
        hi = _mm_add_pd (hi, mul (_mm_sub_pd (y, hi), highCoefficient));
        _mm_store_pd (low + slot, lo);
        _mm_store_pd (high + slot, hi);
        z[k] = mul (_mm_add_pd (_mm_add_pd (y, mul (_mm_load_pd (lowGainLess1 + slot), lo)),
                                mul (_mm_load_pd (highGainLess1 + slot), _mm_sub_pd (y, hi))),
                    _mm_load_pd (broadband + slot));
    }

    __m128d groups = _mm_setzero_pd();
    for (int k = 0; k < 8; ++k)
        groups = _mm_add_pd (groups, _mm_mul_pd (_mm_set1_pd (groupSigns[k]), z[k]));
    _mm_storeu_pd (f.groups, _mm_mul_pd (groups, _mm_set1_pd (groupNorm)));

    const __m128d bc = _mm_set1_pd (s.butterflyCos), bs = _mm_set1_pd (s.butterflySin);
    for (int stride = 1; stride < 8; stride <<= 1)
        for (int start = 0; start < 8; start += 2 * stride)
            for (int k = start; k < start + stride; ++k)
            {
                const __m128d l = z[k], m = z[k + stride];
                z[k] = _mm_add_pd (_mm_mul_pd (bc, l), _mm_mul_pd (bs, m));
                z[k + stride] = _mm_sub_pd (_mm_mul_pd (bs, l), _mm_mul_pd (bc, m));
            }

    // Line k gets b sin + a cos, line 8 + k gets b cos - a sin, where a and b are the pair's lanes.
    const __m128d sinCos = _mm_set_pd (s.groupCos, s.groupSin), cosSin = _mm_set_pd (s.groupSin, s.groupCos);
    // XOR with -0.0 flips the sign of the high lane only, which gives the minus in b cos - a sin.
    const __m128d negateHigh = _mm_set_pd (-0.0, 0.0);
    const __m128d lateIn = _mm_loadu_pd (f.lateIn);
    for (int k = 0; k < 8; ++k)
    {
        const __m128d a = _mm_unpacklo_pd (z[k], z[k]), bb = _mm_unpackhi_pd (z[k], z[k]);
        const __m128d rotated = _mm_add_pd (_mm_mul_pd (bb, sinCos), _mm_xor_pd (_mm_mul_pd (a, cosSin), negateHigh));
        const __m128d v = _mm_add_pd (rotated, _mm_mul_pd (_mm_set1_pd (groupSigns[k] * groupNorm), lateIn));
        const __m128 narrow = _mm_cvtpd_ps (v);
        writeRing (k, _mm_cvtss_f32 (narrow));
        writeRing (8 + k, _mm_cvtss_f32 (_mm_shuffle_ps (narrow, narrow, 1)));
    }
    write = (write + 1) & mask;
}

int HallLineBank::samplesAhead (const Settings& s, double wMin) const noexcept
{
    // Every delay is at least the shortest line's (the modulation and the wander only lengthen it)
    // or the ring's clamp, and a read at sample m of a run reaches back from its centre by two: the
    // reads of the first k samples see only what was written before the run while each centre is
    // at least k + 2. A sample to spare covers the rounding of the terms.
    const auto shortest = std::min (wMin * shortestLineMs, s.maxDelay);
    // For example, a shortest delay of 20.7 gives 20 - 4 = 16 samples per chunk; any shortest
    // delay below 6 gives the minimum of 1.
    return std::clamp ((int) shortest - 4, 1, maxAhead);
}

void HallLineBank::run (const Settings& s, const Run& r) noexcept
{
    if (cpu::hasAvx)
    {
        // ys holds one interpolated read per slot for every sample of a chunk; sample i's values
        // start at ys + numLines * i.
        alignas (32) double ys[maxAhead * numLines];
        for (int first = 0; first < r.n;)
        {
            // Each chunk is sized from the smaller of w at its first sample and at the block's
            // last, then all of its reads are done before any of its writes.
            const auto count = std::min (r.n - first, samplesAhead (s, std::min (r.w[first], r.w[r.n - 1])));
            readAheadAvx (s, r.w + first, count, *r.lfo, ys);
            mixAvx (s, ys, count, r, first);
            first += count;
        }
        return;
    }
    // Without AVX, each sample makes a full stepSse2, reading the LFO's current c and s before
    // stepping it.
    for (int i = 0; i < r.n; ++i)
    {
        Frame f;
        f.w = r.w[i];
        f.lateIn[0] = r.lateIn[0][i];
        f.lateIn[1] = r.lateIn[1][i];
        f.lfoCos = r.lfo->c;
        f.lfoSin = r.lfo->s;
        stepSse2 (s, f);
        r.lfo->step();
        r.groups[0][i] = f.groups[0];
        r.groups[1][i] = f.groups[1];
    }
}

__attribute__ ((target ("avx"))) void HallLineBank::readAheadAvx (const Settings& s, const double* w, int count, QuadLfo& lfo, double* ys) noexcept
{
    const __m256d smoothing = _mm256_set1_pd (s.wanderSmoothing), wanderDepth = _mm256_set1_pd (s.wanderDepth);
    const __m256d modDepth = _mm256_set1_pd (s.modDepth), maxDelay = _mm256_set1_pd (s.maxDelay);
    const __m256d one = _mm256_set1_pd (1.0), two = _mm256_set1_pd (2.0);
    const __m128i nearestCentre = _mm_set1_epi32 (3), ringMask = _mm_set1_epi32 (mask);
    const bool modulated = s.modDepth != 0.0; // unmodulated, the modulation term is exactly +0

    for (int i = 0; i < count; ++i)
    {
        stepWanderTargets (s);
        const __m256d wi = _mm256_set1_pd (w[i]);
        // write has not yet advanced for this chunk, so sample i, which would write at write + i,
        // finds its oldest node at write + i - centre - 2.
        const __m128i oldestNode = _mm_set1_epi32 (write + i - 2);

        // Register q holds the slots 4q .. 4q + 3: lines 2q, 8 + 2q, 2q + 1 and 9 + 2q.
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
        {
            const auto slot = 4 * q;
            __m256d s1 = _mm256_load_pd (smooth1 + slot), s2 = _mm256_load_pd (smooth2 + slot);
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (_mm256_sub_pd (_mm256_load_pd (wanderTarget + slot), s1), smoothing));
            s2 = _mm256_add_pd (s2, _mm256_mul_pd (_mm256_sub_pd (s1, s2), smoothing));
            _mm256_store_pd (smooth1 + slot, s1);
            _mm256_store_pd (smooth2 + slot, s2);

            __m256d modulation = _mm256_setzero_pd();
            if (modulated)
            {
                __m256d mix = _mm256_setzero_pd();
                for (int k = 0; k < 4; ++k)
                    mix = _mm256_add_pd (mix, _mm256_mul_pd (_mm256_set1_pd (lfoWeights[k]),
                                                   _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (lfo.c[k]), _mm256_load_pd (offsetCos[k] + slot)),
                                                                  _mm256_mul_pd (_mm256_set1_pd (lfo.s[k]), _mm256_load_pd (offsetSin[k] + slot)))));
                modulation = _mm256_mul_pd (_mm256_sub_pd (one, mix), modDepth);
            }
            __m256d delay = _mm256_add_pd (_mm256_add_pd (modulation, _mm256_mul_pd (wi, _mm256_load_pd (slotMs + slot))),
                                           _mm256_mul_pd (_mm256_add_pd (s2, two), wanderDepth));
            delay = _mm256_min_pd (maxDelay, delay);

            // The whole delays, at least 3, and where each line's oldest node lies: (write - centre - 2) & mask.
            const __m128i centre = _mm_max_epi32 (_mm256_cvttpd_epi32 (delay), nearestCentre);
            alignas (16) int start[4];
            _mm_store_si128 ((__m128i*) start, _mm_and_si128 (_mm_sub_epi32 (oldestNode, centre), ringMask));
            const float* nodes[4];
            for (int lane = 0; lane < 4; ++lane)
                nodes[lane] = ringOf (lineInSlot (slot + lane)) + start[lane];
            const __m256d x = _mm256_sub_pd (delay, _mm256_cvtepi32_pd (centre));

            // Nodes from the oldest (centre + 2) to the newest (centre - 2) lie in order in the ring.
            const auto narrow = lagrange::nodesOfFour (nodes[0], nodes[1], nodes[2], nodes[3]);
            lagrange::Five<lanes::Double4> wide;
            // The nodes are gathered as floats and widened to double before interpolation, as the
            // double nodes are in stepScalar.
            for (size_t j = 0; j < 5; ++j)
                wide[j] = lanes::widen (narrow[j]);
            lanes::Double4 y;
            interpolateInto (y, wide, (lanes::Double4) x);
            lanes::storeAligned (ys + numLines * i + slot, y);
        }
        // The LFO steps once per sample here; mixAvx does not touch it.
        lfo.step();
    }
}

__attribute__ ((target ("avx"))) void HallLineBank::mixAvx (const Settings& s, const double* ys, int count, const Run& r, int first) noexcept
{
    const __m256d lowCoefficient = _mm256_set1_pd (s.lowCoefficient), highCoefficient = _mm256_set1_pd (s.highCoefficient);
    const __m256d bc = _mm256_set1_pd (s.butterflyCos), bs = _mm256_set1_pd (s.butterflySin);
    const __m256d lowFirst = _mm256_set_pd (s.butterflySin, s.butterflySin, s.butterflyCos, s.butterflyCos);
    const __m256d highFirst = _mm256_set_pd (s.butterflyCos, s.butterflyCos, s.butterflySin, s.butterflySin);
    const __m256d negateHigh = _mm256_set_pd (-0.0, -0.0, 0.0, 0.0);
    const __m256d sinCos = _mm256_set_pd (s.groupCos, s.groupSin, s.groupCos, s.groupSin);
    const __m256d cosSin = _mm256_set_pd (s.groupSin, s.groupCos, s.groupSin, s.groupCos);
    const __m256d negateOdd = _mm256_set_pd (-0.0, 0.0, -0.0, 0.0);
    const auto butterfly = [bc, bs] (__m256d& l, __m256d& m) __attribute__ ((target ("avx"))) {
        const __m256d a = l, b = m;
        l = _mm256_add_pd (_mm256_mul_pd (bc, a), _mm256_mul_pd (bs, b));
        m = _mm256_sub_pd (_mm256_mul_pd (bs, a), _mm256_mul_pd (bc, b));
    };

    // The one-poles update and the lines are written in sample order; write advances per sample
    // and so ends where readAheadAvx's offsets assumed.
    for (int i = 0; i < count; ++i)
    {
        // z[q] holds the pairs 2q and 2q + 1: lines 2q, 8 + 2q, 2q + 1 and 9 + 2q.
        __m256d z[4];
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
        {
            const auto slot = 4 * q;
            const __m256d y = _mm256_load_pd (ys + numLines * i + slot);
            __m256d lo = _mm256_load_pd (low + slot), hi = _mm256_load_pd (high + slot);
            lo = _mm256_add_pd (lo, _mm256_mul_pd (_mm256_sub_pd (y, lo), lowCoefficient));
            hi = _mm256_add_pd (hi, _mm256_mul_pd (_mm256_sub_pd (y, hi), highCoefficient));
            _mm256_store_pd (low + slot, lo);
            _mm256_store_pd (high + slot, hi);
            z[q] = _mm256_mul_pd (_mm256_add_pd (_mm256_add_pd (y, _mm256_mul_pd (_mm256_load_pd (lowGainLess1 + slot), lo)),
                                                 _mm256_mul_pd (_mm256_load_pd (highGainLess1 + slot), _mm256_sub_pd (y, hi))),
                                  _mm256_load_pd (broadband + slot));
        }

        // The group sums in line order: pair 2q in the low half, pair 2q + 1 in the high half.
        __m128d groups = _mm_setzero_pd();
        for (int q = 0; q < 4; ++q)
        {
            // The pairs are taken in line order, 2q and then 2q + 1, so each group's sum adds k =
            // 0..7 in the scalar order.
            groups = _mm_add_pd (groups, _mm_mul_pd (_mm_set1_pd (groupSigns[2 * q]), _mm256_castpd256_pd128 (z[q])));
            groups = _mm_add_pd (groups, _mm_mul_pd (_mm_set1_pd (groupSigns[2 * q + 1]), _mm256_extractf128_pd (z[q], 1)));
        }
        groups = _mm_mul_pd (groups, _mm_set1_pd (groupNorm));
        _mm_storel_pd (r.groups[0] + first + i, groups);
        _mm_storeh_pd (r.groups[1] + first + i, groups);

        // Butterflies at stride 1 pair the halves of a register; at strides 2 and 4, whole registers.
        for (auto& v : z)
        {
            // l repeats the low half (pair 2q) and m the high half (pair 2q + 1). lowFirst and
            // highFirst give cos l + sin m in the low half and, after the sign flip, sin l - cos m
            // in the high half.
            const __m256d l = _mm256_permute2f128_pd (v, v, 0x00), m = _mm256_permute2f128_pd (v, v, 0x11);
            v = _mm256_add_pd (_mm256_mul_pd (lowFirst, l), _mm256_xor_pd (_mm256_mul_pd (highFirst, m), negateHigh));
        }
        // The stride-2 stage pairs z[0] with z[1] and z[2] with z[3] (k with k + 2); the stride-4
        // stage then pairs z[0] with z[2] and z[1] with z[3] (k with k + 4).
        butterfly (z[0], z[1]);
        butterfly (z[2], z[3]);
        butterfly (z[0], z[2]);
        butterfly (z[1], z[3]);

        // Line k gets b sin + a cos, line 8 + k gets b cos - a sin, where a and b are a pair's lanes.
        const __m256d lateIn = _mm256_set_pd (r.lateIn[1][first + i], r.lateIn[0][first + i], r.lateIn[1][first + i], r.lateIn[0][first + i]);
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
        {
            const __m256d a = _mm256_permute_pd (z[q], 0x0), bb = _mm256_permute_pd (z[q], 0xF);
            // Lanes 0 and 2 get b sin + a cos and lanes 1 and 3 get b cos - a sin, because
            // negateOdd flips only the odd lanes.
            const __m256d rotated = _mm256_add_pd (_mm256_mul_pd (bb, sinCos), _mm256_xor_pd (_mm256_mul_pd (a, cosSin), negateOdd));
            const __m256d feed = _mm256_set_pd (groupSigns[2 * q + 1] * groupNorm, groupSigns[2 * q + 1] * groupNorm,
                                                groupSigns[2 * q] * groupNorm, groupSigns[2 * q] * groupNorm);
            alignas (16) float v[4];
            _mm_store_ps (v, _mm256_cvtpd_ps (_mm256_add_pd (rotated, _mm256_mul_pd (feed, lateIn))));
            writeRing (2 * q, v[0]);
            writeRing (8 + 2 * q, v[1]);
            writeRing (2 * q + 1, v[2]);
            writeRing (9 + 2 * q, v[3]);
        }
        write = (write + 1) & mask;
    }
}

void HallLineBank::flushTinyStates() noexcept
{
    // Once a one-pole's state is so small that its update underflows, it stops decaying and would
    // hold the output just above zero for ever; far below audibility such states are cleared.
    constexpr double tiny = 1e-30;
    for (int s = 0; s < numLines; ++s)
    {
        // The low and high states are checked separately, so a line may keep one of them while the
        // other is cleared.
        if (std::abs (low[s]) < tiny)
            low[s] = 0.0;
        if (std::abs (high[s]) < tiny)
            high[s] = 0.0;
    }
}
} // namespace twdsp
