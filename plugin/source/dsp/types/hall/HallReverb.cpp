/*
 * Turns a stereo input into hall reverb, one call per block. Each block's input goes into two
 * early rings, each channel adding a crossBlend share of the other. Early taps are read from those
 * rings into the early rows, and one extra late tap per channel is passed through four allpasses
 * to feed the sixteen-line bank. The bank's two group sums are mixed with the scaled early signal
 * and run through eight biquad sections per channel. prepare must run before process or idle,
 * which otherwise output silence or do nothing; prepareBlock derives each block's settings and
 * recomputes costly values only when their inputs change.
 */
#include "dsp/types/hall/HallReverb.h"

#include "dsp/types/shared/ReverbTypeSupport.h"
#include "dsp/types/shared/StereoSectionChain.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace twdsp
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

// Plain one-argument functions, so they can be handed to the cached getters in lineSettings;
// std::cos and std::sin are overloaded and cannot be passed by name.
double cosine (double x) { return std::cos (x); }
double sine (double x) { return std::sin (x); }

constexpr double allpassMs[2][HallReverb::numAllpasses] { { 3.13, 4.71, 7.29, 11.31 }, { 3.37, 5.03, 7.79, 10.87 } };

struct EarlyTap
{
    // Delay in milliseconds at size 1, scaled by samples per millisecond in placeEarlyTaps, and
    // the tap's gain.
    double ms, gain;
};

// Each channel's taps are listed in ascending delay.
constexpr EarlyTap earlyTaps[2][HallReverb::numEarlyTaps] {
    { { 13.96, 0.4745 },  { 16.24, 0.1841 },  { 18.6, -0.9998 },  { 20.91, 0.1121 },  { 25.42, 0.2704 },
      { 25.62, -0.4437 }, { 26.09, -0.1108 }, { 27.96, 0.1501 },  { 28.19, 0.2584 },  { 30.9, 0.1675 },
      { 35.51, -0.0921 }, { 35.71, 0.2028 },  { 35.73, 0.0992 },  { 35.81, -0.209 },  { 39.54, -0.1649 },
      { 41.67, 0.4927 },  { 41.76, 0.1526 },  { 43.82, -0.1558 }, { 45.65, -0.2207 }, { 45.77, 0.1207 },
      { 47.14, -0.1348 }, { 49.74, 0.1149 },  { 50.15, 0.2661 },  { 51.14, -0.285 },  { 51.74, -0.158 },
      { 53.46, 0.2778 },  { 54.08, 0.1443 },  { 55.49, 0.2429 },  { 55.85, -0.1709 }, { 56.4, -0.1381 },
      { 56.79, -0.0986 }, { 58.26, -0.1939 } },
    { { 15.6, 0.4398 },   { 19.79, 0.2985 },  { 23.02, -0.0909 }, { 23.21, 0.2208 },  { 23.46, 0.1346 },
      { 24.44, -0.1663 }, { 25.15, -0.1261 }, { 26.11, 0.3055 },  { 28.35, -0.2094 }, { 28.44, -1.2489 },
      { 30.74, 0.1293 },  { 32.14, -0.3595 }, { 32.92, 0.2249 },  { 33.84, 0.0828 },  { 36.02, -0.1303 },
      { 37.79, 0.0675 },  { 38.01, 0.2676 },  { 39.72, -0.4989 }, { 40.18, -0.1638 }, { 41.23, -0.073 },
      { 42.02, 0.0678 },  { 43.77, 0.1317 },  { 43.89, 0.407 },   { 46.69, 0.1662 },  { 55.02, 0.3391 },
      { 57.0, -0.1559 },  { 57.4, 0.149 },    { 58.34, -0.1715 }, { 58.57, 0.1259 },  { 58.94, -0.1388 },
      { 59.14, 0.1412 },  { 59.74, -0.0655 } }
};

