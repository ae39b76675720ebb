/*
 * Measures a multichannel impulse response and renders the result as text or JSON. analyseImpulse
 * fills an ImpulseReport stage by stage: per-channel peaks, the arrival, broadband and octave-band
 * T30 fits, the mid-frequency RT60, an echo-density profile from echoDensityProfile, and the L/R
 * correlation over the broadband fit's span. formatText and formatJson only read the finished
 * report, and both print numbers through number, so a non-finite value reaches JSON as null. A
 * silent input stops analysis after the peaks, and both formatters then leave the later fields out
 * or null.
 */
#include "ImpulseReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace vellaris::measure
{
namespace
{
    // Each density window spans 20 ms: at 48 kHz that gives half = 480 samples and a window of
    // 961.
    constexpr double densityWindowSeconds = 0.02;
    // Times at which the report lists the density; each maps to the first profile point at or
    // after it.
    constexpr double reportedDensityTimes[] { 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0 };

    // Fixed-point text with the given decimals; NaN and infinities become "null", which JSON reads
    // as a null value.
    std::string number (double v, int decimals = 3)
    {
        if (! std::isfinite (v))
            return "null";
        char text[64];
        std::snprintf (text, sizeof text, "%.*f", decimals, v);
        return text;
    }

    // An invalid fit keeps the same keys, all null, so every fit object has one shape.
    void appendFitJson (std::ostringstream& out, const DecayFit& fit)
    {
        if (! fit.valid)
        {
            out << "{\"valid\":false,\"rt60\":null,\"fitStart\":null,\"fitEnd\":null,\"correlation\":null}";
            return;
        }
        out << "{\"valid\":true,\"rt60\":" << number (fit.rt60, 4) << ",\"fitStart\":" << number (fit.fitStartSeconds, 4)
            << ",\"fitEnd\":" << number (fit.fitEndSeconds, 4) << ",\"correlation\":" << number (fit.correlation, 5) << "}";
    }
} // namespace

std::vector<DensityPoint> echoDensityProfile (const AudioData& audio, double hopSeconds)
{
    // At least one sample on each side, so even a very low rate still gets a three-sample window.
    const auto half = (size_t) std::max (1.0, 0.5 * densityWindowSeconds * audio.sampleRate);
    std::vector<double> window (2 * half + 1);
    double windowSum = 0.0;
    for (size_t k = 0; k < window.size(); ++k)
    {
        // Hann weights over k+1 of size+1, so neither end weight is zero and every sample in the
        // span counts.
        window[k] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) (k + 1) / (double) (window.size() + 1));
        windowSum += window[k];
    }
    // The share of a Gaussian's samples lying beyond one standard deviation, about 0.317; dividing
    // by it makes Gaussian noise read close to 1.
    const double gaussianShare = std::erfc (1.0 / std::sqrt (2.0));
    const auto hop = (size_t) std::max (1.0, hopSeconds * audio.sampleRate);

    // Each channel's density, averaged over the channels.
    std::vector<DensityPoint> profile;
    // Only whole windows are measured: centres run from half up to below length minus half, so a
    // signal no longer than one window gives an empty profile.
    for (size_t centre = half; centre + half < audio.length(); centre += hop)
    {
        double density = 0.0;
        for (const auto& x : audio.channels)
        {
            double energy = 0.0;
            for (size_t k = 0; k < window.size(); ++k)
                energy += window[k] * x[centre - half + k] * x[centre - half + k];
            // The weighted RMS of the window stands in for the standard deviation.
            const double sigma = std::sqrt (energy / windowSum);
            double outside = 0.0;
            for (size_t k = 0; k < window.size(); ++k)
                if (std::abs (x[centre - half + k]) > sigma)
                    outside += window[k];
            // A window of all zeros gives sigma 0 and counts as density 0 instead of dividing by
            // zero.
            density += sigma > 0.0 ? outside / windowSum / gaussianShare : 0.0;
        }
        profile.push_back ({ (double) centre / audio.sampleRate, density / (double) audio.channels.size() });
    }
    return profile;
}

