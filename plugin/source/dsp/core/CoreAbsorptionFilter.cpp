/*
 * Splits each sample into up to three bands and sums them with per-band gains. setCoefficients
 * builds both splits through splitFor, each a first-order stage feeding two second-order sections
 * from sectionFor. process runs the upper split, sends its low output through the lower split, and
 * passes the high band through an allpass made from the lower split's outer section. All filter
 * memory sits in the three state members, which reset zeroes.
 */
#include "dsp/core/CoreAbsorptionFilter.h"

#include <limits>

namespace twdsp
{
CoreAbsorptionFilter::SectionCoefficients CoreAbsorptionFilter::sectionFor (float bf, float k) noexcept
{
    SectionCoefficients c;
    const float bf2 = bf * bf;
    c.a0 = bf2 + k * bf + 1.0f;
    c.a1 = 2.0f * (1.0f - bf2);
    c.a2 = bf2 - k * bf + 1.0f;
    c.invA0 = 1.0f / c.a0;
    c.highScale = bf2;
    return c;
}

CoreAbsorptionFilter::SplitCoefficients CoreAbsorptionFilter::splitFor (float tanCut) noexcept
{
    SplitCoefficients c;
    // Zero, negative, infinite or NaN tangents all mark the crossover absent, and the early return
    // leaves the other fields at their defaults.
    c.present = tanCut > 0.0f && tanCut < std::numeric_limits<float>::infinity();
    if (! c.present)
        return c;

    // Example: tanCut 1 gives bf 1, invOnePlusBf 0.5 and oneMinusBf 0.
    c.bf = 1.0f / tanCut;
    c.invOnePlusBf = 1.0f / (1.0f + c.bf);
    c.oneMinusBf = 1.0f - c.bf;
    c.outer = sectionFor (c.bf, 1.618034f);
    c.inner = sectionFor (c.bf, 0.618034f);
    return c;
}

void CoreAbsorptionFilter::setCoefficients (float tanCutHigh, float tanCutLow, float highGain, float midGain, float lowGain) noexcept
{
    upper = splitFor (tanCutHigh);
    lower = splitFor (tanCutLow);
    gainHigh = highGain;
    gainMid = midGain;
    gainLow = lowGain;
}

void CoreAbsorptionFilter::reset() noexcept
{
    upperState = {};
    lowerState = {};
    allpassState = {};
}

float CoreAbsorptionFilter::runSection (const SectionCoefficients& c, SectionState& s, float in, bool highPass) noexcept
{
    // The recursion keeps the input unscaled and divides by a0 once at the output, so the low-pass
    // numerator (1, 2, 1) and the high-pass numerator bf squared times (1, -2, 1) share the same
    // poles.
    const float w = in - (c.a1 * s.w1 + c.a2 * s.w2) * c.invA0;
    const float out = highPass ? c.highScale * (w - 2.0f * s.w1 + s.w2) * c.invA0
                               : (w + 2.0f * s.w1 + s.w2) * c.invA0;
    s.w2 = s.w1;
    s.w1 = w;
    return out;
}

void CoreAbsorptionFilter::split (const SplitCoefficients& c, SplitState& s, float x, float& high, float& low) noexcept
{
    const float h1 = (c.bf * (x - s.xBefore) - c.oneMinusBf * s.highBefore) * c.invOnePlusBf;
    const float l1 = ((x + s.xBefore) - c.oneMinusBf * s.lowBefore) * c.invOnePlusBf;
    s.xBefore = x;
    s.highBefore = h1;
    s.lowBefore = l1;
    high = runSection (c.inner, s.highInner, runSection (c.outer, s.highOuter, h1, true), true);
    low = runSection (c.inner, s.lowInner, runSection (c.outer, s.lowOuter, l1, false), false);
}

float CoreAbsorptionFilter::process (float x) noexcept
{
    float high = 0, rest = x, mid = 0, low = 0;
    if (upper.present)
        split (upper, upperState, x, high, rest);
    if (! lower.present)
        return gainHigh * high + gainLow * rest;

    split (lower, lowerState, rest, mid, low);

    /** Second-order allpass at the lower crossover keeps the high band in phase with the other two. */
    const auto& a = lower.outer;
    auto& s = allpassState;
    const float w = high - (a.a1 * s.w1 + a.a2 * s.w2) * a.invA0;
    // The numerator is the denominator's taps in reverse order (a2, a1, a0), so this section
    // passes every frequency at unit magnitude.
    const float aligned = (a.a2 * w + a.a1 * s.w1 + a.a0 * s.w2) * a.invA0;
    s.w2 = s.w1;
    s.w1 = w;

    return gainHigh * aligned + gainMid * mid + gainLow * low;
}
} // namespace twdsp
