#include "WavWriter.h"

#include "DescriptorOutputStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellaris::render
{
namespace
{
    void writeTag (juce::OutputStream& out, const char* tag) { out.write (tag, 4); }
} // namespace

WavWriter::WavWriter (std::unique_ptr<juce::OutputStream> stream, bool streamCanSeek, const juce::AudioChannelSet& layout,
                      double rate, int bitsPerSample)
    : output (std::move (stream)), canSeek (streamCanSeek), order (WavChannelOrder::of (layout)), sampleRate (rate),
      bits (bitsPerSample)
{
    writeHeader (false);
}

WavWriter::~WavWriter()
{
    finish();
}

juce::uint32 WavWriter::nextDither() noexcept
{
    ditherState = ditherState * 1664525u + 1013904223u;
    return ditherState;
}

bool WavWriter::write (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    if (failed || finished)
        return false;

    const auto bytesPerSample = (size_t) bits / 8;
    const auto bytes = order.layoutChannelOfFileChannel.size() * bytesPerSample * (size_t) numSamples;
    interleaved.ensureSize (bytes);
    auto* out = static_cast<juce::uint8*> (interleaved.getData());

    // Integer samples get triangular dither of one step peak to peak, then are rounded and clipped.
    const double fullScale = bits == 16 ? 32768.0 : 8388608.0;
    constexpr double unit = 1.0 / 4294967296.0;

    for (int i = 0; i < numSamples; ++i)
        for (const auto channel : order.layoutChannelOfFileChannel)
        {
            const float sample = audio.getSample (channel, start + i);

            if (bits == 32)
            {
                juce::uint32 word;
                std::memcpy (&word, &sample, 4);
                for (int b = 0; b < 4; ++b)
                    *out++ = (juce::uint8) (word >> (8 * b));
                continue;
            }

            const double dither = (double) nextDither() * unit - (double) nextDither() * unit;
            const double rounded = std::isfinite (sample) ? std::round ((double) sample * fullScale + dither) : 0.0;
            if (rounded > fullScale - 1.0 || rounded < -fullScale)
                ++clipped;
            const auto value = (juce::int32) juce::jlimit (-fullScale, fullScale - 1.0, rounded);

            for (size_t b = 0; b < bytesPerSample; ++b)
                *out++ = (juce::uint8) ((juce::uint32) value >> (8 * b));
        }

    if (! output->write (interleaved.getData(), bytes))
    {
        failed = true;
        return false;
    }

    dataBytes += bytes;
    return true;
}

bool WavWriter::finish()
{
    if (finished)
        return ! failed;

    finished = true;

    if ((dataBytes & 1) != 0 && ! output->writeByte (0))
        failed = true;

    if (canSeek && ! failed)
    {
        const auto end = output->getPosition();
        failed = ! output->setPosition (0);
        if (! failed)
            writeHeader (true);
        failed = failed || ! output->setPosition (end);
    }

    output->flush();
    if (auto* descriptor = dynamic_cast<DescriptorOutputStream*> (output.get()))
        failed = failed || descriptor->getError().isNotEmpty();
    return ! failed;
}

void WavWriter::writeHeader (bool final)
{
    auto& out = *output;
    const auto channels = (int) order.layoutChannelOfFileChannel.size();
    const auto bytesPerFrame = channels * bits / 8;
    const auto riffBytes = (juce::uint64) headerBytes - 8 + dataBytes + (dataBytes & 1);
    const bool rf64 = final && riffBytes > 0xffffffffull;
    constexpr juce::uint32 unknown = 0xffffffff;

    writeTag (out, rf64 ? "RF64" : "RIFF");
    out.writeInt ((int) (final && ! rf64 ? (juce::uint32) riffBytes : unknown));
    writeTag (out, "WAVE");

    // Room for RF64's sizes, kept as padding when the file stays small.
    writeTag (out, rf64 ? "ds64" : "JUNK");
    out.writeInt (28);
    out.writeInt64 (rf64 ? (juce::int64) riffBytes : 0);
    out.writeInt64 (rf64 ? (juce::int64) dataBytes : 0);
    out.writeInt64 (rf64 ? (juce::int64) (dataBytes / (juce::uint64) bytesPerFrame) : 0);
    out.writeInt (0);

    writeTag (out, "fmt ");
    out.writeInt (40);
    out.writeShort ((short) (juce::uint16) 0xfffe);  // WAVE_FORMAT_EXTENSIBLE
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) (bytesPerFrame * (juce::uint32) sampleRate));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);
    out.writeShort (22);
    out.writeShort ((short) bits);
    out.writeInt ((int) order.mask);
    out.writeInt (bits == 32 ? 3 : 1);  // the sub-format GUID: IEEE float or PCM
    static constexpr juce::uint8 guidTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    out.write (guidTail, sizeof (guidTail));

    writeTag (out, "data");
    out.writeInt ((int) (final && ! rf64 ? (juce::uint32) dataBytes : unknown));
}
} // namespace vellaris::render
