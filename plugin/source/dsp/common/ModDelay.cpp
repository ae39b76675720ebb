/*
 * Stereo chorus. Four voices each read the ring through a moving tap and are summed with fixed
 * weights. The left taps follow a voice's sine and the right taps its cosine. prepare sizes the
 * rings and must come first. reset clears the rings and seeds the phases. process, write and
 * writeSilence all advance the same write index and the same phases, so a later process picks up
 * where they left off. zerosBehind lets writeSilence skip clearing a ring that already holds
 * zeros.
 */
#include "dsp/common/ModDelay.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/common/WrappedPhase.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr double startPhases[4] { 0.0, 0.25, 0.5, 0.75 };
    // The weights sum to 1, so four identical taps give back that tap's level.
    constexpr double voiceWeights[4] { 0.4, 0.3, 0.2, 0.1 };

    double wrapPhase (double p) { return p >= 1.0 ? p - 1.0 : p; }

    // Every tap lies less than one ring length behind the write index.
    inline double readTap (const double* ring, int mask, double position) noexcept
    {
        // A tap behind index 0 is negative, and adding the ring size brings it back into range.
        // For example, write index 10 and a delay of 793.8 give -783.8, which becomes 240.2 in a
        // 1024 ring.
        if (position < 0.0)
            position += (double) (mask + 1);

        const int whole = (int) position;
        const double fraction = position - (double) whole;
        const int i0 = whole & mask;
        // The mask wraps the second neighbour, so interpolating between 1023 and 0 crosses the
        // ring's seam.
        const int i1 = (i0 + 1) & mask;
        return ring[i0] + (ring[i1] - ring[i0]) * fraction;
    }
} // namespace

void ModDelay::prepare (double rate)
{
    // A rate of zero or below falls back to 44.1 kHz, which keeps the ring size and the delays in
    // samples finite.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    // The ring must hold the longest delay, 18 ms, plus 8 samples. At 44.1 kHz, 794 + 8 = 802
    // rounds up to 1024, giving a mask of 1023.
    const int needed = (int) std::ceil (0.018 * sampleRate) + 8;
    int size = 1;
    while (size < needed)
        size <<= 1;

    ringLeft.assign ((size_t) size, 0.0);
    ringRight.assign ((size_t) size, 0.0);
    mask = size - 1;
    reset();
}

void ModDelay::reset()
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0);
    std::fill (ringRight.begin(), ringRight.end(), 0.0);
    writeIndex = 0;
    // A cleared ring is all known zeros, so the next writeSilence need not write anything.
    zerosBehind = (int) ringLeft.size();

    for (int j = 0; j < 4; ++j)
    {
        // For example, offset 1.5 with ratio 0.89 gives 1.335, whose fraction 0.335 plus voice 1's
        // start of 0.25 gives 0.585.
        const double scaled = phaseOffset * QuadLfo::rateRatios[j];
        phases[j] = wrapPhase (scaled - std::floor (scaled) + startPhases[j]);
    }
}

ModDelay::Increments ModDelay::incrementsFor (float rateHz) const noexcept
{
    Increments increments;
    for (int j = 0; j < 4; ++j)
        increments.step[j] = (double) rateHz * QuadLfo::rateRatios[j] / sampleRate;
    return increments;
}

void ModDelay::advancePhases (const Increments& increments) noexcept
{
    for (int j = 0; j < 4; ++j)
        phases[j] = wrapPhase (phases[j] + increments.step[j]);
}

