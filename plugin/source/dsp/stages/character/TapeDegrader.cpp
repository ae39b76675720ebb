#include "dsp/stages/character/TapeDegrader.h"

#include "dsp/common/FastTanh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;

    /** The saturator's curve: the positive half runs into a straight line past the knee, the
        negative half saturates earlier. */
    [[gnu::always_inline]] inline double shape (double v, double knee) noexcept
    {
        if (v < 0.0)
            return fastTanh (1.2 * v) / 1.2;
        return v <= knee ? fastTanh (v) : fastTanh (knee) + (v - knee) * 0.05;
    }
} // namespace

void TapeDegrader::seed (std::uint32_t seedValue) noexcept
{
    noise.state = seedValue;
    const auto u1 = noise.uniform();
    const auto u2 = noise.uniform();
    const auto u3 = noise.uniform();
    noise.next();
    noise.next();
    noise.next();
    const auto u7 = noise.uniform();

    driveOffset = (u1 - 0.5) * 0.1;
    biasOffset = (u2 - 0.5) * 0.2;
    toneScale = 1.0 + (u3 - 0.5) * 0.3;
    colourHz = 8000.0 + (u7 - 0.5) * 3000.0;
}

void TapeDegrader::prepare (double rate) noexcept
{
    sampleRate = rate;
    wearFall = std::exp (-1.0 / (0.1 * rate));
    wearRise = std::exp (-1.0 / (0.5 * rate));
    wearLpCoeff = std::exp (-twoPi * 800.0 / rate);
    reset();
}

void TapeDegrader::reset() noexcept
{
    lossState = env = wander1 = wander2 = colourState = prevDriven = 0.0;
    wearLevel = 1.0;
    wearLpState = wearAccum = wearHfState = wearHfCoeff = 0.0;
    wearCountdown = 0;
}

[[gnu::always_inline]] inline double TapeDegrader::advanceBias (double level) noexcept
{
    const auto d = wanderDepth;
    env += (level - env) * (level > env ? 0.005 : 0.0005);

    const auto u = noise.uniform();
    wander1 = (d * 0.0004 * (0.7 * env + 0.3) * (u - 0.5) + wander1) * 0.999;
    wander2 = (wander1 + wander2) * 0.9997;
    return (d * biasOffset + wander2) * 0.2;
}

[[gnu::always_inline]] inline void TapeDegrader::advanceWear (double c, double v) noexcept
{
    const auto threshold = 0.3 - 0.2 * v;

    auto target = c > threshold ? 1.0 - (c - threshold) * v * 1.5 : 1.0;
    target = std::max (target, 0.4);

    const auto a = wearLevel > target ? wearFall : wearRise;
    wearLevel = (1.0 - a) * target + a * wearLevel;
    wearAccum = std::clamp ((c * c * v * 8e-5 + wearAccum) * (1.0 - 2e-5), 0.0, 0.8);

    if (--wearCountdown <= 0)
    {
        wearHfCoeff = std::exp (-twoPi * std::max (4000.0, 18000.0 - 10000.0 * wearAccum) / sampleRate);
        wearCountdown = 32;
    }
}

void TapeDegrader::process (double* x, int numSamples) noexcept
{
    if (x == nullptr || numSamples <= 0)
        return;
    if (! isActive())
        return;

    const auto fs = sampleRate;
    const bool loss = toneLoss > 1e-6;
    const bool saturator = satDrive > 1e-6 || wanderDepth > 1e-6;
    const bool wearing = wear > 1e-6;

    if (loss)
    {
        const auto t2 = toneLoss * toneLoss;
        lossCoeff = std::exp (-twoPi * std::max (1500.0, (1.0 - 0.92 * t2 * t2) * 20000.0 * toneScale) / fs);
    }
    if (saturator)
        colourCoeff = std::exp (-twoPi * colourHz / (3.0 * satDrive * satDrive + 1.0) / fs);

    for (int i = 0; i < numSamples; ++i)
    {
        auto v = x[i];

        if (loss)
        {
            v = v * (1.0 - lossCoeff) + lossCoeff * lossState;
            lossState = v;
        }
        if (saturator)
            v = saturate (v);
        if (wearing)
            v = applyWear (v);

        x[i] = v;
    }
}

void TapeDegrader::idle (int numSamples) noexcept
{
    if (numSamples <= 0 || ! isActive())
        return;

    lossState = colourState = wearLpState = wearHfState = 0.0;
    const bool saturator = satDrive > 1e-6 || wanderDepth > 1e-6;
    const bool wearing = wear > 1e-6;
    const auto v = wear * wear;

    // Long silent, the envelope is far below anything it could change; at zero it stays there.
    if (env < 1e-30)
        env = 0.0;

    auto bias = 0.0;
    if (saturator)
        for (int i = 0; i < numSamples; ++i)
            bias = advanceBias (0.0);
    if (wearing)
        for (int i = 0; i < numSamples; ++i)
            advanceWear (0.0, v);

    if (saturator)
    {
        const auto b = satDrive;
        prevDriven = bias * ((driveOffset + 1.0) * (9.0 * b * b + 1.0));
    }
}

double TapeDegrader::saturate (double x) noexcept
{
    const auto b = satDrive;
    const auto bias = advanceBias (std::abs (x));

    colourState = (1.0 - colourCoeff) * x + colourCoeff * colourState;
    const auto r = (driveOffset + 1.0) * (9.0 * b * b + 1.0);
    const auto w = 0.6 * b * b;
    const auto y = ((1.0 - w) * x + w * colourState + bias) * r;

    const auto knee = 3.0 - 2.0 * b;
    auto s = (shape (y, knee) + shape ((y + prevDriven) / 2.0, knee)) / 2.0 - shape (bias * r, knee);
    prevDriven = y;

    const auto z = env * r;
    const auto tz = fastTanh (z);
    const auto f = tz > 0.01 ? z / tz : 1.0;
    s = s * std::min (0.8 * r, f) / r;

    const auto mix = std::min (3.0 * b, 1.0);
    return (1.0 - mix) * x + mix * s;
}

double TapeDegrader::applyWear (double x) noexcept
{
    const auto v = wear * wear;
    advanceWear (std::abs (x), v);

    wearLpState = (1.0 - wearLpCoeff) * x + wearLpCoeff * wearLpState;
    x = (x - wearLpState + wearLevel * wearLpState) / std::max (0.5 * wearLevel + 0.5, 0.5);

    wearHfState = (1.0 - wearHfCoeff) * x + wearHfCoeff * wearHfState;
    const auto o = wearAccum * v * 0.7;
    return (1.0 - o) * x + o * wearHfState;
}
} // namespace twdsp
