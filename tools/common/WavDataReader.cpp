#include "WavDataReader.h"

#include <cstring>

namespace vellaris::tools
{
// Reads PCM or float sample frames straight from a WAV data chunk whose layout is already known:
// readSamples seeks to the first frame asked for, reads whole frames through a stack buffer, and
// copyFrames converts each block by sample depth into JUCE's 32-bit destination buffers.
WavDataReader::WavDataReader (juce::InputStream* stream, const WavLayout& wav)
    : AudioFormatReader (stream, "WAV"), dataStart (wav.dataStart), bytesPerFrame ((int) wav.bytesPerFrame())
{
    sampleRate = wav.sampleRate;
    bitsPerSample = (unsigned int) wav.bitsPerSample;
    // The length is the frame count the layout gives, and reads beyond it are cleared as silence.
    lengthInSamples = wav.promisedFrames();
    numChannels = (unsigned int) wav.channels;
    usesFloatingPointData = wav.isFloat();
}

bool WavDataReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);
    if (numSamples <= 0)
        return true;

    // Frames are fixed-size, e.g. a 44-byte data start with 2-channel 16-bit audio (4 bytes a
    // frame) puts frame 100 at byte 444.
    input->setPosition (dataStart + startSampleInFile * bytesPerFrame);

    while (numSamples > 0)
    {
        char frames[largestFrameBytes];
        // Whole frames only, as many as fit in the buffer or as are still wanted.
        const auto count = std::min ((int) sizeof (frames) / bytesPerFrame, numSamples);
        const auto wanted = count * bytesPerFrame;
        // A short read, such as a file ending before its promised length, fails the whole request.
        if (input->read (frames, wanted) != wanted)
            return false;

        copyFrames (destChannels, startOffsetInDestBuffer, numDestChannels, frames, count);
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }
    return true;
}

void WavDataReader::copyFrames (int* const* dest, int offset, int numDest, const char* frames, int count) const noexcept
{
    const auto channels = (int) numChannels;
    using LE = juce::AudioData::LittleEndian;

    // Integer depths fill ints, while 32-bit float and 64-bit fill float bits. Any other depth
    // leaves the destination untouched.
    switch (bitsPerSample)
    {
        // 8-bit WAV samples are unsigned.
        case 8:  ReadHelper<juce::AudioData::Int32, juce::AudioData::UInt8, LE>::read (dest, offset, numDest, frames, channels, count); break;
        case 16: ReadHelper<juce::AudioData::Int32, juce::AudioData::Int16, LE>::read (dest, offset, numDest, frames, channels, count); break;
        case 24: ReadHelper<juce::AudioData::Int32, juce::AudioData::Int24, LE>::read (dest, offset, numDest, frames, channels, count); break;
        case 32:
            if (usesFloatingPointData)
                ReadHelper<juce::AudioData::Float32, juce::AudioData::Float32, LE>::read (dest, offset, numDest, frames, channels, count);
            else
                ReadHelper<juce::AudioData::Int32, juce::AudioData::Int32, LE>::read (dest, offset, numDest, frames, channels, count);
            break;
        case 64: copyDoubles (dest, offset, numDest, frames, count); break;
        default: break;
    }
}

void WavDataReader::copyDoubles (int* const* dest, int offset, int numDest, const char* frames, int count) const noexcept
{
    for (int channel = 0; channel < numDest; ++channel)
        if (auto* destination = dest[channel])
            for (int i = 0; i < count; ++i)
            {
                double value = 0.0;
                if (channel < (int) numChannels)
                    std::memcpy (&value, frames + (size_t) (i * bytesPerFrame + channel * 8), sizeof (double));
                // Each value is narrowed to float and stored as float bits in the int buffer.
                const auto sample = (float) juce::ByteOrder::swapIfBigEndian (value);
                std::memcpy (destination + offset + i, &sample, sizeof (float));
            }
}
} // namespace vellaris::tools
