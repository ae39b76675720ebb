#include "dsp/types/hall/HallReverb.h"

#include "dsp/types/shared/ReverbTypeSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace twdsp
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

constexpr double allpassMs[2][HallReverb::numAllpasses] { { 3.13, 4.71, 7.29, 11.31 }, { 3.37, 5.03, 7.79, 10.87 } };

constexpr double lineMs[HallReverb::numLines] { 23.9, 28.1, 32.6, 37.1, 42.2, 47.3, 53.1, 60.5,
                                                26.3, 30.7, 35.3, 39.8, 44.9, 50.6, 56.8, 64.7 };

struct EarlyTap
{
    double ms, gain;
};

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

constexpr double firstEarlyTapMs = 13.96;

constexpr std::uint32_t wanderSeeds[HallReverb::numLines] { 0x1BDCB3D2, 0xB9853919, 0x5F4DA740, 0xFD362C8F,
                                                            0x92FEAAF6, 0x30A7103D, 0xD66F9E64, 0x745007A3,
                                                            0x0A188DEA, 0xABC10B51, 0x4989F098, 0xEF727EC7,
                                                            0x8D3AE40E, 0x22E36275, 0xC0ABEBBC, 0x669C51FB };

// Signs of the input feed and of the output sums over the eight lines of a group.
constexpr double groupSigns[8] { 1, 1, -1, 1, -1, -1, 1, 1 };
constexpr double groupNorm = 0.35355339; // 1 / sqrt(8)

// Q values of an eighth-order Butterworth low-pass as four sections.
constexpr double butterworthQ[4] { 0.50979558, 0.60134489, 0.89997622, 2.56291545 };
} // namespace

void HallReverb::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, newMaxBlockSize);

    const auto earlySize = ringSizeFor ((int) std::ceil (0.35765 * sampleRate) + 8);
    for (auto& ring : earlyRings)
        ring.assign ((size_t) earlySize, 0.0f);
    earlyMask = earlySize - 1;

    // The longest line at the largest size plus 8 ms, and room for modulation and wander.
    const auto lineSize = ringSizeFor ((int) std::ceil ((64.7 * 2.5 + 8.0) * 0.001 * sampleRate) + 2048);
    for (auto& ring : lineRings)
        ring.assign ((size_t) lineSize, 0.0f);
    lineMask = lineSize - 1;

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
        for (int k = 0; k < 4; ++k)
        {
            offsetCos[j][k] = std::cos (angles[k]);
            offsetSin[j][k] = std::sin (angles[k]);
        }
    }

    smoothedSize = -1.0;
    equaliserValid = false;
    reset();
}

void HallReverb::reset()
{
    for (auto& ring : earlyRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& ring : lineRings)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& channel : allpasses)
        for (auto& ap : channel)
        {
            std::fill (ap.buffer.begin(), ap.buffer.end(), 0.0f);
            ap.position = 0;
        }
    lineWrite = earlyWrite = 0;
    earlyTapsW = -1.0;

    for (auto& b : bands)
        b.low = b.high = 0.0;
    for (auto& channel : equaliser)
        for (auto& section : channel)
            section.reset();

    for (int j = 0; j < numLines; ++j)
        wanders[j] = Wander { seed ^ wanderSeeds[j], 0.0, 0.0, 0.0, 0 };

    lfo.resetPhases();
    smoothedSize = -1.0;
}

void HallReverb::setPhases (const double (&angles)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        lfo.phase[k] = angles[k];
}

void HallReverb::updateEqualiser()
{
    const auto& t = tuning;
    const std::array<double, 13> fields { t.lowShelfHz, t.lowShelfDb, t.lowShelfQ, t.peak1Hz, t.peak1Db, t.peak1Q, t.peak2Hz,
                                          t.peak2Db,    t.peak2Q,     t.highShelfHz, t.highShelfDb, t.highShelfQ, t.lowpassHz };
    if (equaliserValid && fields == equaliserCache)
        return;

    const auto omega = [this] (double hz) { return std::clamp (hz, 10.0, 0.45 * sampleRate) * twoPi / sampleRate; };
    for (auto& channel : equaliser)
    {
        channel[0].setLowShelf (omega (t.lowShelfHz), t.lowShelfQ, t.lowShelfDb);
        channel[1].setPeak (omega (t.peak1Hz), t.peak1Q, t.peak1Db);
        channel[2].setPeak (omega (t.peak2Hz), t.peak2Q, t.peak2Db);
        channel[3].setHighShelf (omega (t.highShelfHz), t.highShelfQ, t.highShelfDb);
        for (int k = 0; k < 4; ++k)
            channel[4 + k].setLowPass (omega (t.lowpassHz), butterworthQ[k]);
    }
    equaliserCache = fields;
    equaliserValid = true;
}

