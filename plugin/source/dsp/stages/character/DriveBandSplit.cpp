/*
 * Divides a stereo pair into the band the drive sees and the rest. beginSplit takes any pending
 * snap and decides whether to split at all. split or splitReference then filters each sample,
 * fades the split in or out and writes the rest into per-channel buffers. endSplit swaps in a
 * changed band once the fade has reached zero. addRest must run later on the same block, because
 * it reads those buffers and feeds them through a 16-sample ring whose index is shared by both
 * channels. idle and idleRest stand in for the split and for addRest on silence, and keep the
 * glide, fade and ring index moving as the split and addRest would.
 */
#include "dsp/stages/character/DriveBandSplit.h"

#include "dsp/common/Lanes.h"
#include "dsp/common/Smoothstep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    // Filter coefficients are recomputed every 16 samples, and the glide factor is scaled to that
    // interval.
    constexpr int coefficientInterval = 16;
    // The ring holds maxRestDelay + 1 = 16 samples, so a bitwise AND with 15 wraps the index.
    constexpr int ringMask = DriveBandSplit::maxRestDelay;
} // namespace

void DriveBandSplit::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    // Fades last 20 ms: at 48 kHz that is 960 samples, a step of about 0.00104.
    fadeStep = 1.0 / std::max (1.0, 0.02 * rate);
    // A 20 ms time constant applied once every 16 samples: at 48 kHz this gives 1 - exp(-16/960),
    // about 0.0165.
    glide = 1.0 - std::exp (-(double) coefficientInterval / (0.02 * rate));
    for (auto& r : rest)
        r.assign ((size_t) std::max (1, maxBlockSize), 0.0);
    reset();
}

void DriveBandSplit::reset() noexcept
{
    for (auto& c : channels)
        c = {};
    ringIndex = 0;
}

int DriveBandSplit::restDelayFor (double driveLatencySamples) noexcept
{
    // Rounded to whole samples and clamped to 0..15; a latency of 3.6 gives 4.
    return (int) std::clamp (std::lround (driveLatencySamples), 0L, (long) maxRestDelay);
}

void DriveBandSplit::glideFrequency (float frequency) noexcept
{
    // One-pole glide in log frequency; the floor of 1 Hz keeps the log finite.
    logFrequency += (std::log (std::max ((double) frequency, 1.0)) - logFrequency) * glide;
}

void DriveBandSplit::updateCoefficients (float frequency) noexcept
{
    glideFrequency (frequency);
    // The cutoff is kept between 20 Hz and 0.45 of the rate so the tan below stays finite and
    // positive.
    const auto fc = std::min (0.45 * sampleRate, std::max (20.0, std::exp (logFrequency)));
    const auto t = std::tan (std::numbers::pi * fc / sampleRate);
    // Trapezoidal state-variable coefficients with damping √2: a1 = 1/(1 + t(t + √2)). g1 is the
    // one-pole gain t/(1+t).
    a1 = 1.0 / ((t + std::numbers::sqrt2) * t + 1.0);
    a2 = t * a1;
    a3 = t * a2;
    g1 = t / (t + 1.0);
}

double DriveBandSplit::bandSignal (ChannelState& st, double u) noexcept
{
    // State-variable filter with Butterworth damping, trapezoidal integration.
    auto svf = [this] (Svf& s, double in, double& band) {
        const auto d = in - s.ic2;
        const auto b = a1 * s.ic1 + a2 * d;
        const auto l = s.ic2 + a2 * s.ic1 + a3 * d;
        s.ic1 = 2.0 * b - s.ic1;
        s.ic2 = 2.0 * l - s.ic2;
        // The band output is scaled by the damping so the band-pass has unity gain at its centre.
        band = std::numbers::sqrt2 * b;
        return l;
    };

    double bp = 0.0, bp2 = 0.0;
    const auto lp = svf (st.first, u, bp);
    // A second state-variable filter on the band output gives the steeper band-pass.
    svf (st.second, bp, bp2);

    const auto v = (u - st.onePole) * g1;
    const auto lp1 = st.onePole + v;
    st.onePole = lp1 + v;

    const bool steep = slopeInEffect != 0;
    switch (bandInEffect)
    {
        case lowPass: return steep ? lp : lp1;
        case bandPass: return steep ? bp2 : bp;
        // Since u = high + √2·b + low in this filter, u - bp - lp is its high-pass output; u - lp1
        // is the 6 dB high-pass.
        case highPass: return steep ? u - bp - lp : u - lp1;
        default: return u;
    }
}

