/*
 * Splits each sample into a one-pole low-pass part and the remainder, then scales the two parts by
 * reciprocal gains so the response tilts around the pole frequency. prepare fixes the pole from
 * the sample rate, sets the tilt flat and clears the two low-pass memories. process and
 * processScalar read and write those same memories, so either one can carry on from the other
 * between blocks.
 */
#include "dsp/stages/TiltEq.h"

#include "dsp/common/Lanes.h"
#include "dsp/common/SilentBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
void TiltEq::prepare (double sampleRate)
{
    // A rate of zero or below falls back to 44100 so the exponent stays finite.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Pole of the one-pole low-pass at 1 kHz: at 48 kHz this is exp(-0.1309), about 0.877.
    coefficient = std::exp (-2.0 * std::numbers::pi * 1000.0 / rate);
    setTilt (0.0f);
    reset();
}

void TiltEq::reset()
{
    lowPass[0] = lowPass[1] = 0.0;
}

void TiltEq::setTilt (float dB)
{
    const double tilt = std::clamp ((double) dB, -12.0, 12.0);
    // Half the tilt in dB, as an amplitude: a tilt of 12 gives 10^0.3, about 1.995, so the highs
    // rise 6 dB and the lows fall 6 dB.
    const double a = std::pow (10.0, std::abs (tilt) / 40.0);
    highGain = tilt >= 0.0 ? a : 1.0 / a;
    lowGain = tilt >= 0.0 ? 1.0 / a : a;
}

void TiltEq::process (double* left, double* right, int n)
{
    using lanes::Double2;

    // With zero memories and zero input, lp stays zero and every output is zero, so skipping the
    // block changes nothing.
    if (isAtRest() && isSilentBlock (left, n) && isSilentBlock (right, n))
        return;

    Double2 lp { lowPass[0], lowPass[1] };
    for (int i = 0; i < n; ++i)
    {
        const Double2 u { left[i], right[i] };
        lp = (1.0 - coefficient) * u + coefficient * lp;
        // u - lp is the part above the pivot; each part gets its own gain.
        const auto y = (u - lp) * highGain + lp * lowGain;
        left[i] = y[0];
        right[i] = y[1];
    }
    lowPass[0] = lp[0];
    lowPass[1] = lp[1];
}

void TiltEq::processScalar (double* left, double* right, int n)
{
    if (isAtRest() && isSilentBlock (left, n) && isSilentBlock (right, n))
        return;

    double* channels[2] { left, right };

    for (int c = 0; c < 2; ++c)
    {
        double* x = channels[c];
        double lp = lowPass[c];

        for (int i = 0; i < n; ++i)
        {
            const double u = x[i];
            lp = (1.0 - coefficient) * u + coefficient * lp;
            x[i] = (u - lp) * highGain + lp * lowGain;
        }

        lowPass[c] = lp;
    }
}
} // namespace twdsp