void HallReverb::updateLineGains (double size, double decay, double damping, double lowCoefficient, double highCoefficient)
{
    const auto& t = tuning;
    const auto lowExtra = 1.0 / std::clamp (t.lowDecayBase, 0.05, 1.0) + (decay - t.decayReference) * t.lowDecaySlope;
    const auto lowFactor = lowExtra <= 1.0 ? 1.0 : std::clamp (1.0 / lowExtra, 0.2, 1.0);
    const auto highExtra = 1.0 / std::clamp (t.highDecayBase, 0.05, 1.0) + (decay - t.decayReference) * t.highDecaySlope;
    auto highFactor = highExtra <= 1.0 ? 1.0 : std::clamp (1.0 / highExtra, 0.05, 1.0);
    if (damping <= 0.0)
        highFactor -= (1.0 - highFactor) * damping * 0.9;
    else
        highFactor *= 1.0 - 0.6 * damping;

    const auto zInverse = std::polar (1.0, -twoPi * 1000.0 / sampleRate);
    const auto lowPass1k = lowCoefficient / (1.0 - (1.0 - lowCoefficient) * zInverse);
    const auto highPass1k = 1.0 - highCoefficient / (1.0 - (1.0 - highCoefficient) * zInverse);

    for (int j = 0; j < numLines; ++j)
    {
        const auto lossDb = -60.0 * size * lineMs[j] * 0.001 / decay;
        auto& b = bands[j];
        b.lowGain = std::pow (10.0, (1.0 / lowFactor - 1.0) * lossDb / 20.0);
        b.highGain = std::pow (10.0, (1.0 / std::max (highFactor, 0.05) - 1.0) * lossDb / 20.0);
        // The three-band filter's own gain at 1 kHz is divided out, so the loop loses exactly lossDb there.
        const auto response = std::abs (1.0 + (b.lowGain - 1.0) * lowPass1k + (b.highGain - 1.0) * highPass1k);
        b.broadband = std::pow (10.0, lossDb / 20.0) / std::max (response, 1e-6);
    }
}

HallReverb::BlockSettings HallReverb::prepareBlock (int n, const HallParams& p)
{
    const auto& t = tuning;
    BlockSettings b;
    const auto decay = std::clamp (finiteControl (p.decay, t.decayReference), 0.05, 90.0);

    allpassCoefficient = std::clamp (std::clamp (finiteControl (p.diffusion, 0.0), 0.0, 1.3) * t.allpassScale, 0.0, 0.85);
    const auto offset = std::clamp (std::log (decay / t.decayReference) * t.earlyOffsetSlope, -2.5, 5.0) * 0.001 * sampleRate;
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
    b.endSize = b.startSize + (targetSize - b.startSize) * (1.0 - std::exp (-n / (0.06 * sampleRate)));
    smoothedSize = b.endSize;

    b.lowCoefficient = 1.0 - std::exp (-twoPi * t.lowCrossoverHz / sampleRate);
    b.highCoefficient = 1.0 - std::exp (-twoPi * t.highCrossoverHz / sampleRate);
    updateLineGains (b.endSize, decay, std::clamp (finiteControl (p.damping, 0.0), -1.0, 1.0), b.lowCoefficient, b.highCoefficient);

    const auto depth = std::clamp (finiteControl (p.modDepth, 0.0), 0.0, 1.0);
    const auto depthSamples = finiteControl (p.modDepthSamples, 0.0);
    b.modDepth = depth > 0.0 && depthSamples > 0.0 ? depth * depthSamples : 0.0;
    lfo.setRate (finiteControl (p.modRate, 0.0), sampleRate);
    b.wanderDepth = std::clamp (finiteControl (p.wander, 0.0), 0.0, 4.0) * t.wanderDepthMs * 0.001 * sampleRate;
    b.wanderSmoothing = 1.0 - std::exp (-twoPi * t.wanderRateHz / sampleRate);
    b.wanderInterval = std::max (1, (int) std::lround (sampleRate / (std::max (t.wanderRateHz, 0.05) * 4.0)));

    const auto m = std::clamp (finiteControl (p.width, 1.0), 0.0, 2.0);
    b.crossBlend = m <= 1.0 ? 1.0 - (1.0 - t.widthBase) * m : (2.0 - m) * t.widthBase;
    const auto drop = std::clamp (std::log (decay / t.earlyDropStart) / std::log (t.earlyDropEnd / t.earlyDropStart), 0.0, 1.0);
    b.earlyGain = std::pow (10.0, drop * t.earlyDropDb / 20.0) * std::clamp (finiteControl (p.earlyLevel, 0.0), 0.0, 3.0) * t.earlyLevelScale;
    b.lateInputGain = std::sqrt (smoothedSize) * t.lateInputGain;
    return b;
}