void DriveBandSplit::takeSnap (int band, int slope, float frequency) noexcept
{
    if (! snap)
        return;

    bandInEffect = band;
    slopeInEffect = slope;
    // A snap sets the fade straight to its end: fully split when a band is chosen, unsplit
    // otherwise.
    fade = band != off ? 1.0 : 0.0;
    logFrequency = std::log (std::max ((double) frequency, 1.0));
    snap = false;
}

DriveBandSplit::Idle DriveBandSplit::idle (int numSamples, int band, int slope, float frequency) noexcept
{
    takeSnap (band, slope, frequency);

    if (band == off && fade <= 0.0)
        return Idle::unsplit;

    // Steady means the fade has reached its end: 1 when the requested band and slope are the ones
    // in effect, otherwise 0 on the way out.
    const auto steady = band == bandInEffect && slope == slopeInEffect ? fade >= 1.0 : fade <= 0.0;
    // With nothing in effect, beginSplit would install the band and start a fade, so only split
    // can handle it.
    if (bandInEffect == off || ! steady)
        return Idle::busy;

    const auto n = std::min (numSamples, (int) rest[0].size());
    // Called once per 16-sample group, as often as split would call updateCoefficients for the
    // same block length.
    for (int i = 0; i < n; i += coefficientInterval)
        glideFrequency (frequency);

    for (auto& c : channels)
    {
        c.first = {};
        c.second = {};
        c.onePole = 0.0;
    }

    // Faded out, the pending band takes over as endSplit would.
    if (fade <= 0.0)
    {
        bandInEffect = band;
        slopeInEffect = slope;
    }
    return Idle::idled;
}

void DriveBandSplit::idleRest (int numSamples) noexcept
{
    for (auto& c : channels)
        c.ring = {};
    // The rings are zeroed, and the index moves on by as many samples as addRest would have
    // written.
    ringIndex = (ringIndex + std::min (numSamples, (int) rest[0].size())) & ringMask;
}

bool DriveBandSplit::beginSplit (int band, int slope, float frequency) noexcept
{
    takeSnap (band, slope, frequency);

    if (band == off && fade <= 0.0)
        return false;

    // With nothing in effect the new band is taken at once, and the fade rises from where it
    // stands.
    if (bandInEffect == off)
    {
        bandInEffect = band;
        slopeInEffect = slope;
    }
    return true;
}

void DriveBandSplit::endSplit (int band, int slope) noexcept
{
    if (fade <= 0.0 && (band != bandInEffect || slope != slopeInEffect))
    {
        bandInEffect = band;
        slopeInEffect = slope;
    }
}

