/*
 * Runs a short stereo delay whose read time swings with three weighted sine oscillators plus each
 * channel's random wander, read back with three-point interpolation. process writes each sample
 * into its channel's ring and then reads it back at the modulated delay, working in pieces of
 * exactEvery samples. Phases and wanders are copied into locals for a block and stored back at its
 * end. idle advances the same state without touching the ring. prepare must run first: before it,
 * length is 0 and process and idle return at once.
 */
#include "dsp/stages/character/WowDelay.h"

#include "dsp/common/Lanes.h"
#include "dsp/common/WrappedPhase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // Multiples of the rate control for the three oscillators: a rate of 0.1 Hz runs them at 0.05,
    // 0.12 and 0.28 Hz.
    constexpr double lfoRateFactor[3] = { 0.5, 1.2, 2.8 };
    // The weights sum to 1, so the summed oscillators g stay within -1..1.
    constexpr double lfoWeight[3] = { 0.55, 0.3, 0.15 };
    // Every 64 samples the sine recurrence restarts from std::sin and std::cos of the tracked
    // phase, so rounding drift never builds up over a long block.
    constexpr int exactEvery = 64;

    /** Holds each lane's delay between the shortest read and maxDelay. */
    [[gnu::always_inline]] inline lanes::Double2 clampDelays (lanes::Double2 delay, double maxDelay) noexcept
    {
        // A NaN delay fails the >= test, so it also falls to the shortest read rather than
        // reaching the index arithmetic.
        const auto shortest = lanes::splat (WowDelay::minimumDelay);
        return lanes::select (delay >= shortest, lanes::min (delay, lanes::splat (maxDelay)), shortest);
    }

    // The loop subtracts 2π as often as needed, so the phase ends below 2π even when an increment
    // exceeds it.
    [[gnu::always_inline]] inline void advancePhase (double& phase, double increment) noexcept
    {
        phase += increment;
        while (phase >= twoPi)
            phase -= twoPi;
    }

    /** Moves the three phases on by one sample; the caller keeps them in locals, out of memory. */
    [[gnu::always_inline]] inline void advancePhases (double (&phase)[3], const double (&increment)[3]) noexcept
    {
        advancePhase (phase[0], increment[0]);
        advancePhase (phase[1], increment[1]);
        advancePhase (phase[2], increment[2]);
    }
} // namespace

