/*
 * Models one tape channel. Each sample is driven into an asymmetric tanh saturator scaled by norm,
 * then pre-emphasised and de-emphasised with one shared coefficient, low-passed, and optionally
 * given hiss: band-shaped white noise plus noise that follows the output envelope. process runs
 * one channel. processPair runs two channels with equal controls in the lanes of one register,
 * doing the same per-lane arithmetic, and falls back to process when the controls differ. prepare
 * sets the coefficients and must come before processing. norm and the hiss gain are cached and
 * recomputed only when drive or hissAmount changes.
 */
#include "dsp/stages/character/TapeChannel.h"

#include "dsp/common/FastTanh.h"
#include "dsp/common/Lanes.h"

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
    // At 48 kHz, exp(-2π·3180/48000) ≈ 0.660.
    emphCoeff = std::exp (-twoPi * 3180.0 / rate);
    lpCoeff = std::exp (-twoPi * 10500.0 / rate);
    hissC1 = std::exp (-twoPi * 1000.0 / rate);
    hissC2 = std::exp (-twoPi * 100.0 / rate);
    hissC3 = std::exp (-twoPi * 13500.0 / rate);
    // Any hissAmount other than -1 makes the next updateHissGain recompute.
    hissGainAmount = -1.0;
    reset();
}

void TapeChannel::reset() noexcept
{
    preState = deState = lpState = 0.0;
    hissLow1k = hissLow100 = hissBand = envelope = 0.0;
    // Restores the default seed, so a pair seed set earlier must be applied again by the owner.
    noise.state = defaultNoiseSeed;
}

void TapeChannel::process (double* x, int numSamples) noexcept
{
    if (x == nullptr || numSamples <= 0)
        return;

    // Recomputed before the loop because drive may have changed since the last call.
    updateNorm();

    const bool hiss = hissActive();
    if (hiss)
        updateHissGain();

    const auto r = emphCoeff;
    const auto emph = 1.8 * emphasis;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = x[i] * drive / 3.0;
        // The negative half uses tanh(1.15v)/1.15 and so bends earlier than the positive half.
        const auto m = v >= 0.0 ? fastTanh (v) : fastTanh (1.15 * v) / 1.15;
        // For drive 3.25: norm = 3.25/(3·tanh(1.083)) ≈ 1.363, so an input of 1 leaves as
        // 3·0.7946·1.363 ≈ 3.25. Whenever 3·tanh(drive/3) ≥ 1, an input of 1 maps to drive.
        auto t = 3.0 * m * norm;

        const auto a = (1.0 - r) * t + r * preState;
        preState = a;
        // Pre-emphasis adds emph times what lies above the one-pole, with emph = 1.8 × emphasis.
        t += (t - a) * emph;

        const auto b = (1.0 - r) * t + r * deState;
        deState = b;
        // De-emphasis uses its own memory with the same coefficient and amount, and subtracts the
        // high part of the emphasised signal.
        const auto u = t - (t - b) * emph;

        auto y = (1.0 - lpCoeff) * u + lpCoeff * lpState;
        lpState = y;

        // The hiss takes y after the low-pass, so its envelope follows the playback level.
        if (hiss)
            y += hissSample (y);

        x[i] = y;
    }
}

void TapeChannel::updateNorm() noexcept
{
    if (drive != normDrive)
    {
        normDrive = drive;
        // For drive below about 1.04, 3·tanh(drive/3) is under 1 and the floor of 1 applies.
        norm = drive / std::max (3.0 * std::tanh (drive / 3.0), 1.0);
    }
}

bool TapeChannel::runsInStepWith (const TapeChannel& other) const noexcept
{
    // Only controls and rate are compared; the filter memories and noise may differ lane to lane.
    return drive == other.drive && emphasis == other.emphasis && hissAmount == other.hissAmount
           && hissLevel == other.hissLevel && hissEnabled == other.hissEnabled && sampleRate == other.sampleRate;
}

