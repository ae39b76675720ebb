#include "WavFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vellaris::measure
{
namespace
{
    uint32_t u32 (const unsigned char* p) { return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24; }
    uint16_t u16 (const unsigned char* p) { return (uint16_t) (p[0] | p[1] << 8); }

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

    double decodeSample (const unsigned char* p, int bits, bool isFloat)
    {
        if (isFloat)
        {
            if (bits == 32) { float f; std::memcpy (&f, p, 4); return f; }
            double d; std::memcpy (&d, p, 8); return d;
        }
        switch (bits)
        {
            case 16: return (double) (int16_t) u16 (p) / 32768.0;
            case 24: return (double) ((int32_t) ((uint32_t) p[0] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 24) >> 8) / 8388608.0;
            default: return (double) (int32_t) u32 (p) / 2147483648.0;
        }
    }
} // namespace

AudioData readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw std::runtime_error ("cannot open " + path);
    std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error (path + " is not a RIFF/WAVE file");

    int numChannels = 0, bits = 0;
    bool isFloat = false;
    double rate = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const uint32_t size = u32 (bytes.data() + pos + 4);
        const unsigned char* body = bytes.data() + pos + 8;
        const size_t available = std::min ((size_t) size, bytes.size() - pos - 8);
        if (std::memcmp (bytes.data() + pos, "fmt ", 4) == 0 && available >= 16)
        {
            uint16_t format = u16 (body);
            numChannels = u16 (body + 2);
            rate = u32 (body + 4);
            bits = u16 (body + 14);
            if (format == 0xFFFE && available >= 26)
                format = u16 (body + 24);
            if (format != 1 && format != 3)
                throw std::runtime_error (path + ": unsupported sample format " + std::to_string (format));
            isFloat = format == 3;
        }
        else if (std::memcmp (bytes.data() + pos, "data", 4) == 0)
        {
            data = body;
            dataSize = available;
        }
        pos += 8 + (size_t) size + (size & 1u);
    }
    if (numChannels <= 0 || data == nullptr || rate <= 0)
        throw std::runtime_error (path + ": no format or data chunk");
    if (isFloat ? (bits != 32 && bits != 64) : (bits != 16 && bits != 24 && bits != 32))
        throw std::runtime_error (path + ": unsupported bit depth " + std::to_string (bits));

    const size_t frameBytes = (size_t) numChannels * (size_t) (bits / 8);
    const size_t frames = dataSize / frameBytes;
    AudioData audio;
    audio.sampleRate = rate;
    audio.channels.assign ((size_t) numChannels, std::vector<double> (frames));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < numChannels; ++c)
            audio.channels[(size_t) c][i] = decodeSample (data + i * frameBytes + (size_t) c * (size_t) (bits / 8), bits, isFloat);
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