void ModDelay::process (double* left, double* right, int n, float rateHz, float depth)
{
    if (ringLeft.empty())
        return;

    constexpr double twoPi = 2.0 * std::numbers::pi;
    const double d = std::clamp ((double) depth, 0.0, 1.0);
    // Taps sit 11 to 11 + 7 x depth ms back. At depth 1 the output is 45% dry and 55% wet; at
    // depth 0 it is dry only.
    const double base = 0.011 * sampleRate;
    const double span = 0.007 * sampleRate * d;
    const double mix = 0.55 * d;

    // Each voice's sine turns by a fixed angle per sample within a block; the rotation restarts
    // from the exact sine of the phase every few samples, so its rounding never builds up.
    constexpr int rotationRun = 64;
    double stepCos[4], stepSin[4];
    for (int j = 0; j < 4; ++j)
    {
        const double angle = twoPi * ((double) rateHz * QuadLfo::rateRatios[j] / sampleRate);
        stepCos[j] = std::cos (angle);
        stepSin[j] = std::sin (angle);
    }

    const auto increments = incrementsFor (rateHz);
    double* ringL = ringLeft.data();
    double* ringR = ringRight.data();
    double sines[4] {}, cosines[4] {};
    // The rings may now hold non-zero samples, so writeSilence must clear them again.
    zerosBehind = 0;

    for (int i = 0; i < n; ++i)
    {
        if (i % rotationRun == 0)
            for (int j = 0; j < 4; ++j)
            {
                sines[j] = std::sin (twoPi * phases[j]);
                // Taking the sine a quarter period ahead gives the cosine, which puts the right
                // taps a quarter cycle off the left.
                cosines[j] = std::sin (twoPi * (phases[j] + 0.25));
            }

        ringL[writeIndex] = left[i];
        ringR[writeIndex] = right[i];

        double sumLeft = 0.0, sumRight = 0.0;
        const double w = (double) writeIndex;

        for (int j = 0; j < 4; ++j)
        {
            // Mapping the sine to 0..1 sweeps the delay from base to base + span, which is 485.1
            // to 793.8 samples at 44.1 kHz and depth 1.
            const double leftTap = w - ((sines[j] * 0.5 + 0.5) * span + base);
            const double rightTap = w - ((cosines[j] * 0.5 + 0.5) * span + base);
            sumLeft += voiceWeights[j] * readTap (ringL, mask, leftTap);
            sumRight += voiceWeights[j] * readTap (ringR, mask, rightTap);

            // The new sine needs the old cosine, so it is held in s before cosines is overwritten.
            const double s = sines[j] * stepCos[j] + cosines[j] * stepSin[j];
            cosines[j] = cosines[j] * stepCos[j] - sines[j] * stepSin[j];
            sines[j] = s;
        }

        advancePhases (increments);

        left[i] = left[i] * (1.0 - mix) + sumLeft * mix;
        right[i] = right[i] * (1.0 - mix) + sumRight * mix;
        writeIndex = (writeIndex + 1) & mask;
    }
}

void ModDelay::write (const double* left, const double* right, int n, float rateHz)
{
    if (ringLeft.empty())
        return;

    const auto increments = incrementsFor (rateHz);
    zerosBehind = 0;
    for (int i = 0; i < n; ++i)
    {
        ringLeft[(size_t) writeIndex] = left[i];
        ringRight[(size_t) writeIndex] = right[i];
        advancePhases (increments);
        writeIndex = (writeIndex + 1) & mask;
    }
}

void ModDelay::writeSilence (int n, float rateHz)
{
    if (ringLeft.empty() || n <= 0)
        return;

    const int size = mask + 1;
    // At most one ring length needs clearing, because further zeros would land on the same slots
    // again.
    if (zerosBehind < size)
    {
        for (int i = 0, w = writeIndex; i < std::min (n, size); ++i, w = (w + 1) & mask)
            ringLeft[(size_t) w] = ringRight[(size_t) w] = 0.0;
        // For example, 900 known zeros plus n = 512 gives 1412, which is capped at 1024.
        zerosBehind = (int) std::min ((long long) zerosBehind + n, (long long) size);
    }

    // The phases wrap by one period of 1, as process's wrapPhase does: steps below 1 never need two.
    const auto increments = incrementsFor (rateHz);
    for (int j = 0; j < 4; ++j)
        phases[j] = advanceWrappedPhase (phases[j], increments.step[j], 1.0, n);
    // Adding in long long keeps writeIndex + n from overflowing before the mask wraps it.
    writeIndex = (int) ((writeIndex + (long long) n) & mask);
}
} // namespace twdsp
