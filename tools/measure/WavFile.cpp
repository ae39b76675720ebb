/*
 * Moves audio between files and AudioData. readWav decodes whatever tools::openAudioFile opens
 * into doubles. The writers emit a 44-byte header for 32-bit float WAV, followed by interleaved
 * frames. The header carries the sizes, so FloatWavWriter needs the frame count up front, and its
 * caller must then write exactly that many frames. The path overload of writeWav goes through
 * WholeOutputFile, so a failed write leaves the old file in place.
 */
#include "WavFile.h"

#include "WholeOutputFile.h"
#include "common/AudioFileInput.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vellaris::measure
{
AudioData readWav (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
    const auto name = "\"" + file.getFullPathName() + "\"";
    auto opened = tools::openAudioFile (file, name);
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
        // A read that returns true can still leave a problem recorded on the file, so both are
        // checked. The message uses the file's own reason when it has one.
        if (! reader.read (&piece, 0, length, (juce::int64) done, true, true) || opened.file->getReadProblem().isNotEmpty())
        {
            const auto& problem = opened.file->getReadProblem();
            throw std::runtime_error (("cannot read " + name + ": " + (problem.isNotEmpty() ? problem : juce::String ("its reader failed")))
                                          .toStdString());
        }
        for (size_t c = 0; c < audio.channels.size(); ++c)
        {
            const auto* samples = piece.getReadPointer ((int) c);
            auto* destination = audio.channels[c].data() + done;
            for (int i = 0; i < length; ++i)
            {
                // NaN and infinite samples become 0.0 and are counted, so the measurements never
                // see them.
                const bool finite = std::isfinite (samples[i]);
                audio.nonFiniteSamples += finite ? 0 : 1;
                destination[i] = finite ? samples[i] : 0.0;
            }
        }
        done += (size_t) length;
    }
    return audio;
}

namespace
{
    void put32 (juce::OutputStream& out, uint32_t v) { out.writeInt ((int) v); }
    void put16 (juce::OutputStream& out, uint16_t v) { out.writeShort ((short) v); }
} // namespace

FloatWavWriter::FloatWavWriter (juce::OutputStream& stream, size_t channels, double sampleRate, uint32_t frames)
    : out (stream), numChannels (channels)
{
    // Format tag 3 marks IEEE float samples. For example, 2 channels of 48000 frames give 384000
    // data bytes and a RIFF size of 384036.
    const auto dataBytes = (uint32_t) (frames * numChannels * 4u);
    out.write ("RIFF", 4);
    put32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 3);
    put16 (out, (uint16_t) numChannels);
    put32 (out, (uint32_t) sampleRate);
    put32 (out, (uint32_t) sampleRate * (uint32_t) numChannels * 4u);
    put16 (out, (uint16_t) (numChannels * 4));
    put16 (out, 32);
    out.write ("data", 4);
    put32 (out, dataBytes);
}

void FloatWavWriter::writeFrame (const float* samples)
{
    out.write (samples, numChannels * sizeof (float));
}

void writeWav (juce::OutputStream& out, const AudioData& audio)
{
    // The size is checked in 64 bits before it is narrowed into the 32-bit header fields.
    if ((uint64_t) audio.length() * audio.channels.size() * 4u > maxWavBytes)
        throw std::runtime_error ("the audio is too long for a WAV file");
    FloatWavWriter writer (out, audio.channels.size(), audio.sampleRate, (uint32_t) audio.length());
    std::vector<float> frame (audio.channels.size());
    for (size_t i = 0; i < audio.length(); ++i)
    {
        // The channels are interleaved into one frame before each write.
        for (size_t c = 0; c < frame.size(); ++c)
            frame[c] = (float) audio.channels[c][i];
        writer.writeFrame (frame.data());
    }
}

void writeWav (const std::string& path, const AudioData& audio)
{
    WholeOutputFile file (path);
    writeWav (file.stream(), audio);
    file.complete();
}
} // namespace vellaris::measure
