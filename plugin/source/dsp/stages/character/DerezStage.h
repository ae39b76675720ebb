#pragma once

#include "dsp/common/BiquadSection.h"

#include <array>
#include <utility>

namespace twdsp
{
/** A low-resolution sampler: per channel a 16 kHz and a 9 kHz sample-and-hold with a coarse
    quantiser that follows the signal's envelope, then two fixed voicing chains. One amount sweeps
    from clean through the 16 kHz path (first half) to the 9 kHz path (second half). */
class DerezStage
{
public:
    static constexpr float audibleThreshold = 1e-4f;

    /** Gains of the two voicing chains, computed once when the library loads. */
    static const double voiceAGain;
    static const double voiceBGain;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (double* left, double* right, int numSamples, float amountStart, float amountEnd) noexcept;

    /** What process does on a silent input whose filters have died away, without the output: the
        sample-and-hold clocks move on exactly, the memories go to zero. */
    void idle (int numSamples, float amountStart, float amountEnd) noexcept;

    /** The level the stage adds back at an amount (0..1), as the product of its two factors. */
    static double levelGain (double amount) noexcept;

private:
    struct LevelFactors
    {
        double a, b;
    };
    static LevelFactors levelFactors (double amount) noexcept;

    struct Channel
    {
        double aaA1 = 0.0, aaA2 = 0.0, heldA = 0.0, smoothA = 0.0;
        double aaB1 = 0.0, aaB2 = 0.0, heldB = 0.0, smoothB = 0.0;
        double env = 0.0;
        std::array<BiquadSection, 4> voicingA, voicingB;
    };

    double processSample (Channel& ch, double q, double x, bool holdA, bool holdB) const noexcept;
    void clearChannels() noexcept;
    /** False below the audible amount; a stage becoming audible starts from cleared memories. */
    bool takeUp (int numSamples, float amountStart, float amountEnd) noexcept;
    /** One sample of both clocks; returns whether each holds a new sample. */
    std::pair<bool, bool> tick() noexcept;

    double sampleRate = 48000.0;
    double period16 = 3.0, period9 = 16.0 / 3.0;
    double phase16 = 0.0, phase9 = 0.0;
    double attackCoeff = 0.0, releaseCoeff = 0.0;
    double kA = 0.0, kB = 0.0;
    bool active = false;
    Channel channels[2];
};
} // namespace twdsp