// The smallest and largest delays across both channels' taps; the late input tap is placed
// relative to the first, and the ring is sized from the last.
constexpr double firstEarlyTapMs = 13.96;
constexpr double lastEarlyTapMs = 59.74;
constexpr double maxLateInputTapMs = 40.0;
// These match the upper clamps in prepareBlock: 2.5 for the size and 5 ms for the early offset.
constexpr double maxSize = 2.5, maxEarlyOffsetMs = 5.0;


// Q values of an eighth-order Butterworth low-pass as four sections.
constexpr double butterworthQ[4] { 0.50979558, 0.60134489, 0.89997622, 2.56291545 };
} // namespace

void HallReverb::prepare (double newSampleRate, int newMaxBlockSize)
{
    // A sample rate of zero or below falls back to 48 kHz, so no later division by the rate can
    // fail.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, newMaxBlockSize);

    // The longest tap at the largest size and offset, and room for the block written ahead of the reads.
    const auto longestEarlyMs = std::max (lastEarlyTapMs, firstEarlyTapMs + maxLateInputTapMs) * maxSize + maxEarlyOffsetMs;
    // At 48 kHz with 512-sample blocks: max (59.74, 53.96) * 2.5 + 5 = 154.35 ms, ceil (7408.8) =
    // 7409, plus 2 and 512 gives 7923 before ringSizeFor. earlyMask below is applied as a bit
    // mask.
    const auto earlySize = ringSizeFor ((int) std::ceil (longestEarlyMs * 0.001 * sampleRate) + 2 + maxBlockSize);
    // The extra maxBlockSize floats hold the mirror kept by writeEarlyRings, so a tap run can read
    // a whole chunk straight past the wrap point.
    for (auto& ring : earlyRings)
        ring.resize ((size_t) (earlySize + maxBlockSize));
    earlyMask = earlySize - 1;
    // Rows hold one chunk, and process never hands out more than maxBlockSize samples at once.
    for (auto* rows : { &earlyRows, &lateRows, &groupRows })
        for (auto& row : *rows)
            row.assign ((size_t) maxBlockSize, 0.0);
    wRow.assign ((size_t) maxBlockSize, 0.0);

    // The longest line at the largest size plus 8 ms, and room for modulation and wander.
    lines.allocate (ringSizeFor ((int) std::ceil ((64.7 * maxSize + 8.0) * 0.001 * sampleRate) + 2048));

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numAllpasses; ++k)
        {
            auto& ap = allpasses[c][k];
            ap.length = std::max (1, (int) std::lround (allpassMs[c][k] * 0.001 * sampleRate));
            ap.buffer.assign ((size_t) ap.length, 0.0f);
        }

    for (int j = 0; j < numLines; ++j)
    {
        static_assert (numLines == 16, "the phase offsets spread the lines as sixteen");
        const auto angles = linePhaseOffsets (j);
        double cosines[4], sines[4];
        for (int k = 0; k < 4; ++k)
        {
            cosines[k] = std::cos (angles[k]);
            sines[k] = std::sin (angles[k]);
        }
        lines.setPhaseOffsets (j, cosines, sines);
    }

    // A negative size makes the next block jump straight to the target size instead of gliding
    // from a stale one; equaliserValid false forces the biquads to be recomputed.
    smoothedSize = -1.0;
    equaliserValid = false;
    lineGainSettings.forget();
    // reset then skips its clearing, since the rings were just allocated as zeros.
    ringsHoldSignal = false; // all just allocated as zeros
    reset();
}

void HallReverb::reset()
{
    // Rings that have not run since they were cleared are still silent; clearing them again would
    // only cost time on the audio thread when the type starts.
    if (ringsHoldSignal)
    {
        for (auto& ring : earlyRings)
            ring.zero();
        lines.clear();
        for (auto& channel : allpasses)
            for (auto& ap : channel)
                std::fill (ap.buffer.begin(), ap.buffer.end(), 0.0f);
        ringsHoldSignal = false;
    }
    // Positions and filter states are reset every time, even when the ring contents are left
    // alone.
    for (auto& channel : allpasses)
        for (auto& ap : channel)
            ap.position = 0;
    earlyWrite = 0;
    // Every real w is positive (size at least 0.25), so -1 forces placeEarlyTaps to place the taps
    // afresh.
    earlyTapsW = -1.0;
    for (auto& channel : equaliser)
        for (auto& section : channel)
            section.reset();

    // Reseeding from the same seed makes each reset replay the same wander.
    lines.seedWanders (seed);

    lfo.resetPhases();
    smoothedSize = -1.0;
}

