#include "dsp/stages/character/WowDelay.h"

#include "dsp/stages/character/TwoLanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    constexpr double lfoRateFactor[3] = { 0.5, 1.2, 2.8 };
    constexpr double lfoWeight[3] = { 0.55, 0.3, 0.15 };
    constexpr int exactEvery = 64;

    double clampDelay (double delay, double maxDelay) noexcept
    {
        if (! (delay >= WowDelay::minimumDelay))
            return WowDelay::minimumDelay;
        return std::min (delay, maxDelay);
    }
} // namespace

[[gnu::always_inline]] inline double WowDelay::Wander::next() noexcept
{
    w1 = ((noise.uniform() - 0.5) * 2e-4 + w1) * 0.999;
    w2 = (w2 + w1) * 0.9999;
    return w2;
}

void WowDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    length = 4 + (int) (0.1 * sampleRate);
    ringLeft.assign ((size_t) length, 0.0);
    ringRight.assign ((size_t) length, 0.0);
    reset();
}

void WowDelay::reset() noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0);
    std::fill (ringRight.begin(), ringRight.end(), 0.0);
    writePos = 0;
    wanderLeft.w1 = wanderLeft.w2 = wanderRight.w1 = wanderRight.w2 = 0.0;
    phase[0] = pairAngle[0];
    phase[1] = pairAngle[1] + 1.7;
    phase[2] = pairAngle[2] + 3.2;
    wanderLeft.noise.state = pairSeed ^ 501u;
    wanderRight.noise.state = pairSeed ^ 607u;
}

void WowDelay::setControls (double newDepth, double rateHz, double newRandomAmount) noexcept
{
    depth = newDepth;
    rate = rateHz;
    randomAmount = newRandomAmount;
}

void WowDelay::setDecorrelation (double angle1, double angle2, double angle3, std::uint32_t seed) noexcept
{
    pairAngle[0] = angle1;
    pairAngle[1] = angle2;
    pairAngle[2] = angle3;
    pairSeed = seed;
}

double WowDelay::read (const std::vector<double>& ring, double delay) const noexcept
{
    const auto whole = (int) delay;
    const auto f = delay - whole;
    auto at = [&] (int offset) {
        auto index = writePos - whole + offset;
        if (index < 0)
            index += length;
        else if (index >= length)
            index -= length;
        return ring[(size_t) index];
    };

    const auto a = at (1), c = at (0), e = at (-1);
    return (((e + a) / 2.0 - c) * f + (e - a) / 2.0) * f + c;
}

void WowDelay::computeIncrements (double (&increment)[3]) const noexcept
{
    for (int k = 0; k < 3; ++k)
        increment[k] = rate * lfoRateFactor[k] * twoPi / sampleRate;
}

void WowDelay::advancePhases (const double (&increment)[3]) noexcept
{
    for (int k = 0; k < 3; ++k)
    {
        phase[k] += increment[k];
        while (phase[k] >= twoPi)
            phase[k] -= twoPi;
    }
}

void WowDelay::idle (int numSamples) noexcept
{
    if (numSamples <= 0 || length <= 0)
        return;

    if (depth >= 1e-6)
    {
        using namespace lanes;

        // Both channels' wanders in the lanes of one register: Wander::next, bit for bit.
        double increment[3];
        computeIncrements (increment);
        Double2 w1 { wanderLeft.w1, wanderRight.w1 };
        Double2 w2 { wanderLeft.w2, wanderRight.w2 };
        auto noiseLeft = wanderLeft.noise, noiseRight = wanderRight.noise;

        for (int i = 0; i < numSamples; ++i)
        {
            advancePhases (increment);
            const Double2 u { noiseLeft.uniform(), noiseRight.uniform() };
            w1 = ((u - 0.5) * 2e-4 + w1) * 0.999;
            w2 = (w2 + w1) * 0.9999;
        }

        wanderLeft.w1 = w1[0];
        wanderRight.w1 = w1[1];
        wanderLeft.w2 = w2[0];
        wanderRight.w2 = w2[1];
        wanderLeft.noise = noiseLeft;
        wanderRight.noise = noiseRight;
    }
    writePos = (int) ((writePos + (std::int64_t) numSamples) % length);
}

void WowDelay::process (double* left, double* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0 || length <= 0)
        return;

    if (depth < 1e-6)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            ringLeft[(size_t) writePos] = left[i];
            ringRight[(size_t) writePos] = right[i];
            writePos = writePos + 1 == length ? 0 : writePos + 1;
        }
        return;
    }

    double increment[3], sinInc[3], cosInc[3], s[3] = {}, c[3] = {};
    computeIncrements (increment);
    for (int k = 0; k < 3; ++k)
    {
        sinInc[k] = std::sin (increment[k]);
        cosInc[k] = std::cos (increment[k]);
    }

    const auto swing = depth * 0.002 * sampleRate;
    const auto maxDelay = (double) (length - 4);

    for (int i = 0; i < numSamples; ++i)
    {
        double g = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            if (i % exactEvery == 0)
            {
                s[k] = std::sin (phase[k]);
                c[k] = std::cos (phase[k]);
            }
            g += lfoWeight[k] * s[k];

            const auto sNext = s[k] * cosInc[k] + c[k] * sinInc[k];
            c[k] = c[k] * cosInc[k] - s[k] * sinInc[k];
            s[k] = sNext;
        }
        advancePhases (increment);

        const auto wl = wanderLeft.next();
        const auto wr = wanderRight.next();

        ringLeft[(size_t) writePos] = left[i];
        ringRight[(size_t) writePos] = right[i];

        left[i] = read (ringLeft, clampDelay ((randomAmount * wl + g) * swing + 1.0, maxDelay));
        right[i] = read (ringRight, clampDelay ((randomAmount * wr + g) * swing + 1.0, maxDelay));

        writePos = writePos + 1 == length ? 0 : writePos + 1;
    }
}
} // namespace twdsp
