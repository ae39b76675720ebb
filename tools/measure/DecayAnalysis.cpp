#include "DecayAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace vellaris::measure
{
namespace
{
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double s1 = 0, s2 = 0;

        double process (double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // One-octave band-pass with 0 dB at the centre.
    Biquad octaveBandPass (double centreHz, double sampleRate)
    {
        const double w0 = 2.0 * M_PI * centreHz / sampleRate;
        const double alpha = std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * 1.0 * w0 / std::sin (w0));
        const double a0 = 1.0 + alpha;
        return { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };
    }

    double meanOf (const std::vector<double>& v, size_t from, size_t to)
    {
        return to > from ? std::accumulate (v.begin() + (long) from, v.begin() + (long) to, 0.0) / (double) (to - from) : 0.0;
    }

    double decibels (double energy)
    {
        return energy > 0.0 ? 10.0 * std::log10 (energy) : -std::numeric_limits<double>::infinity();
    }

    constexpr double onsetShare = 0.01;              // 20 dB below the peak
    constexpr double firstIntervalSeconds = 0.01;    // the envelope's smoothing before the decay rate is known
    constexpr double intervalsPer10Db = 5.0;         // the smoothing after it
    constexpr double clearOfFloorDb = 10.0;          // where the floor no longer bends the envelope
    constexpr double lateDecaySpanDb = 20.0;         // the stretch above that the late decay's line runs through
    constexpr int maxIterations = 5;

    // Mean energy per sample over whole intervals from a start: its level in dB (minus infinity
    // where an interval holds none) at each interval's centre, in seconds from the start.
    struct Envelope
    {
        std::vector<double> seconds, levelDb;

        size_t loudest() const { return (size_t) (std::max_element (levelDb.begin(), levelDb.end()) - levelDb.begin()); }

        // The last interval at or above a level; size() when none is.
        size_t lastAtOrAbove (double db) const
        {
            for (size_t k = levelDb.size(); k-- > 0;)
                if (levelDb[k] >= db)
                    return k;
            return levelDb.size();
        }
    };

    Envelope smoothedEnvelope (const std::vector<double>& energy, size_t from, size_t interval, double sampleRate)
    {
        Envelope envelope;
        for (size_t start = from; start + interval <= energy.size(); start += interval)
        {
            envelope.seconds.push_back (((double) (start - from) + 0.5 * (double) interval) / sampleRate);
            envelope.levelDb.push_back (decibels (meanOf (energy, start, start + interval)));
        }
        return envelope;
    }

    struct Line
    {
        double interceptDb = 0, slopeDbPerSecond = 0;

        double levelAt (double seconds) const { return interceptDb + slopeDbPerSecond * seconds; }
        double secondsAt (double db) const { return (db - interceptDb) / slopeDbPerSecond; }
    };

    // The least-squares line through the envelope from `first` to `last`, empty intervals left
    // out; nothing unless it falls.
    std::optional<Line> fitLine (const Envelope& envelope, size_t first, size_t last)
    {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
        for (size_t k = first; k <= last && k < envelope.levelDb.size(); ++k)
        {
            if (! std::isfinite (envelope.levelDb[k]))
                continue;
            const double x = envelope.seconds[k], y = envelope.levelDb[k];
            sx += x; sy += y; sxx += x * x; sxy += x * y; count += 1;
        }
        const double varianceX = sxx - sx * sx / count;
        if (count < 2 || varianceX <= 0.0)
            return std::nullopt;
        const double slope = (sxy - sx * sy / count) / varianceX;
        if (! (slope < 0.0))
            return std::nullopt;
        return Line { (sy - slope * sx) / count, slope };
    }

    // The late decay's line: through the last 20 dB the envelope leaves before it comes within
    // 10 dB of the floor (from its peak where it holds less). Where it last leaves each level,
    // not where it first reaches it: that passes over a swell, a burst and a gap at the start, and
    // over the gaps between a sparse response's echoes.
    std::optional<Line> lateDecayLine (const Envelope& envelope, double floorDb)
    {
        const auto end = envelope.lastAtOrAbove (floorDb + clearOfFloorDb);
        const auto start = envelope.lastAtOrAbove (floorDb + clearOfFloorDb + lateDecaySpanDb);
        return fitLine (envelope, start < envelope.levelDb.size() ? start : envelope.loudest(), end);
    }

    // Where the line meets the floor, within the response; its end when the floor is silence.
    double crossingSeconds (const Line& line, double floorDb, double lengthSeconds)
    {
        return std::isfinite (floorDb) ? std::clamp (line.secondsAt (floorDb), 0.0, lengthSeconds) : lengthSeconds;
    }
} // namespace

DecayExtent findDecayExtent (const std::vector<double>& energy, double sampleRate)
{
    DecayExtent extent;
    const auto peak = std::max_element (energy.begin(), energy.end());
    if (peak == energy.end() || ! (*peak > 0.0))
        return extent;

    const auto peakEnergy = *peak;
    extent.onset = (size_t) (std::find_if (energy.begin(), energy.end(), [peakEnergy] (double e) { return e >= peakEnergy * onsetShare; })
                             - energy.begin());
    const size_t length = energy.size() - extent.onset;
    const double lengthSeconds = (double) length / sampleRate;
    extent.end = energy.size();
    auto interval = (size_t) std::max (1.0, firstIntervalSeconds * sampleRate);
    if (length < 10 * interval)
        return extent;

    // The floor over the last tenth of what follows the peak, so that a long swell before the
    // peak does not push it into the decay. Without a line (no stretch falls 20 dB to the floor)
    // the whole response counts.
    auto envelope = smoothedEnvelope (energy, extent.onset, interval, sampleRate);
    const double peakSeconds = envelope.seconds[envelope.loudest()];
    const double lastTenthSeconds = lengthSeconds - std::max (0.1 * (lengthSeconds - peakSeconds), firstIntervalSeconds);
    const auto meanDbFrom = [&] (double seconds) { return decibels (meanOf (energy, extent.onset + (size_t) (seconds * sampleRate), energy.size())); };
    auto floorDb = meanDbFrom (lastTenthSeconds);
    auto line = lateDecayLine (envelope, floorDb);
    double crossing = line ? crossingSeconds (*line, floorDb, lengthSeconds) : lengthSeconds;

    for (int iteration = 0; line && iteration < maxIterations; ++iteration)
    {
        const double tenDbSeconds = -10.0 / line->slopeDbPerSecond;
        interval = (size_t) std::clamp (tenDbSeconds / intervalsPer10Db * sampleRate, 1.0, (double) length / 10.0);
        envelope = smoothedEnvelope (energy, extent.onset, interval, sampleRate);

        // The floor from 10 dB down the line past the crossing, and at least over the last tenth.
        floorDb = meanDbFrom (std::min (crossing + tenDbSeconds, lastTenthSeconds));

        const auto late = lateDecayLine (envelope, floorDb);
        if (! late)
            break;
        line = late;
        const double previous = std::exchange (crossing, crossingSeconds (*line, floorDb, lengthSeconds));
        if (std::abs (crossing - previous) * sampleRate < (double) interval)
            break;
    }

    // A floor of digital silence hides nothing: the response ends where its samples do.
    if (! std::isfinite (floorDb))
        crossing = lengthSeconds;
    extent.decays = envelope.levelDb[envelope.loudest()] - floorDb >= decayRangeDb;
    extent.end = extent.onset + std::min (length, (size_t) std::llround (crossing * sampleRate));
    // The decay past the crossing, as the line goes on: its level there times its time constant.
    if (line && std::isfinite (floorDb))
        extent.tailEnergy = std::pow (10.0, line->levelAt (crossing) / 10.0) * sampleRate * 10.0 / (-line->slopeDbPerSecond * std::log (10.0));
    return extent;
}

std::vector<double> schroederCurveDb (const std::vector<double>& energy, const DecayExtent& extent)
{
    std::vector<double> curve (extent.end - extent.onset);
    double sum = extent.tailEnergy;
    for (size_t i = curve.size(); i-- > 0;)
    {
        sum += energy[extent.onset + i];
        curve[i] = sum;
    }
    const double total = curve.empty() ? 0.0 : curve.front();
    for (auto& c : curve)
        c = (total > 0.0 && c > 0.0) ? 10.0 * std::log10 (c / total) : -400.0;
    return curve;
}

DecayFit fitDecay (const std::vector<double>& curveDb, double sampleRate, double fromDb, double toDb)
{
    DecayFit fit;
    const auto start = std::find_if (curveDb.begin(), curveDb.end(), [fromDb] (double v) { return v <= fromDb; });
    const auto end = std::find_if (start, curveDb.end(), [toDb] (double v) { return v <= toDb; });
    if (start == curveDb.end() || end == curveDb.end() || end - start < 4)
        return fit;

    const auto first = (size_t) (start - curveDb.begin());
    const auto last = (size_t) (end - curveDb.begin());
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    const double count = (double) (last - first + 1);
    for (size_t i = first; i <= last; ++i)
    {
        const double x = (double) (i - first) / sampleRate;
        const double y = curveDb[i];
        sx += x; sy += y; sxx += x * x; sxy += x * y; syy += y * y;
    }
    const double covariance = sxy - sx * sy / count;
    const double varianceX = sxx - sx * sx / count;
    const double varianceY = syy - sy * sy / count;
    if (varianceX <= 0.0 || covariance >= 0.0)
        return fit;
    // The decay rate comes from the two crossing times rather than from the line's slope: sparse
    // responses (little diffusion, large sizes) fall in steps, and a least-squares line through a
    // staircase is pulled flat by its long treads.
    fit.valid = true;
    fit.rt60 = 60.0 / (fromDb - toDb) * (double) (last - first) / sampleRate;
    fit.fitStartSeconds = (double) first / sampleRate;
    fit.fitEndSeconds = (double) last / sampleRate;
    fit.correlation = varianceY > 0.0 ? covariance / std::sqrt (varianceX * varianceY) : -1.0;
    return fit;
}

DecayFit t30 (const std::vector<double>& energy, double sampleRate)
{
    const auto extent = findDecayExtent (energy, sampleRate);
    if (! extent.decays)
        return {};
    auto fit = fitDecay (schroederCurveDb (energy, extent), sampleRate, -5.0, -35.0);
    fit.fitStartSeconds += (double) extent.onset / sampleRate;
    fit.fitEndSeconds += (double) extent.onset / sampleRate;
    return fit;
}

double midFrequencyRt60 (const std::vector<std::vector<double>>& channels, double sampleRate)
{
    double sum = 0.0;
    for (const double centreHz : { 500.0, 1000.0 })
    {
        const auto fit = t30 (channelEnergy (channels, sampleRate, centreHz), sampleRate);
        if (! fit.valid)
            return 0.0;
        sum += fit.rt60;
    }
    return sum / 2.0;
}

std::vector<double> channelEnergy (const std::vector<std::vector<double>>& channels, double sampleRate, double centreHz)
{
    const size_t n = channels.empty() ? 0 : channels.front().size();
    std::vector<double> energy (n, 0.0);
    for (const auto& channel : channels)
    {
        if (centreHz <= 0.0)
        {
            for (size_t i = 0; i < n; ++i)
                energy[i] += channel[i] * channel[i];
            continue;
        }
        auto first = octaveBandPass (centreHz, sampleRate);
        auto second = first;
        for (size_t i = 0; i < n; ++i)
        {
            const double y = second.process (first.process (channel[i]));
            energy[i] += y * y;
        }
    }
    return energy;
}
} // namespace vellaris::measure
