#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** Where a WAV file's audio is and how much of it the header promises, from its chunks in any
    order. JUCE's reader trusts the header's length and pads what is missing with silence; this
    is what the tools check that against. */
struct WavLayout
{
    bool isRiff = false;          ///< "RIFF" or "RF64", then "WAVE"
    bool hasFormat = false;
    int channels = 0;             ///< as the header says, 0..65535
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    bool isFloat = false;         ///< IEEE float samples, plain or extensible
    juce::uint32 speakerMask = 0; ///< WAVE_FORMAT_EXTENSIBLE's channel mask; 0 when the file names no speakers
    bool lengthUnknown = false;   ///< a streamed file's data size, "as long as the file": taken as what it holds
    juce::int64 dataStart = -1;   ///< -1: no data chunk
    juce::int64 dataBytes = 0;    ///< what the data chunk (or RF64's ds64 chunk) declares
    juce::int64 fileBytes = 0;

    juce::int64 bytesPerFrame() const noexcept { return (juce::int64) channels * bitsPerSample / 8; }

    /** Frames the header promises; 0 without a format or data chunk. */
    juce::int64 promisedFrames() const noexcept;

    /** Whole frames the file holds after the start of its data. */
    juce::int64 framesInFile() const noexcept;

    /** The first chunk other than the data that claims to run past the end of the file, by its
        quoted name (in hexadecimal when it is not printable), or empty. JUCE's reader allocates
        what such a chunk claims before it reads it. */
    juce::String chunkPastTheEnd;
};

/** Walks the chunks of a stream that starts with a WAV header; reads headers only. */
WavLayout readWavLayout (juce::InputStream& stream);
} // namespace vellaris::tools