ImpulseReport analyseImpulse (const AudioData& audio)
{
    ImpulseReport r;
    r.sampleRate = audio.sampleRate;
    r.lengthSeconds = (double) audio.length() / audio.sampleRate;

    double overallPeak = 0.0;
    size_t peakIndex = 0;
    for (const auto& channel : audio.channels)
    {
        double peak = 0.0;
        for (size_t i = 0; i < channel.size(); ++i)
        {
            const double a = std::abs (channel[i]);
            peak = std::max (peak, a);
            // Strictly greater, so on a tie the earliest sample of the earliest channel keeps the
            // peak index.
            if (a > overallPeak)
            {
                overallPeak = a;
                peakIndex = i;
            }
        }
        r.peakDb.push_back (peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity());
    }
    // For a silent input only rate, length and peakDb are set; every other field keeps its
    // default.
    r.silent = overallPeak <= 0.0;
    if (r.silent)
        return r;
    r.peakSeconds = (double) peakIndex / audio.sampleRate;

    // Finds the first sample at which any channel reaches a tenth of the overall peak (-20 dB);
    // the break leaves the channel loop and the arrival test ends the outer one. The peak sample
    // itself qualifies, so an arrival is always found here.
    for (size_t i = 0; i < audio.length() && r.arrivalSeconds < 0; ++i)
        for (const auto& channel : audio.channels)
            if (std::abs (channel[i]) >= overallPeak * 0.1)
            {
                r.arrivalSeconds = (double) i / audio.sampleRate;
                break;
            }

    r.broadband = t30 (channelEnergy (audio.channels, audio.sampleRate), audio.sampleRate);
    // Octaves from 125 Hz while a band's upper edge (centre times √2) stays under 0.45 of the
    // rate, capped at 16 kHz: at 48 kHz, 8000·√2 ≈ 11.3 kHz passes but 16000·√2 ≈ 22.6 kHz exceeds
    // 21.6 kHz, so the bands stop at 8 kHz; at 96 kHz 16 kHz is included.
    for (double centre = 125.0; centre * std::sqrt (2.0) < 0.45 * audio.sampleRate && centre <= 16000.0; centre *= 2.0)
        r.bands.push_back ({ centre, t30 (channelEnergy (audio.channels, audio.sampleRate, centre), audio.sampleRate) });
    r.midRt60 = midFrequencyRt60 (audio.channels, audio.sampleRate);

    // Profile at 1 ms steps; fullDensitySeconds stays -1 when no point reaches 0.9.
    const auto profile = echoDensityProfile (audio, 0.001);
    for (const auto& point : profile)
        if (point.density >= 0.9)
        {
            r.fullDensitySeconds = point.seconds;
            break;
        }
    // The profile starts half a window in: earlier times read its first point, listed once.
    for (double t : reportedDensityTimes)
    {
        const auto it = std::lower_bound (profile.begin(), profile.end(), t, [] (const DensityPoint& p, double v) { return p.seconds < v; });
        // Skips a point already listed, which happens when several reported times fall before the
        // profile's first point; times past its last point are dropped.
        if (it != profile.end() && (r.echoDensity.empty() || r.echoDensity.back().seconds < it->seconds))
            r.echoDensity.push_back (*it);
    }

    if (audio.channels.size() >= 2 && r.broadband.valid)
    {
        // The span between the broadband fit's -5 and -35 dB points, in samples, with the end
        // clamped to the signal length.
        const auto from = (size_t) (r.broadband.fitStartSeconds * audio.sampleRate);
        const auto to = std::min ((size_t) (r.broadband.fitEndSeconds * audio.sampleRate), audio.length());
        double ll = 0, rr = 0, lr = 0;
        for (size_t i = from; i < to; ++i)
        {
            const double a = audio.channels[0][i], b = audio.channels[1][i];
            ll += a * a; rr += b * b; lr += a * b;
        }
        // Normalised cross-correlation of the first two channels only, in -1..1; 0 when either
        // channel is silent over the span. For mono input or with no valid broadband fit the value
        // stays unset.
        r.tailCorrelation = ll > 0.0 && rr > 0.0 ? lr / std::sqrt (ll * rr) : 0.0;
    }
    return r;
}

namespace
{
    std::string seconds (const DecayFit& fit)
    {
        return fit.valid ? number (fit.rt60) + " s" : std::string ("n/a (no decay)");
    }

