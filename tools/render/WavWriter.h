#pragma once

#include "Renderer.h"
#include "WavChannelOrder.h"

#include <vector>

namespace vellaris::render
{
/** Writes a WAV file as WAVE_FORMAT_EXTENSIBLE with the layout's speaker mask: 32-bit float, or
    16/24-bit integer with triangular dither, clipped to the format's range. On a stream that can
    seek, the header's sizes are written last, as RF64 when the data outgrows RIFF's 4 GiB; on one
    that cannot (a pipe) the sizes say "unknown length", as streaming tools write them. */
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

    static constexpr int headerBytes = 104;

private:
    void writeHeader (bool final);
    juce::uint32 nextDither() noexcept;

    std::unique_ptr<juce::OutputStream> output;
    const bool canSeek;
    const WavChannelOrder order;
    const double sampleRate;
    const int bits;
    juce::uint64 dataBytes = 0;
    juce::int64 clipped = 0;
    juce::uint32 ditherState = 0x12345678;
    juce::MemoryBlock interleaved;
    bool failed = false, finished = false;
};
} // namespace vellaris::render
