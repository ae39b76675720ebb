/*
 * Designs and runs a two-channel biquad peaking filter. design caches its inputs and gates the
 * filter. computeCoefficients places the poles, then solves for a numerator whose magnitude
 * matches the target. process runs each channel in place on its own memories.
 */
#include "dsp/common/ResonanceFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
void ResonanceFilter::design (double newFrequency, double newQ, double newGainDb, double newSampleRate) noexcept
{
    if (newFrequency == frequency && newQ == q && newGainDb == gainDb && newSampleRate == sampleRate)
        return;

    frequency = newFrequency;
    q = newQ;
    gainDb = newGainDb;
    sampleRate = newSampleRate;

    const bool wasEnabled = enabled;
    // Re-enabling the filter clears the memories so that stale state from earlier audio is not
    // replayed.
    enabled = gainDb != 0.0;
    if (enabled && ! wasEnabled)
        reset();

    computeCoefficients();
}

void ResonanceFilter::computeCoefficients() noexcept
{
    const auto g = std::pow (10.0, gainDb / 20.0);
    // Only a cut widens the peak. A +6 dB boost at Q 0.7 gives zeta = 0.714, while a -6 dB cut (g
    // = 0.501) gives zeta = 1.425.
    const auto zeta = 1.0 / (2.0 * std::max (q, 0.01) * std::min (g, 1.0));
    const auto rate = std::max (sampleRate, 1.0);
    const auto w = std::clamp (frequency, 1.0, 0.49 * rate) * 2.0 * std::numbers::pi / rate;

    // When zeta exceeds 1, as for that cut, the poles are real, and cosh takes the place of cos.
    const auto ringing = zeta <= 1.0 ? std::cos (std::sqrt (1.0 - zeta * zeta) * w)
                                     : std::cosh (std::sqrt (zeta * zeta - 1.0) * w);
    a1 = -2.0 * std::exp (-zeta * w) * ringing;
    a2 = std::exp (-2.0 * zeta * w);

    // The denominator's squared magnitude at DC and Nyquist and its cross term; the numerator's
    // squared magnitude is then fitted to the analogue prototype's, scaled by the squared gain.
    const auto A0 = (1.0 + a1 + a2) * (1.0 + a1 + a2);
    const auto A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2);
    const auto A2 = -4.0 * a2;
    const auto p1 = std::sin (w / 2.0) * std::sin (w / 2.0);
    const auto p0 = 1.0 - p1;

    const auto R1 = (A0 * p0 + A1 * p1 + 4.0 * A2 * p0 * p1) * g * g;
    const auto R2 = (A1 - A0 + 4.0 * (p0 - p1) * A2) * g * g;

    // Setting B0 = A0 makes the numerator's magnitude at DC equal the denominator's, so DC passes
    // at unity gain.
    const auto B0 = A0;
    const auto B2 = (R1 - R2 * p1 - B0) / (4.0 * p1 * p1);
    const auto B1 = std::max (R2 + B0 + 4.0 * (p1 - p0) * B2, 0.0);

    // The square roots are |b0 + b1 + b2| at DC and |b0 - b1 + b2| at Nyquist. So b0 + b2 = W, and
    // with b0·b2 = -B2/4, b0 is the root of a quadratic.
    b1 = (std::sqrt (B0) - std::sqrt (B1)) / 2.0;
    const auto W = (std::sqrt (B0) + std::sqrt (B1)) / 2.0;
    b0 = (W + std::sqrt (std::max (W * W + B2, 0.0))) / 2.0;
    b2 = -B2 / (4.0 * b0);
}

void ResonanceFilter::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        z1[ch] = z2[ch] = 0.0;
}

void ResonanceFilter::process (double* x, int n, int channel) noexcept
{
    auto m1 = z1[channel], m2 = z2[channel];
    for (int i = 0; i < n; ++i)
    {
        const auto in = x[i];
        // Transposed direct form II: m1 and m2 carry the state between samples and between calls.
        const auto y = b0 * in + m1;
        m1 = b1 * in - a1 * y + m2;
        m2 = b2 * in - a2 * y;
        x[i] = y;
    }
    z1[channel] = m1;
    z2[channel] = m2;
}
} // namespace twdsp
