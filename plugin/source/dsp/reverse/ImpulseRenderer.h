#pragma once

#include "dsp/core/ReverbCoreHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace twdsp
{
struct RenderParameters;

/** Renders the core's impulse response for reverse jobs on its own core host, reversed and with
    short fades at both ends. Used under the processor's reverse-job mutex only; between renders
    its core holds no resident memory. */
class ImpulseRenderer
{
public:
    static constexpr int blockSize = 512;

    void prepare (double rate);

    double getSampleRate() const noexcept { return sampleRate; }

    /** The number of samples render gives for a request. */
    int lengthFor (const RenderParameters& p, float maxSeconds) const noexcept;

    /** Fills out with the reversed response. Returns false, leaving out unusable, when the
        calling thread is told to exit during the render. */
    bool render (const RenderParameters& p, float maxSeconds, juce::AudioBuffer<float>& out);

    /** The plain response to a unit impulse in both channels, with the given oscillator phases. */
    bool renderImpulse (const RenderParameters& p, const float (&angles)[4], int length, juce::AudioBuffer<float>& out);

    /** Energy of both channels after a pink-noise weighting filter. */
    static double pinkWeightedEnergy (int length, const juce::AudioBuffer<float>& buffer);

private:
    /** The plain or loudness-matched response, before it is reversed. */
    bool renderResponse (const RenderParameters& p, int length, juce::AudioBuffer<float>& out);
    bool runBlock (int n);

    ReverbCoreHost host;
    double sampleRate = 48000.0;
    std::vector<double> left, right;
};
} // namespace twdsp