void HallReverb::releaseMemory()
{
    // The allpass buffers keep their memory and are only zeroed; ringsHoldSignal is cleared first,
    // so reset does not touch the released rings.
    for (auto& ring : earlyRings)
        ring.release();
    lines.releaseRings();
    for (auto& channel : allpasses)
        for (auto& ap : channel)
            std::fill (ap.buffer.begin(), ap.buffer.end(), 0.0f);
    ringsHoldSignal = false;
    reset();
}

void HallReverb::setPhases (const double (&angles)[4]) noexcept
{
    // Sets the oscillator phases directly; the next reset restores them through resetPhases.
    for (int k = 0; k < 4; ++k)
        lfo.phase[k] = angles[k];
}

void HallReverb::updateEqualiser()
{
    const auto& t = tuning;
    const std::array<double, 13> fields { t.lowShelfHz, t.lowShelfDb, t.lowShelfQ, t.peak1Hz, t.peak1Db, t.peak1Q, t.peak2Hz,
                                          t.peak2Db,    t.peak2Q,     t.highShelfHz, t.highShelfDb, t.highShelfQ, t.lowpassHz };
    // The equaliser is only recomputed when one of the thirteen tuning fields has changed since
    // the last computation.
    if (equaliserValid && fields == equaliserCache)
        return;

    // Frequencies are clamped to 10 Hz and 0.45 times the rate; at 48 kHz the top is 21.6 kHz, or
    // about 2.83 radians.
    const auto omega = [this] (double hz) { return std::clamp (hz, 10.0, 0.45 * sampleRate) * twoPi / sampleRate; };
    for (auto& channel : equaliser)
    {
        channel[0].setLowShelf (omega (t.lowShelfHz), t.lowShelfQ, t.lowShelfDb);
        channel[1].setPeak (omega (t.peak1Hz), t.peak1Q, t.peak1Db);
        channel[2].setPeak (omega (t.peak2Hz), t.peak2Q, t.peak2Db);
        channel[3].setHighShelf (omega (t.highShelfHz), t.highShelfQ, t.highShelfDb);
        // Sections 4 to 7 together form the eighth-order Butterworth low-pass, one Q each.
        for (int k = 0; k < 4; ++k)
            channel[4 + k].setLowPass (omega (t.lowpassHz), butterworthQ[k]);
    }
    equaliserCache = fields;
    equaliserValid = true;
}

