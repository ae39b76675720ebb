#pragma once

#include "Meters.h"

#include <juce_dsp/juce_dsp.h>

namespace vellaris
{
/** Collects the output's mono mix and, every 2048 samples, turns it into the meter block's
    three band energies and 60 log-spaced spectrum bands. Fed only while the page is shown. */
class FrequencyAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;

    explicit FrequencyAnalyser (MeterBlock& meters);

    /** Sets the rate the bands are computed for and starts a fresh frame (not on the audio thread). */
    void prepare (double sampleRate);

    void pushAnalyserSample (float x) noexcept;

    /** Feeds, for each sample index, the mean of all channels. */
    void pushBlockMean (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

private:
    void analyse() noexcept;

    MeterBlock& meters;
    juce::dsp::FFT fft { fftOrder };
    std::array<float, 2 * fftSize> work {};
    int fillIndex = 0;
    double analyserSampleRate = 44100.0;
};
} // namespace vellaris
