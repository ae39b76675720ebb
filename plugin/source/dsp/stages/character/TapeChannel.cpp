#include "dsp/stages/character/TapeChannel.h"

#include "dsp/common/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
}

void TapeChannel::prepare (double rate) noexcept
{
    sampleRate = rate;
    emphCoeff = std::exp (-twoPi * 3180.0 / rate);
    reset();
}

void TapeChannel::reset() noexcept
{
    preState = deState = lpState = 0.0;
    hissLow1k = hissLow100 = hissBand = envelope = 0.0;
    noise.state = defaultNoiseSeed;
}

void TapeChannel::process (double* x, int numSamples) noexcept
{
    if (x == nullptr || numSamples <= 0)
        return;

    const auto norm = drive / std::max (3.0 * std::tanh (drive / 3.0), 1.0);
    lpCoeff = std::exp (-twoPi * 10500.0 / sampleRate);

    const bool hiss = hissEnabled && hissAmount >= 1e-6 && hissLevel >= 1e-6;
    if (hiss)
    {
        hissC1 = std::exp (-twoPi * 1000.0 / sampleRate);
        hissC2 = std::exp (-twoPi * 100.0 / sampleRate);
        hissC3 = std::exp (-twoPi * 13500.0 / sampleRate);
        hissGain = std::pow (10.0, (26.0 * hissAmount - 66.0) / 20.0);
    }

    const auto r = emphCoeff;
    const auto emph = 1.8 * emphasis;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = x[i] * drive / 3.0;
        const auto m = v >= 0.0 ? fastTanh (v) : fastTanh (1.15 * v) / 1.15;
        auto t = 3.0 * m * norm;

        const auto a = (1.0 - r) * t + r * preState;
        preState = a;
        t += (t - a) * emph;

        const auto b = (1.0 - r) * t + r * deState;
        deState = b;
        const auto u = t - (t - b) * emph;

        auto y = (1.0 - lpCoeff) * u + lpCoeff * lpState;
        lpState = y;

        if (hiss)
        {
            const auto w1 = noise.bipolar();
            const auto w2 = noise.bipolar();
            hissLow1k = (1.0 - hissC1) * w1 + hissC1 * hissLow1k;
            const auto e = w1 + 0.5 * (w1 - hissLow1k);
            hissLow100 = (1.0 - hissC2) * e + hissC2 * hissLow100;
            hissBand = (e - hissLow100) * (1.0 - hissC3) + hissC3 * hissBand;
            envelope += (std::abs (y) - envelope) * 0.001;
            y += (w2 * envelope * 0.1 * hissAmount + hissBand * hissGain) * hissLevel;
        }

        x[i] = y;
    }
}
} // namespace twdsp
