#pragma once

// Temporary folders and audio files for the tests of the command-line tools: files written with
// JUCE's writers, and files put together byte by byte to say what no writer would.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

/** Writes `audio` at 48 kHz with one of JUCE's writers (`quality`: its quality option). */
inline void writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits, int quality = 0)
{
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), 48000.0, (unsigned int) audio.getNumChannels(), bits, {}, quality));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct WavContents
{
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;
};

/** A WAV file's channels in the file's own order. */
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

//==============================================================================
// Bytes of hand-made files.
inline std::string le16 (std::uint32_t v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
inline std::string le32 (std::uint32_t v) { return le16 (v & 0xffff) + le16 (v >> 16); }
inline std::string be16 (std::uint32_t v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }
inline std::string be32 (std::uint32_t v) { return be16 (v >> 16) + be16 (v & 0xffff); }

inline std::string bytesOfFile (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

inline void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** 16-bit stereo noise at about -10 dBFS as a file of one of JUCE's writers. */
inline std::string noiseWrittenBy (juce::AudioFormat& format, const TempFolder& temp, int length)
{
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (float) (random.nextInt (20000) - 10000) / 32768.0f);

    const auto file = temp.file ("written" + format.getFileExtensions()[0]);
    writeWith (format, file, audio, 16);
    auto bytes = bytesOfFile (file);
    file.deleteFile();
    return bytes;
}

/** Frames of 16-bit stereo noise at about -10 dBFS, little or big-endian. */
inline std::string noiseFrames16 (int frames, bool bigEndian = false)
{
    std::string bytes;
    juce::Random random (7);
    for (int i = 0; i < frames * 2; ++i)
    {
        const auto sample = (std::uint32_t) (random.nextInt (20000) - 10000);
        bytes += bigEndian ? be16 (sample) : le16 (sample);
    }
    return bytes;
}

/** Where a WAV file's "data" chunk starts, found by walking its chunks; npos when it has none. */
inline size_t wavDataChunk (const std::string& wav)
{
    for (size_t at = 12; at + 8 <= wav.size();)
    {
        if (wav.compare (at, 4, "data") == 0)
            return at;
        std::uint32_t size = 0;
        std::memcpy (&size, wav.data() + at + 4, 4);
        at += 8 + size + (size & 1);
    }
    return std::string::npos;
}

/** What follows the header of a WAV file the tool wrote: its samples. */
inline std::string wavSamples (const std::string& wav)
{
    const auto data = wavDataChunk (wav);
    return data == std::string::npos ? std::string() : wav.substr (data + 8);
}

/** A RIFF chunk whose size field says `declared` (its real size unless given). */
inline std::string wavChunk (const char* id, const std::string& body, std::optional<std::uint32_t> declared = {})
{
    return std::string (id, 4) + le32 (declared.value_or ((std::uint32_t) body.size())) + body
         + ((body.size() & 1) != 0 ? std::string (1, '\0') : std::string());
}

/** A plain format chunk: `tag` 1 for integer samples, 3 for float. */
inline std::string wavFormat (std::uint32_t channels, std::uint32_t bits, std::uint32_t rate = 48000, std::uint32_t tag = 1)
{
    return wavChunk ("fmt ", le16 (tag) + le16 (channels) + le32 (rate) + le32 (rate * channels * bits / 8) + le16 (channels * bits / 8)
                                 + le16 (bits));
}

/** WAVE_FORMAT_EXTENSIBLE with a speaker mask, float or integer samples. */
inline std::string wavExtensibleFormat (std::uint32_t channels, std::uint32_t bits, std::uint32_t mask, bool isFloat)
{
    static const std::string guidTail { "\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12 };
    return wavChunk ("fmt ", le16 (0xfffe) + le16 (channels) + le32 (48000) + le32 (48000 * channels * bits / 8)
                                 + le16 (channels * bits / 8) + le16 (bits) + le16 (22) + le16 (bits) + le32 (mask)
                                 + le32 (isFloat ? 3 : 1) + guidTail);
}

inline std::string wavFile (const std::vector<std::string>& chunks)
{
    std::string body = "WAVE";
    for (const auto& c : chunks)
        body += c;
    return "RIFF" + le32 ((std::uint32_t) body.size()) + body;
}

/** Channels interleaved as 32-bit float frames. */
inline std::string floatFrames (const juce::AudioBuffer<float>& audio)
{
    std::string bytes;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            std::uint32_t word;
            const float sample = audio.getSample (c, i);
            std::memcpy (&word, &sample, 4);
            bytes += le32 (word);
        }
    return bytes;
}

/** An AIFF chunk whose size field says `declared` (its real size unless given). */
inline std::string aiffChunk (const char* id, const std::string& body, std::optional<std::uint32_t> declared = {})
{
    return std::string (id, 4) + be32 (declared.value_or ((std::uint32_t) body.size())) + body
         + ((body.size() & 1) != 0 ? std::string (1, '\0') : std::string());
}

/** The 80-bit extended float AIFF keeps its rate in, for a whole number of hertz. */
inline std::string extended80 (std::uint32_t rate)
{
    int exponent = 31;
    while (exponent > 0 && (rate >> exponent) == 0)
        --exponent;
    const auto mantissa = (std::uint64_t) rate << (63 - exponent);
    return be16 ((std::uint32_t) (16383 + exponent)) + be32 ((std::uint32_t) (mantissa >> 32)) + be32 ((std::uint32_t) mantissa);
}

/** The common chunk; AIFC's adds the `coding` and its name (empty here). */
inline std::string aiffCommon (int channels, std::uint32_t frames, int bits, std::uint32_t rate = 48000, const std::string& coding = {})
{
    return aiffChunk ("COMM", be16 ((std::uint32_t) channels & 0xffff) + be32 (frames) + be16 ((std::uint32_t) bits & 0xffff)
                                  + extended80 (rate) + (coding.empty() ? std::string() : coding + std::string (2, '\0')));
}

/** The common chunk with the rate's ten bytes as given (NaN, infinities, a sign). */
inline std::string aiffCommonWithRateBytes (int channels, std::uint32_t frames, int bits, const std::string& rate)
{
    return aiffChunk ("COMM", be16 ((std::uint32_t) channels) + be32 (frames) + be16 ((std::uint32_t) bits) + rate);
}

inline std::string aiffSound (const std::string& frames, std::optional<std::uint32_t> declared = {})
{
    return aiffChunk ("SSND", be32 (0) + be32 (0) + frames, declared);
}

inline std::string aiffFile (const std::vector<std::string>& chunks, const char* type = "AIFF")
{
    std::string body = type;
    for (const auto& c : chunks)
        body += c;
    return "FORM" + be32 ((std::uint32_t) body.size()) + body;
}

/** Sets fields of a FLAC file's stream info block, which JUCE's writer puts first. */
inline void patchFlacStreamInfo (std::string& flac, std::optional<std::uint32_t> rate, std::optional<std::uint64_t> totalSamples,
                                 std::optional<std::uint32_t> bitsPerSample = {})
{
    constexpr size_t at = 8 + 10;  // "fLaC", the block header, block sizes and frame sizes
    std::uint64_t packed = 0;
    for (size_t i = 0; i < 8; ++i)
        packed = packed << 8 | (std::uint8_t) flac[at + i];

    if (rate)
        packed = (packed & ~(0xfffffull << 44)) | (std::uint64_t) (*rate & 0xfffff) << 44;
    if (totalSamples)
        packed = (packed & ~0xfffffffffull) | (*totalSamples & 0xfffffffffull);
    if (bitsPerSample)
        packed = (packed & ~(0x1full << 36)) | (std::uint64_t) ((*bitsPerSample - 1) & 0x1f) << 36;

    for (size_t i = 0; i < 8; ++i)
        flac[at + i] = (char) (packed >> (56 - 8 * i));
}

/** Where each frame of a FLAC stream starts: a sync code whose header passes its checksum. */
inline std::vector<size_t> flacFrames (const std::string& flac)
{
    const auto byte = [&flac] (size_t at) { return (std::uint32_t) (std::uint8_t) flac[at]; };

    // Past "fLaC" and the metadata blocks.
    size_t at = 4;
    for (bool last = false; ! last && at + 4 <= flac.size(); at += 4 + (byte (at + 1) << 16 | byte (at + 2) << 8 | byte (at + 3)))
        last = (byte (at) & 0x80) != 0;

    std::vector<size_t> frames;
    for (; at + 6 < flac.size(); ++at)
    {
        if (byte (at) != 0xff || (byte (at + 1) & 0xfe) != 0xf8)
            continue;

        // The coded number's length by the leading ones of its first byte, then a size or rate
        // the codes leave to extra bytes.
        size_t ones = 0;
        while (ones < 8 && (byte (at + 4) & (0x80u >> ones)) != 0)
            ++ones;
        auto length = 4 + std::max<size_t> (1, ones);
        const auto sizeCode = byte (at + 2) >> 4, rateCode = byte (at + 2) & 0xf;
        length += (sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0);
        if (at + length >= flac.size())
            continue;

        std::uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i)
        {
            crc ^= byte (at + i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
        }
        if (crc == byte (at + length))
            frames.push_back (at);
    }
    return frames;
}

/** Where each Ogg page starts. */
inline std::vector<size_t> oggPages (const std::string& ogg)
{
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= ogg.size() && ogg.compare (at, 4, "OggS") == 0;)
    {
        pages.push_back (at);
        const auto segments = (std::uint8_t) ogg[at + 26];
        size_t size = 27 + segments;
        for (size_t s = 0; s < segments && at + 27 + s < ogg.size(); ++s)
            size += (std::uint8_t) ogg[at + 27 + s];
        at += size;
    }
    return pages;
}

/** Writes a page's checksum again after its bytes were changed. */
inline void fixOggChecksum (std::string& ogg, size_t page)
{
    static const auto table = []
    {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    const auto segments = (std::uint8_t) ogg[page + 26];
    size_t size = 27 + segments;
    for (size_t s = 0; s < segments; ++s)
        size += (std::uint8_t) ogg[page + 27 + s];

    for (size_t i = 22; i < 26; ++i)
        ogg[page + i] = 0;

    std::uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ (std::uint8_t) ogg[page + i]) & 0xff];

    for (size_t i = 0; i < 4; ++i)
        ogg[page + 22 + i] = (char) (crc >> (8 * i));
}
} // namespace vellaris::testing
