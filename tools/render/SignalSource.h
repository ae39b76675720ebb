#pragma once

#include "RenderOptions.h"

#include "common/AudioFileInput.h"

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
        silence once the source has ended; false when they could not be read (see getReadError). */
    virtual bool read (juce::AudioBuffer<float>& destination, int numSamples) = 0;

    /** Why a read failed, worded for the user; empty while none has. */
    virtual juce::String getReadError() const { return {}; }

    /** Samples read so far that were NaN or infinite (the processor plays them as silence). */
    virtual juce::int64 getNonFiniteSamples() const { return 0; }
};

std::unique_ptr<SignalSource> makeTestSignal (TestSignal signal, double seconds, double frequency, double levelDb,
                                              double sampleRate);

struct OpenedInput
{
    std::unique_ptr<SignalSource> source;
    double sampleRate = 0.0;
    juce::String error;
    bool isUsageError = false;  // the file is readable but not something this tool takes
    juce::String note {};       // what the file carries after its audio, for the user; empty when nothing
};

/** An audio file (see tools::openAudioFile) for the input layout: mono, played on every input
    channel, or exactly as many channels as the layout, each fed to its speaker (see
    mapFileChannels). A file of another width or with other speakers is a usage error. Messages
    name the file as `name`. */
OpenedInput openInputFile (std::shared_ptr<tools::InputFile> file, const juce::AudioChannelSet& inputLayout, const juce::String& name);

/** The same for a file by its path, named "input "PATH"" in messages. */
OpenedInput openInputFile (const juce::File& file, const juce::AudioChannelSet& inputLayout);
} // namespace vellaris::render
