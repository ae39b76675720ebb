/*
 * Places 1 dB-ripple Chebyshev poles for the analogue prototype. Each conjugate pair becomes one
 * cookbook low-pass section at the pole's warped natural frequency, with Q = k / (-2 sigma).
 */
#include "dsp/common/ChebyshevLowPass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
void ChebyshevLowPass::design (int order, double cutoffHz, double sampleRate) noexcept
{
    constexpr auto pi = std::numbers::pi;
    // Order 7 gives 3 sections; an order below 2 gives 1, and one above 10 gives 5.
    sectionCount = std::clamp (order / 2, 1, maxOrder / 2);
    const auto m = 2 * sectionCount;
    const auto epsilon = std::sqrt (std::pow (10.0, 0.1) - 1.0);
    // The cutoff is capped at 0.45 of the rate, then prewarped for the bilinear map.
    const auto prewarped = 2.0 * sampleRate * std::tan (pi * std::min (0.45 * sampleRate, cutoffHz) / sampleRate);
    const auto v = std::asinh (1.0 / epsilon) / m;

    for (int i = 0; i < sectionCount; ++i)
    {
        const auto theta = (2 * i + 1) * pi / (2.0 * m);
        const auto sigma = -std::sinh (v) * std::sin (theta);
        const auto k = std::sqrt (std::pow (std::cosh (v) * std::cos (theta), 2.0) + sigma * sigma);
        const auto hz = std::min (0.45 * sampleRate, std::atan (k * prewarped / (2.0 * sampleRate)) * sampleRate / pi);
        sections[i].setLowPass (2.0 * pi * hz / sampleRate, k / (-2.0 * sigma));
    }
}

void ChebyshevLowPass::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}
} // namespace twdsp