    std::string peakText (double db)
    {
        return std::isfinite (db) ? number (db, 2) + " dBFS" : std::string ("silent");
    }
} // namespace

// One measure per line; a silent report stops after the rate and length line.
std::string formatText (const ImpulseReport& r)
{
    std::ostringstream out;
    out << "rate " << number (r.sampleRate, 0) << " Hz, length " << number (r.lengthSeconds) << " s\n";
    if (r.silent)
    {
        out << "silent: every sample is zero\n";
        return out.str();
    }
    out << "peak";
    for (size_t c = 0; c < r.peakDb.size(); ++c)
        out << (c == 0 ? " " : ", ") << "ch" << c + 1 << " " << peakText (r.peakDb[c]);
    out << " (at " << number (r.peakSeconds * 1000.0, 2) << " ms)\n";
    out << "arrival " << number (r.arrivalSeconds * 1000.0, 2) << " ms\n";
    out << "RT60 (T30) " << seconds (r.broadband) << "\n";
    out << "RT60 mid (500 Hz, 1 kHz) " << (r.midRt60 > 0 ? number (r.midRt60) + " s" : std::string ("n/a (no decay)")) << "\n";
    for (const auto& band : r.bands)
        out << "  " << number (band.centreHz, 0) << " Hz: " << seconds (band.fit) << "\n";
    out << "echo density";
    for (const auto& p : r.echoDensity)
        out << " " << number (p.seconds * 1000.0, 0) << "ms=" << number (p.density, 2);
    // A negative fullDensitySeconds means the density never reached 0.9.
    out << "\nfull density (>= 0.9) at " << (r.fullDensitySeconds >= 0 ? number (r.fullDensitySeconds * 1000.0, 1) + " ms" : std::string ("never")) << "\n";
    // The correlation line appears only for two or more channels; an unset value there means no
    // valid broadband decay.
    if (r.peakDb.size() >= 2)
        out << "tail L/R correlation " << (r.tailCorrelation ? number (*r.tailCorrelation) : std::string ("n/a (no decay)")) << "\n";
    return out.str();
}

// A single-line JSON object ending in a newline; unmeasured fields are null rather than absent, so
// every input yields the same keys.
std::string formatJson (const ImpulseReport& r)
{
    const auto orNull = [] (bool known, double v, int decimals) { return known ? number (v, decimals) : std::string ("null"); };
    std::ostringstream out;
    out << "{\"sampleRate\":" << number (r.sampleRate, 0) << ",\"lengthSeconds\":" << number (r.lengthSeconds, 4)
        << ",\"silent\":" << (r.silent ? "true" : "false") << ",\"peakDb\":[";
    for (size_t c = 0; c < r.peakDb.size(); ++c)
        out << (c ? "," : "") << number (r.peakDb[c], 3);
    out << "],\"peakSeconds\":" << orNull (! r.silent, r.peakSeconds, 6) << ",\"arrivalSeconds\":" << orNull (! r.silent, r.arrivalSeconds, 6)
        << ",\"rt60\":";
    appendFitJson (out, r.broadband);
    out << ",\"midRt60\":" << orNull (r.midRt60 > 0, r.midRt60, 4) << ",\"bands\":[";
    for (size_t b = 0; b < r.bands.size(); ++b)
    {
        out << (b ? "," : "") << "{\"centreHz\":" << number (r.bands[b].centreHz, 0) << ",\"fit\":";
        appendFitJson (out, r.bands[b].fit);
        out << "}";
    }
    out << "],\"echoDensity\":[";
    for (size_t i = 0; i < r.echoDensity.size(); ++i)
        out << (i ? "," : "") << "{\"seconds\":" << number (r.echoDensity[i].seconds, 4) << ",\"density\":" << number (r.echoDensity[i].density, 4) << "}";
    out << "],\"fullDensitySeconds\":" << orNull (r.fullDensitySeconds >= 0, r.fullDensitySeconds, 4)
        << ",\"tailCorrelation\":" << orNull (r.tailCorrelation.has_value(), r.tailCorrelation.value_or (0.0), 5) << "}\n";
    return out.str();
}
} // namespace vellaris::measure