void TapeChannel::processPair (TapeChannel& left, TapeChannel& right, double* l, double* r, int numSamples) noexcept
{
    using namespace lanes;

    if (l == nullptr || r == nullptr || numSamples <= 0 || ! left.runsInStepWith (right))
    {
        left.process (l, numSamples);
        right.process (r, numSamples);
        return;
    }

    left.updateNorm();
    right.updateNorm();
    // The left channel's flag is enough because runsInStepWith made the hiss controls equal.
    const bool hiss = left.hissActive();
    if (hiss)
    {
        left.updateHissGain();
        right.updateHissGain();
    }

    // Member pointers gather one field from both channels into a lane pair; store writes the lanes
    // back.
    auto pair = [&left, &right] (auto member) { return Double2 { left.*member, right.*member }; };
    auto store = [&left, &right] (auto member, Double2 v) {
        left.*member = v[0];
        right.*member = v[1];
    };

    const auto drive = left.drive;
    const auto norm = pair (&TapeChannel::norm);
    const auto emphCoeff = pair (&TapeChannel::emphCoeff);
    const auto emph = 1.8 * left.emphasis;
    const auto lpCoeff = pair (&TapeChannel::lpCoeff);
    auto preState = pair (&TapeChannel::preState);
    auto deState = pair (&TapeChannel::deState);
    auto lpState = pair (&TapeChannel::lpState);

    const auto hissC1 = pair (&TapeChannel::hissC1);
    const auto hissC2 = pair (&TapeChannel::hissC2);
    const auto hissC3 = pair (&TapeChannel::hissC3);
    const auto hissGain = pair (&TapeChannel::hissGain);
    const auto hissAmount = left.hissAmount;
    const auto hissLevel = left.hissLevel;
    auto hissLow1k = pair (&TapeChannel::hissLow1k);
    auto hissLow100 = pair (&TapeChannel::hissLow100);
    auto hissBand = pair (&TapeChannel::hissBand);
    auto envelope = pair (&TapeChannel::envelope);
    // The generators are copied in and written back after the loop.
    auto noiseLeft = left.noise, noiseRight = right.noise;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = Double2 { l[i], r[i] } * drive / 3.0;
        const auto negative = v < 0.0;
        // Picks per lane the same argument and divisor that the scalar branch in process uses.
        const auto m = fastTanh (select (negative, 1.15 * v, v));
        auto t = 3.0 * select (negative, m / 1.15, m) * norm;

        const auto a = (1.0 - emphCoeff) * t + emphCoeff * preState;
        preState = a;
        t += (t - a) * emph;

        const auto b = (1.0 - emphCoeff) * t + emphCoeff * deState;
        deState = b;
        const auto u = t - (t - b) * emph;

        auto y = (1.0 - lpCoeff) * u + lpCoeff * lpState;
        lpState = y;

        if (hiss)
        {
            // Draws follow hissSample's order: w1, then w2, from each channel's own generator.
            const auto wl1 = noiseLeft.bipolar(), wr1 = noiseRight.bipolar();
            const Double2 w1 { wl1, wr1 };
            const Double2 w2 { noiseLeft.bipolar(), noiseRight.bipolar() };
            hissLow1k = (1.0 - hissC1) * w1 + hissC1 * hissLow1k;
            const auto e = w1 + 0.5 * (w1 - hissLow1k);
            hissLow100 = (1.0 - hissC2) * e + hissC2 * hissLow100;
            hissBand = (e - hissLow100) * (1.0 - hissC3) + hissC3 * hissBand;
            envelope += (abs (y) - envelope) * 0.001;
            y += (w2 * envelope * 0.1 * hissAmount + hissBand * hissGain) * hissLevel;
        }

        l[i] = y[0];
        r[i] = y[1];
    }

    store (&TapeChannel::preState, preState);
    store (&TapeChannel::deState, deState);
    store (&TapeChannel::lpState, lpState);
    store (&TapeChannel::hissLow1k, hissLow1k);
    store (&TapeChannel::hissLow100, hissLow100);
    store (&TapeChannel::hissBand, hissBand);
    store (&TapeChannel::envelope, envelope);
    left.noise = noiseLeft;
    right.noise = noiseRight;
}

// The signal memories are zeroed; hissSample(0) lets the envelope decay as silence would.
void TapeChannel::idle (int numSamples) noexcept
{
    preState = deState = lpState = 0.0;
    if (! hissActive())
        return;

    updateHissGain();
    for (int i = 0; i < numSamples; ++i)
        hissSample (0.0);
}

void TapeChannel::updateHissGain() noexcept
{
    if (hissAmount != hissGainAmount)
    {
        hissGainAmount = hissAmount;
        // Gain of 26·hissAmount − 66 dB; at the map's top value of 0.03 this is −65.22 dB, about
        // 5.48e-4.
        hissGain = std::pow (10.0, (26.0 * hissAmount - 66.0) / 20.0);
    }
}

double TapeChannel::hissSample (double y) noexcept
{
    const auto w1 = noise.bipolar();
    const auto w2 = noise.bipolar();
    // w1 is low-passed at 1 kHz, and e boosts w1 by half its difference from that low-pass.
    hissLow1k = (1.0 - hissC1) * w1 + hissC1 * hissLow1k;
    const auto e = w1 + 0.5 * (w1 - hissLow1k);
    hissLow100 = (1.0 - hissC2) * e + hissC2 * hissLow100;
    // e minus its 100 Hz low-pass removes the lows, and the result is then low-passed near 13.5
    // kHz.
    hissBand = (e - hissLow100) * (1.0 - hissC3) + hissC3 * hissBand;
    // A slow follower of |y|: each sample closes 0.1% of the gap.
    envelope += (std::abs (y) - envelope) * 0.001;
    // Envelope-following noise (0.1 × hissAmount) plus the shaped hiss, both scaled by hissLevel.
    return (w2 * envelope * 0.1 * hissAmount + hissBand * hissGain) * hissLevel;
}
} // namespace twdsp
