#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vellaris::render
{
/** Audio fed to the processor's input channels, read in consecutive pieces. */
class SignalSource
{
public:
    virtual ~SignalSource() = default;

    virtual juce::int64 getLengthInSamples() const = 0;

    /** Fills the first `numSamples` of every channel of `destination` with the next samples,
        silence once the source has ended. */
    virtual void read (juce::AudioBuffer<float>& destination, int numSamples) = 0;
};

std::unique_ptr<SignalSource> makeTestSignal (TestSignal signal, double seconds, double frequency, double levelDb,
                                              double sampleRate);

struct OpenedInput
{
    std::unique_ptr<SignalSource> source;
    double sampleRate = 0.0;
    juce::String error;
    bool isUsageError = false;  // the file is readable but not something this tool takes
};

/** A WAV (any sample format but 64-bit integer), AIFF, FLAC or Ogg Vorbis file for
    `inputChannels` input channels: mono, or exactly that many channels. Messages name the file
    as `shownName` when given. */
OpenedInput openInputFile (const juce::File& file, int inputChannels, const juce::String& shownName = {});
} // namespace vellaris::render
