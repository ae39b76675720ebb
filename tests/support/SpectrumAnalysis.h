#pragma once

// Spectrum measurements for tests: a Blackman-Harris windowed FFT (sidelobes below -92 dB) with
// peak search and levels in dB relative to a full-scale sine.
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace testing_support
{
class Spectrum
{
public:
    /** Analyses the last 2^order samples of x; a shorter x (not empty) is windowed whole and
        padded with silence. */
    Spectrum (const std::vector<double>& x, int order, double sampleRate)
        : size (1 << order), rate (sampleRate)
    {
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) (2 * size), 0.0f);
        const auto length = std::min (x.size(), (size_t) size);
        const auto start = x.size() - length;
        double windowSum = 0.0;

        for (size_t i = 0; i < length; ++i)
        {
            const auto t = 2.0 * std::numbers::pi * (double) i / (double) length;
            const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
            windowSum += w;
            data[i] = (float) (x[start + i] * w);
        }

        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        magnitude.resize ((size_t) size / 2 + 1);
        for (size_t k = 0; k < magnitude.size(); ++k)
            magnitude[k] = 2.0 * data[k] / windowSum;
    }

    double binWidth() const { return rate / size; }
    int binOf (double frequency) const { return (int) std::lround (frequency / binWidth()); }

    /** dB of the strongest bin within +-halfWidth bins of a frequency (0 dB = full-scale sine). */
    double levelAt (double frequency, int halfWidth = 4) const
    {
        return toDb (strongestBin (binOf (frequency) - halfWidth, binOf (frequency) + halfWidth).second);
    }

    /** Frequency of the strongest component within [low, high] Hz, refined between bins. */
    double peakFrequency (double low = 0.0, double high = 1e12) const
    {
        const auto k = strongestBin (binOf (low), binOf (high)).first;
        if (k <= 0 || k >= (int) magnitude.size() - 1)
            return k * binWidth();

        const auto a = std::log (magnitude[(size_t) k - 1] + 1e-30);
        const auto b = std::log (magnitude[(size_t) k] + 1e-30);
        const auto c = std::log (magnitude[(size_t) k + 1] + 1e-30);
        const auto offset = 0.5 * (a - c) / (a - 2 * b + c);
        return (k + offset) * binWidth();
    }

    /** dB of the strongest bin outside +-halfWidth bins of every listed frequency, above minFrequency. */
    double strongestOutside (const std::vector<double>& frequencies, int halfWidth = 6, double minFrequency = 0.0) const
    {
        double best = 0.0;
        for (int k = binOf (minFrequency); k < (int) magnitude.size(); ++k)
        {
            const bool excluded = std::any_of (frequencies.begin(), frequencies.end(), [&] (double f) {
                return std::abs (k - binOf (f)) <= halfWidth;
            });
            if (! excluded)
                best = std::max (best, magnitude[(size_t) k]);
        }
        return toDb (best);
    }

    static double toDb (double v) { return 20.0 * std::log10 (std::max (v, 1e-15)); }

private:
    std::pair<int, double> strongestBin (int from, int to) const
    {
        from = std::max (from, 0);
        to = std::min (to, (int) magnitude.size() - 1);
        std::pair<int, double> best { from, 0.0 };
        for (int k = from; k <= to; ++k)
            if (magnitude[(size_t) k] > best.second)
                best = { k, magnitude[(size_t) k] };
        return best;
    }

    int size;
    double rate;
    std::vector<double> magnitude;
};

inline std::vector<double> sine (double frequency, double amplitude, double sampleRate, int numSamples)
{
    std::vector<double> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / sampleRate);
    return x;
}

inline double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace testing_support
