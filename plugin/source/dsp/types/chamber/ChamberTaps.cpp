/*
 * Builds the Chamber's tap sets from its room tables: sparse early reflections from the measured
 * energy bins, and dense diffuse taps whose energies follow an envelope looked up per T60. Every
 * random choice comes from a fixed seed per list or channel, so the same table, size and rate
 * always give the same taps. chamberEnvelopeFor reads the decay table once, and its result drives
 * buildChamberDiffuseTaps.
 */
#include "dsp/types/chamber/ChamberTaps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
// Rounds to the nearest sample and clamps into 0..maxDelay, e.g. 0.0105 s at 48000 Hz gives 504.
int clampedDelay (double seconds, double sampleRate, int maxDelay)
{
    return (int) std::clamp (std::lround (seconds * sampleRate), 0L, (long) maxDelay);
}
} // namespace

// Each 0.5 ms bin yields up to two taps, one placed at random in each half of the bin. Each tap's
// squared gain is a quarter of the bin's energy, with a random sign. The random stream advances
// even for empty bins, so a tap's place depends only on its bin, not on the energies before it.
void buildChamberEarlyTaps (ChamberEarlyTapSet& set, const chamber::EnergyTable& energy, double size, double sampleRate, int maxDelay)
{
    using namespace chamber;
    for (int l = 0; l < numEnergyLists; ++l)
    {
        auto x = (std::uint32_t) l * 0x9e3779b9u - 266035004u;
        int count = 0, split = 0;
        for (int k = 0; k < numEnergyBins; ++k)
        {
            const auto e = energy[(size_t) (l * numEnergyBins + k)];
            for (int half = 0; half < 2; ++half)
            {
                const auto u1 = chamberNextRandom (x);
                const auto u2 = chamberNextRandom (u1);
                x = u2;
                if (e > 0.0 && count < ChamberEarlyTapSet::maxTaps)
                {
                    // E.g. bin k = 10, second half, fraction 0.4: ((0.4 + 1) * 0.5 + 10) * 0.5 =
                    // 5.35 ms, then scaled by size.
                    const auto ms = ((chamberFraction (u1) + half) * 0.5 + k) * energyBinMs * size;
                    set.delay[l][count] = clampedDelay (ms * 0.001, sampleRate, maxDelay);
                    set.gain[l][count] = (float) (std::sqrt (e * 0.25) * (chamberFraction (u2) >= 0.5 ? 1.0 : -1.0));
                    ++count;
                }
            }
            // Bins 0..59 end by 30 ms, so split counts the taps up to there, before any size
            // scaling.
            if ((k + 1) * energyBinMs <= 30.0)
                split = count;
        }
        set.count[l] = count;
        set.split[l] = split;
    }
}

// Picks the table segment around log T60, falling back to the last segment when none fits. Most
// fields clamp the factor to 0..1. The envelope scale still extrapolates below the first row, and
// the level extrapolates both ways.
ChamberEnvelope chamberEnvelopeFor (const chamber::DecayTable& table, double t60, double envelopeScale)
{
    const auto logT = std::log (std::max (t60, 0.05));
    int j = 5;
    for (int i = 0; i < 6; ++i)
        if (logT <= std::log (table[(size_t) i + 1][0]))
        {
            j = i;
            break;
        }
    const auto& a = table[(size_t) j];
    const auto& b = table[(size_t) j + 1];
    const auto f = (logT - std::log (a[0])) / (std::log (b[0]) - std::log (a[0]));
    const auto fc = std::clamp (f, 0.0, 1.0);
    const auto lerp = [] (double from, double to, double t) { return from + t * (to - from); };

    ChamberEnvelope e;
    e.onsetMs = lerp (a[1], b[1], fc);
    e.scaleMs = std::max (1.0, envelopeScale * std::exp (lerp (std::log (a[2]), std::log (b[2]), std::min (f, 1.0))));
    e.shape = std::max (0.3, lerp (a[3], b[3], fc));
    e.levelDb = lerp (a[4], b[4], f);
    // The table value is dB of energy, so it is divided by 10.
    e.secondLevel = std::pow (10.0, lerp (a[5], b[5], fc) / 10.0);
    e.secondDelayMs = std::max (0.0, lerp (a[6], b[6], fc));
    e.fadeInMs = std::max (0.0, lerp (a[7], b[7], fc));
    return e;
}

