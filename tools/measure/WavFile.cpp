#include "WavFile.h"

#include "common/AudioFileInput.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace vellaris::measure
{
namespace
{
    void put32 (std::ostream& out, uint32_t v)
    {
        const unsigned char b[4] { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
        out.write ((const char*) b, 4);
    }
    void put16 (std::ostream& out, uint16_t v)
    {
        const unsigned char b[2] { (unsigned char) v, (unsigned char) (v >> 8) };
        out.write ((const char*) b, 2);
    }
} // namespace

AudioData readWav (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
    auto opened = tools::openAudioFile (file, "\"" + file.getFullPathName() + "\"");
    if (opened.reader == nullptr)
        throw std::runtime_error (opened.error.toStdString());

    auto& reader = *opened.reader;
    const auto frames = (size_t) reader.lengthInSamples;
    AudioData audio;
    audio.sampleRate = reader.sampleRate;
    audio.channels.assign ((size_t) reader.numChannels, std::vector<double> (frames));

    // In pieces, so that only the doubles stay resident.
    juce::AudioBuffer<float> piece ((int) reader.numChannels, 65536);
    for (size_t done = 0; done < frames;)
    {
        const auto length = (int) std::min<size_t> ((size_t) piece.getNumSamples(), frames - done);
        reader.read (&piece, 0, length, (juce::int64) done, true, true);
        for (size_t c = 0; c < audio.channels.size(); ++c)
            std::copy (piece.getReadPointer ((int) c), piece.getReadPointer ((int) c) + length, audio.channels[c].begin() + (std::ptrdiff_t) done);
        done += (size_t) length;
    }
    return audio;
}

void writeWav (const std::string& path, const AudioData& audio)
{
    std::ofstream out (path, std::ios::binary);
    if (! out)
        throw std::runtime_error ("cannot write " + path);
    const auto numChannels = (uint16_t) audio.channels.size();
    const auto frames = (uint32_t) audio.length();
    const uint32_t dataBytes = frames * numChannels * 4u;
    out.write ("RIFF", 4);
    put32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 3);
    put16 (out, numChannels);
    put32 (out, (uint32_t) audio.sampleRate);
    put32 (out, (uint32_t) audio.sampleRate * numChannels * 4u);
    put16 (out, (uint16_t) (numChannels * 4));
    put16 (out, 32);
    out.write ("data", 4);
    put32 (out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : audio.channels)
        {
            const auto f = (float) channel[i];
            out.write ((const char*) &f, 4);
        }
    if (! out)
        throw std::runtime_error ("cannot write " + path);
}
} // namespace vellaris::measure
