#pragma once

#include "SignalSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vellaris::render
{
struct RenderSettings
{
    double sampleRate = defaultSampleRate;
    int blockSize = 512;
    juce::int64 tailSamples = 0;
};

/** Levels of everything written; non-finite samples are counted and left out of peak and RMS. */
struct OutputLevels
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 finiteSamples = 0;
    juce::int64 nonFiniteSamples = 0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    double rms() const;
};

struct RenderSummary
{
    OutputLevels levels;
    juce::int64 lengthInSamples = 0;
    int latencySamples = 0;
    double realtimeFactor = 0.0;  // seconds of audio per second spent inside the processor
    bool writeFailed = false;
};

/** Plays the whole source and the tail through an unprepared processor, offline, in blocks of
    `blockSize`, and writes every output block. The processor's buses are used as they are: the
    source fills the input channels, the writer takes the output channels. */
RenderSummary render (juce::AudioProcessor& processor, SignalSource& source, const RenderSettings& settings,
                      juce::AudioFormatWriter& writer);

/** "peak -3.01 dBFS, RMS -12.50 dBFS, non-finite 0, latency 0 samples, realtime 812.4x" */
juce::String formatSummary (const RenderSummary& summary);
} // namespace vellaris::render
