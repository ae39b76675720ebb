#pragma once

#include "dsp/common/Xorshift32.h"
#include "dsp/stages/character/WowDelay.h"

#include <cstdint>

namespace twdsp
{
/** One channel's worn tape: high-frequency loss, a saturator whose bias wanders slowly, and media
    wear that thins the lows and darkens the highs on sustained loud material. Each instance has
    its own small tolerances, drawn once from its seed. */
class TapeDegrader
{
public:
    /** Draws the instance's tolerances and its noise state from a seed. */
    void seed (std::uint32_t seedValue) noexcept;

    void prepare (double sampleRate) noexcept;

    /** Clears the memories; tolerances and noise state are kept. */
    void reset() noexcept;

    void process (double* x, int numSamples) noexcept;

    /** What process does to the memories on a silent input whose filters have died away, without
        the output: the bias wander, the envelope and the wear move on exactly; the filter memories
        go to zero. */
    void idle (int numSamples) noexcept;

    /** left.process (l, n) and right.process (r, n) in the two lanes of SSE2 registers, with the
        same result bit for bit. The pair must share its controls, as the stage's two channels do;
        otherwise each runs on its own. */
    static void processPair (TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept;

    /** processPair with the AVX kernel or without it (avx only where the processor has it), so
        the two kernels can be compared. */
    static void processPairOn (bool avx, TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept;

    /** left.idle (n) and right.idle (n) in the two lanes, bit for bit, under the same condition.
        Given the wow's wanders, may move them on numSamples steps in the same loop, where the two
        chains overlap; returns whether it did. */
    static bool idlePair (TapeDegrader& left, TapeDegrader& right, int numSamples,
                          WowDelay::Wanders* alongside = nullptr) noexcept;

    void setNoiseState (std::uint32_t state) noexcept { noise.state = state; }

    /** The envelope sits at zero: an idle then leaves the same whether it runs at once or in parts. */
    bool envelopeRests() const noexcept { return env == 0.0; }

    double satDrive = 0.0;
    double wanderDepth = 0.0;
    double toneLoss = 0.0;
    double wear = 0.0;

private:
    template <bool avx>
    static void runPair (TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept;
    static void runPairAvx (TapeDegrader& left, TapeDegrader& right, double* l, double* r, int numSamples) noexcept;

    double saturate (double x) noexcept;
    double applyWear (double x) noexcept;

    /** One sample of the envelope and the bias wander for an input level; returns the bias. */
    double advanceBias (double level) noexcept;
    /** One sample of the wear level and the accumulated wear for an input level. */
    void advanceWear (double level, double wearSquared) noexcept;
    bool isActive() const noexcept { return satDrive + wanderDepth + toneLoss + wear >= 1e-6; }
    bool runsInStepWith (const TapeDegrader& other) const noexcept;
    /** The loss and colour coefficients of the controls, worked out again only when they change. */
    void updateCoefficients (bool loss, bool saturator) noexcept;
    /** The accumulated wear's high-frequency coefficient. */
    double wearHfCoeffFor (double accumulated) const noexcept;

    double sampleRate = 48000.0;
    double driveOffset = 0.0, biasOffset = 0.0, toneScale = 1.0, colourHz = 8000.0;

    double lossCoeff = 0.0, lossState = 0.0, lossCoeffFor = -1.0, colourCoeffFor = -1.0;
    double env = 0.0;
    double wander1 = 0.0, wander2 = 0.0;
    double colourState = 0.0, colourCoeff = 0.0;
    double prevDriven = 0.0;

    double wearLevel = 1.0, wearLpState = 0.0, wearAccum = 0.0, wearHfState = 0.0, wearHfCoeff = 0.0;
    int wearCountdown = 0;
    double wearFall = 0.0, wearRise = 0.0, wearLpCoeff = 0.0;

    Xorshift32 noise;
};
} // namespace twdsp
