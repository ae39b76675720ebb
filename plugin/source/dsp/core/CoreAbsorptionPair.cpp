/*
 * Runs the left and right three-band loop filters together, four SSE2 lanes per vector.
 * setCoefficients reuses the scalar filter's splitFor and spreads each split into lane vectors
 * through lanesFor. High and low lanes differ only in gain, sign and output scale, so one code
 * path serves both. processOne loads each channel's input into its two lanes, runs the upper split
 * and spreads its high and low results across each channel's pair. It then feeds the low pair
 * through the lower split and the allpass, and reads lanes 0 and 2 back as left and right.
 */
#include "dsp/core/CoreAbsorptionPair.h"

namespace twdsp
{
namespace
{
    /** The same value for each channel's high lane and another for its low lane. */
    __m128 highLow (float high, float low) noexcept { return _mm_setr_ps (high, low, high, low); }

    /** Lanes {a, a, c, c} of v: each channel's lane `lane` in both of its lanes. */
    template <int lane>
    __m128 spreadLane (__m128 v) noexcept
    {
        // _MM_SHUFFLE takes v[lane], v[lane] from the first operand and v[2 + lane], v[2 + lane]
        // from the second; with lane 1 on {lh, ll, rh, rl} this gives {ll, ll, rl, rl}.
        return _mm_shuffle_ps (v, v, _MM_SHUFFLE (2 + lane, 2 + lane, lane, lane));
    }
} // namespace

CoreAbsorptionPair::SplitLanes CoreAbsorptionPair::lanesFor (const CoreAbsorptionFilter::SplitCoefficients& c) noexcept
{
    auto sectionLanes = [] (const CoreAbsorptionFilter::SectionCoefficients& s) {
        return SectionLanes { _mm_set1_ps (s.a1), _mm_set1_ps (s.a2), _mm_set1_ps (s.invA0),
                              highLow (-2.0f, 2.0f), highLow (s.highScale, 1.0f) };
    };
    SplitLanes lanes;
    lanes.present = c.present;
    // Together with beforeSign, these make the first-order input bf (x - x1) in the high lanes and
    // (x + x1) in the low lanes, as in the scalar split.
    lanes.inputGain = highLow (c.bf, 1.0f);
    lanes.beforeSign = highLow (-1.0f, 1.0f);
    lanes.oneMinusBf = _mm_set1_ps (c.oneMinusBf);
    lanes.invOnePlusBf = _mm_set1_ps (c.invOnePlusBf);
    lanes.outer = sectionLanes (c.outer);
    lanes.inner = sectionLanes (c.inner);
    return lanes;
}

void CoreAbsorptionPair::setCoefficients (float tanCutHigh, float tanCutLow, float highGain, float midGain, float lowGain) noexcept
{
    const auto upperCoefficients = CoreAbsorptionFilter::splitFor (tanCutHigh);
    const auto lowerCoefficients = CoreAbsorptionFilter::splitFor (tanCutLow);
    upper = lanesFor (upperCoefficients);
    lower = lanesFor (lowerCoefficients);
    const auto& a = lowerCoefficients.outer;
    allpassA0 = _mm_set1_ps (a.a0);
    allpassA1 = _mm_set1_ps (a.a1);
    allpassA2 = _mm_set1_ps (a.a2);
    allpassInvA0 = _mm_set1_ps (a.invA0);
    gainHigh = _mm_set1_ps (highGain);
    gainMid = _mm_set1_ps (midGain);
    gainLow = _mm_set1_ps (lowGain);
}

void CoreAbsorptionPair::reset() noexcept
{
    upperState = SplitState();
    lowerState = SplitState();
    allpassState = SectionState();
}

__m128 CoreAbsorptionPair::runSection (const SectionLanes& c, SectionState& s, __m128 in) noexcept
{
    // w = in - (a1 w1 + a2 w2) / a0; out = scale (w -+ 2 w1 + w2) / a0, as in the scalar filter
    const __m128 w = _mm_sub_ps (in, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (c.a1, s.w1), _mm_mul_ps (c.a2, s.w2)), c.invA0));
    // Adding middleSign times w1, which is w + (-2) w1 in the high lanes, rounds the same as the
    // scalar w - 2 w1. The outScale of 1 in the low lanes is exact, so each lane follows the
    // scalar section's arithmetic.
    const __m128 sum = _mm_add_ps (_mm_add_ps (w, _mm_mul_ps (c.middleSign, s.w1)), s.w2);
    const __m128 out = _mm_mul_ps (_mm_mul_ps (c.outScale, sum), c.invA0);
    s.w2 = s.w1;
    s.w1 = w;
    return out;
}

