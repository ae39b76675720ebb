#pragma once

#include "dsp/common/BiquadSection.h"

namespace twdsp
{
/** An even-order Chebyshev type I low-pass with 1 dB of ripple, as cookbook low-pass sections; the
    anti-alias and anti-image filter around a decimated internal rate. Every section passes DC at
    0 dB, so the cascade does too and its ripple rises up to 1 dB above. */
class ChebyshevLowPass
{
public:
    static constexpr int maxOrder = 10;

    /** order 2..10 (even); cutoffHz is the edge of the ripple band. */
    void design (int order, double cutoffHz, double sampleRate) noexcept;
    void reset() noexcept;

    double process (double x) noexcept
    {
        for (int i = 0; i < sectionCount; ++i)
            x = sections[i].process (x);
        return x;
    }

    int order() const noexcept { return 2 * sectionCount; }

private:
    BiquadSection sections[maxOrder / 2];
    int sectionCount = 0;
};
} // namespace twdsp
