/*
 * Gathers a mono signal sample by sample into a frame of fftSize, and each time the frame fills it
 * runs a magnitude FFT and writes the result into the shared MeterBlock: three band energies and
 * numSpectrumBands log-spaced spectrum levels, each smoothed by followPeak. prepare sets the rate
 * that places the band edges and drops any partial frame, so it must run before samples arrive.
 */
#include "FrequencyAnalyser.h"

#include <cmath>

namespace vellaris
{
namespace
{
    // The magnitudes above Nyquist mirror those below, so only the first half is read.
    constexpr int numBins = FrequencyAnalyser::fftSize / 2;
} // namespace

FrequencyAnalyser::FrequencyAnalyser (MeterBlock& m) : meters (m) {}

void FrequencyAnalyser::prepare (double sampleRate)
{
    // A non-finite or non-positive rate is ignored, and the previous rate, initially 44100, is
    // kept.
    if (std::isfinite (sampleRate) && sampleRate > 0.0)
        analyserSampleRate = sampleRate;

    fillIndex = 0;
    // work is twice fftSize because the JUCE frequency-only transform uses the whole array.
    work.fill (0.0f);
}

void FrequencyAnalyser::pushAnalyserSample (float x) noexcept
{
    work[(size_t) fillIndex] = x;

    if (++fillIndex == fftSize)
    {
        // The transform runs in place, so the next frame overwrites the magnitudes from index 0.
        fillIndex = 0;
        analyse();
    }
}

void FrequencyAnalyser::pushBlockMean (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return;

    // Example: a stereo buffer gives a scale of 0.5, so each pushed sample is (L + R) / 2.
    const auto scale = 1.0f / (float) numChannels;

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += buffer.getSample (c, i);
        pushAnalyserSample (sum * scale);
    }
}

void FrequencyAnalyser::analyse() noexcept
{
    // No window: the frame is analysed as it stands.
    fft.performFrequencyOnlyForwardTransform (work.data());

    // At 44100 Hz binWidth is about 21.53 Hz, so bassEnd is 13 and midEnd is 92: bins 1 to 12 are
    // bass, 13 to 91 mid and 92 to 1023 high.
    const auto binWidth = analyserSampleRate / fftSize;
    const auto binBelow = [binWidth] (double frequency) { return (int) std::min (frequency / binWidth, (double) numBins); };
    const auto bassEnd = binBelow (300.0);
    const auto midEnd = binBelow (2000.0);

    float sums[MeterBlock::numBands] {};
    int counts[MeterBlock::numBands] {};

    // Bin 0, the DC term, is left out of every band.
    for (int k = 1; k < numBins; ++k)
    {
        const auto band = k < bassEnd ? 0 : (k < midEnd ? 1 : 2);
        sums[band] += work[(size_t) k];
        ++counts[band];
    }

    for (int b = 0; b < MeterBlock::numBands; ++b)
    {
        const auto mean = counts[b] > 0 ? sums[b] / (float) counts[b] : sums[b];
        // The mean magnitude is scaled by 0.2 in all, clamped to 0..1 and smoothed with a keep of
        // 0.92.
        followPeak (meters.bandEnergy[(size_t) b], juce::jlimit (0.0f, 1.0f, mean * 0.04f * 5.0f), 0.92f);
    }

    const auto lo40 = std::log (40.0);
    const auto hiN = std::log (analyserSampleRate * 0.5);

    for (int j = 0; j < MeterBlock::numSpectrumBands; ++j)
    {
        // Edges are spaced evenly in log frequency from 40 Hz to Nyquist; at 44100 Hz each is
        // about 1.11 times the last, so band 0 spans roughly 40 to 44.4 Hz, bins 1 and 2.
        const auto fLow = std::exp (lo40 + (hiN - lo40) * j / MeterBlock::numSpectrumBands);
        const auto fHigh = std::exp (lo40 + (hiN - lo40) * (j + 1) / MeterBlock::numSpectrumBands);
        const auto first = std::clamp (binBelow (fLow), 1, numBins - 1);
        auto end = std::min (binBelow (fHigh) + 1, numBins);

        // Each band reads at least one bin, and neighbours may share one because end includes the
        // bin under fHigh.
        if (end <= first)
            end = first + 1;

        float sum = 0.0f;
        for (int k = first; k < end; ++k)
            sum += work[(size_t) k];

        followPeak (meters.spectrum[(size_t) j], juce::jlimit (0.0f, 1.0f, sum / (float) (end - first) * 0.25f), 0.88f);
    }
}
} // namespace vellaris
