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

// Reads RIFF/WAVE files with 16-, 24- or 32-bit integer or 32- or 64-bit float samples
// (WAVE_FORMAT_EXTENSIBLE included). Throws std::runtime_error with the reason on failure.
AudioData readWav (const std::string& path);
// Writes 32-bit float samples.
void writeWav (const std::string& path, const AudioData& audio);
} // namespace vellaris::measure
