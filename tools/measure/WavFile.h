#pragma once

#include <string>
#include <vector>

namespace vellaris::measure
{
// Deinterleaved audio as doubles in -1..1.
struct AudioData
{
    double sampleRate = 0;
    std::vector<std::vector<double>> channels;

    size_t length() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Reads the audio files the tools take (tools::openAudioFile: WAV with integer or 32/64-bit float
// samples, RF64, AIFF, FLAC, Ogg Vorbis). Throws std::runtime_error with the reason on failure.
AudioData readWav (const std::string& path);
// Writes 32-bit float samples.
void writeWav (const std::string& path, const AudioData& audio);
} // namespace vellaris::measure
