#pragma once

#include "dsp/common/LastResult.h"

namespace twdsp
{
/** Four sine oscillators at rate x 1, 0.89, 1.13 and 0.73, advanced by rotating unit vectors, that
    the reverb types use to modulate their delay lines. The owning type writes the starting phases. */
struct QuadLfo
{
    static constexpr int numOscillators = 4;
    static constexpr double rateRatios[numOscillators] { 1.0, 0.89, 1.13, 0.73 };

    double c[numOscillators] { 1.0, 1.0, 1.0, 1.0 };
    double s[numOscillators] {};
    double phase[numOscillators] {};
    double incCos[numOscillators] { 1.0, 1.0, 1.0, 1.0 };
    double incSin[numOscillators] {};
    /** The rate and sample rate the increments were last worked out for. */
    LastArguments<double, double> rateSet;

    /** Puts every oscillator at its starting phase; a phase of 0 gives exactly (1, 0). */
    void resetPhases() noexcept;

    /** Rate clamped to 0..10 Hz. Also pulls every oscillator back onto the unit circle, which
        undoes the slow drift of the rotated vectors' length. */
    void setRate (double rateHz, double sampleRate) noexcept;

    void step() noexcept
    {
        for (int k = 0; k < numOscillators; ++k)
        {
            const auto nc = c[k] * incCos[k] - s[k] * incSin[k];
            s[k] = c[k] * incSin[k] + s[k] * incCos[k];
            c[k] = nc;
        }
    }
};
} // namespace twdsp
