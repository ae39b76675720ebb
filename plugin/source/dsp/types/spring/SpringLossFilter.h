#pragma once

#include "dsp/types/spring/SpringDispersion.h"

namespace twdsp
{
/** The small in-line loss of the spring's waveguide: a 100 Hz shelf, a one-pole smoother, an
    optional second-order low-pass and a gain, fitted to the attenuation wanted at 50 Hz, 1 kHz,
    5 kHz and 8 kHz. Filters eight lanes at once. */
struct SpringLossFilter
{
    using Lanes = AllpassChain::Lanes;

    struct Targets
    {
        double at50 = 0.0, at1k = 0.0, at5k = 0.0, at8k = 0.0; // attenuation in dB, positive
    };

    struct State
    {
        Lanes shelfX1[2] {}, shelfY1[2] {}, smooth[2] {}, z1[2] {}, z2[2] {}, o1[2] {}, o2[2] {};
    };

    float shelfB0 = 1.0f, shelfB1 = 0.0f, shelfA1 = 0.0f;
    float smoother = 0.0f;
    float lpB0 = 1.0f, lpB1 = 0.0f, lpB2 = 0.0f, lpA1 = 0.0f, lpA2 = 0.0f;
    float gain = 1.0f;

    /** Fits the filter at sample rate fs (eight rounds of matching one band at a time). */
    void fit (const Targets& targets, double fs) noexcept;

    /** Attenuation in dB of the fitted filter at frequency hz (for checking the fit). */
    double attenuationDb (double hz, double fs) const noexcept;

    void process (Lanes& low, Lanes& high, State& s) const noexcept
    {
        processHalf (low, s, 0);
        processHalf (high, s, 1);
    }

private:
    void processHalf (Lanes& v, State& s, int h) const noexcept
    {
        const Lanes shelved = shelfB0 * v + shelfB1 * s.shelfX1[h] - shelfA1 * s.shelfY1[h];
        s.shelfX1[h] = v;
        s.shelfY1[h] = shelved;
        s.smooth[h] = smoother * s.smooth[h] + (1.0f - smoother) * shelved;
        const Lanes z = s.smooth[h];
        const Lanes o = lpB0 * z + lpB1 * s.z1[h] + lpB2 * s.z2[h] - lpA1 * s.o1[h] - lpA2 * s.o2[h];
        s.z2[h] = s.z1[h];
        s.z1[h] = z;
        s.o2[h] = s.o1[h];
        s.o1[h] = o;
        v = o * gain;
    }
};
} // namespace twdsp
