/*
 * Writes interleaved WAV audio in the file-channel order that WavChannelOrder gives for the
 * layout. The constructor writes a header carrying placeholder streamed sizes. write converts each
 * block and appends it, counting data bytes. finish pads the data to an even length and, when the
 * stream can seek, rewrites the header in place with the real sizes, switching to RF64 when RIFF's
 * 32-bit size would overflow. The header's length depends only on the channel count and bit depth,
 * so the rewrite never moves the data. After a failure or after finish, writes are refused.
 */
#include "WavWriter.h"

#include "common/DescriptorOutputStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellaris::render
{
namespace
{
    void writeTag (juce::OutputStream& out, const char* tag) { out.write (tag, 4); }

    // The plain IEEE-float format tag is used only for 32-bit audio with at most two channels;
    // every other file gets the extensible format, which carries the speaker mask.
    bool takesPlainFloat (int channels, int bits) noexcept { return bits == 32 && channels <= 2; }

    /** RIFF's header and the JUNK chunk that keeps room for RF64's ds64 chunk. */
    constexpr int riffAndReserveBytes = 12 + 8 + 28;

    /** The data size sox writes for a stream of unknown length, and reads back without a word
        (a size that is a whole number of frames below it gets "Premature EOF"). */
    constexpr juce::uint64 streamedDataBytes = 0x7ffff000;
} // namespace

WavWriter::WavWriter (std::unique_ptr<juce::OutputStream> stream, bool streamCanSeek, const juce::AudioChannelSet& layout,
                      double rate, int bitsPerSample)
    : output (std::move (stream)), canSeek (streamCanSeek), order (WavChannelOrder::of (layout)), sampleRate (rate),
      bits (bitsPerSample), plainFloat (takesPlainFloat ((int) order.layoutChannelOfFileChannel.size(), bitsPerSample))
{
    // Written now so that audio data follows the header; the sizes are placeholders until finish.
    writeHeader (false);
}

int WavWriter::headerBytesFor (int channels, int bitsPerSample) noexcept
{
    // Plain float uses an 18-byte fmt body plus a fact chunk (8 + 4); extensible uses a 40-byte
    // fmt body; then 8 bytes for the data chunk's header. For example, stereo float gives 48 + 38
    // + 8 = 94 bytes, and 5.1 at 24 bits gives 48 + 48 + 8 = 104.
    const auto formatBytes = takesPlainFloat (channels, bitsPerSample) ? 8 + 18 + 8 + 4 : 8 + 40;
    return riffAndReserveBytes + formatBytes + 8;
}

WavWriter::~WavWriter()
{
    // A writer dropped without an explicit finish still gets its final sizes, but the result is
    // lost.
    finish();
}

juce::uint32 WavWriter::nextDither() noexcept
{
    // A linear congruential step; the unsigned arithmetic wraps modulo 2^32.
    ditherState = ditherState * 1664525u + 1013904223u;
    return ditherState;
}

bool WavWriter::write (const juce::AudioBuffer<float>& audio, int start, int numSamples)
{
    if (failed || finished)
        return false;

    const auto bytesPerSample = (size_t) bits / 8;
    // The bytes for the whole block; for example, 2 channels at 24 bits over 512 frames give 2 × 3
    // × 512 = 3072.
    const auto bytes = order.layoutChannelOfFileChannel.size() * bytesPerSample * (size_t) numSamples;
    interleaved.ensureSize (bytes);
    auto* out = static_cast<juce::uint8*> (interleaved.getData());

    // Integer samples get triangular dither of one step peak to peak, then are rounded and clipped.
    const double fullScale = bits == 16 ? 32768.0 : 8388608.0;
    // unit scales a 32-bit value into [0, 1), so the difference of two such values lies in (-1, 1)
    // steps.
    constexpr double unit = 1.0 / 4294967296.0;

    for (int i = 0; i < numSamples; ++i)
        for (const auto channel : order.layoutChannelOfFileChannel)
        {
            const float sample = audio.getSample (channel, start + i);

            // 32-bit samples are stored as their float bits in little-endian order, with no
            // dither, clipping or non-finite check.
            if (bits == 32)
            {
                juce::uint32 word;
                std::memcpy (&word, &sample, 4);
                for (int b = 0; b < 4; ++b)
                    *out++ = (juce::uint8) (word >> (8 * b));
                continue;
            }

            const double dither = (double) nextDither() * unit - (double) nextDither() * unit;
            // Non-finite samples are written as 0.
            const double rounded = std::isfinite (sample) ? std::round ((double) sample * fullScale + dither) : 0.0;
            // Counted before clamping; for example, at 16 bits a sample of 1.0 rounds to 32768,
            // which is counted and written as 32767.
            if (rounded > fullScale - 1.0 || rounded < -fullScale)
                ++clipped;
            const auto value = (juce::int32) juce::jlimit (-fullScale, fullScale - 1.0, rounded);

            // The low bytes of the two's-complement value in little-endian order: two at 16 bits,
            // three at 24.
            for (size_t b = 0; b < bytesPerSample; ++b)
                *out++ = (juce::uint8) ((juce::uint32) value >> (8 * b));
        }

    // On failure, the block is not added to dataBytes, and every later write is refused.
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

    // RIFF chunks have even lengths; the data is odd only for odd-byte frames, such as 24-bit mono
    // with an odd frame count.
    if ((dataBytes & 1) != 0 && ! output->writeByte (0))
        failed = true;

    if (canSeek && ! failed)
    {
        // The header is rewritten at offset 0, then the position returns to the end, after the pad
        // byte.
        const auto end = output->getPosition();
        failed = ! output->setPosition (0);
        if (! failed)
            writeHeader (true);
        failed = failed || ! output->setPosition (end);
    }

    output->flush();
    // Errors that a descriptor stream records only internally also count as a failure.
    if (auto* descriptor = dynamic_cast<tools::DescriptorOutputStream*> (output.get()))
        failed = failed || descriptor->getError().isNotEmpty();
    return ! failed;
}

void WavWriter::writeHeader (bool final)
{
    auto& out = *output;
    const auto channels = (int) order.layoutChannelOfFileChannel.size();
    const auto bytesPerFrame = (juce::uint64) (channels * bits / 8);
    const auto headerBytes = (juce::uint64) headerBytesFor (channels, bits);
    // RIFF's size counts everything after its own 8-byte tag and size field, including the pad
    // byte.
    const auto sizeOf = [headerBytes] (juce::uint64 data) { return headerBytes - 8 + data + (data & 1); };

    // Before the end, or into a stream that cannot seek back, the sizes are those of a stream.
    const auto data = final ? dataBytes : streamedDataBytes;
    // Only the final header can be RF64; the streamed header is always RIFF.
    const bool rf64 = final && sizeOf (data) > 0xffffffffull;
    constexpr juce::uint32 unknown = 0xffffffff;

    writeTag (out, rf64 ? "RF64" : "RIFF");
    out.writeInt ((int) (rf64 ? unknown : (juce::uint32) sizeOf (data)));
    writeTag (out, "WAVE");

    // Room for RF64's sizes, kept as padding when the file stays small.
    writeTag (out, rf64 ? "ds64" : "JUNK");
    out.writeInt (28);
    // ds64 holds the 64-bit RIFF size, data size and frame count; under JUNK these stay zero.
    out.writeInt64 (rf64 ? (juce::int64) sizeOf (data) : 0);
    out.writeInt64 (rf64 ? (juce::int64) data : 0);
    out.writeInt64 (rf64 ? (juce::int64) (data / bytesPerFrame) : 0);
    // A ds64 table with zero entries, completing the 28 bytes (8 + 8 + 8 + 4).
    out.writeInt (0);

    // The frame count comes from the data size, so the streamed header derives it from the
    // placeholder size.
    writeFormat (out, data / bytesPerFrame);

    writeTag (out, "data");
    out.writeInt ((int) (rf64 ? unknown : (juce::uint32) data));
}

void WavWriter::writeFormat (juce::OutputStream& out, juce::uint64 frames) const
{
    const auto channels = (int) order.layoutChannelOfFileChannel.size();
    const auto bytesPerFrame = channels * bits / 8;

    writeTag (out, "fmt ");
    out.writeInt (plainFloat ? 18 : 40);
    out.writeShort ((short) (juce::uint16) (plainFloat ? 3 : 0xfffe));  // IEEE float, or WAVE_FORMAT_EXTENSIBLE
    out.writeShort ((short) channels);
    // The sample rate is written as an int, so any fractional part is dropped.
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) (bytesPerFrame * (juce::uint32) sampleRate));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);

    if (plainFloat)
    {
        out.writeShort (0);
        writeTag (out, "fact");
        out.writeInt (4);
        // The fact chunk's frame count is capped at what 32 bits can hold.
        out.writeInt ((int) (juce::uint32) std::min<juce::uint64> (frames, 0xffffffff));
        return;
    }

    // The extension size, then the valid bits (equal to the container size), the speaker mask and
    // the sub-format.
    out.writeShort (22);
    out.writeShort ((short) bits);
    out.writeInt ((int) order.mask);
    // 32 bits means float, matching write, which stores 32-bit samples as their float bits.
    out.writeInt (bits == 32 ? 3 : 1);  // the sub-format GUID: IEEE float or PCM
    static constexpr juce::uint8 guidTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    out.write (guidTail, sizeof (guidTail));
}
} // namespace vellaris::render