void buildChamberDiffuseTaps (ChamberDiffuseTapSet& set, double (&groupMeanSeconds)[ChamberDiffuseTapSet::numGroups],
                              const ChamberEnvelope& envelope, double size, double t60, double sampleRate, int maxDelay)
{
    constexpr int numTaps = ChamberDiffuseTapSet::numTaps;
    const auto h = envelope.onsetMs;
    const auto h2 = h + envelope.secondDelayMs;
    // The span is at least 60 ms, but stays inside 1500 ms at this size; the upper limit wins when
    // the two conflict.
    const auto spanMs = std::min (std::max (6.0 * envelope.scaleMs + envelope.secondDelayMs, 60.0), 1500.0 / size - h - 1.0) + 1.0;
    const auto r = std::sqrt (spanMs) - 1.0;

    // Weibull-shaped cumulative energy, and the fade-in that delays its start.
    const auto cumulative = [&] (double z) { return z > 0.0 ? 1.0 - std::exp (-std::pow (z / envelope.scaleMs, envelope.shape)) : 0.0; };
    const auto fadeIn = [&] (double z)
    {
        if (! (envelope.fadeInMs > 0.0))
            return 1.0;
        const auto s = std::sin (std::clamp (z / envelope.fadeInMs, 0.0, 1.0) * std::numbers::pi / 2.0);
        return s * s;
    };

    std::fill (std::begin (groupMeanSeconds), std::end (groupMeanSeconds), 0.0);
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        auto x = (std::uint32_t) c * 0x85ebca6bu - 1252588532u;
        auto t0 = h;
        for (int k = 0; k < numTaps; ++k)
        {
            x = chamberNextRandom (x);
            // Slots are even in the square root of time, so taps thin out later. The last slot
            // ends at span + h - 1 ms.
            const auto pLo = 1.0 + k * r / numTaps, pHi = 1.0 + (k + 1) * r / numTaps;
            const auto t1 = pHi * pHi + h - 1.0;
            const auto p = pLo + chamberFraction (x) * (pHi - pLo);
            const auto t = p * p + h - 1.0; // ms at size 1: the taps thin out with time

            const auto es = std::max (cumulative (t1 - h) - cumulative (t0 - h), 0.0) * fadeIn (t - h);
            const auto ex = std::max (envelope.secondLevel * (cumulative (t1 - h2) - cumulative (t0 - h2)), 0.0) * fadeIn (t - h2);
            x = chamberNextRandom (x);
            const auto sign1 = chamberFraction (x) >= 0.5 ? 1.0 : -1.0;
            x = chamberNextRandom (x);
            const auto sign2 = chamberFraction (x) >= 0.5 ? 1.0 : -1.0;

            const auto seconds = t * size * 0.001;
            // Gives the amplitude of a 60 dB drop over t60 seconds.
            const auto g = std::pow (10.0, -3.0 * seconds / t60);
            set.delay[c][k] = clampedDelay (seconds, sampleRate, maxDelay);
            set.sameGain[c][k] = (float) (std::sqrt (es) * sign1 * g);
            set.crossGain[c][k] = (float) (std::sqrt (ex) * sign2 * g);
            if (c == 0)
                groupMeanSeconds[k / ChamberDiffuseTapSet::tapsPerGroup] += seconds / ChamberDiffuseTapSet::tapsPerGroup;
            sum += es * 0.5 * g * g;
            t0 = t1;
        }
    }

    // Scales the mean same-side energy of the two channels to the envelope level. Cross taps take
    // the same factor but are not counted in the sum.
    const auto normal = (float) std::sqrt (std::pow (10.0, envelope.levelDb / 10.0) / std::max (sum, 1e-30));
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < numTaps; ++k)
        {
            set.sameGain[c][k] *= normal;
            set.crossGain[c][k] *= normal;
        }
}
} // namespace twdsp
