#pragma once

#include "SignalSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace vellaris::render
{
/** Where the rendered audio goes. */
class AudioSink
{
public:
    virtual ~AudioSink() = default;

    /** Writes `numSamples` frames of every channel from `start`; false when writing failed. */
    virtual bool write (const juce::AudioBuffer<float>& audio, int start, int numSamples) = 0;
};

struct RenderSettings
{
    double sampleRate = defaultSampleRate;
    int blockSize = 512;

    /** A fixed tail; without one, the tail runs until the output stays below tailEndDb, at most
        tailCapSamples long. */
    std::optional<juce::int64> tailSamples;
    juce::int64 tailCapSamples = 0;

    /** Leaves the processor's latency out of the start and renders that much longer instead. */
    bool compensateLatency = false;
};

/** Levels of everything written; non-finite samples are counted and left out of peak and RMS. */
struct OutputLevels
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 finiteSamples = 0;
    juce::int64 nonFiniteSamples = 0;

    void add (const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    double rms() const;
};

/** How far a render has come, for a progress display. */
struct RenderProgress
{
    juce::int64 sourceSamples = 0;    ///< the input's length (the tail follows it)
    juce::int64 renderedSamples = 0;  ///< output samples rendered so far, tail included
    double processingSeconds = 0.0;
};

struct RenderSummary
{
    OutputLevels levels;
    juce::int64 lengthInSamples = 0;   ///< written
    juce::int64 tailSamples = 0;       ///< of those, after the source's end
    bool tailCapped = false;           ///< the tail stopped at its cap, above tailEndDb
    float levelAtEnd = 0.0f;           ///< the peak of the last 50 ms written
    int latencySamples = 0;
    double realtimeFactor = 0.0;       ///< seconds of audio per second spent inside the processor
    bool writeFailed = false;
    bool readFailed = false;           ///< the source could not give its samples; the render stopped there
};

/** Plays the whole source and the tail through an unprepared processor, offline, in blocks of
    `blockSize`, and writes every output block. The processor's buses are used as they are: the
    source fills the input channels, the sink takes the output channels. `onProgress`, when given,
    is called after every chunk of blocks. */
RenderSummary render (juce::AudioProcessor& processor, SignalSource& source, const RenderSettings& settings,
                      AudioSink& sink, const std::function<void (const RenderProgress&)>& onProgress = {});

/** "peak -3.01 dBFS, RMS -12.50 dBFS, non-finite 0, latency 0 samples, realtime 812.4x" */
juce::String formatSummary (const RenderSummary& summary);
} // namespace vellaris::render
