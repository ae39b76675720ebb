#pragma once

namespace twdsp
{
/** The core's three-band loop filter: fifth-order Butterworth splits at an upper and a lower
    crossover, the high band phase-aligned to the lower split by an allpass, each band with its
    own gain. With all three gains at 1 it only changes the phase. */
class CoreAbsorptionFilter
{
public:
    /** Per block: tanCutHigh and tanCutLow are tan(pi f / rate) of the two crossovers. A crossover
        at or above half the rate has no band above it: pass 0 for it (the split would be unstable). */
    void setCoefficients (float tanCutHigh, float tanCutLow, float highGain, float midGain, float lowGain) noexcept;
    void reset() noexcept;
    float process (float x) noexcept;

private:
    friend class CoreAbsorptionPair;

    struct SectionCoefficients
    {
        float a1 = 0, a2 = 0, invA0 = 1, a0 = 1, highScale = 1;
    };
    struct SplitCoefficients
    {
        bool present = true;
        float bf = 1, invOnePlusBf = 1, oneMinusBf = 0;
        SectionCoefficients outer, inner; // k = 1.618034, then k = 0.618034
    };
    struct SectionState
    {
        float w1 = 0, w2 = 0;
    };
    struct SplitState
    {
        float xBefore = 0, highBefore = 0, lowBefore = 0;
        SectionState highOuter, highInner, lowOuter, lowInner;
    };

    static SectionCoefficients sectionFor (float bf, float k) noexcept;
    static SplitCoefficients splitFor (float tanCut) noexcept;
    static float runSection (const SectionCoefficients& c, SectionState& s, float in, bool highPass) noexcept;
    static void split (const SplitCoefficients& c, SplitState& s, float x, float& high, float& low) noexcept;

    SplitCoefficients upper, lower;
    float gainHigh = 1, gainMid = 1, gainLow = 1;
    SplitState upperState, lowerState;
    SectionState allpassState;
};
} // namespace twdsp
