#pragma once

// Temporary folders and WAV files for the tests of the command-line tools.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace vellaris::testing
{
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("vellaris-render-test");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

/** 24-bit noise at half scale (stereo unless said), written with JUCE's writer rather than by the tool. */
inline void writeNoise (const juce::File& file, double sampleRate, double seconds, int channels = 2)
{
    const auto length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> noise (channels, length);
    juce::Random random { 42 };
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            noise.setSample (channel, i, random.nextFloat() - 0.5f);

    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (noise, 0, length);
}

struct WavContents
{
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;
};

inline WavContents readWav (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    WavContents contents { reader->sampleRate, (int) reader->numChannels, (int) reader->bitsPerSample,
                           reader->usesFloatingPointData, {} };
    contents.audio.setSize (contents.channels, (int) reader->lengthInSamples);
    reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return contents;
}
} // namespace vellaris::testing