void WowDelay::prepare (double newSampleRate)
{
    // A zero or negative rate falls back to 44.1 kHz, so the divisions by sampleRate never see
    // zero.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // 0.1 s of delay plus four guard slots: 48 kHz gives 4804 slots and a longest delay (maxDelay)
    // of 4800 samples.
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
    wanders.w1 = wanders.w2 = lanes::Double2 {};
    // The three oscillators start at the pair's angles, two of them shifted by fixed offsets so
    // they do not start together.
    phase[0] = pairAngle[0];
    phase[1] = pairAngle[1] + 1.7;
    phase[2] = pairAngle[2] + 3.2;
    // Each channel seeds its noise from the pair seed XORed with a different constant, so left and
    // right wander apart.
    wanders.noiseLeft.state = pairSeed ^ 501u;
    wanders.noiseRight.state = pairSeed ^ 607u;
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

[[gnu::always_inline]] inline lanes::Double2 WowDelay::read (lanes::Double2 delay) const noexcept
{
    // Each lane reads its own ring at its own delay; the interpolation runs in both lanes at once.
    const int whole[2] = { (int) delay[0], (int) delay[1] };
    // f is each lane's fractional delay in 0..1, and whole is its integer part.
    const auto f = delay - lanes::Double2 { (double) whole[0], (double) whole[1] };
    auto at = [this, &whole] (int lane, int offset) {
        // A single wrap is enough because whole lies between minimumDelay and maxDelay, so the
        // index never strays more than one ring length.
        auto index = writePos - whole[lane] + offset;
        if (index < 0)
            index += length;
        else if (index >= length)
            index -= length;
        return (lane == 0 ? ringLeft : ringRight)[(size_t) index];
    };

    const lanes::Double2 a { at (0, 1), at (1, 1) };
    const lanes::Double2 c { at (0, 0), at (1, 0) };
    const lanes::Double2 e { at (0, -1), at (1, -1) };
    // A quadratic through the samples at delays whole-1 (a), whole (c) and whole+1 (e): f = 0
    // gives c and f = 1 gives e. For a=0, c=1, e=2 and f=0.5 the result is 1.5.
    return (((e + a) / 2.0 - c) * f + (e - a) / 2.0) * f + c;
}

void WowDelay::computeIncrements (double (&increment)[3]) const noexcept
{
    for (int k = 0; k < 3; ++k)
        increment[k] = rate * lfoRateFactor[k] * twoPi / sampleRate;
}


void WowDelay::idle (int numSamples, bool wandersMoved) noexcept
{
    if (numSamples <= 0 || length <= 0)
        return;

    // When depth is effectively zero, process neither advances the phases nor steps the wanders,
    // so idle skips them too.
    if (depth >= 1e-6)
    {
        double increment[3];
        computeIncrements (increment);
        for (int k = 0; k < 3; ++k)
            phase[k] = advanceWrappedPhase (phase[k], increment[k], twoPi, numSamples);

        // Otherwise each wander step is taken here, one per sample, so the state ends where a
        // process over the same samples would leave it.
        if (! wandersMoved)
        {
            auto wander = wanders;
            for (int i = 0; i < numSamples; ++i)
                wander.next();
            wanders = wander;
        }
    }
    // The sum is widened to 64 bits so a large numSamples cannot overflow before the modulo.
    writePos = (int) ((writePos + (std::int64_t) numSamples) % length);
}

void WowDelay::process (double* left, double* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0 || length <= 0)
        return;

    // Zero depth passes the input through unchanged but keeps filling the ring, so raising depth
    // later reads real history.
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

    double increment[3], s[3] = {}, c[3] = {};
    computeIncrements (increment);
    // sinInc and cosInc are recomputed only when rateSet reports a new rate or sample rate, which
    // saves four trig calls per block.
    if (rateSet.changed (rate, sampleRate))
        for (int k = 0; k < 3; ++k)
        {
            sinInc[k] = std::sin (increment[k]);
            cosInc[k] = std::cos (increment[k]);
        }

    // The swing in samples per unit of modulation: depth 1 at 48 kHz gives 96 samples (2 ms).
    const auto swing = depth * 0.002 * sampleRate;
    const auto maxDelay = (double) (length - 4);
    double p[3] = { phase[0], phase[1], phase[2] };
    auto wander = wanders;

    // Per piece of exactEvery samples: first the read delays, whose oscillators and wander carry
    // from sample to sample, then the ring's writes and reads, which the processor can overlap.
    lanes::Double2 delays[exactEvery];
    for (int from = 0; from < numSamples; from += exactEvery)
    {
        const int count = std::min (exactEvery, numSamples - from);
        for (int i = 0; i < count; ++i)
        {
            double g = 0.0;
            for (int k = 0; k < 3; ++k)
            {
                if (i == 0)
                {
                    s[k] = std::sin (p[k]);
                    c[k] = std::cos (p[k]);
                }
                g += lfoWeight[k] * s[k];

                // Angle addition rotates (s, c) forward by one increment without calling sin or
                // cos per sample.
                const auto sNext = s[k] * cosInc[k] + c[k] * sinInc[k];
                c[k] = c[k] * cosInc[k] - s[k] * sinInc[k];
                s[k] = sNext;
            }
            advancePhases (p, increment);

            const auto w = wander.next();
            // The +1.0 places the unmodulated read at minimumDelay. clampDelays then keeps every
            // delay between 1 and maxDelay.
            delays[i] = clampDelays ((randomAmount * w + g) * swing + 1.0, maxDelay);
        }

        double* const pieceLeft = left + from;
        double* const pieceRight = right + from;
        for (int i = 0; i < count; ++i)
        {
            // The sample is written before the read, so a delay of 1 puts interpolation point a on
            // the sample just written.
            ringLeft[(size_t) writePos] = pieceLeft[i];
            ringRight[(size_t) writePos] = pieceRight[i];

            const auto out = read (delays[i]);
            pieceLeft[i] = out[0];
            pieceRight[i] = out[1];

            writePos = writePos + 1 == length ? 0 : writePos + 1;
        }
    }

    // The locals go back into the members, so the next block continues where this one ended.
    std::copy (p, p + 3, phase);
    wanders = wander;
}
} // namespace twdsp