void HallReverb::placeEarlyTaps (double w) noexcept
{
    // The tap positions hold while the size stands still, which is nearly always.
    if (w == earlyTapsW)
        return;
    earlyTapsW = w;
    const auto lateTapMs = firstEarlyTapMs + tuning.lateInputTapMs;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= numEarlyTaps; ++k)
        {
            const auto delay = (k < numEarlyTaps ? earlyTaps[c][k].ms : lateTapMs) * w + earlyOffset;
            const auto whole = std::floor (delay);
            earlyPositions[c][k] = { (int) whole, delay - whole };
        }
}

double HallReverb::readEarly (const std::vector<float>& ring, const EarlyPosition& position) const noexcept
{
    const auto a = (double) ring[(size_t) ((earlyWrite - position.whole) & earlyMask)];
    const auto b = (double) ring[(size_t) ((earlyWrite - position.whole - 1) & earlyMask)];
    return a + position.frac * (b - a);
}

double HallReverb::readLine (const std::vector<float>& ring, double delay) const noexcept
{
    // Fourth-order Lagrange interpolation over five nodes centred on the whole part of the delay;
    // short delays use the nodes 1..5.
    auto centre = (int) delay;
    if (centre <= 3)
        centre = 3;
    const auto x = delay - centre;
    const auto r = [&] (int k) { return (double) ring[(size_t) ((lineWrite - k) & lineMask)]; };
    const auto xm1 = x - 1.0, xm2 = x - 2.0, xp1 = x + 1.0, xp2 = x + 2.0;
    return x * xp1 * xm1 * xm2 / 24.0 * r (centre - 2) - x * xp2 * xm1 * xm2 / 6.0 * r (centre - 1)
         + xp1 * xp2 * xm1 * xm2 / 4.0 * r (centre) - x * xp1 * xp2 * xm2 / 6.0 * r (centre + 1)
         + x * xp1 * xp2 * xm1 / 24.0 * r (centre + 2);
}

double HallReverb::stepWander (Wander& w, const BlockSettings& b) noexcept
{
    if (--w.countdown < 1)
    {
        w.countdown = b.wanderInterval;
        w.state = w.state * 1664525u + 1013904223u;
        w.target = ((double) (w.state >> 8) * (1.0 / 8388608.0) - 1.0) * 1.732;
    }
    w.smooth1 += (w.target - w.smooth1) * b.wanderSmoothing;
    w.smooth2 += (w.smooth1 - w.smooth2) * b.wanderSmoothing;
    return w.smooth2;
}