bool DriveBandSplit::split (double* left, double* right, int numSamples, int band, int slope,
                            float frequency) noexcept
{
    using namespace lanes;

    if (! beginSplit (band, slope, frequency))
        return false;

    // A changed band or slope first fades out toward 0; endSplit then installs it, and later
    // blocks fade it in.
    const auto target = band != off && band == bandInEffect && slope == slopeInEffect ? 1.0 : 0.0;
    const auto n = std::min (numSamples, (int) rest[0].size());
    const bool steep = slopeInEffect != 0;

    // bandSignal on both channels in the lanes of one register.
    Double2 ic1 { channels[0].first.ic1, channels[1].first.ic1 }, ic2 { channels[0].first.ic2, channels[1].first.ic2 };
    Double2 jc1 { channels[0].second.ic1, channels[1].second.ic1 }, jc2 { channels[0].second.ic2, channels[1].second.ic2 };
    Double2 onePole { channels[0].onePole, channels[1].onePole };

    for (int i = 0; i < n; ++i)
    {
        if (i % coefficientInterval == 0)
            updateCoefficients (frequency);

        // The fade moves by one step toward the target and never passes it.
        fade = fade < target ? std::min (fade + fadeStep, target) : std::max (fade - fadeStep, target);
        const auto share = smoothstep (fade);

        const Double2 u { left[i], right[i] };

        auto d = u - ic2;
        auto b = a1 * ic1 + a2 * d;
        const auto lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * b - ic1;
        ic2 = 2.0 * lp - ic2;
        const auto bp = std::numbers::sqrt2 * b;

        d = bp - jc2;
        b = a1 * jc1 + a2 * d;
        const auto lp2 = jc2 + a2 * jc1 + a3 * d;
        jc1 = 2.0 * b - jc1;
        jc2 = 2.0 * lp2 - jc2;
        const auto bp2 = std::numbers::sqrt2 * b;

        const auto v = (u - onePole) * g1;
        const auto lp1 = onePole + v;
        onePole = lp1 + v;

        Double2 y = u;
        switch (bandInEffect)
        {
            case lowPass: y = steep ? lp : lp1; break;
            case bandPass: y = steep ? bp2 : bp; break;
            case highPass: y = steep ? u - bp - lp : u - lp1; break;
            default: break;
        }

        // At share 1 the drive gets the band signal, and at 0 the whole input. kept = (u -
        // y)·share, so driveInput + kept always equals u.
        const auto driveInput = u - (u - y) * share;
        const auto kept = u - driveInput;
        rest[0][(size_t) i] = kept[0];
        rest[1][(size_t) i] = kept[1];
        left[i] = driveInput[0];
        right[i] = driveInput[1];
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        channels[ch].first = { ic1[ch], ic2[ch] };
        channels[ch].second = { jc1[ch], jc2[ch] };
        channels[ch].onePole = onePole[ch];
    }

    endSplit (band, slope);
    return true;
}

bool DriveBandSplit::splitReference (double* left, double* right, int numSamples, int band, int slope,
                                     float frequency) noexcept
{
    if (! beginSplit (band, slope, frequency))
        return false;

    const auto target = band != off && band == bandInEffect && slope == slopeInEffect ? 1.0 : 0.0;
    double* io[] = { left, right };
    const auto n = std::min (numSamples, (int) rest[0].size());

    for (int i = 0; i < n; ++i)
    {
        if (i % coefficientInterval == 0)
            updateCoefficients (frequency);

        fade = fade < target ? std::min (fade + fadeStep, target) : std::max (fade - fadeStep, target);
        const auto share = smoothstep (fade);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto u = io[ch][i];
            const auto y = bandSignal (channels[ch], u);
            const auto driveInput = u - (u - y) * share;
            rest[ch][(size_t) i] = u - driveInput;
            io[ch][i] = driveInput;
        }
    }

    endSplit (band, slope);
    return true;
}

void DriveBandSplit::addRest (double* left, double* right, int numSamples, double tubeShareStart,
                              double tubeShareEnd, int restDelay) noexcept
{
    double* io[] = { left, right };
    const auto n = std::min (numSamples, (int) rest[0].size());
    const auto delay = std::clamp (restDelay, 0, maxRestDelay);

    for (int i = 0; i < n; ++i)
    {
        // The share reaches its end value on the last sample: with n = 4 it sits at 1/4, 1/2, 3/4
        // and all of the way.
        const auto tube = tubeShareStart + (tubeShareEnd - tubeShareStart) * (i + 1) / n;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& ring = channels[ch].ring;
            const auto r = rest[ch][(size_t) i];
            // The sample is written before the read, so a delay of 0 reads back r itself. The Tube
            // share takes the delayed rest and the remainder takes the rest undelayed.
            ring[(size_t) ringIndex] = r;
            io[ch][i] += tube * ring[(size_t) ((ringIndex - delay) & ringMask)] + (1.0 - tube) * r;
        }
        ringIndex = (ringIndex + 1) & ringMask;
    }
}
} // namespace twdsp
