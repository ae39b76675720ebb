#pragma once

#include "dsp/common/Xorshift32.h"

#include <cstdint>

namespace twdsp
{
/** One channel of the tape machine: record saturation between pre- and de-emphasis, the playback
    low-pass and, at the top of the range, tape hiss. */
class TapeChannel
{
public:
    static constexpr std::uint32_t defaultNoiseSeed = 3735928559u;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (double* x, int numSamples) noexcept;

    /** What process does to the memories on a silent input whose filters have died away, without
        the output: the hiss noise and its filters move on exactly; the signal memories go to zero. */
    void idle (int numSamples) noexcept;

    /** left.process (l, n) and right.process (r, n) in the two lanes of SSE2 registers, with the
        same result bit for bit. The pair must share its controls, as the stage's two channels do;
        otherwise each runs on its own. */
    static void processPair (TapeChannel& left, TapeChannel& right, double* l, double* r, int numSamples) noexcept;

    void setNoiseState (std::uint32_t state) noexcept { noise.state = state; }

    double drive = 1.0;
    double emphasis = 0.0;
    double hissAmount = 0.0;
    double hissLevel = 0.0;
    bool hissEnabled = true;

private:
    bool hissActive() const noexcept { return hissEnabled && hissAmount >= 1e-6 && hissLevel >= 1e-6; }
    bool runsInStepWith (const TapeChannel& other) const noexcept;
    void updateNorm() noexcept;
    void updateHissGain() noexcept;
    /** One sample of hiss on top of a playback sample. */
    double hissSample (double y) noexcept;

    double sampleRate = 48000.0;
    double emphCoeff = 0.0;
    double normDrive = -1.0, norm = 1.0;
    double preState = 0.0, deState = 0.0;
    double lpCoeff = 0.0, lpState = 0.0;
    double hissC1 = 0.0, hissC2 = 0.0, hissC3 = 0.0, hissGain = 0.0, hissGainAmount = -1.0;
    double hissLow1k = 0.0, hissLow100 = 0.0, hissBand = 0.0, envelope = 0.0;
    Xorshift32 noise { defaultNoiseSeed };
};
} // namespace twdsp