void HallReverb::process (const double* inLeft, const double* inRight, double* outLeft, double* outRight, int n, const HallParams& p)
{
    if (n < 1)
        return;
    if (lineRings[0].empty()) // not prepared: no reverb yet
    {
        std::fill (outLeft, outLeft + n, 0.0);
        std::fill (outRight, outRight + n, 0.0);
        return;
    }

    const auto b = prepareBlock (n, p);
    const auto msPerSample = 0.001 * sampleRate;
    const auto butterflyCos = std::cos (tuning.butterflyAngle), butterflySin = std::sin (tuning.butterflyAngle);
    const auto groupCos = std::cos (tuning.groupAngle), groupSin = std::sin (tuning.groupAngle);
    const auto maxLineDelay = (double) (lineMask - 3);
    const auto g = allpassCoefficient;

    for (int i = 0; i < n; ++i)
    {
        const auto size = b.startSize + (double) (i + 1) / n * (b.endSize - b.startSize);
        const auto w = size * msPerSample;
        const auto left = inLeft[i], right = inRight[i];
        placeEarlyTaps (w);

        earlyRings[0][(size_t) earlyWrite] = (float) (left + b.crossBlend * right);
        earlyRings[1][(size_t) earlyWrite] = (float) (right + b.crossBlend * left);

        double early[2], lateIn[2];
        for (int c = 0; c < 2; ++c)
        {
            const auto& ring = earlyRings[(size_t) c];
            double sum = 0.0;
            for (int k = 0; k < numEarlyTaps; ++k)
                sum += earlyTaps[c][k].gain * readEarly (ring, earlyPositions[c][k]);
            early[c] = sum;

            auto x = readEarly (ring, earlyPositions[c][numEarlyTaps]);
            for (auto& ap : allpasses[c])
            {
                const auto d = (double) ap.buffer[(size_t) ap.position];
                const auto v = x + g * d;
                ap.buffer[(size_t) ap.position] = (float) v;
                if (++ap.position >= ap.length)
                    ap.position = 0;
                x = d - g * v;
            }
            lateIn[c] = x * b.lateInputGain;
        }
        earlyWrite = (earlyWrite + 1) & earlyMask;

        double z[numLines];
        for (int j = 0; j < numLines; ++j)
        {
            const auto wander = stepWander (wanders[j], b);
            double mix = 0.0;
            constexpr double weights[4] { 0.4, 0.3, 0.2, 0.1 };
            for (int k = 0; k < 4; ++k)
                mix += weights[k] * (lfo.c[k] * offsetCos[j][k] + lfo.s[k] * offsetSin[j][k]);
            const auto delay = (1.0 - mix) * b.modDepth + w * lineMs[j] + (wander + 2.0) * b.wanderDepth;
            const auto y = readLine (lineRings[(size_t) j], std::min (delay, maxLineDelay));

            auto& band = bands[j];
            band.low += (y - band.low) * b.lowCoefficient;
            band.high += (y - band.high) * b.highCoefficient;
            z[j] = (y + (band.lowGain - 1.0) * band.low + (band.highGain - 1.0) * (y - band.high)) * band.broadband;
        }
        lfo.step();

        double groupA = 0.0, groupB = 0.0;
        for (int k = 0; k < 8; ++k)
        {
            groupA += groupSigns[k] * z[k];
            groupB += groupSigns[k] * z[8 + k];
        }
        groupA *= groupNorm;
        groupB *= groupNorm;

        for (int stride = 1; stride < 8; stride <<= 1)
            for (int start = 0; start < 8; start += 2 * stride)
                for (int k = start; k < start + stride; ++k)
                    for (int group = 0; group < numLines; group += 8)
                    {
                        const auto l = z[group + k], m = z[group + k + stride];
                        z[group + k] = butterflyCos * l + butterflySin * m;
                        z[group + k + stride] = butterflySin * l - butterflyCos * m;
                    }

        for (int k = 0; k < 8; ++k)
        {
            const auto a = z[k], bb = z[8 + k];
            lineRings[(size_t) k][(size_t) lineWrite] = (float) (bb * groupSin + a * groupCos + groupSigns[k] * groupNorm * lateIn[0]);
            lineRings[(size_t) (8 + k)][(size_t) lineWrite] = (float) (bb * groupCos - a * groupSin + groupSigns[k] * groupNorm * lateIn[1]);
        }
        lineWrite = (lineWrite + 1) & lineMask;

        double out[2] { early[0] * b.earlyGain + groupA + groupB * tuning.crossFeed,
                        early[1] * b.earlyGain + groupB + groupA * tuning.crossFeed };
        for (int c = 0; c < 2; ++c)
        {
            auto x = out[c];
            for (auto& section : equaliser[c])
                x = section.process (x);
            out[c] = x * tuning.finalGain;
        }
        outLeft[i] = out[0];
        outRight[i] = out[1];
    }
    flushTinyStates();
}

void HallReverb::flushTinyStates() noexcept
{
    // Once a one-pole's state is so small that its update underflows, it stops decaying and would
    // hold the output just above zero for ever; far below audibility such states are cleared.
    constexpr double tiny = 1e-30;
    const auto flush = [] (double& v) { if (std::abs (v) < tiny) v = 0.0; };
    for (auto& b : bands)
    {
        flush (b.low);
        flush (b.high);
    }
    for (auto& channel : equaliser)
        for (auto& section : channel)
        {
            flush (section.s1);
            flush (section.s2);
        }
}
} // namespace twdsp