void HallReverb::updateLineGains (double size, double decay, double damping, double lowCoefficient, double highCoefficient)
{
    const auto& t = tuning;
    // lowFactor and highFactor are at most 1. The band's loss per pass is lossDb / factor, so a
    // factor of 0.5 makes that band decay twice as fast as the broadband reference.
    const auto lowExtra = 1.0 / std::clamp (t.lowDecayBase, 0.05, 1.0) + (decay - t.decayReference) * t.lowDecaySlope;
    const auto lowFactor = lowExtra <= 1.0 ? 1.0 : std::clamp (1.0 / lowExtra, 0.2, 1.0);
    const auto highExtra = 1.0 / std::clamp (t.highDecayBase, 0.05, 1.0) + (decay - t.decayReference) * t.highDecaySlope;
    auto highFactor = highExtra <= 1.0 ? 1.0 : std::clamp (1.0 / highExtra, 0.05, 1.0);
    // Negative damping moves highFactor towards 1, e.g. 0.5 - 0.5 * (-1) * 0.9 = 0.95; positive
    // damping scales it down by up to 0.4.
    if (damping <= 0.0)
        highFactor -= (1.0 - highFactor) * damping * 0.9;
    else
        highFactor *= 1.0 - 0.6 * damping;

    // zInverse is e^(-jω) at 1 kHz. lowPass1k is the response of the one-pole low-pass y = c·x +
    // (1 - c)·y[-1], and highPass1k is one minus such a low-pass.
    const auto zInverse = std::polar (1.0, -twoPi * 1000.0 / sampleRate);
    const auto lowPass1k = lowCoefficient / (1.0 - (1.0 - lowCoefficient) * zInverse);
    const auto highPass1k = 1.0 - highCoefficient / (1.0 - (1.0 - highCoefficient) * zInverse);

    for (int j = 0; j < numLines; ++j)
    {
        const auto lossDb = -60.0 * size * HallLineBank::lineMs[j] * 0.001 / decay;
        const auto lowGain = std::pow (10.0, (1.0 / lowFactor - 1.0) * lossDb / 20.0);
        const auto highGain = std::pow (10.0, (1.0 / std::max (highFactor, 0.05) - 1.0) * lossDb / 20.0);
        // The three-band filter's own gain at 1 kHz is divided out, so the loop loses exactly lossDb there.
        const auto response = std::abs (1.0 + (lowGain - 1.0) * lowPass1k + (highGain - 1.0) * highPass1k);
        lines.setLineGains (j, lowGain, highGain, std::pow (10.0, lossDb / 20.0) / std::max (response, 1e-6));
    }
}

