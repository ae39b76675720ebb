#include "DecayAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

    // A floor is stationary when the last two twentieths of the signal carry about the same energy.
    void removeStationaryFloor (std::vector<double>& energy, double sampleRate)
    {
        const size_t n = energy.size();
        const size_t part = n / 20;
        if (part < 64)
            return;
        const double last = meanOf (energy, n - part, n);
        const double before = meanOf (energy, n - 2 * part, n - part);
        const double peak = *std::max_element (energy.begin(), energy.end());
        if (last <= 0.0 || last < peak * 1e-10 || before > last * 2.0 || last > before * 2.0)
            return;

        // Cut where a 20 ms running mean comes within 5 dB of the floor, then subtract it.
        const auto window = (size_t) std::max (1.0, 0.02 * sampleRate);
        double sum = 0.0;
        size_t cut = n;
        for (size_t i = 0; i < n; ++i)
        {
            sum += energy[i];
            if (i >= window)
                sum -= energy[i - window];
            if (i + 1 >= window && i > n / 50 && sum / (double) window < last * 3.16)
            {
                cut = i;
                break;
            }
        }
        energy.resize (cut);
        for (auto& e : energy)
            e = std::max (e - last, 0.0);
    }
} // namespace

std::vector<double> schroederCurveDb (const std::vector<double>& energy)
{
    std::vector<double> curve (energy.size());
    double sum = 0.0;
    for (size_t i = energy.size(); i-- > 0;)
    {
        sum += energy[i];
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

DecayFit t30 (std::vector<double> energy, double sampleRate)
{
    removeStationaryFloor (energy, sampleRate);
    return fitDecay (schroederCurveDb (energy), sampleRate, -5.0, -35.0);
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
