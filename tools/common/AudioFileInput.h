#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vellaris::tools
{
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;  ///< worded for the user, naming the file as asked
    int channels = 0;    ///< what the file says, also when it cannot be read; 0 when it says nothing
};

/** A reader for a WAV file (8 to 32-bit integer, 32 or 64-bit float samples, RF64, or a streamed
    file whose header gives no length: it runs to the file's end), an AIFF, FLAC or Ogg Vorbis
    file. A WAV file whose header promises frames it does not hold, or none, is refused: JUCE's
    reader would play silence for them. Messages name the file as `name`. */
OpenedAudioFile openAudioFile (const juce::File& file, const juce::String& name);
} // namespace vellaris::tools