HallReverb::BlockSettings HallReverb::prepareBlock (int n, const HallParams& p)
{
    const auto& t = tuning;
    BlockSettings b;
    const auto decay = std::clamp (finiteControl (p.decay, t.decayReference), 0.05, 90.0);

    // Diffusion is clamped to 0 to 1.3, scaled, then capped at 0.85, which keeps the allpass
    // coefficient below 1.
    allpassCoefficient = std::clamp (std::clamp (finiteControl (p.diffusion, 0.0), 0.0, 1.3) * t.allpassScale, 0.0, 0.85);
    // The offset is log (decay / reference) * slope in milliseconds, clamped to -2.5 to 5 ms and
    // converted to samples; a decay equal to the reference gives 0.
    const auto offset = earlyOffsetFor.get ([] (double d, double reference, double slope, double rate)
                                            { return std::clamp (std::log (d / reference) * slope, -2.5, 5.0) * 0.001 * rate; },
                                            decay, t.decayReference, t.earlyOffsetSlope, sampleRate);
    // A new offset or late tap setting moves the taps even when the size stands still, so the
    // cached w is dropped.
    if (offset != earlyOffset || t.lateInputTapMs != placedLateInputTapMs)
    {
        earlyOffset = offset;
        placedLateInputTapMs = t.lateInputTapMs;
        earlyTapsW = -1.0;
    }

    updateEqualiser();

    const auto targetSize = std::clamp (finiteControl (p.size, 1.0), 0.25, 2.5);
    if (smoothedSize < 0.0)
        smoothedSize = targetSize;
    b.startSize = smoothedSize;
    // The size follows its target with a 60 ms time constant, applied once per block. At 48 kHz a
    // 512-sample block covers 1 - exp (-512 / 2880) ≈ 16.3% of the gap; within the block it ramps
    // linearly from startSize to endSize.
    b.endSize = b.startSize + (targetSize - b.startSize) * (1.0 - std::exp (-n / (0.06 * sampleRate)));
    smoothedSize = b.endSize;

    // One-pole coefficient 1 - exp (-2πf / rate); 1 kHz at 48 kHz gives about 0.123.
    const auto crossoverCoefficient = [] (double hz, double rate) { return 1.0 - std::exp (-twoPi * hz / rate); };
    b.lowCoefficient = lowCoefficientFor.get (crossoverCoefficient, t.lowCrossoverHz, sampleRate);
    b.highCoefficient = highCoefficientFor.get (crossoverCoefficient, t.highCrossoverHz, sampleRate);
    const auto damping = std::clamp (finiteControl (p.damping, 0.0), -1.0, 1.0);
    // endSize is among the inputs, so during a size glide the line gains are recomputed every
    // block.
    if (lineGainSettings.changed (b.endSize, decay, damping, b.lowCoefficient, b.highCoefficient, t.lowDecayBase, t.highDecayBase,
                                  t.decayReference, t.lowDecaySlope, t.highDecaySlope, sampleRate))
        updateLineGains (b.endSize, decay, damping, b.lowCoefficient, b.highCoefficient);

    const auto depth = std::clamp (finiteControl (p.modDepth, 0.0), 0.0, 1.0);
    const auto depthSamples = finiteControl (p.modDepthSamples, 0.0);
    // Modulation is off unless both the depth and the depth in samples are positive.
    b.modDepth = depth > 0.0 && depthSamples > 0.0 ? depth * depthSamples : 0.0;
    lfo.setRate (finiteControl (p.modRate, 0.0), sampleRate);
    b.wanderDepth = std::clamp (finiteControl (p.wander, 0.0), 0.0, 4.0) * t.wanderDepthMs * 0.001 * sampleRate;
    b.wanderSmoothing = wanderSmoothingFor.get (crossoverCoefficient, t.wanderRateHz, sampleRate);
    // New wander targets come four times per period of the wander rate, with the rate floored at
    // 0.05 Hz; 0.5 Hz at 48 kHz gives every 24000 samples.
    b.wanderInterval = wanderIntervalFor.get ([] (double hz, double rate) { return std::max (1, (int) std::lround (rate / (std::max (hz, 0.05) * 4.0))); },
                                              t.wanderRateHz, sampleRate);

    const auto m = std::clamp (finiteControl (p.width, 1.0), 0.0, 2.0);
    // Width 0 gives a blend of 1 (both rings hear L + R), width 1 gives widthBase and width 2
    // gives 0, with the two pieces meeting at width 1.
    b.crossBlend = m <= 1.0 ? 1.0 - (1.0 - t.widthBase) * m : (2.0 - m) * t.widthBase;
    const auto dropGain = earlyDropFor.get ([] (double d, double start, double end, double db)
                                            {
                                                // The drop is how far the decay lies from start to
                                                // end on a log scale, clamped to 0 to 1; a decay at
                                                // their geometric mean applies half of earlyDropDb.
                                                const auto drop = std::clamp (std::log (d / start) / std::log (end / start), 0.0, 1.0);
                                                return std::pow (10.0, drop * db / 20.0);
                                            },
                                            decay, t.earlyDropStart, t.earlyDropEnd, t.earlyDropDb);
    b.earlyGain = dropGain * std::clamp (finiteControl (p.earlyLevel, 0.0), 0.0, 3.0) * t.earlyLevelScale;
    // The late input grows with the square root of the size reached at the block's end.
    b.lateInputGain = std::sqrt (smoothedSize) * t.lateInputGain;
    return b;
}

void HallReverb::placeEarlyTaps (double w) noexcept
{
    // The tap positions hold while the size stands still, which is nearly always.
    if (w == earlyTapsW)
        return;
    earlyTapsW = w;
    // Index numEarlyTaps is the extra late input tap, placed firstEarlyTapMs plus the clamped
    // tuning delay after the input.
    const auto lateTapMs = firstEarlyTapMs + std::clamp (tuning.lateInputTapMs, 0.0, maxLateInputTapMs);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= numEarlyTaps; ++k)
        {
            const auto delay = (k < numEarlyTaps ? earlyTaps[c][k].ms : lateTapMs) * w + earlyOffset;
            const auto whole = std::floor (delay);
            // Splits the delay in samples into whole and fraction; at w = 48 and no offset, 13.96
            // ms gives 670.08, so 670 and 0.08.
            earlyPositions[c][k] = { (int) whole, delay - whole };
        }
}

