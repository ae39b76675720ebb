#pragma once

#include "dsp/core/CoreAbsorptionFilter.h"

#include <emmintrin.h>

namespace twdsp
{
/** The left and right loop filters of the core in one SSE2 vector: each split's high and low paths
    of both channels run as four lanes (left high, left low, right high, right low). Gives exactly
    what two CoreAbsorptionFilters give, operation for operation. */
class CoreAbsorptionPair
{
public:
    /** As CoreAbsorptionFilter::setCoefficients, for both channels. */
    void setCoefficients (float tanCutHigh, float tanCutLow, float highGain, float midGain, float lowGain) noexcept;
    void reset() noexcept;
    void process (float& left, float& right) noexcept;
    /** process for each of n samples in turn, in place. */
    void process (float* left, float* right, int n) noexcept;

private:
    /** A split's coefficients per lane: the high lanes differ from the low ones in the first-order
        input's gain and sign, the sections' middle tap sign and the high-pass output scale. */
    struct SectionLanes
    {
        __m128 a1, a2, invA0, middleSign, outScale;
    };
    struct SplitLanes
    {
        bool present = false;
        __m128 inputGain, beforeSign, oneMinusBf, invOnePlusBf;
        SectionLanes outer, inner;
    };
    struct SectionState
    {
        __m128 w1 = _mm_setzero_ps(), w2 = _mm_setzero_ps();
    };
    struct SplitState
    {
        __m128 xBefore = _mm_setzero_ps(), outBefore = _mm_setzero_ps();
        SectionState outer, inner;
    };

    void processOne (float& left, float& right) noexcept;
    static SplitLanes lanesFor (const CoreAbsorptionFilter::SplitCoefficients& c) noexcept;
    static __m128 runSection (const SectionLanes& c, SectionState& s, __m128 in) noexcept;
    /** x holds each channel's input twice; returns {left high, left low, right high, right low}. */
    static __m128 split (const SplitLanes& c, SplitState& s, __m128 x) noexcept;

    SplitLanes upper {}, lower {};
    __m128 allpassA0 {}, allpassA1 {}, allpassA2 {}, allpassInvA0 {};
    __m128 gainHigh {}, gainMid {}, gainLow {};
    SplitState upperState, lowerState;
    SectionState allpassState;
};
} // namespace twdsp
