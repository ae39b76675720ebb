/*
 * Lowers the resolution of a stereo signal. Each channel is low-passed twice, then held on one of
 * two fractional-phase clocks that are shared by both channels and stepped once per sample by
 * tick. The held value is quantised against the channel's envelope and smoothed, then crossfaded
 * with the dry signal by the amount. Two voicing chains follow, each blended in by the same
 * amount. process ramps the amount and the make-up gain linearly over the block. takeUp clears all
 * state when the stage becomes audible. idle keeps the clocks in step without producing any
 * signal.
 */
#include "dsp/stages/character/DerezStage.h"

#include "dsp/common/BranchFreeSelect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
const double DerezStage::voiceAGain = std::pow (10.0, 0.0179);
const double DerezStage::voiceBGain = std::pow (10.0, -0.43745);

namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;

    // Level lost by the processing, in dB, over the amount 0, 1/12, ..., 1.
    constexpr double levelTableA[13] = { 0,      -0.867, -1.599, -2.156, -2.509, -2.656, -2.615,
                                         -2.417, -2.095, -1.678, -1.185, -0.628, -0.018 };
    constexpr double levelTableB[13] = { 0,      -1.003, -1.989, -2.869, -3.511, -3.77,  -3.574,
                                         -3.905, -4.18,  -4.387, -4.515, -4.556, -4.509 };

    // Linear interpolation over 13 points. The index is capped at 11, so amount 1 gives p = 12, i
    // = 11 and a fraction of 1, which returns table[12]. Amount 0.5 gives p = 6 and table[6]
    // exactly.
    double readTable (const double (&table)[13], double amount) noexcept
    {
        const auto p = 12.0 * amount;
        const auto i = std::min ((int) std::floor (p), 11);
        return table[i] + (table[i + 1] - table[i]) * (p - i);
    }

    double makeUp (double lossDb) noexcept
    {
        // The loss is negated and clamped to ±12 dB. A loss of -2.615 dB gives a gain of
        // 10^(2.615/20), about 1.351.
        return std::pow (10.0, std::clamp (-lossDb, -12.0, 12.0) / 20.0);
    }

    double onePoleCoefficient (double cutoff, double rate) noexcept
    {
        // Smoothing factor a/(1+a). For 7200 Hz at 48 kHz, a is 0.9425 and the result is about
        // 0.485. The clamp keeps it within 0..1.
        const auto a = twoPi * cutoff / rate;
        return std::clamp (a / (1.0 + a), 0.0, 1.0);
    }

    /** The soft clip of both voicing chains, flat beyond +-4. */
    double clip (double v) noexcept
    {
        if (v > 4.0)
            return 1.0;
        if (v < -4.0)
            return -1.0;
        const auto v2 = v * v;
        // Rational curve that reaches exactly ±1 at v = ±3.
        return (v2 + 27.0) * v / (9.0 * v2 + 27.0);
    }

    double limited (double v) noexcept
    {
        // A non-finite value becomes 0 so it cannot propagate; other values are clamped to ±64.
        return std::isfinite (v) ? std::clamp (v, -64.0, 64.0) : 0.0;
    }

    /** Quantises to seven steps each side of zero, relative to the envelope e. */
    double quantise (double v, double e) noexcept
    {
        // Example: v = 0.3 and e = 0.5 give 0.6 × 7 = 4.2, which rounds to 4, and the result is
        // 4/7 × 0.5, about 0.286.
        const auto steps = std::round (std::clamp (v / e, -1.0, 1.0) * 7.0);
        return steps / 7.0 * e;
    }
} // namespace

DerezStage::LevelFactors DerezStage::levelFactors (double amount) noexcept
{
    const auto a = std::clamp (amount, 0.0, 1.0);
    return { makeUp (readTable (levelTableA, a)), makeUp (readTable (levelTableB, a)) };
}

double DerezStage::levelGain (double amount) noexcept
{
    const auto f = levelFactors (amount);
    return f.a * f.b;
}

void DerezStage::prepare (double rate) noexcept
{
    sampleRate = rate;
    // Samples between holds: at 48 kHz this is 3 for the 16 kHz clock and about 5.33 for the 9 kHz
    // one. The fractions carry over in tick.
    period16 = rate / 16000.0;
    period9 = rate / 9000.0;
    // The envelope has a 1 ms attack and a 100 ms release, each at least one sample long so the
    // exponent stays finite at very low rates.
    attackCoeff = 1.0 - std::exp (-1.0 / std::max (0.001 * rate, 1.0));
    releaseCoeff = 1.0 - std::exp (-1.0 / std::max (0.1 * rate, 1.0));
    kA = onePoleCoefficient (7200.0, rate);
    kB = onePoleCoefficient (4050.0, rate);

    // Filter frequencies are capped at 0.45 of the rate so the biquads stay below Nyquist at low
    // sample rates.
    auto w = [rate] (double f0) { return twoPi * std::min (f0, 0.45 * rate) / rate; };
    constexpr auto butterworthQ = 1.0 / std::numbers::sqrt2;

    for (auto& ch : channels)
    {
        ch.voicingA[0].setHighPass (w (50.0), butterworthQ);
        ch.voicingA[1].setPeak (w (5000.0), 1.0, 3.5);
        ch.voicingA[2].setLowPass (w (7000.0), butterworthQ);
        ch.voicingA[3].setLowPass (w (7000.0), butterworthQ);

        ch.voicingB[0].setHighPass (w (220.0), butterworthQ);
        ch.voicingB[1].setPeak (w (1200.0), 1.8, 6.0);
        ch.voicingB[2].setPeak (w (2600.0), 3.0, 3.0);
        ch.voicingB[3].setLowPass (w (7000.0), butterworthQ);
    }

    // Reset runs after the coefficients change so no filter keeps memories built with the old
    // ones.
    reset();
}

