#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** What an AIFF or AIFC file's header says, walked the way JUCE's AIFF reader walks it, so that
    the reader is only given files it can read: JUCE's reader makes no progress on a sample size
    it cannot read, plays silence for frames the file lacks and allocates what a chunk claims. */
struct AiffLayout
{
    bool isForm = false;          ///< "FORM", then "AIFF" or "AIFC"
    bool hasCommon = false;       ///< a "COMM" chunk
    bool hasSound = false;        ///< an "SSND" chunk
    int channels = 0;             ///< as the header says, signed
    int bitsPerSample = 0;        ///< as the header says, signed
    long double sampleRate = 0.0; ///< the common chunk's 80-bit rate as it is, NaN and infinities included
    juce::int64 promisedFrames = 0;  ///< the common chunk's count, 0 to 2^32 - 1
    juce::int64 soundBytes = 0;   ///< the sound chunk's size
    juce::int64 dataStart = -1;   ///< where the first frame is
    juce::int64 fileBytes = 0;
    juce::String coding;          ///< AIFC's compression type; empty for plain AIFF
    juce::String problem;         ///< why the file cannot be read as it stands, worded to follow "cannot read FILE: ", or empty

    /** Bytes per frame as JUCE's reader counts them. */
    juce::int64 bytesPerFrame() const noexcept { return ((juce::int64) channels * bitsPerSample) / 8; }

    /** Whole frames the file holds after the start of its data. */
    juce::int64 framesInFile() const noexcept;
};

/** Walks the chunks of a stream that starts with "FORM"; reads headers only. */
AiffLayout readAiffLayout (juce::InputStream& stream);
} // namespace vellaris::tools