void HallReverb::writeEarlyRings (const double* inLeft, const double* inRight, int n, double crossBlend) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto w = (size_t) ((earlyWrite + i) & earlyMask);
        const auto left = inLeft[i], right = inRight[i];
        // Each ring gets its own channel plus crossBlend times the other, stored as float.
        earlyRings[0][w] = (float) (left + crossBlend * right);
        earlyRings[1][w] = (float) (right + crossBlend * left);
        // The first maxBlockSize slots are mirrored past the mask, so a run starting near the end
        // reads the same data without wrapping.
        if (w < (size_t) maxBlockSize)
            for (auto& ring : earlyRings)
                ring[w + (size_t) earlyMask + 1] = ring[w];
    }
}

void HallReverb::pointTapRuns (int position) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= numEarlyTaps; ++k)
        {
            const auto& place = earlyPositions[c][k];
            // The start index is wrapped by the mask. With position 100, whole 670 and mask 8191:
            // (100 - 671) & 8191 = 7621. A start of at most mask plus at most maxBlockSize samples
            // stays inside ring and mirror. The late tap's gain is 1.
            tapRuns[c][k] = { earlyRings[(size_t) c].data() + ((position - place.whole - 1) & earlyMask), place.frac,
                              k < numEarlyTaps ? earlyTaps[c][k].gain : 1.0 };
        }
}

void HallReverb::readEarly (int first, int count, int n, const BlockSettings& b) noexcept
{
    // A size that stands still keeps every tap in place for the block.
    const auto msPerSample = 0.001 * sampleRate;
    // The chunk was written before this read but earlyWrite not yet advanced, so taps count back
    // from the chunk's first sample.
    if (b.startSize == b.endSize)
    {
        placeEarlyTaps (b.startSize * msPerSample);
        pointTapRuns (earlyWrite);
        for (int c = 0; c < 2; ++c)
        {
            sumEarlyTaps (earlyRows[(size_t) c].data(), tapRuns[c], numEarlyTaps, count);
            sumEarlyTaps (lateRows[(size_t) c].data(), tapRuns[c] + numEarlyTaps, 1, count);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            // The size at global sample first + i + 1 of n, so the block's last sample lands
            // exactly on endSize; process uses the same formula for w.
            const auto size = b.startSize + (double) (first + i + 1) / n * (b.endSize - b.startSize);
            placeEarlyTaps (size * msPerSample);
            pointTapRuns (earlyWrite + i);
            for (int c = 0; c < 2; ++c)
            {
                sumEarlyTaps (earlyRows[(size_t) c].data() + i, tapRuns[c], numEarlyTaps, 1);
                sumEarlyTaps (lateRows[(size_t) c].data() + i, tapRuns[c] + numEarlyTaps, 1, 1);
            }
        }
    }

    // Four Schroeder allpasses in series per channel: v = x + g·d is written back and d - g·v
    // passed on, with each position wrapping at its own length.
    const auto g = allpassCoefficient;
    for (int c = 0; c < 2; ++c)
    {
        auto* late = lateRows[(size_t) c].data();
        for (int i = 0; i < count; ++i)
        {
            auto x = late[i];
            for (auto& ap : allpasses[c])
            {
                const auto d = (double) ap.buffer[(size_t) ap.position];
                const auto v = x + g * d;
                ap.buffer[(size_t) ap.position] = (float) v;
                if (++ap.position >= ap.length)
                    ap.position = 0;
                x = d - g * v;
            }
            late[i] = x * b.lateInputGain;
        }
    }
}

HallLineBank::Settings HallReverb::lineSettings (const BlockSettings& b)
{
    HallLineBank::Settings s;
    s.modDepth = b.modDepth;
    s.wanderDepth = b.wanderDepth;
    s.wanderSmoothing = b.wanderSmoothing;
    s.wanderInterval = b.wanderInterval;
    s.lowCoefficient = b.lowCoefficient;
    s.highCoefficient = b.highCoefficient;
    // The lines' longest allowed delay sits three samples below the ring mask.
    s.maxDelay = (double) (lines.ringMask() - 3);
    // The trig values come from cached getters and are recomputed only when a tuning angle
    // changes.
    s.butterflyCos = butterflyCos.get (cosine, tuning.butterflyAngle);
    s.butterflySin = butterflySin.get (sine, tuning.butterflyAngle);
    s.groupCos = groupCos.get (cosine, tuning.groupAngle);
    s.groupSin = groupSin.get (sine, tuning.groupAngle);
    return s;
}