void DerezStage::reset() noexcept
{
    clearChannels();
    phase16 = phase9 = 0.0;
    active = false;
}

void DerezStage::clearChannels() noexcept
{
    for (auto& ch : channels)
    {
        ch.aaA1 = ch.aaA2 = ch.heldA = ch.smoothA = 0.0;
        ch.aaB1 = ch.aaB2 = ch.heldB = ch.smoothB = 0.0;
        ch.env = 0.0;
        for (auto& b : ch.voicingA)
            b.reset();
        for (auto& b : ch.voicingB)
            b.reset();
    }
}

double DerezStage::processSample (Channel& ch, double q, double x, bool holdA, bool holdB) const noexcept
{
    // The amount is split between the two paths. At x = 0.25, mixA is 0.5 and mixB is 0. At x =
    // 0.75, mixA is 1 and mixB is 0.5.
    const auto mixA = std::min (2.0 * x, 1.0);
    const auto mixB = std::max (2.0 * x - 1.0, 0.0);

    // A non-finite sample counts as silence, or it would stick in the envelope and the voicing
    // filters for good.
    if (! std::isfinite (q))
        q = 0.0;

    const auto s = std::clamp (q, -64.0, 64.0);
    const auto level = std::abs (q);
    // The envelope follows the unclamped magnitude, taking the attack step when the level rises
    // and the release step otherwise.
    ch.env += (level - ch.env) * branchFreeSelect (level > ch.env, attackCoeff, releaseCoeff);
    // The floor keeps the quantiser away from dividing by zero on silence.
    const auto e = std::max (ch.env, 1e-4);

    // A two-pole smoothing before the hold; the held value is then smoothed again with the same
    // factor.
    ch.aaA1 += (s - ch.aaA1) * kA;
    ch.aaA2 += (ch.aaA1 - ch.aaA2) * kA;
    if (holdA)
        ch.heldA = quantise (ch.aaA2, e);
    ch.smoothA += (ch.heldA - ch.smoothA) * kA;

    ch.aaB1 += (s - ch.aaB1) * kB;
    ch.aaB2 += (ch.aaB1 - ch.aaB2) * kB;
    if (holdB)
        ch.heldB = quantise (ch.aaB2, e);
    ch.smoothB += (ch.heldB - ch.smoothB) * kB;

    // First a crossfade from dry to the 16 kHz path, then from that result toward the 9 kHz path.
    auto y = q + (ch.smoothA - q) * mixA;
    y += (ch.smoothB - y) * mixB;

    auto v = y;
    for (auto& b : ch.voicingA)
        v = b.process (v);
    const auto d = limited (clip (v * 1.1));
    // Voicing A is blended in by the full amount, and voicing B then works on that blend.
    const auto z = y + (d * voiceAGain - y) * x;

    v = z;
    for (auto& b : ch.voicingB)
        v = b.process (v);
    const auto g = limited (1.55 * clip (v * 1.6));
    return z + (g * voiceBGain - z) * x;
}

bool DerezStage::takeUp (int numSamples, float amountStart, float amountEnd) noexcept
{
    if (amountStart < audibleThreshold && amountEnd < audibleThreshold)
    {
        active = false;
        return false;
    }
    // Zero samples leave the active flag as it was and report nothing to do.
    if (numSamples <= 0)
        return false;

    // Becoming audible clears the memories and restarts both clock phases.
    if (! active)
        reset();
    active = true;
    return true;
}

std::pair<bool, bool> DerezStage::tick() noexcept
{
    phase16 += 1.0;
    const bool holdA = phase16 >= period16;
    if (holdA)
        phase16 -= period16;

    phase9 += 1.0;
    const bool holdB = phase9 >= period9;
    if (holdB)
        phase9 -= period9;

    return { holdA, holdB };
}

void DerezStage::idle (int numSamples, float amountStart, float amountEnd) noexcept
{
    if (! takeUp (numSamples, amountStart, amountEnd))
        return;

    // On silence the memories would decay to zero, so they are cleared; ticking every sample keeps
    // the clock phases where process would leave them.
    clearChannels();
    for (int i = 0; i < numSamples; ++i)
        tick();
}

void DerezStage::process (double* left, double* right, int numSamples, float amountStart, float amountEnd) noexcept
{
    // Null buffers count as zero samples, so takeUp returns false and the division by numSamples
    // below never sees zero.
    if (! takeUp (left != nullptr && right != nullptr ? numSamples : 0, amountStart, amountEnd))
        return;

    const auto step = ((double) amountEnd - (double) amountStart) / numSamples;
    const auto from = levelFactors (amountStart), to = levelFactors (amountEnd);
    const auto stepA = (to.a - from.a) / numSamples, stepB = (to.b - from.b) / numSamples;

    auto amount = (double) amountStart;
    auto gainA = from.a, gainB = from.b;

    for (int i = 0; i < numSamples; ++i)
    {
        const bool last = i == numSamples - 1;
        // The amount steps before the first sample, and the last sample takes the exact end values
        // so rounding from repeated additions does not carry into the next block.
        amount = last ? (double) amountEnd : amount + step;
        gainA = last ? to.a : gainA + stepA;
        gainB = last ? to.b : gainB + stepB;

        const auto x = std::clamp (amount, 0.0, 1.0);

        // One tick for both channels, so left and right are held on the same samples.
        const auto [holdA, holdB] = tick();

        left[i] = processSample (channels[0], left[i], x, holdA, holdB) * gainA * gainB;
        right[i] = processSample (channels[1], right[i], x, holdA, holdB) * gainA * gainB;
    }
}
} // namespace twdsp
