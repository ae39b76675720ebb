#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** Where a WAV file's audio is and what its header says of it, from its chunks in any order.
    JUCE's reader trusts the header's length, pads what is missing with silence and takes the
    last of repeated chunks; this is what the tools check a file against and read it by. */
struct WavLayout
{
    bool isRiff = false;          ///< "RIFF" or "RF64", then "WAVE"
    bool hasFormat = false;
    int formatTag = 0;            ///< 1 integer, 3 float, 0xfffe extensible, or another coding
    juce::uint32 subFormat = 0;   ///< an extensible format's coding (the sub-format GUID's first field)
    int channels = 0;             ///< as the header says, 0..65535
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::uint32 speakerMask = 0; ///< WAVE_FORMAT_EXTENSIBLE's channel mask; 0 when the file names no speakers
    juce::int64 dataStart = -1;   ///< -1: no data chunk
    juce::int64 dataBytes = 0;    ///< what the data chunk (or RF64's ds64 chunk) declares, or what a streamed one holds
    juce::int64 fileBytes = 0;
    juce::int64 tagsStart = 0;    ///< where tags appended after the RIFF chunk begin (see findAppendedTags); fileBytes without them
    juce::int64 unreadFrom = 0;   ///< where the bytes after the audio that are no chunks of it begin; fileBytes when there are none

    /** Why the header cannot be read as it stands, worded to follow "cannot read FILE: " ("its two
        "fmt " chunks disagree"), or empty. The first found is kept. */
    juce::String problem;

    /** The first place where a chunk other than the data claims to run past the end of the file,
        worded like `problem`; empty when there is none. JUCE's reader allocates what such a chunk
        claims before it reads it. */
    juce::String chunkPastTheEnd;

    /** Whether the samples are integers, or IEEE floats, by the format tag or the sub-format. */
    bool isInteger() const noexcept;
    bool isFloat() const noexcept;

    juce::int64 bytesPerFrame() const noexcept { return (juce::int64) channels * bitsPerSample / 8; }

    /** Frames the header promises; 0 without a format or data chunk. */
    juce::int64 promisedFrames() const noexcept;

    /** Whole frames the file holds after the start of its data, up to the tags appended to it. */
    juce::int64 framesInFile() const noexcept;
};

/** Walks the chunks of a stream that starts with a WAV header. A data chunk whose size was left
    open (0xFFFFFFFF, 0, or 0x7FFFF000 as sox writes a stream, also rounded down to whole frames)
    holds the sound to the end of the file, or up to chunks or tags that end it. A repeated format
    or data chunk is taken when it is the same as the first, and is a problem when it differs. A
    chunk written without the pad byte after its odd size is followed where the next chunk starts.
    Once a format chunk and a whole data chunk have been read, the walk ends at the RIFF chunk's end
    (where its size is not one a streaming writer leaves), at bytes where no chunk starts and at a
    chunk that runs past the end of the file: taggers and some writers leave such bytes after the
    audio. */
WavLayout readWavLayout (juce::InputStream& stream);
} // namespace vellaris::tools