void HallReverb::process (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n, const HallParams& p)
{
    if (n < 1)
        return;
    // Before prepare the rows are empty, so the output is silence.
    if (earlyRows[0].empty()) // not prepared: no reverb yet
    {
        std::fill (outLeft, outLeft + n, 0.0);
        std::fill (outRight, outRight + n, 0.0);
        return;
    }

    // Marks the rings as used, so the next reset clears them.
    ringsHoldSignal = true;
    // Settings are derived once for all n samples, while the work below runs in chunks of at most
    // maxBlockSize.
    const auto b = prepareBlock (n, p);
    const auto settings = lineSettings (b);
    const auto msPerSample = 0.001 * sampleRate;

    for (int first = 0; first < n; first += maxBlockSize)
    {
        const auto count = std::min (n - first, maxBlockSize);
        writeEarlyRings (inLeft + first, inRight + first, count, b.crossBlend);
        readEarly (first, count, n, b);
        // Advanced only after readEarly, which counted back from the chunk's start.
        earlyWrite = (earlyWrite + count) & earlyMask;

        for (int i = 0; i < count; ++i)
        {
            const auto size = b.startSize + (double) (first + i + 1) / n * (b.endSize - b.startSize);
            wRow[(size_t) i] = size * msPerSample;
        }
        HallLineBank::Run run;
        run.n = count;
        run.w = wRow.data();
        run.lfo = &lfo;
        for (int c = 0; c < 2; ++c)
        {
            run.lateIn[c] = lateRows[(size_t) c].data();
            run.groups[c] = groupRows[(size_t) c].data();
        }
        lines.run (settings, run);

        for (int i = 0; i < count; ++i)
        {
            const auto groupA = groupRows[0][(size_t) i], groupB = groupRows[1][(size_t) i];
            // Each side takes its own group sum in full and the other group scaled by crossFeed,
            // on top of the scaled early signal.
            outLeft[first + i] = earlyRows[0][(size_t) i] * b.earlyGain + groupA + groupB * tuning.crossFeed;
            outRight[first + i] = earlyRows[1][(size_t) i] * b.earlyGain + groupB + groupA * tuning.crossFeed;
        }
        BiquadSection* chains[2][8];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 8; ++k)
                chains[c][k] = &equaliser[c][k];
        // Both channels run through their eight sections with finalGain.
        runSectionChains (chains[0], chains[1], 8, outLeft + first, outRight + first, count, tuning.finalGain);
    }
    // Tiny states are flushed once per call, after all chunks.
    flushTinyStates();
}

void HallReverb::idle (int n, const HallParams& p)
{
    // Runs prepareBlock so that size smoothing and cached settings keep moving, then only advances
    // the wander and oscillators; rings, filters and ringsHoldSignal are left unchanged.
    if (n < 1 || earlyRows[0].empty())
        return;

    const auto b = prepareBlock (n, p);
    lines.idle (lineSettings (b), n, lfo);
}

void HallReverb::flushTinyStates() noexcept
{
    // Once a one-pole's state is so small that its update underflows, it stops decaying and would
    // hold the output just above zero for ever; far below audibility such states are cleared.
    constexpr double tiny = 1e-30;
    const auto flush = [] (double& v) { if (std::abs (v) < tiny) v = 0.0; };
    lines.flushTinyStates();
    for (auto& channel : equaliser)
        for (auto& section : channel)
        {
            // Both state words of every equaliser section are flushed, besides the line bank's own
            // states.
            flush (section.s1);
            flush (section.s2);
        }
}
} // namespace twdsp