__m128 CoreAbsorptionPair::split (const SplitLanes& c, SplitState& s, __m128 x) noexcept
{
    // high: (bf (x - x1) - (1 - bf) h1) / (1 + bf); low: ((x + x1) - (1 - bf) l1) / (1 + bf)
    const __m128 direct = _mm_mul_ps (c.inputGain, _mm_add_ps (x, _mm_mul_ps (c.beforeSign, s.xBefore)));
    const __m128 firstOrder = _mm_mul_ps (_mm_sub_ps (direct, _mm_mul_ps (c.oneMinusBf, s.outBefore)), c.invOnePlusBf);
    s.xBefore = x;
    s.outBefore = firstOrder;
    return runSection (c.inner, s.inner, runSection (c.outer, s.outer, firstOrder));
}

[[gnu::always_inline]] inline void CoreAbsorptionPair::processOne (float& left, float& right) noexcept
{
    const __m128 x = _mm_setr_ps (left, left, right, right);
    // Without an upper split there is no high band and the rest is the input.
    const __m128 upperBands = upper.present ? split (upper, upperState, x)
                                            : _mm_and_ps (x, _mm_castsi128_ps (_mm_setr_epi32 (0, -1, 0, -1)));
    const __m128 high = spreadLane<0> (upperBands);
    const __m128 rest = spreadLane<1> (upperBands);

    __m128 out;
    if (! lower.present)
    {
        out = _mm_add_ps (_mm_mul_ps (gainHigh, high), _mm_mul_ps (gainLow, rest));
    }
    else
    {
        // Yields {left mid, left low, right mid, right low}: the lower split's high output is the
        // middle band.
        const __m128 lowerBands = split (lower, lowerState, rest);

        auto& s = allpassState;
        // The allpass runs on all four lanes of the spread high band, so each channel's two lanes
        // carry the same value and only lanes 0 and 2 are used.
        const __m128 w = _mm_sub_ps (high, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (allpassA1, s.w1), _mm_mul_ps (allpassA2, s.w2)), allpassInvA0));
        const __m128 aligned = _mm_mul_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (allpassA2, w), _mm_mul_ps (allpassA1, s.w1)),
                                                       _mm_mul_ps (allpassA0, s.w2)),
                                           allpassInvA0);
        s.w2 = s.w1;
        s.w1 = w;

        const __m128 highAndMid = _mm_add_ps (_mm_mul_ps (gainHigh, aligned), _mm_mul_ps (gainMid, lowerBands));
        // Lanes 0 and 2 now hold gainHigh aligned + gainMid mid + gainLow low, summed in the
        // scalar filter's order; lanes 1 and 3 are ignored.
        out = _mm_add_ps (highAndMid, _mm_mul_ps (gainLow, spreadLane<1> (lowerBands)));
    }
    left = _mm_cvtss_f32 (out);
    // movehl brings lane 2, the right channel, down to lane 0.
    right = _mm_cvtss_f32 (_mm_movehl_ps (out, out));
}

void CoreAbsorptionPair::process (float& left, float& right) noexcept
{
    processOne (left, right);
}

void CoreAbsorptionPair::process (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        processOne (left[i], right[i]);
}
} // namespace twdsp
