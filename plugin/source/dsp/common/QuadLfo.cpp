/*
 * Sets each oscillator's rotating vector from its phase in radians and recomputes the per-sample
 * rotations only when rateSet reports that the rate or sample rate changed.
 */
#include "dsp/common/QuadLfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
void QuadLfo::resetPhases() noexcept
{
    for (int k = 0; k < numOscillators; ++k)
    {
        if (phase[k] == 0.0)
        {
            c[k] = 1.0;
            s[k] = 0.0;
        }
        else
        {
            c[k] = std::cos (phase[k]);
            s[k] = std::sin (phase[k]);
        }
    }
}

void QuadLfo::setRate (double rateHz, double sampleRate) noexcept
{
    if (rateSet.changed (rateHz, sampleRate))
    {
        // Per-sample angle in radians. For example, 1 Hz at 48 kHz gives about 1.31e-4.
        const auto w = std::clamp (rateHz, 0.0, 10.0) * 2.0 * std::numbers::pi / std::max (sampleRate, 1.0);
        for (int k = 0; k < numOscillators; ++k)
        {
            incCos[k] = std::cos (w * rateRatios[k]);
            incSin[k] = std::sin (w * rateRatios[k]);
        }
    }

    for (int k = 0; k < numOscillators; ++k)
    {
        const auto lengthSquared = c[k] * c[k] + s[k] * s[k];
        // A vector of near-zero length is left alone rather than divided by almost nothing.
        if (lengthSquared > 1e-24)
        {
            const auto scale = 1.0 / std::sqrt (lengthSquared);
            c[k] *= scale;
            s[k] *= scale;
        }
    }
}
} // namespace twdsp
