#pragma once

#include "Renderer.h"
#include "WavChannelOrder.h"

#include <vector>

namespace vellaris::render
{
/** Writes a WAV file of 32-bit float samples, or 16/24-bit integer ones with triangular dither,
    clipped to the format's range. Mono and stereo float take the plain float format chunk and a
    fact chunk, as other programs write them; everything else is WAVE_FORMAT_EXTENSIBLE with the
    layout's speaker mask. On a stream that can seek, the header's sizes are written last, as
    RF64 when the data outgrows RIFF's 4 GiB; on one that cannot (a pipe) the data chunk says
    0x7FFFF000 bytes, as sox writes a stream, and readers read such a stream to its end. */
class WavWriter final : public AudioSink
{
public:
    WavWriter (std::unique_ptr<juce::OutputStream> stream, bool streamCanSeek, const juce::AudioChannelSet& layout,
               double sampleRate, int bitsPerSample);
    ~WavWriter() override;

    bool write (const juce::AudioBuffer<float>& audio, int start, int numSamples) override;

    /** Writes the final header; false when the file is not complete. */
    bool finish();

    /** Integer samples that lay outside the format's range and were clipped to it. */
    juce::int64 getClippedSamples() const noexcept { return clipped; }

    /** Where the samples start in a file of `channels` channels of `bitsPerSample` bits. */
    static int headerBytesFor (int channels, int bitsPerSample) noexcept;

    static constexpr int largestHeaderBytes = 104;

private:
    void writeHeader (bool final);
    void writeFormat (juce::OutputStream& out, juce::uint64 frames) const;
    juce::uint32 nextDither() noexcept;

    std::unique_ptr<juce::OutputStream> output;
    const bool canSeek;
    const WavChannelOrder order;
    const double sampleRate;
    const int bits;
    const bool plainFloat;
    juce::uint64 dataBytes = 0;
    juce::int64 clipped = 0;
    juce::uint32 ditherState = 0x12345678;
    juce::MemoryBlock interleaved;
    bool failed = false, finished = false;
};
} // namespace vellaris::render
