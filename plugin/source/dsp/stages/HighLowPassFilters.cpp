#include "dsp/stages/HighLowPassFilters.h"

#include "dsp/common/Lanes.h"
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

    runInLanes (left, right, numSamples);
    clearTinyHistories();
}

void HighLowPassFilters::processScalar (double* left, double* right, int numSamples) noexcept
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
    clearTinyHistories();
}

void HighLowPassFilters::runInLanes (double* left, double* right, int numSamples) noexcept
{
    using lanes::Double2;

    // run's arithmetic in its order, the two channels in the lanes of one register.
    struct LaneSection
    {
        double b0, b1, b2, a1, a2;
        Double2 x1, x2, y1, y2;

        [[gnu::always_inline]] Double2 step (Double2 u) noexcept
        {
            const auto y = b0 * u + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = u;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    const auto laneSection = [] (const FilterCoefficients& c, const History (&h)[2]) {
        return LaneSection { c.b0, c.b1, c.b2, c.a1, c.a2, Double2 { h[0].x1, h[1].x1 }, Double2 { h[0].x2, h[1].x2 },
                             Double2 { h[0].y1, h[1].y1 }, Double2 { h[0].y2, h[1].y2 } };
    };
    const auto keep = [] (const LaneSection& s, History (&h)[2]) {
        for (int ch = 0; ch < 2; ++ch)
            h[ch] = { s.x1[ch], s.x2[ch], s.y1[ch], s.y2[ch] };
    };

    auto highPassLanes = laneSection (highPassCoefficients, highPassHistory);
    auto lowPassLanes = laneSection (lowPassCoefficients, lowPassHistory);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = lowPassLanes.step (highPassLanes.step (Double2 { left[i], right[i] }));
        left[i] = y[0];
        right[i] = y[1];
    }
    keep (highPassLanes, highPassHistory);
    keep (lowPassLanes, lowPassHistory);
}

void HighLowPassFilters::clearTinyHistories() noexcept
{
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
