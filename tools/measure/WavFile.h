#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vellaris::measure
{
// Deinterleaved audio as doubles in -1..1.
struct AudioData
{
    double sampleRate = 0;
    std::vector<std::vector<double>> channels;
    size_t nonFiniteSamples = 0; // NaN or infinite samples the file held, read as silence

    size_t length() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads the audio files the tools take (tools::openAudioFile: WAV with integer or 32/64-bit float
// samples, RF64, AIFF, FLAC, Ogg Vorbis). Throws std::runtime_error with the reason on failure.
AudioData readWav (const std::string& path);

// The most sample bytes the 32-bit sizes of a WAV file describe.
inline constexpr uint64_t maxWavBytes = 0xffffffffu - 36u;

// Writes a WAV file of 32-bit float samples, frame by frame after its header.
class FloatWavWriter
{
public:
    FloatWavWriter (juce::OutputStream& out, size_t numChannels, double sampleRate, uint32_t frames);

    void writeFrame (const float* samples);

private:
    juce::OutputStream& out;
    size_t numChannels;
};

void writeWav (juce::OutputStream& out, const AudioData& audio);

// Writes the file whole or not at all (WholeOutputFile); throws as that does.
void writeWav (const std::string& path, const AudioData& audio);
} // namespace vellaris::measure
