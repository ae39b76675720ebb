#include "dsp/stages/HighLowPassFilters.h"

#include "dsp/common/SilentBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    // RBJ cookbook high- or low-pass with Q = 1/sqrt(2), normalised by a0. A design at or above
    // Nyquist is unstable; the top of the low-pass range would reach it at rates below about
    // 40 kHz, so the design frequency is held below it.
    FilterCoefficients butterworth (double frequency, double sampleRate, bool highPass) noexcept
    {
        const auto w0 = 2.0 * std::numbers::pi * std::min (frequency, 0.49 * sampleRate) / sampleRate;
        const auto k = std::sin (w0) / std::numbers::sqrt2;
        const auto norm = 1.0 + k;
        const auto cosW = std::cos (w0);
        const auto edge = highPass ? 1.0 + cosW : 1.0 - cosW;

        FilterCoefficients c;
        c.b0 = c.b2 = edge / 2.0 / norm;
        c.b1 = (highPass ? -edge : edge) / norm;
        c.a1 = -2.0 * cosW / norm;
        c.a2 = (1.0 - k) / norm;
        return c;
    }
} // namespace

FilterCoefficients HighLowPassFilters::highPass (double frequency, double sampleRate) noexcept
{
    return frequency >= highPassOpenBelow ? butterworth (frequency, sampleRate, true) : FilterCoefficients {};
}

FilterCoefficients HighLowPassFilters::lowPass (double frequency, double sampleRate) noexcept
{
    return frequency <= lowPassOpenAbove ? butterworth (frequency, sampleRate, false) : FilterCoefficients {};
}

void HighLowPassFilters::setFrequencies (double sampleRate, float highPassHz, float lowPassHz) noexcept
{
    highPassCoefficients = highPass (highPassHz, sampleRate);
    lowPassCoefficients = lowPass (lowPassHz, sampleRate);
}

double HighLowPassFilters::run (const FilterCoefficients& c, History& h, double u) noexcept
{
    const auto y = c.b0 * u + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
    h.x2 = h.x1;
    h.x1 = u;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

bool HighLowPassFilters::isAtRest() const noexcept
{
    for (const auto* histories : { highPassHistory, lowPassHistory })
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& h = histories[ch];
            if (h.x1 != 0.0 || h.x2 != 0.0 || h.y1 != 0.0 || h.y2 != 0.0)
                return false;
        }
    return true;
}

void HighLowPassFilters::process (double* left, double* right, int numSamples) noexcept
{
    if (isAtRest() && isSilentBlock (left, numSamples) && isSilentBlock (right, numSamples))
        return;

    double* channels[] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = channels[ch];
        for (int i = 0; i < numSamples; ++i)
            x[i] = run (lowPassCoefficients, lowPassHistory[ch], run (highPassCoefficients, highPassHistory[ch], x[i]));
    }

    // A decaying history takes seconds to reach the denormals and can then circle there for ever,
    // where flushing some of the feedback terms but not others keeps it alive. Far below anything a
    // float can hold, so below every output even after the chain's gains, it is cleared: the
    // filters come to rest and silence passes as silence soon after the input stops.
    constexpr double tiny = 1e-40;
    for (auto* histories : { highPassHistory, lowPassHistory })
        for (int ch = 0; ch < 2; ++ch)
            for (auto* v : { &histories[ch].x1, &histories[ch].x2, &histories[ch].y1, &histories[ch].y2 })
                if (std::abs (*v) < tiny)
                    *v = 0.0;
}

void HighLowPassFilters::reset() noexcept
{
    for (auto& h : highPassHistory)
        h = {};
    for (auto& h : lowPassHistory)
        h = {};
}
} // namespace twdsp
